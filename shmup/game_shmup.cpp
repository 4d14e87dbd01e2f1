/*
 * Runs a scrolling shooter as a queue of stages that advance one tick at a time. The manager
 * builds the queue from the journey and, on each update, moves the planet or checks whether the
 * stage is cleared, then lets the active stage update bullets, the player's ship and world
 * objects. Objects reach the manager through Game_manager(), so the global pointer has to be set
 * before they are made. Removal takes two steps: collisions and range checks only set a delete
 * flag, and the stage's sweeps erase what is flagged. Sprite views attach to the game area and
 * detach when destroyed.
 */
#include "shmup/game_shmup.h"

#include "base/game_errors.h"
#include "base/game_functions.h"
#include "base/game_random.h"
#include "shmup/game_shmup_layers.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

TShmupManager* ShmupManager = nullptr;

namespace {

const QString Sprite_asteroid = QStringLiteral("asteroid");
const QString Sprite_enemy_ship = QStringLiteral("enemyShip");
const QString Sprite_player_ship = QStringLiteral("sparrow_cyan_256");
const QString Sprite_bullet_orange = QLatin1String(Sprite_bullet_enemy);
const QString Sprite_bullet_purple = QLatin1String(Sprite_bullet_player);
const QString Sprite_package = QStringLiteral("package");

// Room the bullet lists get when their stage starts, so that a running stage does not grow
// them tick by tick (a volley every 6 ticks climbing off screen in 20 leaves few in flight).
constexpr size_t Bullet_room = 64;

void Place_square(TSpriteView& view, TFloatPoint centre, int offset)
{
    view.rect = QRectF(centre.X - offset, centre.Y - offset, 2.0 * offset, 2.0 * offset);
}

} // namespace

// ---- Geometry ----------------------------------------------------------------------------

int Round_even(double value)
{
    return static_cast<int>(std::nearbyint(value)); // the default rounding mode: halves to even
}

TFloatRect Box_around(TFloatPoint p, float r)
{
    return TFloatRect{p.X - r, p.Y - r, p.X + r, p.Y + r};
}

// Compares the distance of the centres with half the summed sizes, so touching edges count: spans
// 0 to 10 and 10 to 20 have centres 10 apart and half sizes that add up to 10.
bool Boxes_overlap(const TFloatRect& a, const TFloatRect& b)
{
    const float acx = (a.Left + a.Right) / 2, acy = (a.Top + a.Bottom) / 2;
    const float bcx = (b.Left + b.Right) / 2, bcy = (b.Top + b.Bottom) / 2;
    return std::fabs(acx - bcx) <= (a.Width() + b.Width()) / 2 && std::fabs(acy - bcy) <= (a.Height() + b.Height()) / 2;
}

bool Point_in_box(TFloatPoint p, const TFloatRect& r)
{
    // Left and top belong to the box, right and bottom do not, so a point on a shared edge lies in
    // only one of two neighbouring boxes.
    return r.Left <= p.X && p.X < r.Right && r.Top <= p.Y && p.Y < r.Bottom;
}

// ---- Pictures --------------------------------------------------------------------------------

TSpriteView::~TSpriteView()
{
    Set_parent(nullptr);
}

void TSpriteView::Set_parent(TGameArea* area)
{
    if (area == parent_)
        return;
    if (parent_) {
        auto& list = parent_->children_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        ++parent_->revision_;
    }
    parent_ = area;
    if (parent_) {
        parent_->children_.push_back(this);
        ++parent_->revision_;
    }
}

TGameArea::TGameArea(const QRectF& aBounds) : bounds(aBounds)
{
    children_.reserve(128);
}

TGameArea::~TGameArea()
{
    // Set_parent() takes the view out of children_, which ends the loop, and clears its parent, so
    // a view that outlives the area does not reach into it later.
    while (!children_.empty())
        children_.back()->Set_parent(nullptr);
}

// ---- World objects -------------------------------------------------------------------------

TShmupObject::TShmupObject(TFloatPoint aPosition, int aTriggerTime)
{
    const TShmupManager& game = Game_manager();
    _position = aPosition;
    _hitbox = Box_around(aPosition, 32);
    _graphic_offset = Round_even(game.Object_width_to_fit_column() / 2.0);
    Place_square(_graphic, _position, _graphic_offset);
    // Seconds become ticks: a trigger time of 2 at 60 frames per second is 120.
    _triggerTime = aTriggerTime * game.game_fps;
}

void TShmupObject::Deploy()
{
    _deployed = true;
    LoadGraphics();
    _graphic.Set_parent(Game_manager().game_frame);
}

void TShmupObject::LoadGraphics()
{
    const int c = Game_manager().Object_width_to_fit_column();
    _graphic.rect.setWidth(c);
    _graphic.rect.setHeight(c);
}

void TShmupObject::Update()
{
    if (!_deployed)
        return;
    // An object can be dead before it has moved, such as an asteroid that drew a health of 0; it
    // then neither collides nor shoots.
    Check_dead_or_deleteFlag();
    if (_deleteFlag)
        return;
    Move();
    Check_collisions();
    Shoot();
    // Flags an object hit or scrolled out in this very tick; the stage removes it on the next one.
    Check_dead_or_deleteFlag();
}

void TShmupObject::Move()
{
    const TShmupManager& game = Game_manager();
    const float s = float(game.scroll_speed);
    switch (_movementPattern) {
    case TMP_Stationary: _position.Y += s; break;
    case TMP_StationaryRotate:
        _position.Y += s;
        Turn();
        break;
    case TMP_MoveForward: _position.Y += 1.5f * s; break;
    case TMP_Sinusoid: break;
    }
    // The picture and the hitbox both follow from the new position, so they are set after the
    // switch and before Check_collisions() reads the box.
    _graphic.rect.moveTopLeft(QPointF(_position.X - _graphic_offset, _position.Y - _graphic_offset));
    _hitbox = Box_around(_position, float(_graphic_offset));
}

void TShmupObject::Check_collisions()
{
    TShmupManager& game = Game_manager();
    if (game.Player_ship && Boxes_overlap(_hitbox, game.Player_ship->_hitbox)) {
        game.game_state = tgsLose;
        return;
    }
    if (_invincible || !game.active_stage)
        return;
    for (TBullet& bullet : game.active_stage->BulletsPlayer) {
        // A bullet already flagged is passed over, so it damages one object at most, though it
        // stays in the list until the next sweep.
        if (!bullet._deleteFlag && Point_in_box(bullet.position, _hitbox)) {
            bullet._deleteFlag = true;
            // A hit costs 100, so an enemy ship with 500 falls after five and an asteroid with
            // 1999 after twenty.
            _health -= 100;
        }
    }
}

void TShmupObject::Check_dead_or_deleteFlag()
{
    const TShmupManager& game = Game_manager();
    // The position is the centre, so an object goes only once its middle has passed the bottom
    // edge. Invincible ones leave by this test too.
    if ((!_invincible && _health <= 0) || _position.Y > float(game.Viewport_height()))
        _deleteFlag = true;
}

TFloatPoint TShmupObject::RandomizePosition()
{
    const TShmupManager& game = Game_manager();
    TFloatPoint p;
    p.X = float(Random_int(game.Viewport_width() - game.Object_width_to_fit_column()));
    // Gives -64 to -319, so objects start at various heights above Y 0 and scroll in.
    p.Y = float(-64 - Random_int(256));
    return p;
}

TAsteroid::TAsteroid(TFloatPoint aPosition, int aTriggerTime) : TShmupObject(aPosition, aTriggerTime)
{
    _health = Random_int(2000);
    _movementPattern = TMP_StationaryRotate;
    rotation_direction_clockwise = Coin_flip();
}

void TAsteroid::Destroy()
{
    // Shot down or drifted out at the bottom: the cargo stays behind, except while the game
    // is being torn down (or between stages, when there is no stage to hold it).
    if (!_deployed || !ShmupManager || ShmupManager->game_state == tgsShuttingDown || !ShmupManager->active_stage)
        return;
    auto package = std::make_unique<TShmupPackage>(_position, 0);
    package->_contains = Random_chemical_stack();
    package->Initialize();
    ShmupManager->active_stage->WorldObjects.push_back(std::move(package));
}

void TAsteroid::LoadGraphics()
{
    TShmupObject::LoadGraphics();
    const TShmupManager& game = Game_manager();
    // Only the check counts here: the call raises an error if the sprite is missing, and the view
    // itself is given just the name.
    game.Read_graphic(Sprite_asteroid);
    _graphic.sprite = Sprite_asteroid;
    // Randomly stretched: each side from half a column up to one pixel short of a column.
    const int h = Round_even(game.Object_width_to_fit_column() / 2.0);
    // A column of 64 gives h = 32 and sides of 32 to 63.
    const int width = h + Random_int(h);
    const int height = h + Random_int(h);
    _graphic.rect = QRectF(_position.X - Round_even(width / 2.0), _position.Y - Round_even(height / 2.0), width, height);
    _graphic.rotation = Random_int(360);
}

void TAsteroid::Turn()
{
    _graphic.rotation += rotation_direction_clockwise ? 1 : -1;
}

TEnemyShip::TEnemyShip(TFloatPoint aPosition, int aTriggerTime) : TShmupObject(aPosition, aTriggerTime)
{
    _health = 500;
    _movementPattern = TMP_MoveForward;
}

void TEnemyShip::LoadGraphics()
{
    TShmupObject::LoadGraphics();
    Game_manager().Read_graphic(Sprite_enemy_ship);
    _graphic.sprite = Sprite_enemy_ship;
}

void TEnemyShip::Move()
{
    // The base class moves the ship first, as the muzzle is taken from the new position: the
    // middle of its lower edge.
    TShmupObject::Move();
    bullet_creation_point = TFloatPoint{_position.X, _position.Y + float(_graphic_offset)};
}

void TEnemyShip::Shoot()
{
    TShmupManager& game = Game_manager();
    // A ship that was never given a rate of fire holds it.
    if (shoot_frequency <= 0 || !game.active_stage || game.active_stage->WorldTime % shoot_frequency != 0)
        return;
    TBullet bullet(bullet_creation_point, Enemy_bullet_color);
    // Straight at where the player's ship is now.
    const TFloatPoint target = game.Player_ship ? game.Player_ship->_position : _position;
    // The third component of 1 keeps the length at 1 or more. An offset of 30, 40 has length
    // sqrt(2501), about 50.01, and gives a step of about 6, 8 per tick.
    TVector d{target.X - _position.X, target.Y - _position.Y, 1.0f};
    const float length = std::sqrt(d.X * d.X + d.Y * d.Y + d.W * d.W);
    if (length > 1e-40f) {
        d.X /= length;
        d.Y /= length;
        d.W /= length;
    }
    bullet.direction = TVector{d.X * 10, d.Y * 10, d.W * 10};
    game.active_stage->BulletsEnemy.push_back(bullet);
}

TShmupPackage::TShmupPackage(TFloatPoint aPosition, int aTriggerTime) : TShmupObject(aPosition, aTriggerTime)
{
}

void TShmupPackage::Initialize()
{
    TShmupManager& game = Game_manager();
    // Does the work of Deploy() itself. With _deployed set here, Deploy_new_objects() passes the
    // package over and the next tick already updates it.
    _deployed = true;
    _invincible = true;
    _graphic_offset = Round_even(game.Object_width_to_fit_column() / 4.0);
    game.Read_graphic(Sprite_package);
    _graphic.sprite = Sprite_package;
    _graphic.hit_test = false;
    Place_square(_graphic, _position, _graphic_offset);
    _graphic.Set_parent(game.game_frame);
    _hitbox = Box_around(_position, float(_graphic_offset));
}

bool TShmupPackage::close_to_player() const
{
    const TShmupManager& game = Game_manager();
    return game.Player_ship && Point_in_box(_position, game.Player_ship->_hitbox);
}

// Replaces the base test, in which touching the player's ship loses the game; here the contact
// reports the cargo and removes the package.
void TShmupPackage::Check_collisions()
{
    if (!close_to_player())
        return;
    const TChemical* chemical = _contains.payload.chemical;
    Game_manager().debug_text = QStringLiteral("Cargo picked up: ") + QString::number(_contains.units) + QStringLiteral("x ") +
                                (chemical ? chemical->Name : QString());
    _deleteFlag = true;
}

// ---- Bullets and the player's ship -----------------------------------------------------------

TBullet::TBullet(TFloatPoint aPosition, std::uint32_t aColor) : position(aPosition), color(aColor)
{
}

void TBullet::Move()
{
    position.X += direction.X;
    position.Y += direction.Y;
}

void TBullet::Check_off_screen()
{
    if (!_deleteFlag && !Point_in_box(position, Game_manager().Viewport_box()))
        _deleteFlag = true;
}

TPlayerShip::TPlayerShip()
{
    const TShmupManager& game = Game_manager();
    const int c = game.Object_width_to_fit_column();
    game.Read_graphic(Sprite_player_ship);
    _graphic.sprite = Sprite_player_ship;
    _graphic.rect = QRectF(0, 0, c, c);
    _graphic.Set_parent(game.game_frame);
    _position = TFloatPoint{float(game.Viewport_width() * 0.5), float(game.Viewport_height() * 0.75)};
    _hitbox = Box_around(_position, 16);
    _graphic.rect.moveTopLeft(QPointF(_position.X - 32, _position.Y - 32));
    _health = 100;
    // At 60 frames per second 100 ms are 6 ticks. At 5 the 0.5 rounds to 0, and Shoot() then holds
    // fire.
    _shoot_frequency = game.Milliseconds_to_world_time(100);
}

void TPlayerShip::Move(TFloatPoint newPosition)
{
    _position = newPosition;
    _hitbox = Box_around(_position, 16);
    _graphic.rect.moveTopLeft(QPointF(_position.X - 32, _position.Y - 32));
}

void TPlayerShip::Update()
{
    Check_collisions();
    Shoot();
}

void TPlayerShip::Check_collisions()
{
    TShmupManager& game = Game_manager();
    if (!game.active_stage)
        return;
    for (TBullet& bullet : game.active_stage->BulletsEnemy) {
        if (bullet.Check_hittest(_hitbox)) {
            bullet._deleteFlag = true;
            game.game_state = tgsLose;
            return;
        }
    }
}

void TPlayerShip::Shoot()
{
    TShmupManager& game = Game_manager();
    TShmupStage* stage = game.active_stage.get();
    if (!stage || stage->stageType == tstCelestial || _shoot_frequency <= 0 || stage->WorldTime % _shoot_frequency != 0)
        return;
    for (const float side : {20.0f, -20.0f}) {
        TBullet bullet(TFloatPoint{_position.X + side, _position.Y + 28}, Player_bullet_color);
        bullet.direction = TVector{0, -30, 1};
        stage->BulletsPlayer.push_back(bullet);
    }
}

// ---- Stages --------------------------------------------------------------------------------

TShmupStage::TShmupStage(int aIndex, const QString& aStageName) : name(aStageName), index(aIndex)
{
}

TShmupStage::~TShmupStage()
{
    // Objects first, each with its last step; a stage freed in play has no objects left that
    // could drop anything, and a game being torn down drops nothing.
    std::vector<std::unique_ptr<TShmupObject>> objects = std::move(WorldObjects);
    // The list was moved out first, so whatever Destroy() might append to WorldObjects cannot
    // disturb this loop; the clear below drops it.
    for (auto& object : objects) {
        // An exception that leaves a destructor ends the program, so it is caught for each object
        // and the rest still get their turn.
        try {
            object->Destroy();
        } catch (...) {
            // a missing package sprite cannot stop the stage from going
        }
        object.reset();
    }
    WorldObjects.clear();
    BulletsPlayer.clear();
    BulletsEnemy.clear();
}

void TShmupStage::RandomizeDefinitions()
{
    Randomize();
    TShmupManager& game = Game_manager();
    switch (stageType) {
    case tstSpace:
        for (int i = 0; i < 10; ++i) {
            const TFloatPoint position = TShmupObject::RandomizePosition();
            const int trigger = Random_int(3);
            WorldObjects.push_back(std::make_unique<TAsteroid>(position, trigger));
        }
        break;
    case tstRandomEncounter:
        for (int i = 0; i < 5; ++i) {
            const TFloatPoint position = TShmupObject::RandomizePosition();
            const int trigger = Random_int(5);
            auto ship = std::make_unique<TEnemyShip>(position, trigger);
            ship->shoot_frequency = game.Milliseconds_to_world_time(500);
            WorldObjects.push_back(std::move(ship));
        }
        break;
    case tstCelestial: break;
    }
}

void TShmupStage::Deploy_new_objects()
{
    if (Game_manager().game_state == tgsShuttingDown)
        return;
    for (size_t i = WorldObjects.size(); i-- > 0;) {
        TShmupObject& object = *WorldObjects[i];
        // Strictly less: a trigger of 0 deploys once WorldTime is 1, and one of 120 at 121.
        if (!object._deployed && object._triggerTime < WorldTime)
            object.Deploy();
    }
}

namespace {

// Going backwards, an erase shifts only bullets already handled. The test comes before the move,
// so a bullet that flies out stays in the list until the next tick.
void Sweep_bullets(std::vector<TBullet>& bullets)
{
    for (size_t i = bullets.size(); i-- > 0;) {
        TBullet& bullet = bullets[i];
        bullet.Check_off_screen();
        if (bullet._deleteFlag)
            bullets.erase(bullets.begin() + std::ptrdiff_t(i));
        else
            bullet.Move();
    }
}

} // namespace

// Bullets go first, so the ship and the objects test them where they are now, and bullets fired in
// this tick first move in the next. Painting comes last to show the final places.
void TShmupStage::Update_all_objects()
{
    TShmupManager& game = Game_manager();
    Sweep_bullets(BulletsPlayer);
    Sweep_bullets(BulletsEnemy);
    if (game.Player_ship)
        game.Player_ship->Update();
    for (size_t i = WorldObjects.size(); i-- > 0;) {
        TShmupObject& object = *WorldObjects[i];
        if (!object._deployed)
            continue;
        if (object._deleteFlag) {
            // Ownership leaves the list before Destroy() runs, as that may append to the same
            // vector; the object itself lives to the end of this block.
            std::unique_ptr<TShmupObject> gone = std::move(WorldObjects[i]);
            WorldObjects.erase(WorldObjects.begin() + std::ptrdiff_t(i));
            // May append a package to this list; being last, it is first updated next tick.
            gone->Destroy();
        } else {
            object.Update();
        }
    }
    Paint_bullets();
}

void TShmupStage::Bullet_pictures(std::vector<TBulletPicture>& out) const
{
    out.clear();
    const auto add = [&](const std::vector<TBullet>& bullets, const QString& spriteName, bool enemy) {
        if (bullets.empty())
            return;
        const QImage& sprite = Game_manager().Read_graphic(spriteName);
        // A sprite 10 wide gives 5 and a square of side 10; one 9 wide has 4.5 rounded to the even
        // 4 and gets side 8.
        const float r = float(Round_even(sprite.width() / 2.0));
        for (const TBullet& bullet : bullets)
            out.push_back(TBulletPicture{Box_around(bullet.position, r).ToRectF(), enemy});
    };
    add(BulletsPlayer, Sprite_bullet_purple, false);
    add(BulletsEnemy, Sprite_bullet_orange, true);
}

void TShmupStage::Paint_bullets() const
{
    if (!Layers)
        return;
    const TShmupManager& game = Game_manager();
    QPainter& painter = Layers->Bullet_painter();
    std::vector<TBulletPicture>& painted = Layers->painted_bullets;
    // The layer starts over. Only the places painted last time hold anything: a few small
    // squares are cleared for far less than the whole screen, many at once are not.
    constexpr size_t Squares_cheaper_than_screen = 24;
    painter.setOpacity(1.0);
    if (!painted.empty()) {
        // Source mode writes the transparent colour over the old pixels; under the normal
        // SourceOver mode a transparent fill changes nothing.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (painted.size() > Squares_cheaper_than_screen)
            painter.fillRect(Layers->Access_bullet_layer().rect(), Qt::transparent);
        else
            for (const TBulletPicture& bullet : painted)
                painter.fillRect(bullet.rect.toAlignedRect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    Bullet_pictures(painted);
    if (painted.empty())
        return;
    const QImage* sprites[2] = {nullptr, nullptr}; // the player's, the enemy's
    for (const TBulletPicture& bullet : painted) {
        const QImage*& sprite = sprites[bullet.enemy ? 1 : 0];
        if (!sprite)
            sprite = &game.Read_graphic(bullet.enemy ? Sprite_bullet_orange : Sprite_bullet_purple);
        painter.drawImage(bullet.rect, *sprite);
    }
}

int TShmupStage::Count_deployed_objects() const
{
    int count = 0;
    for (const auto& object : WorldObjects)
        count += object->_deployed ? 1 : 0;
    return count + int(BulletsPlayer.size()) + int(BulletsEnemy.size());
}

// ---- Manager -------------------------------------------------------------------------------

TShmupManager& Game_manager()
{
    if (!ShmupManager)
        throw TGameError(QStringLiteral("No delivery game is running"));
    return *ShmupManager;
}

// Does not set ShmupManager: the owner has to do that before Prepare_stages(), whose objects ask
// Game_manager() for sizes and rates.
TShmupManager::TShmupManager(TGameArea& aViewport, int aColumns, int aFPS)
{
    if (aColumns <= 0 || aFPS <= 0)
        throw TGameError(QStringLiteral("Argument out of range"));
    game_state = tgsLoading;
    game_frame = &aViewport;
    const QRectF& b = aViewport.bounds;
    viewport = QRect(QPoint(Round_even(b.left()), Round_even(b.top())), QSize(Round_even(b.width()), Round_even(b.height())));
    game_columns = aColumns;
    game_fps = aFPS;
    scroll_speed = 2;
}

TShmupManager::~TShmupManager()
{
    // Asteroids freed from here on drop no cargo.
    game_state = tgsShuttingDown;
    journey.reset();
    Player_ship.reset();
    sprites.clear();
    stages.clear();
    active_stage.reset();
    if (ShmupManager == this)
        ShmupManager = nullptr;
}

void TShmupManager::Add_sprite_to_library(const QString& name, const QImage& bitmap)
{
    if (bitmap.hasAlphaChannel() && bitmap.format() != QImage::Format_ARGB32_Premultiplied)
        sprites.insert(name, bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    else
        sprites.insert(name, bitmap);
}

// The reference points into the library, so callers must not hold it across a change to sprites.
const QImage& TShmupManager::Read_graphic(const QString& name) const
{
    const auto it = sprites.constFind(name);
    if (it == sprites.constEnd())
        throw TGameError(QStringLiteral("Missing sprite: ") + name);
    return it.value();
}

int TShmupManager::Milliseconds_to_world_time(int ms) const
{
    return Round_even(ms / 1000.0 * game_fps);
}

int TShmupManager::Object_width_to_fit_column() const
{
    return Round_even(double(viewport.width()) / game_columns);
}

TFloatRect TShmupManager::Viewport_box() const
{
    // Built from x plus width because QRect::right() and bottom() give the last pixel inside, one
    // less than the edge needed here.
    return TFloatRect{float(viewport.x()), float(viewport.y()), float(viewport.x() + viewport.width()),
                      float(viewport.y() + viewport.height())};
}

void TShmupManager::Prepare_stages()
{
    if (!journey)
        throw TGameError(QStringLiteral("Error - empty journey"));
    const QStringList& entries = journey->planet_names;
    int index = 0;
    const auto add = [&](const QString& name, TStageType type, const QString& planet) {
        auto stage = std::make_unique<TShmupStage>(++index, name);
        stage->stageType = type;
        stage->background_planet = planet;
        stages.push_back(std::move(stage));
    };
    // Three names give 3 celestial stages and 2 groups of three between them, 9 in all, the same
    // as 4 * 3 - 3.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            add(QStringLiteral("No man's land"), tstSpace, QString());
            add(QStringLiteral("Ambush!"), tstRandomEncounter, QString());
            add(QStringLiteral("No man's land"), tstSpace, QString());
        }
        add(entries[i], tstCelestial, entries[i]);
    }
    for (auto& stage : stages)
        stage->RandomizeDefinitions();
    Load_next_stage();
}

bool TShmupManager::Load_next_stage()
{
    debug_text.clear();
    if (stages.empty())
        return false;
    game_state = tgsRunning;
    // Emptied before the move: plain assignment would store the new stage before deleting the old
    // one, and an asteroid left in the old one would then drop its cargo into the new.
    active_stage.reset();
    active_stage = std::move(stages.front());
    stages.pop_front();
    active_stage->BulletsPlayer.reserve(Bullet_room);
    active_stage->BulletsEnemy.reserve(Bullet_room);
    if (active_stage->stageType != tstCelestial)
        return true;
    // The sphere stays below the view after a celestial stage; a new planet rises from above.
    CelestialTex = Read_graphic(active_stage->background_planet);
    ++celestial_tex_revision;
    CelestialSphere.X = -5;
    CelestialSphere.Z = 10;
    // At 0.2 per tick the first planet needs about 150 ticks from 10 to 40, and a later one about
    // 350 from -30.
    CelestialSphere.Y = active_stage->index == 1 ? 10.0f : -30.0f;
    return true;
}

void TShmupManager::Update()
{
    // A won or lost game stands still.
    if (game_state != tgsRunning || !active_stage)
        return;
    TShmupStage& stage = *active_stage;
    stage.WorldTime += 1;
    bool done = false;
    if (stage.stageType != tstCelestial) {
        // The player's bullets do not hold the stage up, but enemy bullets do, and so does an
        // object that still waits for its trigger.
        done = stage.WorldObjects.empty() && stage.BulletsEnemy.empty() && stage.WorldTime > 10;
    } else {
        // A last planet that starts at -30 wins the game after about 200 ticks, when it passes 10.
        // The return skips the update, so the objects stay as the tick before left them.
        if (stages.empty() && CelestialSphere.Y > 10) {
            game_state = tgsWin;
            return;
        }
        CelestialSphere.Y = float(double(CelestialSphere.Y) + 0.2);
        done = CelestialSphere.Y > 40;
    }
    // A queue from Prepare_stages() ends in a celestial stage, which wins above 10 before it could
    // be done above 40, so the error means the queue was built otherwise.
    if (done && !Load_next_stage())
        throw TGameError(QStringLiteral("Ran out of stages before finished the game?!"));
    // Goes through active_stage again because Load_next_stage() may have freed the stage that the
    // reference above names.
    active_stage->Update_all_objects();
    active_stage->Deploy_new_objects();
}

// ---- Steering ------------------------------------------------------------------------------

TSteering Steer_ship(TShmupManager& manager, TFloatPoint& ShipPosition, TFloatPoint PointerPosition)
{
    TSteering result;
    // A destroyed ship stays where it was hit: the tick that ended the game moves it no more.
    if (manager.game_state == tgsLose)
        return result;
    // The pointer has to be near the ship, so a touch elsewhere does not make it jump. With the
    // ship at X 100, a pointer at 164 still moves it, as the box starts at 100; one at 36 does
    // not, as the box ends there.
    if (!Point_in_box(ShipPosition, Box_around(PointerPosition, 64)))
        return result;
    if (PointerPosition == ShipPosition)
        return result;
    const float w = float(manager.Viewport_width());
    const float h = float(manager.Viewport_height());
    // A pointer outside the range is ignored, not clamped. At a height of 800 it may go from Y 100
    // to 768.
    if (PointerPosition.X < 0 || PointerPosition.X > w || PointerPosition.Y < h / 8 || PointerPosition.Y + 32 > h)
        return result;
    // Taken before ShipPosition is overwritten. Y grows downwards, so the flame shows on climbing
    // or sideways flight and hides when the ship drops back.
    const bool up_or_level = ShipPosition.Y >= PointerPosition.Y;
    ShipPosition = PointerPosition;
    if (up_or_level) {
        result.flame = efShown;
        result.flame_top_left = QPointF(ShipPosition.X - 8, ShipPosition.Y);
    } else {
        result.flame = efHidden;
    }
    if (manager.Player_ship)
        manager.Player_ship->Move(ShipPosition);
    result.moved = true;
    return result;
}
