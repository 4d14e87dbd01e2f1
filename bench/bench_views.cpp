// The lounge and chat views under load, with their real QML shown in a window (offscreen, or
// on the X server under xvfb-run with QT_QPA_PLATFORM=xcb): a crowd joining the lounge in one
// "PlayersInLounge" (50, 500 and 2,000 players), one player leaving a full floor, one tick of
// the lounge clock with 500 circles gliding, one frame of a full floor, and 1,000 chat lines arriving in a log of 0 to
// 20,000 lines with the drawer open or closed. Every figure is the UI thread's time from the
// message handed to the dispatcher until the view has caught up and a frame is drawn.
//
// Each benchmark first runs once untimed, so the figures are for a game that has shown a
// lounge or a chat before (the QML types compiled, the fonts and glyphs loaded).
#include "app/MainUnit.h"
#include "model/Client_Multiplayer.h"
#include "net/Sockets_Data.h"
#include "screens/Frame_Chat.h"
#include "screens/Frame_Lounge.h"
#include "screens/lounge_circles.h"

#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUuid>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>
#include <utility>
#include <vector>

Q_IMPORT_QML_PLUGIN(StarfreightPlugin)
Q_IMPORT_QML_PLUGIN(Starfreight_CorePlugin)

namespace {

std::unique_ptr<TPlayerData> Player(int i)
{
    auto p = std::make_unique<TPlayerData>();
    p->PlayerID = TIdent(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    p->UserName = QStringLiteral("Player %1").arg(i);
    p->Avatar->Color = 0xFF0000FF;
    p->Position = TPointF{float((i * 7) % 256), float((i * 13) % 487)};
    return p;
}

std::vector<std::unique_ptr<TPlayerData>> Crowd(int players)
{
    std::vector<std::unique_ptr<TPlayerData>> crowd;
    crowd.reserve(size_t(players));
    for (int i = 0; i < players; ++i)
        crowd.push_back(Player(i));
    return crowd;
}

// The server's list of everyone in the lounge.
QString Players_in_lounge(const std::vector<std::unique_ptr<TPlayerData>>& crowd)
{
    QString data;
    for (const auto& p : crowd)
        data += (data.isEmpty() ? QString() : QStringLiteral(",")) + p->SaveIntoJSON();
    return QStringLiteral("{\"cmdType\":\"PlayersInLounge\",\"data\":[%1]}").arg(data);
}

QString Moving_to_area(const TPlayerData& p, const QString& destination)
{
    return QStringLiteral("{\"cmdType\":\"PlayerMovingToArea\",\"destination\":\"%1\",\"data\":%2}").arg(destination, p.SaveIntoJSON());
}

QString Position_report(const TPlayerData& p)
{
    return QStringLiteral("{\"cmdType\":\"LoungePlayerPosition\",\"data\":%1}").arg(p.SaveIntoJSON());
}

// The game's main object, the players registry and both frames, with one screen's view
// loaded into a window of the phone's size.
class TScreenView {
public:
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;

    TScreenView()
    {
        MainForm = new TMainForm();
        MainForm->FormCreate(320, 600);
        Players_startup();
        TFrameChat::MakeFrame();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        Install_lounge_image_provider(&engine);
        window.resize(320, 600);
        window.show();
    }
    ~TScreenView()
    {
        view.reset();
        TFrameLounge::ReleaseFrame();
        TFrameChat::ReleaseFrame();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Players_shutdown();
        delete MainForm;
        MainForm = nullptr;
    }

    bool Load(const QString& file, QObject* frame)
    {
        view.reset();
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Starfreight/screens/") + file));
        QObject* made = component.createWithInitialProperties({{QStringLiteral("frame"), QVariant::fromValue(frame)}});
        view.reset(qobject_cast<QQuickItem*>(made));
        if (!view) {
            delete made;
            fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return false;
        }
        view->setParentItem(window.contentItem());
        Settle();
        return true;
    }

    // The view catches up: queued events, then one frame drawn.
    void Settle()
    {
        QCoreApplication::processEvents();
        window.grabWindow();
    }

    // A fresh lounge, shown, that a crowd has joined.
    bool Filled_lounge(const std::vector<std::unique_ptr<TPlayerData>>& crowd)
    {
        if (!New_lounge())
            return false;
        Handle_message(Players_in_lounge(crowd));
        Settle();
        return true;
    }

    // A fresh lounge with only the own player, shown.
    bool New_lounge()
    {
        view.reset();
        TFrameLounge::ReleaseFrame();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (TPlayerData* listed : Players->GetLoungePlayers())
            if (listed != Players->CurrentPlayer.get())
                Players->RemovePlayerFromLounge(listed->PlayerID.Text());
        TFrameLounge::MakeFrame();
        FrameLounge->TimerLounge.stop();
        return Load(QStringLiteral("Frame_Lounge.qml"), FrameLounge);
    }
};

// A whole crowd joins an empty lounge in one "PlayersInLounge".
void BM_LoungeJoin(benchmark::State& state)
{
    const int players = int(state.range(0));
    TScreenView screen;
    const auto crowd = Crowd(players);
    const QString message = Players_in_lounge(crowd);
    auto join = [&] {
        Handle_message(message);
        screen.Settle();
    };
    if (!screen.New_lounge()) {
        state.SkipWithError("lounge view not loaded");
        return;
    }
    join(); // untimed, once
    for (auto _ : state) {
        state.PauseTiming();
        screen.New_lounge();
        state.ResumeTiming();
        join();
    }
    if (FrameLounge->Avatars_model()->rowCount() != std::min(players + 1, TFrameLounge::Max_shown_avatars))
        state.SkipWithError("floor not filled");
    state.SetItemsProcessed(state.iterations() * players);
}
BENCHMARK(BM_LoungeJoin)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoungeJoin)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoungeJoin)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Resident memory of this process in MiB.
double Rss_mib()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// One more player joins a floor that `players` players have joined one report at a time, as
// a server that makes players up sends them; each name is `name` characters long. Timed: the
// newcomer's report until the view has caught up and a frame is drawn (it leaves untimed).
// rss_mib: the game's resident memory with the crowd on the floor.
void BM_LoungeNthJoin(benchmark::State& state)
{
    const int players = int(state.range(0));
    const int name = int(state.range(1));
    TScreenView screen;
    if (!screen.New_lounge()) {
        state.SkipWithError("lounge view not loaded");
        return;
    }
    const auto with_name = [name](std::unique_ptr<TPlayerData> p) {
        p->UserName = p->UserName.leftJustified(name, QLatin1Char('x'));
        return p;
    };
    for (int i = 0; i < players; ++i) {
        Handle_message(Position_report(*with_name(Player(i))));
        if (i % 50 == 49)
            screen.Settle();
    }
    screen.Settle();
    if (FrameLounge->Avatars.size() != players + 1) {
        state.SkipWithError("floor not filled");
        return;
    }
    state.counters["rss_mib"] = Rss_mib();
    int next = players;
    for (auto _ : state) {
        state.PauseTiming();
        const auto p = with_name(Player(next++));
        const QString join = Position_report(*p);
        const QString leave = Moving_to_area(*p, QStringLiteral("Activity"));
        state.ResumeTiming();
        Handle_message(join);
        screen.Settle();
        state.PauseTiming();
        Handle_message(leave);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        screen.Settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoungeNthJoin)
    ->ArgNames({"players", "name"})
    ->ArgsProduct({{100, 726, 3000}, {8, 65536}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// One player leaves a floor of 200 or 2,000 (and comes back, untimed).
void BM_LoungeLeave(benchmark::State& state)
{
    const int players = int(state.range(0));
    TScreenView screen;
    const auto crowd = Crowd(players);
    if (!screen.Filled_lounge(crowd)) {
        state.SkipWithError("lounge view not loaded");
        return;
    }
    int next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const TPlayerData& leaving = *crowd[size_t(next++ % players)];
        const QString leave = Moving_to_area(leaving, QStringLiteral("Activity"));
        const QString back = Moving_to_area(leaving, QStringLiteral("Lounge"));
        state.ResumeTiming();
        Handle_message(leave);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.PauseTiming();
        screen.Settle();
        Handle_message(back);
        screen.Settle();
        state.ResumeTiming();
    }
    if (FrameLounge->Avatars_model()->rowCount() != std::min(players + 1, TFrameLounge::Max_shown_avatars))
        state.SkipWithError("floor not refilled");
}
BENCHMARK(BM_LoungeLeave)->Arg(200)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond)->Iterations(50);

// One tick of the lounge clock while 500 other players' circles glide to new positions.
void BM_LoungeTickGliding(benchmark::State& state)
{
    const int players = int(state.range(0));
    TScreenView screen;
    auto crowd = Crowd(players);
    if (!screen.Filled_lounge(crowd)) {
        state.SkipWithError("lounge view not loaded");
        return;
    }
    FrameLounge->Start_clock(); // runs, but the timed ticks below are called by hand
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Everyone reports a step; each report turns its circle's glide.
        ++round;
        for (auto& p : crowd) {
            p->Position.X = float((int(p->Position.X) + 5 * round) % 250);
            Handle_message(Position_report(*p));
        }
        QCoreApplication::processEvents();
        int gliding = 0;
        for (const TLoungeAvatar* a : FrameLounge->Avatars)
            gliding += a->Gliding() ? 1 : 0;
        if (gliding < players) {
            state.SkipWithError("the circles do not glide");
            return;
        }
        state.ResumeTiming();
        FrameLounge->TimerLoungeTimer();
        state.PauseTiming();
        screen.Settle();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * players);
}
BENCHMARK(BM_LoungeTickGliding)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(10);

// One frame of a floor of N circles, one of which moved: what the renderer pays per frame
// while anything moves (the clock sleeps, and nothing is drawn, while nothing does).
void BM_LoungeFrame(benchmark::State& state)
{
    const int players = int(state.range(0));
    TScreenView screen;
    auto crowd = Crowd(players);
    if (!screen.Filled_lounge(crowd)) {
        state.SkipWithError("lounge view not loaded");
        return;
    }
    float x = 0;
    for (auto _ : state) {
        Players->CurrentPlayer->Position.X = (x = x > 200 ? 0 : x + 1);
        FrameLounge->MovePlayer(*Players->CurrentPlayer);
        screen.Settle();
    }
}
BENCHMARK(BM_LoungeFrame)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(20);

// The main thread's wake-ups: its voluntary context switches (each a return from waiting for
// an event), and the timer events it handles.
class TWakeupCounter : public QObject {
public:
    TWakeupCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~TWakeupCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    long timer_events = 0;
    static long Context_switches()
    {
        QFile status(QStringLiteral("/proc/thread-self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                return line.mid(24).trimmed().toLong();
        return -1;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Timer)
            ++timer_events;
        return false;
    }
};

// A lounge of 50 where nobody moves: after the floor settles, the game should sleep.
void BM_LoungeIdle(benchmark::State& state)
{
    TScreenView screen;
    if (!screen.Filled_lounge(Crowd(50))) {
        state.SkipWithError("lounge view not loaded");
        return;
    }
    FrameLounge->Start_clock();
    for (int i = 0; i < 10; ++i) { // the first ticks find nothing moving
        QEventLoop settle;
        QTimer::singleShot(50, &settle, &QEventLoop::quit);
        settle.exec();
        screen.Settle();
    }
    if (FrameLounge->TimerLounge.isActive()) {
        state.SkipWithError("the lounge clock still runs");
        return;
    }
    double seconds = 0, switches = 0, timers = 0;
    for (auto _ : state) {
        TWakeupCounter counter;
        const long before = TWakeupCounter::Context_switches();
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        seconds += clock.elapsed() / 1000.0;
        // The one timer that ends the wait is the bench's own.
        switches += double(TWakeupCounter::Context_switches() - before - 1);
        timers += double(counter.timer_events - 1);
    }
    state.counters["wakeups_per_s"] = switches / seconds;
    state.counters["timer_events_per_s"] = timers / seconds;
}
BENCHMARK(BM_LoungeIdle)->Unit(benchmark::kMillisecond)->Iterations(1);

// 1,000 lines arrive in a chat that already holds `before` lines, the drawer open or closed.
// Each line comes as a "NewChatMessage", as from the server.
void BM_ChatAppend(benchmark::State& state)
{
    const int before = int(state.range(0));
    const bool open = state.range(1) != 0;
    TScreenView screen;
    QStringList messages;
    for (int i = 0; i < 1000; ++i)
        messages << QStringLiteral("{\"cmdType\":\"NewChatMessage\",\"data\":{\"senderID\":\"%1\",\"senderName\":\"Player %2\","
                                   "\"msg\":\"a line of chat long enough to wrap once in the drawer\",\"stamp\":%3}}")
                        .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                        .arg(i)
                        .arg(1700000000000LL + i * 1000);
    const QString earlier = QStringLiteral("12:00:00 Player: an earlier line of chat long enough to wrap once in the drawer");
    auto fresh_chat = [&] {
        screen.view.reset();
        TFrameChat::ReleaseFrame();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TFrameChat::MakeFrame();
        for (int i = 0; i < before; ++i)
            FrameChat->Append_line(earlier);
        if (!screen.Load(QStringLiteral("Frame_Chat.qml"), FrameChat))
            return false;
        screen.view->setVisible(open);
        screen.Settle();
        return true;
    };
    // Each line is handled and the view catches up before the next arrives; a frame is drawn
    // once at the end (lines arriving faster than the screen refreshes share one).
    auto chat = [&] {
        for (const QString& message : std::as_const(messages)) {
            Handle_message(message);
            QCoreApplication::processEvents();
        }
        screen.Settle();
    };
    if (!fresh_chat()) {
        state.SkipWithError("chat view not loaded");
        return;
    }
    chat(); // untimed, once
    for (auto _ : state) {
        state.PauseTiming();
        fresh_chat();
        state.ResumeTiming();
        chat();
    }
    if (FrameChat->Memo_chat.size() != std::min(before + messages.size(), qsizetype(TFrameChat::Max_log_lines)))
        state.SkipWithError("lines lost");
    state.counters["rss_mib"] = Rss_mib();
    state.SetItemsProcessed(state.iterations() * messages.size());
}
// 2,000 lines of 64 KiB each arrive, the drawer closed, as a server that floods the chat with
// long lines sends them. rss_mib: the game's resident memory afterwards.
void BM_ChatHugeLines(benchmark::State& state)
{
    TScreenView screen;
    const QString text(65536, QLatin1Char('w'));
    const QString message = QStringLiteral("{\"cmdType\":\"NewChatMessage\",\"data\":{\"senderID\":\"0F0F0F0F-1111-2222-3333-444455556666\","
                                           "\"senderName\":\"Bea\",\"msg\":\"%1\",\"stamp\":1700000000}}")
                                .arg(text);
    for (auto _ : state) {
        for (int i = 0; i < 2000; ++i)
            Handle_message(message);
        QCoreApplication::processEvents();
    }
    state.counters["rss_mib"] = Rss_mib();
    state.counters["log_lines"] = double(FrameChat->Memo_chat.size());
}
BENCHMARK(BM_ChatHugeLines)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK(BM_ChatAppend)
    ->ArgNames({"before", "open"})
    ->ArgsProduct({{0, 1000, 20000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
} // namespace

int main(int argc, char** argv)
{
    return Run_benchmarks<QGuiApplication>(argc, argv);
}
