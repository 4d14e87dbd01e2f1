// The delivery game as a player runs it: the real view in a window on an X display (xvfb, with
// Mesa's software renderer), driven by the frame's own 33 ms clock. Reports the process's CPU
// time per second of wall time (getrusage: every thread, the renderer's included), the
// interval between shown frames (frameSwapped), and the wake-ups of the process, of its pool
// threads and of Qt's timers, while the game runs and after it has ended with its dialog.
//
// Needs an X display for the 3D view; started without one (or on the offscreen platform, as
// scripts/bench.sh runs every bench), it runs itself again under xvfb-run.
//
// STARFREIGHT_DELIVERY_SHOTS=<folder> also saves pictures of fixed moments of a seeded game
// (the same pixels on every run of the same build) for comparing two builds by eye or by diff.
#include "base/game_functions.h"
#include "base/game_random.h"
#include "jobs/Frame_Jobs.h"
#include "shmup/Frame_ShipDelivery2.h"
#include "shmup/game_locations.h"

#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(StarfreightPlugin)
Q_IMPORT_QML_PLUGIN(Starfreight_CorePlugin)

void Starfreight_init_assets_resource();

namespace {

// ---- Measuring ------------------------------------------------------------------------------

double Cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Context switches (voluntary and not) of the process's threads, all or only the pool's.
struct TSwitches {
    std::uint64_t all = 0;
    std::uint64_t pool = 0;
};

TSwitches Context_switches()
{
    TSwitches s;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        bool pool = false;
        std::uint64_t n = 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                pool = line.contains("pooled");
            else if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                n += line.mid(line.indexOf(':') + 1).trimmed().toULongLong();
        }
        s.all += n;
        if (pool)
            s.pool += n;
    }
    return s;
}

// Counts the timer events the application delivers (every QTimer and QObject timer).
class TTimerEventCounter : public QObject {
public:
    std::uint64_t count = 0;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Timer)
            ++count;
        return QObject::eventFilter(o, e);
    }
};

// The time from each tick's timer event to the end of its handlers (the game's tick with the
// view's bindings and delegates it updates at once), and the times the ticks began.
class TTickClock : public QObject {
public:
    QElapsedTimer clock;
    qint64 began_ns = -1;
    std::vector<double> work_ms, interval_ms;
    TTickClock() { clock.start(); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Timer) {
            const qint64 now = clock.nsecsElapsed();
            if (began_ns >= 0)
                interval_ms.push_back(double(now - began_ns) / 1e6);
            began_ns = now;
        }
        return QObject::eventFilter(o, e);
    }
    void Tick_done() { work_ms.push_back(double(clock.nsecsElapsed() - began_ns) / 1e6); }
};

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    const size_t k = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    return values[k];
}

void Run_events_for(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// ---- The game in its window -------------------------------------------------------------------

struct TGameSetup {
    QTemporaryDir work;
    TJob job;

    TGameSetup()
    {
        Starfreight_init_assets_resource();
        QDir::setCurrent(work.path());
        AssetsPath = Extract_assets(QStringLiteral("ASSETS_RESOURCE"));
        Load_solar_system();
        job.ID = 5;
        job.reward.value = 250;
        AcceptedJob = &job;
        // Venus, then Mars: a celestial stage, two of open space and an ambush, then Mars.
        TFrame_ShipDelivery::Set_journey_maker(
            [] { return std::make_unique<TJourney>(QStringList{QStringLiteral("Venus"), QStringLiteral("Mars")}); });
    }
    ~TGameSetup()
    {
        TFrame_ShipDelivery::Set_journey_maker({});
        AcceptedJob = nullptr;
        Free_solar_system();
    }
};

struct TGameWindow {
    std::unique_ptr<QQuickView> view;
    std::unique_ptr<TFrame_ShipDelivery> frame;
    std::mutex swaps_lock;
    std::vector<qint64> swaps_ns;
    QElapsedTimer clock;
    bool ok = false;

    explicit TGameWindow(std::uint32_t seed)
    {
        Set_random_seed(seed);
        frame = std::make_unique<TFrame_ShipDelivery>();
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view->setInitialProperties({{QStringLiteral("frame"), QVariant::fromValue<QObject*>(frame.get())}});
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(320, 600);
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Starfreight/shmup/Frame_ShipDelivery2.qml")));
        if (view->status() != QQuickView::Ready)
            return;
        clock.start();
        QObject::connect(view.get(), &QQuickWindow::frameSwapped, view.get(), [this] {
            std::lock_guard<std::mutex> l(swaps_lock);
            swaps_ns.push_back(clock.nsecsElapsed());
        }, Qt::DirectConnection);
        bool loaded = false;
        QEventLoop loop;
        QObject::connect(frame.get(), &TFrame_ShipDelivery::loadingFinished, &loop, [&](bool success) {
            loaded = success;
            loop.quit();
        });
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        view->show();
        loop.exec();
        // The ship stays alive through every enemy bullet, so the game runs on for the whole
        // measurement.
        if (loaded && frame->Manager() && frame->Manager()->Player_ship)
            frame->Manager()->Player_ship->_health = 1 << 30;
        ok = loaded;
    }
    ~TGameWindow()
    {
        view.reset(); // the view goes before the frame it shows
        frame.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    std::vector<double> Frame_intervals_ms(qint64 from_ns, qint64 to_ns)
    {
        std::lock_guard<std::mutex> l(swaps_lock);
        std::vector<double> out;
        for (size_t i = 1; i < swaps_ns.size(); ++i)
            if (swaps_ns[i - 1] >= from_ns && swaps_ns[i] <= to_ns)
                out.push_back(double(swaps_ns[i] - swaps_ns[i - 1]) / 1e6);
        return out;
    }
    size_t Frames_between(qint64 from_ns, qint64 to_ns)
    {
        std::lock_guard<std::mutex> l(swaps_lock);
        return size_t(std::count_if(swaps_ns.begin(), swaps_ns.end(), [&](qint64 t) { return t >= from_ns && t <= to_ns; }));
    }
};

// The running game for 24 s of wall time (stage 1 with its planet, open space, the ambush):
// CPU per wall second overall and split by whether a planet's stage or another one runs, the
// frame interval, and the wake-ups of the pool threads.
void BM_DeliveryRunning(benchmark::State& state)
{
    const int seconds = int(state.range(0));
    for (auto _ : state) {
        TGameWindow game(20261216);
        if (!game.ok) {
            state.SkipWithError("The delivery game did not load");
            return;
        }
        TShmupManager& m = *game.frame->Manager();
        double cpu[2] = {0, 0}, wall[2] = {0, 0}; // [0] a planet's stage, [1] any other
        double last_cpu = Cpu_seconds();
        qint64 last_ns = game.clock.nsecsElapsed();
        bool celestial = m.active_stage && m.active_stage->stageType == tstCelestial;
        int ticks = 0;
        TTickClock tick_clock;
        game.frame->Timer.installEventFilter(&tick_clock);
        // Measured after each tick of the game's own clock (this connection runs after the frame's).
        QObject::connect(&game.frame->Timer, &QTimer::timeout, game.frame.get(), [&] {
            tick_clock.Tick_done();
            const double c = Cpu_seconds();
            const qint64 t = game.clock.nsecsElapsed();
            cpu[celestial ? 0 : 1] += c - last_cpu;
            wall[celestial ? 0 : 1] += double(t - last_ns) / 1e9;
            last_cpu = c;
            last_ns = t;
            celestial = m.game_state == tgsRunning && m.active_stage && m.active_stage->stageType == tstCelestial;
            ++ticks;
            if (m.game_state == tgsLose)
                m.game_state = tgsRunning; // a collision does not end the run: fly on
        });
        const qint64 start_ns = game.clock.nsecsElapsed();
        const double start_cpu = Cpu_seconds();
        last_cpu = start_cpu;
        last_ns = start_ns;
        const TSwitches s0 = Context_switches();
        Run_events_for(seconds * 1000);
        const TSwitches s1 = Context_switches();
        const double total_cpu = Cpu_seconds() - start_cpu;
        const qint64 end_ns = game.clock.nsecsElapsed();
        const double total_wall = double(end_ns - start_ns) / 1e9;
        const std::vector<double> intervals = game.Frame_intervals_ms(start_ns, end_ns);
        state.counters["cpu_percent"] = 100.0 * total_cpu / total_wall;
        state.counters["cpu_percent_planet_stage"] = wall[0] > 0 ? 100.0 * cpu[0] / wall[0] : 0;
        state.counters["cpu_percent_other_stages"] = wall[1] > 0 ? 100.0 * cpu[1] / wall[1] : 0;
        state.counters["planet_stage_s"] = wall[0];
        state.counters["ticks_per_s"] = double(ticks) / total_wall;
        state.counters["frames_per_s"] = double(game.Frames_between(start_ns, end_ns)) / total_wall;
        state.counters["frame_interval_p50_ms"] = Percentile(intervals, 0.5);
        state.counters["frame_interval_p99_ms"] = Percentile(intervals, 0.99);
        state.counters["frame_interval_max_ms"] = Percentile(intervals, 1.0);
        state.counters["tick_interval_p99_ms"] = Percentile(tick_clock.interval_ms, 0.99);
        state.counters["tick_work_p50_ms"] = Percentile(tick_clock.work_ms, 0.5);
        state.counters["tick_work_p99_ms"] = Percentile(tick_clock.work_ms, 0.99);
        state.counters["tick_work_max_ms"] = Percentile(tick_clock.work_ms, 1.0);
        state.counters["wakeups_per_s"] = double(s1.all - s0.all) / total_wall;
        state.counters["pool_wakeups_per_s"] = double(s1.pool - s0.pool) / total_wall;
        state.counters["stage_reached"] = m.active_stage ? m.active_stage->index : 0;
    }
}
BENCHMARK(BM_DeliveryRunning)->Arg(24)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The game ended (won, argument 1, or lost, 0) and its dialog shown: what the process still
// costs while the player looks at the dialog, over 5 s.
void BM_DeliveryAfterEnd(benchmark::State& state)
{
    const bool won = state.range(0) != 0;
    for (auto _ : state) {
        TGameWindow game(20261216);
        if (!game.ok) {
            state.SkipWithError("The delivery game did not load");
            return;
        }
        Run_events_for(1000);
        TShmupManager& m = *game.frame->Manager();
        m.game_state = won ? tgsWin : tgsLose;
        {
            QEventLoop loop;
            QTimer limit; // stopped with the loop, so that it is not counted below
            limit.setSingleShot(true);
            QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
            QObject::connect(game.frame.get(), &TFrame_ShipDelivery::gameOverChanged, &loop, &QEventLoop::quit);
            limit.start(5000);
            loop.exec();
        }
        if (!game.frame->gameOverVisible()) {
            state.SkipWithError("The end dialog did not show");
            return;
        }
        Run_events_for(1000); // the dialog drawn, the last frames swapped
        TTimerEventCounter timers;
        qApp->installEventFilter(&timers);
        const qint64 start_ns = game.clock.nsecsElapsed();
        const double start_cpu = Cpu_seconds();
        const TSwitches s0 = Context_switches();
        Run_events_for(5000);
        const TSwitches s1 = Context_switches();
        const double cpu = Cpu_seconds() - start_cpu;
        const qint64 end_ns = game.clock.nsecsElapsed();
        qApp->removeEventFilter(&timers);
        const double wall = double(end_ns - start_ns) / 1e9;
        // The measuring's own single-shot timer is one of the events counted.
        state.counters["timer_events_per_s"] = double(timers.count > 0 ? timers.count - 1 : 0) / wall;
        state.counters["wakeups_per_s"] = double(s1.all - s0.all) / wall;
        state.counters["pool_wakeups_per_s"] = double(s1.pool - s0.pool) / wall;
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["frames_per_s"] = double(game.Frames_between(start_ns, end_ns)) / wall;
        state.counters["timer_running"] = game.frame->Timer.isActive() ? 1 : 0;
    }
}
BENCHMARK(BM_DeliveryAfterEnd)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Pictures of fixed moments of a seeded game, driven tick by tick (the clock stopped).
void Save_pictures(const QString& folder)
{
    QDir().mkpath(folder);
    TGameWindow game(20261216);
    if (!game.ok) {
        fprintf(stderr, "The delivery game did not load\n");
        return;
    }
    game.frame->Timer.stop();
    TShmupManager& m = *game.frame->Manager();
    const auto shot = [&](const QString& name) {
        QCoreApplication::processEvents();
        game.view->grabWindow().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    };
    const auto tick = [&] {
        game.frame->TimerTimer();
        QCoreApplication::processEvents();
    };
    int t = 0;
    for (const int at : {1, 60, 200, 400, 700}) {
        while (t < at && m.game_state == tgsRunning) {
            tick();
            ++t;
        }
        shot(QStringLiteral("delivery-tick-%1").arg(at, 4, 10, QLatin1Char('0')));
    }
    // On to an enemy in the ambush, then the end.
    while (m.game_state == tgsRunning && !(m.active_stage->index == 3 && m.active_stage->WorldTime == 300)) {
        tick();
        ++t;
    }
    shot(QStringLiteral("delivery-ambush"));
    while (m.game_state == tgsRunning) {
        tick();
        ++t;
    }
    tick();
    shot(QStringLiteral("delivery-end"));
    fprintf(stderr, "Saved pictures of %d ticks in %s\n", t, qPrintable(folder));
}

// True when this process should run itself again on an X display of its own.
bool Needs_display()
{
    if (qEnvironmentVariableIsSet("STARFREIGHT_BENCH_UNDER_X"))
        return false;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return qgetenv("DISPLAY").isEmpty() || (!platform.isEmpty() && platform != "xcb");
}

std::string Quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

} // namespace

int main(int argc, char** argv)
{
    if (Needs_display() && !QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) {
        std::string command = "STARFREIGHT_BENCH_UNDER_X=1 QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1024x768x24 -nolisten tcp'";
        for (int i = 0; i < argc; ++i)
            command += " " + Quoted(argv[i]);
        const int rc = std::system(command.c_str());
        return rc == 0 ? 0 : 1;
    }
    QGuiApplication app(argc, argv);
    TGameSetup setup;
    const QString shots = qEnvironmentVariable("STARFREIGHT_DELIVERY_SHOTS");
    if (!shots.isEmpty())
        Save_pictures(shots);
    return Run_specified_benchmarks(argc, argv);
}
