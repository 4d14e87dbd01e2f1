// The lounge on the UI thread: one 33 ms tick with 500 other players on the floor, each
// reporting its position 30 times a second (so about 500 reports arrive per tick), plus the
// own avatar's movement step with the joystick held. Target: well under 4 ms per tick.
#include "app/MainUnit.h"
#include "model/Client_Multiplayer.h"
#include "net/Sockets_Data.h"
#include "screens/Frame_Chat.h"
#include "screens/Frame_Joystick.h"
#include "screens/Frame_Lounge.h"

#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QUuid>

namespace {
struct TLoungeFloor {
    QStringList ids;
    // Reports prepared ahead: several positions per player, as the server relays them.
    QList<QStringList> reports;

    explicit TLoungeFloor(int players, int frames)
    {
        MainForm = new TMainForm();
        MainForm->FormCreate(320, 600);
        Players_startup();
        TFrameChat::MakeFrame();
        TFrameLounge::MakeFrame();
        FrameLounge->TimerLounge.stop(); // the benchmark ticks it
        FrameLounge->Set_viewport_size(320, 551);
        for (int i = 0; i < players; ++i)
            ids << QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        for (int f = 0; f < frames; ++f) {
            QStringList frame;
            for (int i = 0; i < players; ++i) {
                TPlayerData p;
                p.PlayerID = TIdent(ids[i]);
                p.UserName = QStringLiteral("Player %1").arg(i);
                p.Avatar->Color = 0xFF0000FF;
                p.Position = TPointF{float((i * 7 + f) % 256), float((i * 13 + f * 3) % 487)};
                frame << QStringLiteral("{\"cmdType\":\"LoungePlayerPosition\",\"data\":%1}").arg(p.SaveIntoJSON());
            }
            reports << frame;
        }
        // Everyone on the floor.
        for (const QString& m : std::as_const(reports.first()))
            Handle_message(m);
    }
    ~TLoungeFloor()
    {
        TFrameLounge::ReleaseFrame();
        TFrameChat::ReleaseFrame();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Players_shutdown();
        delete MainForm;
        MainForm = nullptr;
    }
};

void BM_LoungeTick(benchmark::State& state)
{
    const int players = int(state.range(0));
    TLoungeFloor floor(players, 8);
    if (FrameLounge->Avatars.size() != players + 1) {
        state.SkipWithError("floor not filled");
        return;
    }
    TFrameJoystick* stick = FrameLounge->JoyStickFrame();
    int frame = 0;
    for (auto _ : state) {
        // One tick's worth of relayed reports (30 a second from each player).
        for (const QString& m : std::as_const(floor.reports[frame % floor.reports.size()]))
            Handle_message(m);
        // The own step: push back and forth so the avatar keeps moving inside the floor.
        stick->Joystick_boundaryMouseMove(true, (frame / 20) % 2 ? 40 : 140, 90);
        FrameLounge->TimerLoungeTimer();
        ++frame;
    }
    state.SetItemsProcessed(state.iterations() * players);
    state.counters["reports_per_tick"] = players;
}
BENCHMARK(BM_LoungeTick)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_OwnStepOnly(benchmark::State& state)
{
    TLoungeFloor floor(int(state.range(0)), 1);
    TFrameJoystick* stick = FrameLounge->JoyStickFrame();
    int frame = 0;
    for (auto _ : state) {
        stick->Joystick_boundaryMouseMove(true, (frame / 20) % 2 ? 40 : 140, 90);
        FrameLounge->TimerLoungeTimer();
        ++frame;
    }
}
BENCHMARK(BM_OwnStepOnly)->Arg(500)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return Run_benchmarks<QCoreApplication>(argc, argv);
}
