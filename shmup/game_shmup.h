// The delivery shoot-em-up's world: asteroids, enemy ships and cargo packages, bullets, the
// player's ship, the stages they fly in and the game manager that runs them tick by tick.
//
// Everything here is plain state without any window: a world object's picture is a
// TSpriteView (sprite name, rectangle, rotation) inside the TGameArea that the delivery frame
// draws. Coordinates are game-area pixels, X to the right, Y downward; a position is the
// centre of the thing. One tick is one call of TShmupManager::Update.
#pragma once

#include "base/game_classes.h"
#include "model/game_items.h"
#include "shmup/game_locations.h"

#include <QHash>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// ---- Geometry ----------------------------------------------------------------------------

struct TFloatPoint {
    float X = 0;
    float Y = 0;
    friend bool operator==(const TFloatPoint&, const TFloatPoint&) = default;
};

// Left, top, right and bottom edges; right and bottom lie just outside the rectangle.
struct TFloatRect {
    float Left = 0;
    float Top = 0;
    float Right = 0;
    float Bottom = 0;
    float Width() const { return Right - Left; }
    float Height() const { return Bottom - Top; }
    QRectF ToRectF() const { return QRectF(Left, Top, Right - Left, Bottom - Top); }
    friend bool operator==(const TFloatRect&, const TFloatRect&) = default;
};

// To the nearest whole number, halves to even.
int Round_even(double value);
// The square from (p.X - r, p.Y - r) to (p.X + r, p.Y + r).
TFloatRect Box_around(TFloatPoint p, float r);
// Centres no further apart than half the summed sizes, on both axes; touching boxes overlap.
bool Boxes_overlap(const TFloatRect& a, const TFloatRect& b);
// Left and top edges inside, right and bottom edges outside.
bool Point_in_box(TFloatPoint p, const TFloatRect& r);

// ---- Pictures in the game area -----------------------------------------------------------

class TGameArea;

// The picture of one world object or of the player's ship: what the frame draws for it.
class TSpriteView {
public:
    TSpriteView() = default;
    ~TSpriteView(); // leaves its game area
    TSpriteView(const TSpriteView&) = delete;
    TSpriteView& operator=(const TSpriteView&) = delete;

    QString sprite;       // name in the manager's sprite library
    QRectF rect;          // top-left corner and size in game-area pixels
    double rotation = 0;  // degrees, clockwise, about the rectangle's centre
    bool hit_test = false; // world pictures never take the pointer

    // Puts the picture into a game area (shown) or takes it out (nullptr).
    void Set_parent(TGameArea* area);
    TGameArea* Parent() const { return parent_; }
    bool Shown() const { return parent_ != nullptr; }

private:
    TGameArea* parent_ = nullptr;
};

// The game area: the frame's main rectangle, parent of every shown world picture. The frame
// enumerates Children() to draw them, in order (later ones on top).
class TGameArea {
public:
    explicit TGameArea(const QRectF& aBounds);
    ~TGameArea(); // pictures still inside are taken out
    TGameArea(const TGameArea&) = delete;
    TGameArea& operator=(const TGameArea&) = delete;

    QRectF bounds;

    const std::vector<TSpriteView*>& Children() const { return children_; }
    // Grows by one whenever a picture comes in or goes out; the frame rebuilds its list of
    // pictures when it changes (positions change every tick without touching it).
    std::uint64_t Revision() const { return revision_; }

private:
    friend class TSpriteView;
    std::vector<TSpriteView*> children_;
    std::uint64_t revision_ = 0;
};

// ---- World objects -------------------------------------------------------------------------

enum TMovementPattern { TMP_Stationary, TMP_StationaryRotate, TMP_MoveForward, TMP_Sinusoid };

// Base of asteroids, enemy ships and packages. Objects reach the game through ShmupManager.
class TShmupObject {
public:
    // aTriggerTime in seconds: the object is deployed once the stage's WorldTime exceeds it.
    TShmupObject(TFloatPoint aPosition, int aTriggerTime);
    virtual ~TShmupObject() = default;
    TShmupObject(const TShmupObject&) = delete;
    TShmupObject& operator=(const TShmupObject&) = delete;

    TFloatPoint _position;
    int _triggerTime = 0; // ticks
    bool _deployed = false;
    bool _deleteFlag = false;
    TSpriteView _graphic;
    int _graphic_offset = 0; // half the side of the object's cell
    TFloatRect _hitbox;
    TMovementPattern _movementPattern = TMP_Stationary;
    int _health = 0;
    bool _invincible = false;

    // The last step before the object's stage frees it (an asteroid drops its cargo here).
    virtual void Destroy() {}
    void Deploy();
    virtual void LoadGraphics();
    // One tick of a deployed object; undeployed objects are skipped.
    void Update();
    virtual void Move();
    virtual void Check_collisions();
    void Check_dead_or_deleteFlag();
    // A random spawn point above the screen.
    static TFloatPoint RandomizePosition();

protected:
    virtual void Turn() {}  // the rotating pattern's extra step
    virtual void Shoot() {} // after the collisions of each tick
};

class TAsteroid : public TShmupObject {
public:
    TAsteroid(TFloatPoint aPosition, int aTriggerTime);
    bool rotation_direction_clockwise = false;

    void Destroy() override;
    void LoadGraphics() override;

protected:
    void Turn() override;
};

class TBullet;

class TEnemyShip : public TShmupObject {
public:
    TEnemyShip(TFloatPoint aPosition, int aTriggerTime);
    int shoot_frequency = 0; // ticks between shots
    TFloatPoint bullet_creation_point;

    void LoadGraphics() override;
    void Move() override;
    void Shoot() override;
};

class TShmupPackage : public TShmupObject {
public:
    TShmupPackage(TFloatPoint aPosition, int aTriggerTime);
    TItemStack _contains;

    // Makes the package visible and live.
    void Initialize();
    bool close_to_player() const;
    void Check_collisions() override; // pick-up
};

class TBullet {
public:
    TBullet(TFloatPoint aPosition, std::uint32_t aColor);
    TFloatPoint position;
    TVector direction; // X and Y are added to the position each tick
    int diameter = 0;
    std::uint32_t color = 0; // ARGB
    bool _deleteFlag = false;

    void Move();
    void Check_off_screen();
    bool Check_hittest(const TFloatRect& rect) const { return Point_in_box(position, rect); }
};

inline constexpr std::uint32_t Player_bullet_color = 0xFF0000FFu;
inline constexpr std::uint32_t Enemy_bullet_color = 0xFFFFA500u;
// The sprites the bullets are drawn with.
inline constexpr char Sprite_bullet_player[] = "bulletPurple";
inline constexpr char Sprite_bullet_enemy[] = "bulletOrange";

// One bullet as it is drawn: the sprite of its side, stretched over rect.
struct TBulletPicture {
    QRectF rect;
    bool enemy = false;
};

class TPlayerShip {
public:
    TPlayerShip();
    TPlayerShip(const TPlayerShip&) = delete;
    TPlayerShip& operator=(const TPlayerShip&) = delete;

    int _health = 0;
    TFloatRect _hitbox; // a 32 by 32 square
    TSpriteView _graphic;
    TFloatPoint _position;
    int _shoot_frequency = 0; // ticks between volleys

    void Move(TFloatPoint newPosition);
    // Enemy bullet hits, then shooting.
    void Update();
    void Shoot();
    void Check_collisions();
};

// ---- Stages and the manager ----------------------------------------------------------------

enum TStageType { tstCelestial, tstSpace, tstRandomEncounter };

class TShmupStage {
public:
    TShmupStage(int aIndex, const QString& aStageName);
    ~TShmupStage();
    TShmupStage(const TShmupStage&) = delete;
    TShmupStage& operator=(const TShmupStage&) = delete;

    QString name;
    TStageType stageType = tstCelestial;
    bool safe_zone = false;
    int index = 0; // from 1
    int WorldTime = 0;
    QString background_planet; // sprite of the planet of a celestial stage
    std::vector<std::unique_ptr<TShmupObject>> WorldObjects;
    std::vector<TBullet> BulletsPlayer;
    std::vector<TBullet> BulletsEnemy;

    void RandomizeDefinitions();
    void Deploy_new_objects();
    void Update_all_objects();
    int Count_deployed_objects() const;
    // Where the bullets of both lists are drawn, the player's first (the enemy's lie on top);
    // replaces out's contents. Raises "Missing sprite: " when a list has bullets but its
    // sprite is not in the library.
    void Bullet_pictures(std::vector<TBulletPicture>& out) const;
    // Paints both bullet lists into the compositor's bullets layer (when there is one).
    void Paint_bullets() const;
};

enum TGameState { tgsLoading, tgsRunning, tgsWin, tgsLose, tgsShuttingDown };

// The planet of celestial stages, as the 3D view shows it. Y grows downward.
struct TCelestialSphere {
    float X = -5;
    float Y = 10;
    float Z = 10;
    friend bool operator==(const TCelestialSphere&, const TCelestialSphere&) = default;
};

class TShmupManager {
public:
    // aViewport is the game area (not owned); it must outlive the manager.
    TShmupManager(TGameArea& aViewport, int aColumns, int aFPS);
    ~TShmupManager();
    TShmupManager(const TShmupManager&) = delete;
    TShmupManager& operator=(const TShmupManager&) = delete;

    TGameState game_state = tgsLoading;
    std::deque<std::unique_ptr<TShmupStage>> stages; // not yet played, in order
    std::unique_ptr<TShmupStage> active_stage;
    std::unique_ptr<TJourney> journey;
    std::unique_ptr<TPlayerShip> Player_ship;
    QRect viewport; // the game area's bounds, rounded
    int scroll_speed = 2;
    int game_fps = 60;
    int game_columns = 5;
    TGameArea* game_frame = nullptr;
    QHash<QString, QImage> sprites;
    QString debug_text;
    TCelestialSphere CelestialSphere;
    QImage CelestialTex; // the texture of the sphere: the current planet's picture
    // Grows by one whenever CelestialTex gets a new picture.
    std::uint64_t celestial_tex_revision = 0;

    // Stores the picture under the name (pictures with alpha are kept premultiplied).
    void Add_sprite_to_library(const QString& name, const QImage& bitmap);
    // Raises "Missing sprite: " + name for a name not in the library.
    const QImage& Read_graphic(const QString& name) const;
    int Milliseconds_to_world_time(int ms) const;
    int Object_width_to_fit_column() const;
    int Viewport_width() const { return viewport.width(); }
    int Viewport_height() const { return viewport.height(); }
    TFloatRect Viewport_box() const;

    void Prepare_stages();
    bool Load_next_stage();
    // One tick of the game; does nothing unless the game is running.
    void Update();
};

// The running game's manager; none when no delivery game runs.
extern TShmupManager* ShmupManager;
// ShmupManager, or the error "No delivery game is running".
TShmupManager& Game_manager();

// ---- Steering ------------------------------------------------------------------------------

enum TEngineFlame { efUnchanged, efShown, efHidden };

struct TSteering {
    bool moved = false;
    TEngineFlame flame = efUnchanged;
    QPointF flame_top_left; // where the 16 by 64 flame goes when shown
};

// The ship follows the pointer only while the player drags close to it (the ship inside the
// 128 by 128 square around the pointer) and only within the allowed area of the game. Moves
// ShipPosition and the manager's player ship; a lost game's ship is not moved any more.
TSteering Steer_ship(TShmupManager& manager, TFloatPoint& ShipPosition, TFloatPoint PointerPosition);
