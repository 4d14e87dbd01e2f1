// The shared lounge, hosted in the main window's activity rectangle.
#pragma once

#include "app/frame.h"
#include "model/game_avatar.h"
#include "model/game_playerdata.h"

#include <QHash>
#include <QString>
#include <QTimer>

class TPackedMessage;

// One player's circle on the lounge floor, with its name label and speech bubble. Named
// "avatar" followed by the player ID without dashes.
class TLoungeAvatar : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString playerID READ playerID CONSTANT)
    Q_PROPERTY(QString userName READ userName CONSTANT)
    Q_PROPERTY(double x READ x NOTIFY positionChanged)
    Q_PROPERTY(double y READ y NOTIFY positionChanged)
    Q_PROPERTY(quint32 color READ color NOTIFY colorChanged)
    Q_PROPERTY(QString bubbleText READ bubbleText NOTIFY bubbleChanged)
    Q_PROPERTY(bool bubbleVisible READ bubbleVisible NOTIFY bubbleChanged)
public:
    TLoungeAvatar(const TPlayerData& PlayerData, QObject* parent);

    QString playerID() const { return playerID_; }
    QString userName() const { return userName_; }
    double x() const { return position_.X; }
    double y() const { return position_.Y; }
    TPointF Position() const { return position_; }
    quint32 color() const { return color_; }
    QString bubbleText() const { return bubbleText_; }
    bool bubbleVisible() const { return bubbleVisible_; }

    void Set_position(TPointF p);
    // The circle's fill colour (ARGB).
    void Set_color(TAlphaColor c);
    // Shows the text in the avatar's speech bubble.
    void SaySomething(const QString& msg);

    // A click on the circle.
    Q_INVOKABLE void Click();

Q_SIGNALS:
    void positionChanged();
    void colorChanged();
    void bubbleChanged();

private:
    QString playerID_;
    QString userName_;
    TPointF position_;
    TAlphaColor color_ = 0;
    QString bubbleText_;
    bool bubbleVisible_ = false;
};

class TFrameLounge : public TFrame {
    Q_OBJECT
public:
    explicit TFrameLounge(QObject* parent = nullptr);
    ~TFrameLounge() override;

    // Builds and shows a fresh lounge.
    static void MakeFrame();
    static void ReleaseFrame();

    // Every circle on the floor, the own one included, keyed by player ID; owned here.
    QHash<QString, TLoungeAvatar*> Avatars;
    // The movement clock, 33 ms, started when the own player is prepared.
    QTimer TimerLounge;

    // A new avatar for the player; an ID that already has one raises "Duplicates not allowed".
    void Create_new_avatar(const TPlayerData& PlayerData);
    // Moves the player's circle to the record's position; an ID without an avatar raises
    // "Item not found".
    void MovePlayer(const TPlayerData& PlayerData);
    // Shows the message in its sender's bubble, if the sender has an avatar.
    void AvatarTalking(const TPackedMessage& PackedMessage);
    // Destroys the player's avatar, if there is one.
    void RemovePlayer(const QString& PlayerID);
    bool Has_avatar(const QString& PlayerID) const { return Avatars.contains(PlayerID); }
    TLoungeAvatar* Avatar_of(const QString& PlayerID) const { return Avatars.value(PlayerID, nullptr); }

    // Leaves the lounge: the home screen returns; the frame stays, hidden.
    Q_INVOKABLE void Button_logoutClick();

Q_SIGNALS:
    void avatarsChanged();

private:
    void Free_avatars();
};

extern TFrameLounge* FrameLounge;
