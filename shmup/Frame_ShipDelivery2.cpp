#include "shmup/Frame_ShipDelivery2.h"

#include "base/error_report.h"
#include "base/game_errors.h"
#include "base/game_functions.h"
#include "jobs/Frame_Jobs.h"
#include "net/Sockets_Data.h"
#include "shmup/game_locations.h"
#include "shmup/game_shmup_layers.h"

#include <QCoreApplication>
#include <algorithm>
#include <QFileInfo>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

TFloatPoint ShipPosition;
TFloatPoint PointerPosition;
bool Game_over_shown = false;

// ---- The pictures of the game area ---------------------------------------------------------

int TDeliverySpritesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant TDeliverySpritesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size()))
        return {};
    const TRow& row = rows_[size_t(index.row())];
    switch (role) {
    case SpriteRole: return row.sprite;
    case XRole: return row.rect.x();
    case YRole: return row.rect.y();
    case WidthRole: return row.rect.width();
    case HeightRole: return row.rect.height();
    case RotationRole: return row.rotation;
    default: return {};
    }
}

QHash<int, QByteArray> TDeliverySpritesModel::roleNames() const
{
    return {{SpriteRole, "sprite"}, {XRole, "spriteX"},          {YRole, "spriteY"},
            {WidthRole, "spriteWidth"}, {HeightRole, "spriteHeight"}, {RotationRole, "spriteRotation"}};
}

void TDeliverySpritesModel::Refresh(const TGameArea* area)
{
    if (!area) {
        if (!rows_.empty()) {
            beginResetModel();
            rows_.clear();
            endResetModel();
        }
        revision_ = ~std::uint64_t(0);
        return;
    }
    const auto& children = area->Children();
    if (area->Revision() != revision_ || children.size() != rows_.size()) {
        beginResetModel();
        rows_.clear();
        rows_.reserve(children.size());
        for (const TSpriteView* view : children)
            rows_.push_back(TRow{view->sprite, view->rect, view->rotation});
        revision_ = area->Revision();
        endResetModel();
        return;
    }
    if (rows_.empty())
        return;
    // Same pictures, new places: one change for all rows.
    for (size_t i = 0; i < rows_.size(); ++i) {
        rows_[i].rect = children[i]->rect;
        rows_[i].rotation = children[i]->rotation;
    }
    Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1), {XRole, YRole, WidthRole, HeightRole, RotationRole});
}

// ---- Loading ---------------------------------------------------------------------------------
//
// Not the common loading task (base/loading_task.h): that one hands one finished result over
// at the end, while this loading interleaves the two threads step by step. The journey, the
// sprites and the stages are made on the worker, but the sphere, the texture and the ship must
// be given to the manager on the UI thread between those steps and in the order the game
// needs, with the worker waiting for each hand-over; and a frame closed in the middle must
// wake a worker that waits. Hence a guard of its own with a lock and a wake-up.

// What a loading task knows of its frame. The frame pointer is read on the UI thread only and
// only while the frame has not cancelled; the task itself never touches the frame.
struct TDeliveryLoadGuard {
    std::mutex lock;
    std::condition_variable wake;
    bool cancelled = false;
    QPointer<TFrame_ShipDelivery> frame;

    void Cancel()
    {
        {
            std::lock_guard<std::mutex> l(lock);
            cancelled = true;
        }
        wake.notify_all();
    }
    bool Cancelled()
    {
        std::lock_guard<std::mutex> l(lock);
        return cancelled;
    }
};

namespace {

std::atomic<int> loading_tasks{0};
std::mutex journey_maker_lock;
TFrame_ShipDelivery::TJourneyMaker journey_maker;

const QString Eris_picture = QStringLiteral("planets\\celestial_eris");

struct TSpriteFile {
    const char* name;
    const char* file;
};
// Loaded in this order, after the planets.
constexpr TSpriteFile Sprite_files[] = {
    {"asteroid", "shmup\\asteroid"},
    {"enemyShip", "shmup\\enemyShip"},
    {"sparrow_cyan_256", "starfreight\\sparrow_cyan_256"},
    {"bulletOrange", "shmup\\bullet_orange"},
    {"bulletPurple", "shmup\\bullet_purple"},
    {"package", "shmup\\package64"},
};

} // namespace

// The loading task's steps. Each step that makes or changes anything shown runs on the UI
// thread through Hand_over, which waits for it; reading and decoding files stays on the pool.
struct TDeliveryLoading {
    std::shared_ptr<TDeliveryLoadGuard> guard;
    TFrame_ShipDelivery::TJourneyMaker maker;

    using TWork = std::function<void(TFrame_ShipDelivery&)>;

    // Runs work on the UI thread and waits until it has run. False when the frame has gone
    // (before or while waiting): the work is then skipped, and a call still queued finds the
    // guard cancelled and does nothing. An error of the work is raised here.
    bool Hand_over(const TWork& work) const
    {
        struct TCall {
            bool done = false;
            std::exception_ptr error;
        };
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || guard->Cancelled())
            return false;
        auto call = std::make_shared<TCall>();
        auto g = guard;
        const TWork* w = &work; // valid until this call returns; read only while not cancelled
        QMetaObject::invokeMethod(
            app,
            [g, call, w] {
                TFrame_ShipDelivery* frame = nullptr;
                {
                    std::lock_guard<std::mutex> l(g->lock);
                    if (!g->cancelled)
                        frame = g->frame.data();
                }
                if (frame) {
                    try {
                        (*w)(*frame);
                    } catch (...) {
                        call->error = std::current_exception();
                    }
                }
                {
                    std::lock_guard<std::mutex> l(g->lock);
                    call->done = true;
                }
                g->wake.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock<std::mutex> l(guard->lock);
        guard->wake.wait(l, [&] { return call->done || guard->cancelled; });
        if (!call->done)
            return false;
        const bool gone = guard->cancelled;
        l.unlock();
        if (call->error)
            std::rethrow_exception(call->error);
        return !gone;
    }

    // Tells the frame (if it is still there) how loading ended, without waiting.
    void Finish_with_error(const QString& message) const
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || guard->Cancelled())
            return;
        auto g = guard;
        QMetaObject::invokeMethod(
            app,
            [g, message] {
                if (g->Cancelled() || !g->frame)
                    return;
                Report_error(message);
                Q_EMIT g->frame->loadingFinished(false, message);
            },
            Qt::QueuedConnection);
    }

    static QImage Load_planet(const QString& entry)
    {
        QString name = QStringLiteral("planets\\") + entry.toLower();
        name.replace(QLatin1Char('/'), QLatin1Char('\\'));
        if (!QFileInfo::exists(Asset_file_path(name)))
            name = Eris_picture;
        return Load_bitmap_asset(name, ikJPEG);
    }

    void Run() const
    {
        // 1, 2: the game area turns black.
        if (!Hand_over([](TFrame_ShipDelivery& f) {
                Game_over_shown = false;
                if (f.viewportColor_ != QColor(Qt::black)) {
                    f.viewportColor_ = QColor(Qt::black);
                    Q_EMIT f.viewportColorChanged();
                }
            }))
            return;
        // 3, 4: the compositor with its star field, then the manager.
        if (!Hand_over([](TFrame_ShipDelivery& f) {
                const QRectF& area = f.gameArea_.bounds;
                f.layers_ = std::make_unique<TLayers>(Round_even(area.top()), Round_even(area.width()), Round_even(area.height()));
                Layers = f.layers_.get();
                f.layers_->Stars = std::make_unique<TStars>(area.size());
                f.bulletsShown_.reserve(f.layers_->painted_bullets.capacity());
                f.manager_ = std::make_unique<TShmupManager>(f.gameArea_, 5, 60);
                ShmupManager = f.manager_.get();
            }))
            return;
        // 5: the journey (reads the catalogue, which start-up loads).
        std::unique_ptr<TJourney> journey = maker ? maker() : std::make_unique<TJourney>();
        if (!journey)
            throw TGameError(QStringLiteral("Error - empty journey"));
        const QStringList entries = journey->planet_names;
        if (!Hand_over([&journey](TFrame_ShipDelivery& f) { f.manager_->journey = std::move(journey); }))
            return;
        // 6: a picture for every body of the journey; Eris stands in for those without one.
        QList<QImage> planets;
        for (const QString& entry : entries) {
            if (guard->Cancelled())
                return;
            planets << Load_planet(entry);
        }
        // 7: the sphere and its texture are the manager's own (CelestialSphere, CelestialTex);
        // the view binds to them through the frame.
        if (!Hand_over([&](TFrame_ShipDelivery& f) {
                for (qsizetype i = 0; i < entries.size(); ++i)
                    f.manager_->Add_sprite_to_library(entries[i], planets[i]);
            }))
            return;
        // 8: the six sprites.
        QList<QImage> sprites;
        for (const TSpriteFile& s : Sprite_files) {
            if (guard->Cancelled())
                return;
            sprites << Load_bitmap_asset(QString::fromLatin1(s.file), ikPNG);
        }
        if (!Hand_over([&](TFrame_ShipDelivery& f) {
                for (size_t i = 0; i < std::size(Sprite_files); ++i)
                    f.manager_->Add_sprite_to_library(QString::fromLatin1(Sprite_files[i].name), sprites[qsizetype(i)]);
            }))
            return;
        // 9, 10: the stages; without a first one the game cannot start.
        bool started = false;
        if (!Hand_over([&started](TFrame_ShipDelivery& f) {
                f.manager_->Prepare_stages();
                started = f.manager_->active_stage != nullptr;
            }))
            return;
        if (!started)
            throw TGameError(QStringLiteral("Cannot load initial stage"));
        // 11 to 14: the 3D view, the ship, one steering step, the clock.
        Hand_over([](TFrame_ShipDelivery& f) {
            f.Show_planet_view(); // the first stage is a planet's
            f.manager_->Player_ship = std::make_unique<TPlayerShip>();
            ShipPosition = PointerPosition = f.manager_->Player_ship->_position;
            f.Apply_steering(Steer_ship(*f.manager_, ShipPosition, PointerPosition));
            f.spritesModel_.Refresh(&f.gameArea_);
            f.planetShown_ = f.manager_->CelestialSphere;
            f.planetRevisionShown_ = f.manager_->celestial_tex_revision;
            Q_EMIT f.planetChanged();
            f.Timer.start();
            Q_EMIT f.timerEnabledChanged();
            Q_EMIT f.loadingFinished(true, QString());
        });
    }
};

// ---- The frame -------------------------------------------------------------------------------

namespace {
QRectF Game_area_bounds()
{
    // The frame fills the job board's game layout, which is the window's size.
    const int w = ScreenWidth > 0 ? ScreenWidth : 320;
    const int h = ScreenHeight > 0 ? ScreenHeight : 600;
    return QRectF(0, 0, w, h);
}
} // namespace

TFrame_ShipDelivery::TFrame_ShipDelivery(QObject* parent)
    : TMiniGameFrame(QStringLiteral("../shmup/Frame_ShipDelivery2.qml"), parent), gameArea_(Game_area_bounds())
{
    Timer.setInterval(33);
    Timer.setTimerType(Qt::PreciseTimer);
    connect(&Timer, &QTimer::timeout, this, [this] { Guarded([this] { TimerTimer(); }); });
    Start_loading();
}

TFrame_ShipDelivery::~TFrame_ShipDelivery()
{
    // A loading task still running finds the guard cancelled at its next step (or wakes from
    // the step it waits for) and ends without touching this frame.
    guard_->Cancel();
    Timer.stop();
    Free_game();
}

void TFrame_ShipDelivery::Free_game()
{
    spritesModel_.Refresh(nullptr);
    manager_.reset(); // clears ShmupManager when it is this game's
    layers_.reset();  // clears Layers likewise
}

void TFrame_ShipDelivery::Start_loading()
{
    guard_ = std::make_shared<TDeliveryLoadGuard>();
    guard_->frame = this;
    TJourneyMaker maker;
    {
        std::lock_guard<std::mutex> l(journey_maker_lock);
        maker = journey_maker;
    }
    ++loading_tasks;
    QThreadPool::globalInstance()->start([loading = TDeliveryLoading{guard_, std::move(maker)}] {
        try {
            loading.Run();
        } catch (const std::exception& e) {
            loading.Finish_with_error(Error_message(e));
        } catch (...) {
            loading.Finish_with_error(QStringLiteral("Unexpected error"));
        }
        --loading_tasks;
    });
}

int TFrame_ShipDelivery::Loading_tasks_running() { return loading_tasks.load(); }

void TFrame_ShipDelivery::Set_journey_maker(TJourneyMaker maker)
{
    std::lock_guard<std::mutex> l(journey_maker_lock);
    journey_maker = std::move(maker);
}

double TFrame_ShipDelivery::planetX() const { return manager_ ? manager_->CelestialSphere.X : TCelestialSphere{}.X; }
double TFrame_ShipDelivery::planetY() const { return manager_ ? manager_->CelestialSphere.Y : TCelestialSphere{}.Y; }
double TFrame_ShipDelivery::planetZ() const { return manager_ ? manager_->CelestialSphere.Z : TCelestialSphere{}.Z; }
int TFrame_ShipDelivery::planetRevision() const { return manager_ ? int(manager_->celestial_tex_revision) : 0; }

const QImage& TFrame_ShipDelivery::Image_stars()
{
    if (layers_) {
        layers_->Invalidate();
        layers_->Push_all(imageStars_);
    }
    return imageStars_;
}

QImage TFrame_ShipDelivery::Picture(const QString& key) const
{
    if (!manager_)
        return {};
    if (key == QLatin1String("planet"))
        return manager_->CelestialTex;
    return manager_->sprites.value(key);
}

void TFrame_ShipDelivery::TimerTimer()
{
    if (!manager_)
        return;
    TShmupManager& game = *manager_;
    switch (game.game_state) {
    case tgsRunning: {
        if (layers_ && layers_->Stars) {
            // The view draws the moved layers itself; the bullets it draws are those painted
            // by the last tick (this tick's are painted during the update below).
            layers_->Stars->Move();
            bulletsShown_ = layers_->painted_bullets; // within the room reserved at loading
            ++starsRevision_;
            Q_EMIT starsRevisionChanged();
        }
        SF_SET(debugText_, game.debug_text, debugTextChanged);
        if (game.active_stage)
            Stage_banner(game.active_stage->WorldTime);
        game.Update();
        if (game.game_state == tgsRunning && (keyDx_ != 0 || keyDy_ != 0)) {
            // A step ahead of the ship, kept inside the area where a drag steers it.
            const float w = float(game.Viewport_width());
            const float h = float(game.Viewport_height());
            PointerPosition = TFloatPoint{std::clamp(ShipPosition.X + keyDx_ * Key_step, 0.0f, w),
                                          std::clamp(ShipPosition.Y + keyDy_ * Key_step, h / 8, h - 32)};
        }
        if (game.game_state == tgsRunning || game.game_state == tgsWin || game.game_state == tgsLose)
            Apply_steering(Steer_ship(game, ShipPosition, PointerPosition));
        spritesModel_.Refresh(&gameArea_);
        const TCelestialSphere& sphere = game.CelestialSphere;
        if (sphere != planetShown_ || game.celestial_tex_revision != planetRevisionShown_) {
            planetShown_ = sphere;
            planetRevisionShown_ = game.celestial_tex_revision;
            Q_EMIT planetChanged();
        }
        Show_planet_view();
        break;
    }
    case tgsWin:
        if (!Game_over_shown) {
            Game_over_shown = true;
            const std::int32_t reward = AcceptedJob ? AcceptedJob->reward.value : 0;
            Game_over(QStringLiteral("Job complete, earned ") + QString::number(reward) + QStringLiteral(" credits."));
            Complete_job(std::nullopt); // the end dialog is the game's own box
        }
        Stop_timer(); // the world stands still behind the dialog
        break;
    case tgsLose:
        if (!Game_over_shown) {
            Game_over_shown = true;
            Game_over(QStringLiteral("Job failed, ship destroyed!"));
        }
        Stop_timer();
        break;
    case tgsLoading:
    case tgsShuttingDown: break;
    }
}

void TFrame_ShipDelivery::Show_planet_view()
{
    const bool planet = manager_ && manager_->active_stage && manager_->active_stage->stageType == tstCelestial;
    if (planet == viewport3DVisible_)
        return;
    viewport3DVisible_ = planet;
    Q_EMIT viewport3DVisibleChanged();
}

void TFrame_ShipDelivery::Stop_timer()
{
    if (!Timer.isActive())
        return;
    Timer.stop();
    Q_EMIT timerEnabledChanged();
}

void TFrame_ShipDelivery::Stage_banner(int worldTime)
{
    const TShmupStage& stage = *manager_->active_stage;
    bool changed = false;
    if (worldTime == 0) {
        const int count = manager_->journey ? manager_->journey->stage_count : 0;
        QString location;
        if (stage.index == 1)
            location = manager_->journey ? manager_->journey->path_as_string : QString();
        else if (stage.stageType == tstCelestial)
            location = Remove_text(stage.name, QLatin1String(Celestial_prefix)) + QStringLiteral(" orbit");
        else
            location = stage.name;
        const QString text = QStringLiteral("STAGE ") + QString::number(stage.index) + QLatin1Char('/') + QString::number(count);
        changed = stageText_ != text || locationText_ != location || !bannerVisible_;
        stageText_ = text;
        locationText_ = location;
        bannerVisible_ = true; // the opacity stays what the last fade left
    } else if (worldTime >= 1 && worldTime <= 100) {
        const double opacity = 1.0 - worldTime / 100.0;
        changed = opacity != bannerOpacity_;
        bannerOpacity_ = opacity;
    } else if (worldTime == 101) {
        changed = bannerVisible_;
        bannerVisible_ = false;
    }
    if (changed)
        Q_EMIT bannerChanged();
}

void TFrame_ShipDelivery::Apply_steering(const TSteering& steering)
{
    switch (steering.flame) {
    case efUnchanged: return;
    case efShown:
        if (flameVisible_ && flamePosition_ == steering.flame_top_left)
            return;
        flameVisible_ = true;
        flamePosition_ = steering.flame_top_left;
        break;
    case efHidden:
        if (!flameVisible_)
            return;
        flameVisible_ = false;
        break;
    }
    Q_EMIT flameChanged();
}

void TFrame_ShipDelivery::Game_over(const QString& text)
{
    gameOverText_ = text;
    gameOverVisible_ = true;
    Q_EMIT gameOverChanged();
}

void TFrame_ShipDelivery::MainViewport2DMouseMove(double x, double y, bool leftButtonOrTouch)
{
    if (!manager_ || manager_->game_state != tgsRunning || !leftButtonOrTouch)
        return;
    PointerPosition = TFloatPoint{float(x), float(y)};
}

void TFrame_ShipDelivery::Game_over_dlgClick() { Return_to_job_list(); }

void TFrame_ShipDelivery::BackRectangleClick() { Return_to_job_list(); }

bool TFrame_ShipDelivery::Key_back()
{
    if (!gameOverVisible_)
        return false;
    Game_over_dlgClick();
    return true;
}

void TFrame_ShipDelivery::Key_steer(int dx, int dy)
{
    keyDx_ = dx;
    keyDy_ = dy;
}
