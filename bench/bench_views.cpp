// The lounge and chat views under load, with their real QML shown in an (offscreen) window:
// a crowd joining the lounge at once, as a "PlayersInLounge" brings it (50 and 500 players),
// one player leaving a full floor, and 1,000 chat lines arriving with the drawer open.
// Every figure includes the view's own work: the events are processed and a frame is drawn.
#include "app/MainUnit.h"
#include "model/Client_Multiplayer.h"
#include "net/Sockets_Data.h"
#include "screens/Frame_Chat.h"
#include "screens/Frame_Lounge.h"

#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUuid>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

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

// A whole crowd joins an empty lounge, one registry call per player.
void BM_LoungeJoin(benchmark::State& state)
{
    const int players = int(state.range(0));
    TScreenView screen;
    std::vector<std::unique_ptr<TPlayerData>> crowd;
    for (int i = 0; i < players; ++i)
        crowd.push_back(Player(i));
    for (auto _ : state) {
        state.PauseTiming();
        if (!screen.New_lounge()) {
            state.SkipWithError("lounge view not loaded");
            return;
        }
        state.ResumeTiming();
        for (const auto& p : crowd)
            Players->AddPlayerToLounge(*p);
        screen.Settle();
    }
    if (FrameLounge->Avatars.size() != players + 1)
        state.SkipWithError("floor not filled");
    state.SetItemsProcessed(state.iterations() * players);
}
BENCHMARK(BM_LoungeJoin)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoungeJoin)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(1);

// One player leaves a floor of 200 (and comes back, untimed).
void BM_LoungeLeave(benchmark::State& state)
{
    const int players = int(state.range(0));
    TScreenView screen;
    std::vector<std::unique_ptr<TPlayerData>> crowd;
    for (int i = 0; i < players; ++i)
        crowd.push_back(Player(i));
    if (!screen.New_lounge()) {
        state.SkipWithError("lounge view not loaded");
        return;
    }
    for (const auto& p : crowd)
        Players->AddPlayerToLounge(*p);
    screen.Settle();
    int next = 0;
    for (auto _ : state) {
        const TPlayerData& leaving = *crowd[size_t(next++ % players)];
        Players->RemovePlayerFromLounge(leaving.PlayerID.Text());
        screen.Settle();
        state.PauseTiming();
        Players->AddPlayerToLounge(leaving);
        screen.Settle();
        state.ResumeTiming();
    }
    if (FrameLounge->Avatars.size() != players + 1)
        state.SkipWithError("floor not refilled");
}
BENCHMARK(BM_LoungeLeave)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(10);

// 1,000 lines arrive in a chat that already holds `before` lines, the drawer open or closed.
void BM_ChatAppend(benchmark::State& state)
{
    const int before = int(state.range(0));
    const bool open = state.range(1) != 0;
    TScreenView screen;
    QStringList lines;
    for (int i = 0; i < 1000; ++i)
        lines << QStringLiteral("12:00:%1 Player %2: a line of chat long enough to wrap once in the drawer").arg(i % 60).arg(i);
    for (auto _ : state) {
        state.PauseTiming();
        screen.view.reset();
        TFrameChat::ReleaseFrame();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TFrameChat::MakeFrame();
        for (int i = 0; i < before; ++i)
            FrameChat->Append_line(lines[i % lines.size()]);
        if (!screen.Load(QStringLiteral("Frame_Chat.qml"), FrameChat)) {
            state.SkipWithError("chat view not loaded");
            return;
        }
        screen.view->setVisible(open);
        screen.Settle();
        state.ResumeTiming();
        for (const QString& line : std::as_const(lines)) {
            FrameChat->Append_line(line);
            QCoreApplication::processEvents();
        }
        screen.Settle();
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_ChatAppend)->ArgNames({"before", "open"})->Args({0, 1})->Args({1000, 1})->Args({1000, 0})->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

int main(int argc, char** argv)
{
    return Run_benchmarks<QGuiApplication>(argc, argv);
}
