// The shared lounge, hosted in the main window's activity rectangle: a floor of coloured
// circles, the own one driven by the joystick, speech bubbles, the emoji drawer and the
// logout button.
#pragma once

#include "base/frame.h"
#include "model/game_avatar.h"
#include "base/game_classes.h"
#include "model/game_playerdata.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>

class TPackedMessage;
class TFrameJoystick;
Q_MOC_INCLUDE("screens/Frame_Joystick.h") // the joystick property is typed for the views

// The speech bubble over an avatar: a half-transparent white rounded rectangle with a callout
// pointing down at the circle.
class TChatBubble {
public:
    QString Content;         // the text shown
    double Font_size = 12.0; // pixels
    bool Visible = false;

    void Show() { Visible = true; }
    void Hide()
    {
        Visible = false;
        Content.clear();
    }
};

// One player's circle on the lounge floor, with its name label and speech bubble. Named
// "avatar" followed by the player ID without dashes.
class TLoungeAvatar : public QObject, public TAvatarCircle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Avatars are made by the lounge")
    Q_PROPERTY(QString playerID READ playerID CONSTANT)
    Q_PROPERTY(QString userName READ userName CONSTANT)
    Q_PROPERTY(bool own READ own CONSTANT)
    Q_PROPERTY(double x READ x NOTIFY positionChanged)
    Q_PROPERTY(double y READ y NOTIFY positionChanged)
    // Where the circle is drawn: the position itself, or a point of the glide towards it.
    Q_PROPERTY(double shownX READ shownX NOTIFY shownChanged)
    Q_PROPERTY(double shownY READ shownY NOTIFY shownChanged)
    Q_PROPERTY(quint32 color READ color NOTIFY colorChanged)
    // The circle's picture, of that colour.
    Q_PROPERTY(QString circleSource READ circleSource NOTIFY colorChanged)
    Q_PROPERTY(QString bubbleText READ bubbleText NOTIFY bubbleChanged)
    Q_PROPERTY(bool bubbleVisible READ bubbleVisible NOTIFY bubbleChanged)
    Q_PROPERTY(double bubbleFontSize READ bubbleFontSize NOTIFY bubbleChanged)
public:
    TLoungeAvatar(const TPlayerData& PlayerData, QObject* parent);
    ~TLoungeAvatar() override;

    QString playerID() const { return playerID_; }
    QString userName() const { return userName_; }
    bool own() const { return own_; }
    double x() const { return position_.X; }
    double y() const { return position_.Y; }
    TPointF Position() const { return position_; }
    double shownX() const { return shown_.X; }
    double shownY() const { return shown_.Y; }
    bool Gliding() const { return glide_ticks_ > 0; }
    quint32 color() const { return color_; }
    QString circleSource() const;
    QString bubbleText() const { return ChatBubble ? ChatBubble->Content : QString(); }
    bool bubbleVisible() const { return ChatBubble && ChatBubble->Visible; }
    double bubbleFontSize() const { return ChatBubble ? ChatBubble->Font_size : 12.0; }

    // Takes the position at once. With glide_ticks above 0 the circle follows over that many
    // glide steps from wherever it is drawn now; otherwise it is drawn there at once.
    void Set_position(TPointF p, int glide_ticks = 0);
    // One step of the glide; false once the circle is drawn at its position.
    bool Glide_step();
    QString Circle_name() const override { return objectName(); }
    // The circle's fill colour (ARGB).
    void Set_color(TAlphaColor c) override;
    // Shows the text in the avatar's speech bubble: 36 points for up to two UTF-16 code
    // units (one emoji), 12 points for anything longer. Past Max_bubble_length code units the
    // text is cut and ends in an ellipsis (the bubble shows about 60 characters).
    static constexpr int Max_bubble_length = 300;
    void SaySomething(const QString& msg);
    void CreateChatBubble();

    // A click on the circle.
    Q_INVOKABLE void Click();

    std::unique_ptr<TChatBubble> ChatBubble; // none until the first message
    TMovement Movement;                      // only the own avatar's is used

Q_SIGNALS:
    void positionChanged();
    void shownChanged();
    void colorChanged();
    void bubbleChanged();

private:
    QString playerID_;
    QString userName_;
    bool own_ = false;
    TPointF position_;
    TPointF shown_;
    int glide_ticks_ = 0;
    TAlphaColor color_ = 0;
};

// The circles on the floor in drawing order, for the view's Repeater: the newest last, so
// drawn on top. A join inserts one row and a leave removes one; a move touches no row, since
// the avatar's own position signals move its circle.
class TLoungeAvatarsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The lounge owns its avatars")
public:
    enum TRole { AvatarRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<TLoungeAvatar*>& Avatars() const { return avatars_; }
    // New rows at the end, in one insertion.
    void Append(const QList<TLoungeAvatar*>& avatars);
    // False when the avatar is not listed.
    bool Remove(TLoungeAvatar* avatar);
    // Empties the list at once; the caller gets the avatars to dispose of.
    QList<TLoungeAvatar*> Take_all();

private:
    QList<TLoungeAvatar*> avatars_;
};

class TFrameLounge : public TFrame {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are made by the game, not by the views")
    Q_PROPERTY(QAbstractItemModel* avatars READ avatars CONSTANT)
    Q_PROPERTY(TFrameJoystick* joystick READ JoyStickFrame CONSTANT)
    Q_PROPERTY(bool emojiDrawerVisible READ emojiDrawerVisible NOTIFY emojiDrawerChanged)
    Q_PROPERTY(bool emojiQuickDrawVisible READ emojiQuickDrawVisible NOTIFY emojiDrawerChanged)
    Q_PROPERTY(double logoutWidth READ logoutWidth NOTIFY placementChanged)
    Q_PROPERTY(QPointF emojiQuickDrawPosition READ emojiQuickDrawPosition NOTIFY placementChanged)
    Q_PROPERTY(QPointF emojiDrawerPosition READ emojiDrawerPosition NOTIFY placementChanged)
    Q_PROPERTY(QString vexmoorSource READ vexmoorSource NOTIFY placementChanged)
    // Players present whose circles are not drawn (past Max_shown_avatars).
    Q_PROPERTY(int notShownCount READ notShownCount NOTIFY notShownCountChanged)
public:
    // The emoji senders' texts, and what the brand picture sends.
    static const QString Emoji_texts[4];
    static const QString Vexmoor_text;

    explicit TFrameLounge(QObject* parent = nullptr);
    ~TFrameLounge() override;

    // Builds and shows a fresh lounge.
    static void MakeFrame();
    static void ReleaseFrame();

    // The most circles drawn on the floor, the own one included. The floor (320 by 551) holds
    // about 43 circles side by side; 100 cover it more than twice over, so a crowd beyond them
    // shows nothing more, while each circle drawn costs its items, its name's layout and its
    // share of every frame. The players past it wait, in the order they came, and are counted
    // on the floor; one of them is drawn as soon as a drawn player leaves.
    static constexpr int Max_shown_avatars = 100;
    // Every player's circle, drawn or waiting, the own one included, keyed by player ID;
    // owned here.
    QHash<QString, TLoungeAvatar*> Avatars;
    // The movement clock, 33 ms, started when the own player is prepared. It dozes off while
    // nothing moves (the own circle at rest, the joystick released, no glide under way) and
    // wakes when the joystick is pushed or another player's circle starts to glide.
    QTimer TimerLounge;
    // Ticks a reported move of another player's circle is drawn over (about 100 ms).
    static constexpr int Glide_ticks = 3;
    // The floor's bounds (Viewport2D), the movement limits. The view keeps them current.
    QRectF Viewport_bounds;

    TFrameJoystick* JoyStickFrame() const { return joystick_; }

    // A new avatar for the player; an ID that already has one raises "Duplicates not allowed".
    void Create_new_avatar(const TPlayerData& PlayerData);
    // New avatars for several players at once, added to the floor in one insertion; nothing is
    // made when any of the IDs already has one or is given twice.
    void Create_new_avatars(const QList<const TPlayerData*>& players);
    // Moves the player's circle to the record's position; an ID without an avatar raises
    // "Item not found".
    void MovePlayer(const TPlayerData& PlayerData);
    // Shows the message in its sender's bubble, if the sender has an avatar.
    void AvatarTalking(const TPackedMessage& PackedMessage);
    // Destroys the player's avatar, if there is one.
    void RemovePlayer(const QString& PlayerID);
    bool Has_avatar(const QString& PlayerID) const { return Avatars.contains(PlayerID); }
    TLoungeAvatar* Avatar_of(const QString& PlayerID) const { return Avatars.value(PlayerID, nullptr); }

    // Every circle drawn, in drawing order (the newest last).
    QList<QObject*> avatarList() const;
    // Players with a circle that is not drawn, the oldest first.
    int notShownCount() const { return int(waiting_.size()); }
    bool Shown(const QString& PlayerID) const;
    QAbstractItemModel* avatars() const { return avatars_; }
    TLoungeAvatarsModel* Avatars_model() const { return avatars_; }
    bool emojiDrawerVisible() const { return emojiDrawerVisible_; }
    bool emojiQuickDrawVisible() const { return !emojiDrawerVisible_; }
    double logoutWidth() const { return logoutWidth_; }
    QPointF emojiQuickDrawPosition() const { return quickDrawPosition_; }
    QPointF emojiDrawerPosition() const { return drawerPosition_; }
    QString vexmoorSource() const;

    // One tick of the movement clock: the own circle's step and the glides' steps.
    Q_INVOKABLE void TimerLoungeTimer();
    // The clock runs from the own player's entrance until the logout.
    void Start_clock();
    // Whether the clock is running or only dozing until something moves.
    bool Clock_on() const { return TimerLounge.isActive() || dozing_; }
    Q_INVOKABLE void Emoji_quick_drawClick();
    Q_INVOKABLE void emoji_returnClick();
    // index 0 to 3: the emoji texts; 4: the brand picture.
    Q_INVOKABLE void Send_emoji(int index);
    // Leaves the lounge: the home screen returns; the frame stays, hidden.
    Q_INVOKABLE void Button_logoutClick();
    // The view reports the floor's size.
    Q_INVOKABLE void Set_viewport_size(double width, double height);

Q_SIGNALS:
    // An avatar was created or removed (the list model reports which row).
    void avatarsChanged();
    void notShownCountChanged();
    void emojiDrawerChanged();
    void placementChanged();

private:
    void Setup_lounge();
    void Place_controls();
    void Free_avatars();
    // Draws waiting players while the floor has room for them.
    void Fill_floor();
    void Move_own_avatar();
    void Advance_glides();
    void Wake_clock();
    bool Nothing_moves() const;
    static void Apply_friction(TVector& v);

    TFrameJoystick* joystick_ = nullptr;
    TLoungeAvatarsModel* avatars_ = nullptr; // drawing order: the newest on top
    QList<TLoungeAvatar*> waiting_;          // not drawn, the oldest first
    bool fill_scheduled_ = false;
    QSet<TLoungeAvatar*> gliding_;
    bool dozing_ = false; // the clock stopped itself while nothing moved
    bool emojiDrawerVisible_ = false;
    double logoutWidth_ = 320;
    QPointF quickDrawPosition_;
    QPointF drawerPosition_;
};

extern TFrameLounge* FrameLounge;
