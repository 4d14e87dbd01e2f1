// How long the game takes to restore its session once the game server is back: the dev game
// server runs as its own process and is killed, then started again on the same port with the
// same data. The game, signed in, in the lounge and with the job board open, notices the loss
// and tries again after its own wait (the client's default settings: the first try 0.4-0.6 s
// after the loss). Timed: from the moment the new server listens to the session being
// restored, that is the sign-in by cookie handled ("UserData"), the board refilled
// ("JobList") and the player back in the lounge (the server's "PlayersInLounge" answer).
// Counters: the client's planned wait after the loss, the server's start-up time (kill to
// listening), and the time from the connection being made to the session being restored.
#include "app/MainUnit.h"
#include "app/startup.h"
#include "base/game_functions.h"
#include "jobs/Frame_Jobs.h"
#include "model/Client_Multiplayer.h"
#include "model/game_login.h"
#include "net/Sockets_Client.h"
#include "net/Sockets_Data.h"
#include "screens/Frame_Chat.h"
#include "screens/Frame_Lounge.h"
#include "screens/Frame_Profile.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>

#if defined(Q_OS_LINUX)
#include <csignal>
#include <sys/prctl.h>
#endif

namespace {

// Runs the event loop until the condition holds or the time is up; whether it holds.
bool Wait_until(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

#ifdef STARFREIGHT_SERVER_EXE
// The dev game server as its own process on loopback; port 0 picks a free one.
class TServer {
public:
    ~TServer() { Kill(); }
    bool Start(const QString& data, quint16 wsPort, quint16 httpPort)
    {
        process_.setProgram(QStringLiteral(STARFREIGHT_SERVER_EXE));
        process_.setArguments({QStringLiteral("--data"), data, QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                               QStringLiteral("--port"), QString::number(wsPort), QStringLiteral("--http-port"),
                               QString::number(httpPort), QStringLiteral("--dev-wallets")});
        process_.setProcessChannelMode(QProcess::MergedChannels);
#if defined(Q_OS_LINUX)
        process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
        process_.start();
        if (!process_.waitForStarted(10000))
            return false;
        const QRegularExpression game(QStringLiteral("game on ws://[^:]+:(\\d+)/"));
        const QRegularExpression page(QStringLiteral("login page on http://[^:]+:(\\d+)/"));
        QString out;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000 && process_.state() == QProcess::Running) {
            process_.waitForReadyRead(5);
            out += QString::fromUtf8(process_.readAll());
            const auto g = game.match(out), p = page.match(out);
            if (g.hasMatch() && p.hasMatch()) {
                ws = quint16(g.captured(1).toUInt());
                http = quint16(p.captured(1).toUInt());
                return true;
            }
        }
        std::fprintf(stderr, "bench_reconnect: the server did not start: %s\n", qPrintable(out));
        return false;
    }
    void Kill()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished(10000);
    }
    quint16 ws = 0, http = 0;

private:
    QProcess process_;
};

QByteArray Http(QNetworkAccessManager& nam, const QUrl& url, const QByteArray* form = nullptr)
{
    QNetworkRequest request(url);
    QNetworkReply* reply = nullptr;
    if (form) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        reply = nam.post(request, *form);
    } else {
        reply = nam.get(request);
    }
    Wait_until([reply] { return reply->isFinished(); }, 10000);
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

// The game's session as the benchmark watches it: which of the three answers that make a
// restored session have come on the current connection, and when.
struct TWatch {
    QElapsedTimer clock;
    qint64 connectedAt = -1, lostAt = -1, plannedWait = -1;
    qint64 userDataAt = -1, jobListAt = -1, loungeAt = -1;
    void New_connection()
    {
        connectedAt = clock.elapsed();
        userDataAt = jobListAt = loungeAt = -1;
    }
    bool Restored() const { return userDataAt >= 0 && jobListAt >= 0 && loungeAt >= 0; }
    qint64 Restored_at() const { return std::max({userDataAt, jobListAt, loungeAt}); }
};

void BM_Session_restored_after_server_restart(benchmark::State& state)
{
    QTemporaryDir data;
    TServer server;
    if (!server.Start(data.path(), 0, 0)) {
        state.SkipWithError("the dev game server did not start");
        return;
    }
    const quint16 wsPort = server.ws, httpPort = server.http;

    // The game as it runs, with the client's default timing.
    QFile::remove(Settings_file_path());
    MainForm = new TMainForm();
    MainForm->FormCreate(320, 600);
    Players_startup();
    TFrameChat::MakeFrame();
    Job_lists_startup();
    Register_mini_games();
    Set_server_address(QStringLiteral("127.0.0.1"), wsPort);
    Sockets_client_startup();
    TWatch watch;
    watch.clock.start();
    WebsocketsClient->Set_message_handler([&watch](const QString& text) {
        const qint64 now = watch.clock.elapsed();
        if (text.startsWith(QLatin1String("{\"cmdType\":\"UserData\"")))
            watch.userDataAt = now;
        else if (text.startsWith(QLatin1String("{\"cmdType\":\"JobList\"")))
            watch.jobListAt = now;
        else if (text.startsWith(QLatin1String("{\"cmdType\":\"PlayersInLounge\"")))
            watch.loungeAt = now;
        Handle_message(text);
    });
    QObject::connect(WebsocketsClient.get(), &TWebsocketsClient::connected, [&watch] { watch.New_connection(); });
    QObject::connect(WebsocketsClient.get(), &TWebsocketsClient::disconnected, [&watch] {
        watch.lostAt = watch.clock.elapsed();
        watch.plannedWait = Connection_ms_to_next_try();
    });
    bool ready = Wait_until([] { return Connection_state() == TConnectionState::Connected; }, 10000);

    // Signed in through the wallet login page, in the lounge, the board open.
    static QString opened;
    Set_shell_opener([](const QString& url) { opened = url; });
    TFrameProfile::MakeFrame();
    FrameProfile->WalletRectangleClick();
    const QString token = QUrlQuery(QUrl(opened)).queryItemValue(QStringLiteral("unique_id"), QUrl::FullyDecoded);
    Wait_until([] { return false; }, 300); // the subscription reaches the server
    QNetworkAccessManager nam;
    QUrl pageUrl(QStringLiteral("http://127.0.0.1:%1/").arg(httpPort));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("unique_id"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
    pageUrl.setQuery(query);
    const QString page = QString::fromUtf8(Http(nam, pageUrl));
    const auto session = QRegularExpression(QStringLiteral("name=\"session\" value=\"([0-9a-f]+)\"")).match(page);
    if (ready && session.hasMatch()) {
        const QByteArray form = "session=" + session.captured(1).toLatin1() + "&wallet=0xBE4C000000000000000000000000000000000001&action=wallet";
        Http(nam, QUrl(QStringLiteral("http://127.0.0.1:%1/signin").arg(httpPort)), &form);
        ready = Wait_until([] { return LoggedIn.Status; }, 10000);
    } else {
        ready = false;
    }
    TFrameLounge::MakeFrame();
    MainForm->MultiView_jobsShown();
    ready = ready && Wait_until([&watch] { return watch.Restored(); }, 10000);
    if (!ready) {
        state.SkipWithError("the game did not sign in, fill its board and enter the lounge");
    }

    double plannedWait = 0, serverStart = 0, connectToRestored = 0;
    for (auto _ : state) {
        if (!ready)
            break;
        // The server dies; the game notices and plans its next try.
        watch.lostAt = -1;
        const qint64 killedAt = watch.clock.elapsed();
        server.Kill();
        if (!Wait_until([&watch] { return watch.lostAt >= 0; }, 10000)) {
            state.SkipWithError("the game did not notice the loss");
            break;
        }
        // Back on the same port with the same data.
        if (!server.Start(data.path(), wsPort, httpPort)) {
            state.SkipWithError("the dev game server did not start again");
            break;
        }
        const qint64 listening = watch.clock.elapsed();
        if (!Wait_until([&watch, listening] { return watch.connectedAt > listening && watch.Restored(); }, 30000)) {
            state.SkipWithError("the session was not restored");
            break;
        }
        const qint64 restored = watch.Restored_at();
        state.SetIterationTime(double(restored - listening) / 1000.0);
        plannedWait += double(watch.plannedWait);
        serverStart += double(listening - killedAt);
        connectToRestored += double(restored - watch.connectedAt);
        std::printf("bench_reconnect: server listening after %lld ms; planned wait %lld ms after the loss; "
                    "connected %lld ms after listening; restored %lld ms after listening\n",
                    static_cast<long long>(listening - killedAt), static_cast<long long>(watch.plannedWait),
                    static_cast<long long>(watch.connectedAt - listening), static_cast<long long>(restored - listening));
        std::fflush(stdout);
        // Quiet for a moment before the next kill, as a running game would be.
        Wait_until([] { return false; }, 200);
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["backoff_wait_ms"] = plannedWait / n;
    state.counters["server_start_ms"] = serverStart / n;
    state.counters["connect_to_restored_ms"] = connectToRestored / n;

    Set_shell_opener({});
    MainForm->Release_frames();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Players_shutdown();
    delete MainForm;
    MainForm = nullptr;
    Job_lists_shutdown();
    Sockets_client_shutdown();
    LoggedIn = TLoggedIn{};
    DeviceUniqueID.clear();
    QFile::remove(Settings_file_path());
    server.Kill();
}

BENCHMARK(BM_Session_restored_after_server_restart)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

} // namespace

int main(int argc, char** argv)
{
    return Run_benchmarks<QGuiApplication>(argc, argv);
}
