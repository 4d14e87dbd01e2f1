// How fast the client takes in the server's messages, and what one own position report costs.
//
// Handle_message runs with the screens it feeds present (chat log, lounge with its avatars,
// job board), as in a running game with the lounge open. The mix is what a busy lounge sends:
// mostly position reports of other players and chat lines, now and then a credit update, the
// full list of 50 players in the lounge and a job list of 100 jobs.
#include "app/MainUnit.h"
#include "base/game_functions.h"
#include "jobs/Frame_Jobs.h"
#include "model/Client_Multiplayer.h"
#include "net/Sockets_Data.h"
#include "screens/Frame_Chat.h"
#include "screens/Frame_Lounge.h"
#include "screens/Frame_Profile.h"

#include <QCoreApplication>
#include <QFile>

#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct TMessages {
    std::vector<QString> positions; // 50 players, several places each
    std::vector<QString> chats;
    QString credit;
    QString lounge_list;
    QString job_list;
    std::vector<QString> mix;
};

QString Player_text(int n, float x, float y)
{
    TPlayerData p;
    p.PlayerID = TIdent(QStringLiteral("%1-1111-2222-3333-444455556666").arg(n, 8, 16, QLatin1Char('0')).toUpper());
    p.UserName = QStringLiteral("Pilot %1").arg(n);
    p.Avatar->Color = TAvatar::Random_colors[n % 7];
    p.Position = TPointF{x, y};
    return p.SaveIntoJSON();
}

const TMessages& Messages()
{
    static const TMessages m = [] {
        TMessages m;
        for (int step = 0; step < 8; ++step)
            for (int n = 0; n < 50; ++n)
                m.positions.push_back(QStringLiteral("{\"cmdType\":\"LoungePlayerPosition\",\"data\":%1}")
                                          .arg(Player_text(n, 10.5f + n * 3.7f + step * 0.9f, 200.25f - step * 1.3f)));
        const char* lines[] = {"hello everyone", "anyone up for a delivery run to Ceres?", "\\ud83d\\udc4d",
                               "the telescope job pays well today", "brb", "gg"};
        for (int i = 0; i < 6; ++i)
            m.chats.push_back(QStringLiteral("{\"cmdType\":\"NewChatMessage\",\"data\":{\"senderID\":\"%1\",\"senderName\":\"Pilot %2\","
                                             "\"msg\":\"%3\",\"stamp\":%4}}")
                                  .arg(QStringLiteral("%1-1111-2222-3333-444455556666").arg(i, 8, 16, QLatin1Char('0')).toUpper())
                                  .arg(i)
                                  .arg(QLatin1String(lines[i]))
                                  .arg(1700000000 + i * 17));
        m.credit = QStringLiteral("{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":1500}}");
        QStringList players;
        for (int n = 0; n < 50; ++n)
            players << Player_text(n, n * 5.0f, n * 2.5f);
        m.lounge_list = QStringLiteral("{\"cmdType\":\"PlayersInLounge\",\"data\":[%1]}").arg(players.join(QLatin1Char(',')));
        QStringList jobs;
        const char* games[] = {"TMG_PushTheButton", "TMG_ShipLanding", "TMG_TelescopeImage", "TMG_Delivery"};
        for (int n = 0; n < 100; ++n)
            jobs << QStringLiteral("{\"jobID\":\"%1\",\"gameType\":\"%2\",\"currency\":\"credits\",\"reward\":\"%3\"}")
                        .arg(1000 + n)
                        .arg(QLatin1String(games[n % 4]))
                        .arg(50 + n * 5);
        m.job_list = QStringLiteral("{\"cmdType\":\"JobList\",\"data\":[%1]}").arg(jobs.join(QLatin1Char(',')));
        // Per hundred messages: 60 positions, 37 chat lines, one credit update, one lounge
        // list and one job list.
        for (int i = 0; i < 60; ++i)
            m.mix.push_back(m.positions[static_cast<size_t>(i * 7) % m.positions.size()]);
        for (int i = 0; i < 37; ++i)
            m.mix.push_back(m.chats[static_cast<size_t>(i) % m.chats.size()]);
        m.mix.push_back(m.credit);
        m.mix.push_back(m.lounge_list);
        m.mix.push_back(m.job_list);
        return m;
    }();
    return m;
}

// The game as it runs with the lounge open, without a server.
struct TGame {
    TGame()
    {
        QFile::remove(Settings_file_path());
        MainForm = new TMainForm();
        MainForm->FormCreate(320, 600);
        Players_startup();
        TFrameChat::MakeFrame();
        TFrameLounge::MakeFrame();
        TFrameJobs::MakeFrame();
        for (const QString& text : Messages().positions)
            Handle_message(text); // every other player has its avatar
    }
    ~TGame()
    {
        TFrameJobs::ReleaseFrame();
        TFrameLounge::ReleaseFrame();
        TFrameChat::ReleaseFrame();
        if (FrameProfile)
            TFrameProfile::ReleaseFrame();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Players_shutdown();
        delete MainForm;
        MainForm = nullptr;
    }
};

void Keep_chat_log_small()
{
    if (FrameChat && FrameChat->Memo_chat.size() > 10000)
        FrameChat->Memo_chat.clear();
}

void Run(benchmark::State& state, const std::vector<QString>& texts)
{
    TGame game;
    size_t i = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const QString& text = texts[i];
        Handle_message(text);
        bytes += text.size();
        if (++i == texts.size())
            i = 0;
        Keep_chat_log_small();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}

void BM_Handle_message_mix(benchmark::State& state) { Run(state, Messages().mix); }
void BM_Handle_message_chat(benchmark::State& state) { Run(state, Messages().chats); }
void BM_Handle_message_lounge_position(benchmark::State& state) { Run(state, Messages().positions); }
void BM_Handle_message_players_in_lounge_50(benchmark::State& state) { Run(state, {Messages().lounge_list}); }
void BM_Handle_message_job_list_100(benchmark::State& state) { Run(state, {Messages().job_list}); }
void BM_Handle_message_credit(benchmark::State& state) { Run(state, {Messages().credit}); }

// Building and writing one "LoungePlayerPosition" report of the own player (what
// Push_update_position hands to the connection on every lounge tick that moved).
void BM_Position_report_text(benchmark::State& state)
{
    TGame game;
    TPlayerData& me = *Players->CurrentPlayer;
    float x = 10;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        me.Position.X = x;
        x = x < 250 ? x + 0.9f : 10;
        const QString text = Players->Position_report_text();
        bytes += text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_Handle_message_mix);
BENCHMARK(BM_Handle_message_chat);
BENCHMARK(BM_Handle_message_lounge_position);
BENCHMARK(BM_Handle_message_credit);
BENCHMARK(BM_Handle_message_players_in_lounge_50);
BENCHMARK(BM_Handle_message_job_list_100);
BENCHMARK(BM_Position_report_text);

} // namespace

int main(int argc, char** argv)
{
    return Run_benchmarks<QCoreApplication>(argc, argv);
}
