// The cargo delivery game's screen: loads the game on a pool task, runs it from a 33 ms timer,
// shows the stage banner, steers the ship after the pointer and ends with a dialog. The view
// (Frame_ShipDelivery2.qml) only draws what this object holds.
#pragma once

#include "jobs/mini_game_frame.h"
#include "shmup/game_shmup.h"

#include <QAbstractListModel>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class TJourney;
class TLayers;

// Where the player's ship is, where the pointer last dragged (game-area pixels), and whether
// the end dialog has been shown. Reset by each loading.
extern TFloatPoint ShipPosition;
extern TFloatPoint PointerPosition;
extern bool Game_over_shown;

// The pictures of the game area (world objects and the player's ship) as the view draws them:
// one row per picture, in drawing order. Positions change every tick (dataChanged); a picture
// coming or going rebuilds the rows.
class TDeliverySpritesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The delivery game owns its sprites")
public:
    enum TRole { SpriteRole = Qt::UserRole + 1, XRole, YRole, WidthRole, HeightRole, RotationRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes the pictures of the area (none: empties the model).
    void Refresh(const TGameArea* area);

private:
    struct TRow {
        QString sprite;
        QRectF rect;
        double rotation = 0;
    };
    std::vector<TRow> rows_;
    std::uint64_t revision_ = ~std::uint64_t(0);
};

struct TDeliveryLoadGuard;

class TFrame_ShipDelivery : public TMiniGameFrame {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Mini-games are opened by the job board")
    Q_PROPERTY(QColor viewportColor READ viewportColor NOTIFY viewportColorChanged)
    Q_PROPERTY(bool viewport3DVisible READ viewport3DVisible NOTIFY viewport3DVisibleChanged)
    Q_PROPERTY(bool timerEnabled READ timerEnabled NOTIFY timerEnabledChanged)
    Q_PROPERTY(QString debugText READ debugText NOTIFY debugTextChanged)
    Q_PROPERTY(QString stageText READ stageText NOTIFY bannerChanged)
    Q_PROPERTY(QString locationText READ locationText NOTIFY bannerChanged)
    Q_PROPERTY(double bannerOpacity READ bannerOpacity NOTIFY bannerChanged)
    Q_PROPERTY(bool bannerVisible READ bannerVisible NOTIFY bannerChanged)
    Q_PROPERTY(bool flameVisible READ flameVisible NOTIFY flameChanged)
    Q_PROPERTY(QPointF flamePosition READ flamePosition NOTIFY flameChanged)
    Q_PROPERTY(bool gameOverVisible READ gameOverVisible NOTIFY gameOverChanged)
    Q_PROPERTY(QString gameOverText READ gameOverText NOTIFY gameOverChanged)
    // Grows whenever the star field moves (each running tick).
    Q_PROPERTY(int starsRevision READ starsRevision NOTIFY starsRevisionChanged)
    // The planet of celestial stages, in the game's coordinates (Y down), and its picture.
    Q_PROPERTY(double planetX READ planetX NOTIFY planetChanged)
    Q_PROPERTY(double planetY READ planetY NOTIFY planetChanged)
    Q_PROPERTY(double planetZ READ planetZ NOTIFY planetChanged)
    Q_PROPERTY(int planetRevision READ planetRevision NOTIFY planetChanged)
    Q_PROPERTY(QAbstractListModel* sprites READ sprites CONSTANT)

public:
    explicit TFrame_ShipDelivery(QObject* parent = nullptr);
    ~TFrame_ShipDelivery() override;

    QColor viewportColor() const { return viewportColor_; }
    bool viewport3DVisible() const { return viewport3DVisible_; }
    bool timerEnabled() const { return Timer.isActive(); }
    QString debugText() const { return debugText_; }
    QString stageText() const { return stageText_; }
    QString locationText() const { return locationText_; }
    double bannerOpacity() const { return bannerOpacity_; }
    bool bannerVisible() const { return bannerVisible_; }
    bool flameVisible() const { return flameVisible_; }
    QPointF flamePosition() const { return flamePosition_; }
    bool gameOverVisible() const { return gameOverVisible_; }
    QString gameOverText() const { return gameOverText_; }
    int starsRevision() const { return starsRevision_; }
    double planetX() const;
    double planetY() const;
    double planetZ() const;
    int planetRevision() const;
    QAbstractListModel* sprites() { return &spritesModel_; }

    // The picture the view draws under a key: "planet" (the current planet's texture) or a
    // sprite name of the manager's library. A null image when there is none.
    QImage Picture(const QString& key) const;
    // The bullets the view draws over the star field: those of the bullets layer when the star
    // field last moved, so they show one tick after they were painted, as in the composed
    // picture.
    const std::vector<TBulletPicture>& Bullets_shown() const { return bulletsShown_; }

    // One game tick.
    Q_INVOKABLE void TimerTimer();
    // A pointer move over the game area; only drags (left button or touch) of a running game
    // count.
    Q_INVOKABLE void MainViewport2DMouseMove(double x, double y, bool leftButtonOrTouch);
    Q_INVOKABLE void Game_over_dlgClick();
    Q_INVOKABLE void BackRectangleClick();
    // Escape closes the end dialog (back to the board); a running game cannot be left.
    bool Key_back() override;
    // While direction keys are held the ship flies at a steady pace, as if dragged a step
    // ahead of itself each tick, and within the area a drag may take it.
    void Key_steer(int dx, int dy) override;
    static constexpr float Key_step = 6.0f; // game-area pixels per tick

    // The game of this frame (none until loading made it).
    TShmupManager* Manager() const { return manager_.get(); }
    TLayers* Compositor() const { return layers_.get(); }
    // The star field with the bullets layer over it as the compositor composes it now, in
    // software (the view draws the same layers with the scene graph, so the game does not
    // compose them every tick). A null image before loading has made the compositor.
    const QImage& Image_stars();
    // The 33 ms frame clock; disabled until loading has finished.
    QTimer Timer;

    // Loading tasks still running in the process (of frames alive or gone).
    static int Loading_tasks_running();
    // Makes the journey of each new game (on the loading task). Empty: a random journey
    // through the catalogue. For tests and tools that need a known path.
    using TJourneyMaker = std::function<std::unique_ptr<TJourney>()>;
    static void Set_journey_maker(TJourneyMaker maker);

Q_SIGNALS:
    void viewportColorChanged();
    void viewport3DVisibleChanged();
    void timerEnabledChanged();
    void debugTextChanged();
    void bannerChanged();
    void flameChanged();
    void gameOverChanged();
    void starsRevisionChanged();
    void planetChanged();
    // Loading has ended: with the timer running, or with the error that stopped it.
    void loadingFinished(bool ok, const QString& error);

private:
    friend struct TDeliveryLoading;
    void Start_loading();
    void Stage_banner(int worldTime);
    void Apply_steering(const TSteering& steering);
    void Game_over(const QString& text);
    void Free_game();
    // Shows the 3D view only while a planet's stage runs (or ended the game): the planet is
    // below the view the rest of the time, and a hidden view costs nothing to draw.
    void Show_planet_view();
    void Stop_timer();

    std::shared_ptr<TDeliveryLoadGuard> guard_;
    int keyDx_ = 0, keyDy_ = 0; // the held direction keys
    TGameArea gameArea_;
    std::unique_ptr<TShmupManager> manager_;
    std::unique_ptr<TLayers> layers_;
    QImage imageStars_;
    std::vector<TBulletPicture> bulletsShown_;
    TCelestialSphere planetShown_;
    std::uint64_t planetRevisionShown_ = 0;
    TDeliverySpritesModel spritesModel_;

    QColor viewportColor_{0x00, 0x80, 0x80}; // teal until loading starts
    bool viewport3DVisible_ = false;
    QString debugText_;
    QString stageText_ = QStringLiteral("LOADING");
    QString locationText_;
    double bannerOpacity_ = 1;
    bool bannerVisible_ = true;
    bool flameVisible_ = false;
    QPointF flamePosition_;
    bool gameOverVisible_ = false;
    QString gameOverText_ = QStringLiteral("You should not be able to see this!");
    int starsRevision_ = 0;
};
