// A delivery game without a window: a game area, the manager with plain sprites, optionally
// the compositor with its star field, and pilots that steer the ship as a player would.
#pragma once

#include "shmup/game_locations.h"
#include "shmup/game_shmup.h"
#include "shmup/game_shmup_layers.h"

#include <QImage>
#include <QRectF>
#include <QStringList>

#include <functional>
#include <memory>

inline constexpr int Test_width = 320;
inline constexpr int Test_height = 600;

inline QImage Solid_sprite(int width, int height, QRgb color)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

inline constexpr QRgb Purple_bullet_pixel = 0xFF8000FFu;
inline constexpr QRgb Orange_bullet_pixel = 0xFFFFA500u;

// The six sprites of the game, plain squares of the shipped sizes.
inline void Add_game_sprites(TShmupManager& manager)
{
    manager.Add_sprite_to_library(QStringLiteral("asteroid"), Solid_sprite(64, 64, 0xFF806040u));
    manager.Add_sprite_to_library(QStringLiteral("enemyShip"), Solid_sprite(64, 64, 0xFFC02020u));
    manager.Add_sprite_to_library(QStringLiteral("sparrow_cyan_256"), Solid_sprite(256, 256, 0xFF20C0C0u));
    manager.Add_sprite_to_library(QStringLiteral("bulletOrange"), Solid_sprite(16, 16, Orange_bullet_pixel));
    manager.Add_sprite_to_library(QStringLiteral("bulletPurple"), Solid_sprite(16, 16, Purple_bullet_pixel));
    manager.Add_sprite_to_library(QStringLiteral("package"), Solid_sprite(64, 64, 0xFFE0C020u));
}

inline void Add_planet_sprites(TShmupManager& manager, const QStringList& entries)
{
    int shade = 0;
    for (const QString& entry : entries)
        manager.Add_sprite_to_library(entry, Solid_sprite(32, 32, qRgb(40 + (shade++ * 7) % 200, 90, 160)));
}

// One delivery game as the frame runs it, with ShmupManager (and Layers) set for its lifetime.
class TTestGame {
public:
    explicit TTestGame(bool withLayers = false)
    {
        if (withLayers) {
            layers = std::make_unique<TLayers>(0, Test_width, Test_height);
            Layers = layers.get();
            layers->Stars = std::make_unique<TStars>(area.bounds.size());
        }
        manager = new TShmupManager(area, 5, 60);
        ShmupManager = manager;
        Add_game_sprites(*manager);
    }
    ~TTestGame()
    {
        delete manager; // clears ShmupManager
        layers.reset(); // clears Layers
    }
    TTestGame(const TTestGame&) = delete;
    TTestGame& operator=(const TTestGame&) = delete;

    // The frame's loading: journey, planet sprites, stages, the player's ship.
    void Start(std::unique_ptr<TJourney> journey)
    {
        Add_planet_sprites(*manager, journey->planet_names);
        manager->journey = std::move(journey);
        manager->Prepare_stages();
        manager->Player_ship = std::make_unique<TPlayerShip>();
        ship_position = pointer_position = manager->Player_ship->_position;
    }

    // A stage made by hand and made active, for tests of single rules.
    TShmupStage& Activate_stage(TStageType type, int index = 2)
    {
        auto stage = std::make_unique<TShmupStage>(index, QStringLiteral("test stage"));
        stage->stageType = type;
        manager->active_stage = std::move(stage);
        manager->game_state = tgsRunning;
        return *manager->active_stage;
    }

    // One tick of the frame while the game runs: star field, compose, update, steering.
    void Frame_tick()
    {
        if (manager->game_state != tgsRunning)
            return;
        if (layers) {
            layers->Stars->Move();
            layers->Push_all(stars_picture);
        }
        manager->Update();
        Steer_ship(*manager, ship_position, pointer_position);
    }

    TGameArea area{QRectF(0, 0, Test_width, Test_height)};
    std::unique_ptr<TLayers> layers;
    TShmupManager* manager = nullptr;
    QImage stars_picture;
    TFloatPoint ship_position;
    TFloatPoint pointer_position;
};

// Chooses where the pointer drags to after a tick, from what it sees of the game.
using TPilot = std::function<TFloatPoint(const TShmupManager&, TFloatPoint ship)>;

// Plays until the game is won or lost, or maxTicks ran out; returns the ticks played.
inline int Fly(TTestGame& game, const TPilot& pilot, int maxTicks)
{
    int ticks = 0;
    while (game.manager->game_state == tgsRunning && ticks < maxTicks) {
        game.Frame_tick();
        ++ticks;
        if (game.manager->game_state == tgsRunning)
            game.pointer_position = pilot(*game.manager, game.ship_position);
    }
    return ticks;
}

// Keeps the pointer on the ship: the ship never moves.
inline TFloatPoint Stand_still(const TShmupManager&, TFloatPoint ship)
{
    return ship;
}

// Looks a few ticks ahead along every enemy bullet and every deployed object and drags the
// ship to the nearby spot that stays clear longest, preferring the right edge of the game,
// which no asteroid or enemy ship reaches.
inline TFloatPoint Dodge(const TShmupManager& game, TFloatPoint ship)
{
    constexpr int Look_ahead = 14;
    constexpr float Margin = 6;
    const TFloatPoint home{304, float(game.Viewport_height()) * 0.8f};
    const float w = float(game.Viewport_width());
    const float h = float(game.Viewport_height());
    const TShmupStage* stage = game.active_stage.get();
    TFloatPoint best = ship;
    int best_clear = -1;
    float best_distance = 0;
    for (int dx = -48; dx <= 48; dx += 8) {
        for (int dy = -48; dy <= 48; dy += 8) {
            const TFloatPoint c{ship.X + dx, ship.Y + dy};
            if (c.X < 0 || c.X > w || c.Y < h / 8 || c.Y + 32 > h)
                continue;
            const TFloatRect body = Box_around(c, 16 + Margin);
            int clear = Look_ahead + 1;
            // The pointer set now moves the ship after the next update: the ship meets that
            // update where it stands, and the following ones at c.
            for (int k = 2; k <= Look_ahead && clear > Look_ahead; ++k) {
                for (const TBullet& b : stage->BulletsEnemy) {
                    const TFloatPoint p{b.position.X + k * b.direction.X, b.position.Y + k * b.direction.Y};
                    if (Point_in_box(p, body)) {
                        clear = k;
                        break;
                    }
                }
                if (clear <= Look_ahead)
                    break;
                for (const auto& o : stage->WorldObjects) {
                    if (!o->_deployed || o->_invincible)
                        continue;
                    float v = 0;
                    switch (o->_movementPattern) {
                    case TMP_Stationary:
                    case TMP_StationaryRotate: v = float(game.scroll_speed); break;
                    case TMP_MoveForward: v = 1.5f * float(game.scroll_speed); break;
                    case TMP_Sinusoid: break;
                    }
                    const TFloatPoint p{o->_position.X, o->_position.Y + k * v};
                    if (Boxes_overlap(Box_around(p, float(o->_graphic_offset)), body)) {
                        clear = k;
                        break;
                    }
                }
            }
            const float distance = (c.X - home.X) * (c.X - home.X) + (c.Y - home.Y) * (c.Y - home.Y);
            if (clear > best_clear || (clear == best_clear && distance < best_distance)) {
                best = c;
                best_clear = clear;
                best_distance = distance;
            }
        }
    }
    return best;
}
