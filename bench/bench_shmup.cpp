// The delivery game's per-tick cost: the manager's update plus the star field's step as the
// delivery frame takes it (the layers moved and the bullets the view shows taken over; the view
// draws the layers itself), over a whole journey of 16 bodies (61 stages), with the heap
// allocations of every tick counted by a counting global operator new. The compositor's
// software picture, composed only on demand now, has its own figure.
//
// The ship stays where it starts and shoots as usual; a hit does not end the run (the bench
// sets the game running again), so every stage is flown to its end.
#include "base/game_random.h"
#include "shmup/game_locations.h"
#include "shmup/game_shmup.h"
#include "shmup/game_shmup_layers.h"

#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

// ---- Counting allocator --------------------------------------------------------------------

namespace {
std::atomic<std::uint64_t> allocations{0};

void* Counted_alloc(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return Counted_alloc(size); }
void* operator new[](std::size_t size) { return Counted_alloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

constexpr int W = 320;
constexpr int H = 600;

QImage Sprite(int size, QRgb color)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    // A round picture with soft edges, as the shipped sprites have.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double dx = x + 0.5 - size / 2.0, dy = y + 0.5 - size / 2.0;
            if (dx * dx + dy * dy > size * size / 4.0)
                image.setPixel(x, y, 0u);
        }
    return image;
}

const QStringList Longest_path{"Luna",  "Terra",    "Mars",   "Asteroids", "Jupiter", "Saturn", "Uranus", "Neptune",
                               "Pluto", "Haumea",   "Makemake", "Quaoar", "Salacia", "Varuna",  "Eris",   "Dysnomia"};

// One delivery game with its compositor, as the frame sets it up after loading.
struct TBenchGame {
    TGameArea area{QRectF(0, 0, W, H)};
    std::unique_ptr<TLayers> layers;
    std::unique_ptr<TShmupManager> manager;
    QImage picture;
    std::vector<TBulletPicture> shown; // the bullets the view draws, as the frame keeps them

    TBenchGame()
    {
        layers = std::make_unique<TLayers>(0, W, H);
        Layers = layers.get();
        layers->Stars = std::make_unique<TStars>(area.bounds.size());
        shown.reserve(layers->painted_bullets.capacity());
        manager = std::make_unique<TShmupManager>(area, 5, 60);
        ShmupManager = manager.get();
        TShmupManager& m = *manager;
        m.Add_sprite_to_library(QStringLiteral("asteroid"), Sprite(64, 0xFF806040u));
        m.Add_sprite_to_library(QStringLiteral("enemyShip"), Sprite(64, 0xFFC02020u));
        m.Add_sprite_to_library(QStringLiteral("sparrow_cyan_256"), Sprite(256, 0xFF20C0C0u));
        m.Add_sprite_to_library(QStringLiteral("bulletOrange"), Sprite(16, 0xFFFFA500u));
        m.Add_sprite_to_library(QStringLiteral("bulletPurple"), Sprite(16, 0xFF8000FFu));
        m.Add_sprite_to_library(QStringLiteral("package"), Sprite(64, 0xFFE0C020u));
        m.journey = std::make_unique<TJourney>(Longest_path);
        for (const QString& entry : std::as_const(m.journey->planet_names))
            m.Add_sprite_to_library(entry, Sprite(256, 0xFF4060A0u));
        m.Prepare_stages();
        m.Player_ship = std::make_unique<TPlayerShip>();
        layers->Invalidate();
        layers->Push_all(picture); // makes the target once
    }
    // The star field's part of a tick, as the delivery frame does it.
    void Stars_step()
    {
        layers->Stars->Move();
        shown = layers->painted_bullets;
    }
    ~TBenchGame()
    {
        manager.reset();
        layers.reset();
    }
};

double Percentile(std::vector<double>& values, double p)
{
    if (values.empty())
        return 0;
    const size_t k = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    return values[k];
}

using Clock = std::chrono::steady_clock;

void BM_WholeJourney16(benchmark::State& state)
{
    std::vector<double> tick_us, stars_us;
    tick_us.reserve(100000);
    stars_us.reserve(100000);
    std::uint64_t ticks = 0, update_allocs = 0, stars_allocs = 0, max_update_allocs = 0, ticks_with_allocs = 0;
    int stages_flown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Set_random_seed(2024);
        tick_us.clear();
        stars_us.clear();
        ticks = update_allocs = stars_allocs = max_update_allocs = ticks_with_allocs = 0;
        {
            TBenchGame game;
            TShmupManager& m = *game.manager;
            state.ResumeTiming();
            while (m.game_state == tgsRunning) {
                const std::uint64_t a0 = allocations.load(std::memory_order_relaxed);
                const auto t0 = Clock::now();
                game.Stars_step();
                const auto t1 = Clock::now();
                const std::uint64_t a1 = allocations.load(std::memory_order_relaxed);
                m.Update();
                const auto t2 = Clock::now();
                const std::uint64_t a2 = allocations.load(std::memory_order_relaxed);
                tick_us.push_back(std::chrono::duration<double, std::micro>(t2 - t0).count());
                stars_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
                stars_allocs += a1 - a0;
                update_allocs += a2 - a1;
                max_update_allocs = std::max(max_update_allocs, a2 - a1);
                ticks_with_allocs += a2 > a1 ? 1 : 0;
                ++ticks;
                if (m.game_state == tgsLose)
                    m.game_state = tgsRunning; // fly on through every stage
            }
            stages_flown = m.active_stage->index;
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["ticks"] = double(ticks);
    state.counters["stages"] = stages_flown;
    state.counters["tick_median_us"] = Percentile(tick_us, 0.5);
    state.counters["tick_p99_us"] = Percentile(tick_us, 0.99);
    state.counters["tick_max_us"] = Percentile(tick_us, 1.0);
    state.counters["stars_median_us"] = Percentile(stars_us, 0.5);
    state.counters["stars_p99_us"] = Percentile(stars_us, 0.99);
    state.counters["stars_allocs_total"] = double(stars_allocs);
    state.counters["update_allocs_per_tick"] = ticks ? double(update_allocs) / double(ticks) : 0;
    state.counters["update_allocs_max_tick"] = double(max_update_allocs);
    state.counters["ticks_with_allocs"] = double(ticks_with_allocs);
}
BENCHMARK(BM_WholeJourney16)->Unit(benchmark::kMillisecond)->Iterations(3);

// The star field's step of a tick alone, in a busy ambush: the layers moved and the 80 bullets
// the view shows taken over.
void BM_StarFieldTick(benchmark::State& state)
{
    Set_random_seed(7);
    TBenchGame game;
    game.layers->painted_bullets.assign(80, TBulletPicture{QRectF(10, 10, 16, 16), true});
    std::uint64_t allocs = 0;
    for (auto _ : state) {
        const std::uint64_t a0 = allocations.load(std::memory_order_relaxed);
        game.Stars_step();
        allocs += allocations.load(std::memory_order_relaxed) - a0;
        benchmark::DoNotOptimize(game.shown.data());
    }
    state.counters["allocs_per_tick"] = benchmark::Counter(double(allocs) / double(state.iterations()));
}
BENCHMARK(BM_StarFieldTick)->Unit(benchmark::kMicrosecond);

// The compositor's software picture (three layers moved, two blits each, bullets layer, copy
// out), as the frame composes it on demand.
void BM_ComposedPicture(benchmark::State& state)
{
    Set_random_seed(7);
    TBenchGame game;
    std::uint64_t allocs = 0;
    for (auto _ : state) {
        const std::uint64_t a0 = allocations.load(std::memory_order_relaxed);
        game.layers->Stars->Move();
        game.layers->Push_all(game.picture);
        allocs += allocations.load(std::memory_order_relaxed) - a0;
        benchmark::DoNotOptimize(game.picture.constBits());
    }
    state.counters["allocs_per_tick"] = benchmark::Counter(double(allocs) / double(state.iterations()));
}
BENCHMARK(BM_ComposedPicture)->Unit(benchmark::kMicrosecond);

// The bullets layer repaint of a busy ambush: 40 bullets of each side.
void BM_BulletsLayer(benchmark::State& state)
{
    Set_random_seed(9);
    TBenchGame game;
    TShmupStage stage(3, QStringLiteral("Ambush!"));
    stage.stageType = tstRandomEncounter;
    for (int i = 0; i < 40; ++i) {
        stage.BulletsPlayer.emplace_back(TFloatPoint{float(8 * i % W), float(15 * i % H)}, Player_bullet_color);
        stage.BulletsEnemy.emplace_back(TFloatPoint{float(13 * i % W), float(7 * i % H)}, Enemy_bullet_color);
    }
    std::uint64_t allocs = 0;
    for (auto _ : state) {
        const std::uint64_t a0 = allocations.load(std::memory_order_relaxed);
        // The bullets move on by a pixel each tick, as they do in flight.
        for (TBullet& b : stage.BulletsPlayer)
            b.position.Y = b.position.Y > 20 ? b.position.Y - 1 : float(H - 20);
        stage.Paint_bullets();
        allocs += allocations.load(std::memory_order_relaxed) - a0;
    }
    state.counters["allocs_per_tick"] = benchmark::Counter(double(allocs) / double(state.iterations()));
}
BENCHMARK(BM_BulletsLayer)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return Run_benchmarks<QGuiApplication>(argc, argv);
}
