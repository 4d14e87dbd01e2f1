// The soak run: the game's own logic in this process and the dev game server as its own
// process, together for a bounded time under a crowd of simulated players (soak_swarm, a third
// process, so that this process's memory is the game's alone). The game is started the way
// main() starts it; the player signs up once on the server's login page and is then signed in
// by the stored login cookie on a fresh start. While the crowd walks, steps out, leaves, comes
// back and chats, this game walks its own avatar, chats, reopens its job board (a new
// subscription each time), takes and finishes jobs that the server pays, and flies delivery
// games back to back with the scripted pilot, tick by tick on the UI thread.
//
// Checked along the way: the others' positions and chat lines arrive and show, the crowd sees
// this game's reports and chat, the credits grow by exactly the paid rewards, the lounge
// registry holds no one who left, and nothing reaches the error report. At the end: the
// resident memory of this process and of the server levels off (see Check_levels_off).
//
// Length: STARFREIGHT_SOAK_SECONDS (default 120). Crowd: STARFREIGHT_SOAK_PLAYERS (default
// 100), STARFREIGHT_SOAK_RATE reports a second each (default 10).
#include "child_process.h"
#include "net/game_fixture.h"
#include "net/login_page.h"
#include "shmup/shmup_test_support.h"

#include "base/message_box.h"
#include "app/startup.h"
#include "base/game_tables.h"
#include "jobs/Frame_Template.h"
#include "model/game_items.h"
#include "net/Sockets_Client.h"
#include "screens/Frame_Joystick.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

void Starfreight_init_assets_resource();

namespace {

const QString Client_chat_marker = QStringLiteral("from the client #");
const QString Player_name = QStringLiteral("Soaker");

int Env_int(const char* name, int fallback, int lo, int hi)
{
    bool ok = false;
    const int v = qEnvironmentVariable(name).toInt(&ok);
    return ok ? std::clamp(v, lo, hi) : fallback;
}

// Resident memory of a process in KiB (VmRSS of /proc/<pid>/status); -1 when unreadable.
long Rss_kib(qint64 pid)
{
    std::ifstream status(pid > 0 ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

double Mib(long kib) { return double(kib) / 1024.0; }

int Credits_shown()
{
    const QString text = MainForm ? MainForm->mainCreditsText() : QString();
    return text.startsWith(QStringLiteral("Credit: ")) ? text.mid(8).toInt() : -1;
}

// The first job on the board of a kind, or none.
TJob* Offered(TMiniGame kind)
{
    if (!JobTemplates)
        return nullptr;
    for (const auto& card : JobTemplates->JobTemplatesList) {
        TJob* job = TFrameJobs::Find_job(card->JobID);
        if (job->gameType == kind)
            return job;
    }
    return nullptr;
}

struct TSample {
    double at = 0; // seconds into the run
    long client = 0, server = 0;
};

// What came in, by message type, as the game's handler saw it.
struct TReceived {
    qint64 all = 0, positions = 0, chats = 0, moves = 0, lounges = 0, jobLists = 0, credits = 0, userData = 0, other = 0;
    // A payment came and the board that follows it has not yet: the board still shows the
    // job just paid.
    bool boardBehindPayment = false;

    void Count(const QString& text)
    {
        ++all;
        const QStringView head = QStringView(text).left(48);
        auto is = [&](QLatin1String type) { return head.contains(type); };
        if (is(QLatin1String("\"LoungePlayerPosition\"")))
            ++positions;
        else if (is(QLatin1String("\"NewChatMessage\"")))
            ++chats;
        else if (is(QLatin1String("\"PlayerMovingToArea\"")))
            ++moves;
        else if (is(QLatin1String("\"PlayersInLounge\"")))
            ++lounges;
        else if (is(QLatin1String("\"JobList\""))) {
            ++jobLists;
            boardBehindPayment = false;
        } else if (is(QLatin1String("\"UpdateUserCredit\""))) {
            ++credits;
            boardBehindPayment = true;
        }
        else if (is(QLatin1String("\"UserData\"")))
            ++userData;
        else
            ++other;
    }
};

} // namespace

class TestSoak : public QObject {
    Q_OBJECT
    QTemporaryDir data_;
    QProcess server_;
    QProcess swarm_;
    quint16 wsPort_ = 0, httpPort_ = 0;
    QString wallet_;
    TReceived received_;

    // The game as main() starts it: modules, main window, first show (assets, dialog and chat
    // frames, the loading task of the two tables, the sign-in with a stored cookie).
    void Game_start()
    {
        Set_server_address(QStringLiteral("127.0.0.1"), wsPort_);
        Module_startup();
        QTRY_VERIFY_WITH_TIMEOUT(Server_connected(), 10000);
        // Every message still goes to the game's handler; it is only counted on the way.
        WebsocketsClient->Set_message_handler([this](const QString& text) {
            received_.Count(text);
            Handle_message(text);
        });
        MainForm = new TMainForm();
        MainForm->FormCreate(320, 600);
        MainForm->FormShow();
        QCOMPARE(ErrorReport()->lastMessage(), QString());
    }

    // And as main() ends it.
    void Game_stop()
    {
        Set_shell_opener({});
        MessageBox()->Reset();
        if (MainForm) {
            MainForm->FormDestroy();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            delete MainForm;
            MainForm = nullptr;
        }
        Module_shutdown();
        DeviceUniqueID.clear();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QMap<QString, qint64> Swarm_counts(const QString& out) const
    {
        QMap<QString, qint64> counts;
        const auto line = QRegularExpression(QStringLiteral("swarm: (.*)")).match(out);
        if (line.hasMatch())
            for (const QString& kv : line.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                counts.insert(kv.section(QLatin1Char('='), 0, 0), qint64(kv.section(QLatin1Char('='), 1).toDouble()));
        return counts;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Starfreight_init_assets_resource();
        QFile::remove(Settings_file_path());
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        server_.setProgram(QStringLiteral(STARFREIGHT_SERVER_EXE));
        server_.setArguments({QStringLiteral("--data"), data_.path(), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--http-port"), QStringLiteral("0"),
                              QStringLiteral("--dev-wallets"),
                              // The crowd comes from one address.
                              QStringLiteral("--max-per-address"), QStringLiteral("0")});
        End_with_test(server_);
        server_.start();
        QVERIFY(server_.waitForStarted(10000));
        QString out;
        const QRegularExpression game(QStringLiteral("game on ws://127\\.0\\.0\\.1:(\\d+)/"));
        const QRegularExpression page(QStringLiteral("login page on http://127\\.0\\.0\\.1:(\\d+)/"));
        QElapsedTimer clock;
        clock.start();
        while (!(game.match(out).hasMatch() && page.match(out).hasMatch()) && clock.elapsed() < 30000
               && server_.state() == QProcess::Running) {
            server_.waitForReadyRead(200);
            out += QString::fromUtf8(server_.readAllStandardOutput());
        }
        QVERIFY2(game.match(out).hasMatch() && page.match(out).hasMatch(), qPrintable(out));
        wsPort_ = quint16(game.match(out).captured(1).toUInt());
        httpPort_ = quint16(page.match(out).captured(1).toUInt());
    }

    void cleanupTestCase()
    {
        if (swarm_.state() != QProcess::NotRunning) {
            swarm_.closeWriteChannel();
            if (!swarm_.waitForFinished(20000))
                swarm_.kill();
        }
        Game_stop();
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(20000))
                server_.kill();
        }
        const QByteArray serverErrors = server_.readAllStandardError();
        if (!serverErrors.isEmpty())
            std::fprintf(stderr, "server stderr:\n%s\n", serverErrors.constData());
        QFile::remove(Settings_file_path());
    }

    // A first start: the player signs up with a wallet on the server's login page and picks a
    // name. The login cookie stays in settings.ini for the next start.
    void signUpOnTheLoginPage()
    {
        Game_start();
        QVERIFY(!LoggedIn.Status);
        const QString wallet = QStringLiteral("0x50A4") + QString::number(QCoreApplication::applicationPid(), 16).rightJustified(36, QLatin1Char('0'));
        login_page::Sign_in(httpPort_, wallet.toLatin1(), 15000);
        if (QTest::currentTestFailed())
            return;
        wallet_ = wallet;
        QCOMPARE(LoggedIn.Wallet, wallet_);

        FrameProfile->EditProfileButtonClick();
        FrameProfile->Set_username_edit(Player_name);
        FrameProfile->SaveSpeedButtonClick();
        QCOMPARE(LoggedIn.UserName, Player_name);
        QTest::qWait(300); // the new name reaches the server
        TFrameProfile::ReleaseFrame();
        QCOMPARE(ErrorReport()->count(), 0);
        Game_stop();
        QVERIFY(!LoggedIn.Status);
    }

    void soak()
    {
        QVERIFY2(!wallet_.isEmpty(), "the sign-up did not happen");
        const int seconds = Env_int("STARFREIGHT_SOAK_SECONDS", 120, 30, 7200);
        const int crowd = Env_int("STARFREIGHT_SOAK_PLAYERS", 100, 2, 500);
        const int rate = Env_int("STARFREIGHT_SOAK_RATE", 10, 1, 30);
        // Warm-up: caches, pools, the sanitizer's quarantine and the server's buffers fill up
        // before the first sample.
        const int warmup = std::clamp(seconds / 5, 20, 120);

        // A fresh start, signed in by the stored cookie.
        received_ = TReceived{};
        Game_start();
        QTRY_VERIFY_WITH_TIMEOUT(LoggedIn.Status, 15000);
        QCOMPARE(LoggedIn.Wallet, wallet_);
        QCOMPARE(LoggedIn.UserName, Player_name);
        QTRY_VERIFY_WITH_TIMEOUT(Credits_shown() >= 0, 5000);
        TFrameProfile::MakeFrame();
        QCOMPARE(FrameProfile->walletAddressLabelText(), wallet_);
        TFrameProfile::ReleaseFrame();
        Wait_for_loaded_tables();
        QVERIFY(SolarSystem && SolarSystem->Count() >= 4);
        QVERIFY(PeriodicTable);

        // Into the lounge, and the job board open.
        TFrameLounge::MakeFrame();
        QVERIFY(FrameLounge);
        FrameLounge->Set_viewport_size(320, 540);
        const QString own = Players->CurrentPlayer->PlayerID.Text();
        QVERIFY(FrameLounge->Has_avatar(own));
        MainForm->MultiView_jobsShown();
        QTRY_VERIFY_WITH_TIMEOUT(!JobTemplates->JobTemplatesList.empty(), 10000);
        const std::int64_t creditsAtStart = LoggedIn.Credits;
        QCOMPARE(Credits_shown(), int(creditsAtStart));

        // The crowd.
        swarm_.setProcessChannelMode(QProcess::SeparateChannels);
        End_with_test(swarm_);
        swarm_.start(QStringLiteral(STARFREIGHT_SWARM_EXE),
                     {QStringLiteral("--port"), QString::number(wsPort_), QStringLiteral("--players"), QString::number(crowd),
                      QStringLiteral("--rate"), QString::number(rate), QStringLiteral("--seconds"), QString::number(seconds + 120),
                      QStringLiteral("--watch"), own, QStringLiteral("--chat-marker"), Client_chat_marker,
                      QStringLiteral("--seed"), QString::number(QCoreApplication::applicationPid())});
        QVERIFY(swarm_.waitForStarted(10000));

        // ---- The player's side: timers on the UI thread, as the game's are ----------------
        QElapsedTimer clock;
        clock.start();
        qint64 framesTicked = 0, gamesStarted = 0, gamesWon = 0, gamesLost = 0, pushJobs = 0, deliveryJobs = 0;
        qint64 chatsSent = 0, boardReopens = 0, joystickMoves = 0, expectedPaid = 0, jobsCompleted = 0;
        std::unique_ptr<TTestGame> delivery;
        qint64 gameTicks = 0;
        constexpr qint64 Max_ticks_per_stage = 1500;
        TJob* deliveryJob = nullptr;
        QStringList failures;
        auto fail = [&](const QString& what) {
            if (failures.size() < 20)
                failures << QStringLiteral("%1 s: %2").arg(clock.elapsed() / 1000.0, 0, 'f', 1).arg(what);
        };

        // The delivery game's clock. The game ticks every 33 ms; this one ticks whenever the
        // UI thread has nothing else to do, so that a bounded run flies several games (random
        // journeys of 5 to 37 stages), one tick per timer event all the same, between the
        // server's messages and the player's doings.
        QTimer deliveryClock;
        deliveryClock.setInterval(0);
        QObject::connect(&deliveryClock, &QTimer::timeout, [&] {
            if (!delivery)
                return;
            TShmupManager& game = *delivery->manager;
            if (game.game_state == tgsRunning) {
                delivery->Frame_tick();
                ++framesTicked;
                // A stage lasts some hundred ticks (objects trigger within five seconds of game
                // time and fall through the view; a planet rises in 350): a game far beyond
                // that never ends.
                if (++gameTicks > qint64(game.journey->stage_count) * Max_ticks_per_stage) {
                    fail(QStringLiteral("a delivery game of %1 stages runs on after %2 ticks (stage %3)")
                             .arg(game.journey->stage_count)
                             .arg(gameTicks)
                             .arg(game.active_stage ? game.active_stage->index : -1));
                    deliveryJob = nullptr;
                    delivery.reset();
                    return;
                }
                if (game.game_state == tgsRunning)
                    delivery->pointer_position = Dodge(game, delivery->ship_position);
                return;
            }
            // Over: a win reports the accepted job, as the delivery frame does.
            if (game.game_state == tgsWin) {
                ++gamesWon;
                if (deliveryJob) {
                    Send_job_completed(deliveryJob->ID);
                    expectedPaid += deliveryJob->reward.value;
                    ++jobsCompleted;
                }
            } else {
                ++gamesLost;
            }
            deliveryJob = nullptr;
            delivery.reset();
        });
        deliveryClock.start();

        // Everything else the player does, a few times a second.
        qint64 lastTurn = -1, lastChat = -1, lastBoard = 0, lastJob = 0;
        int turn = 0;
        QTimer playerClock;
        playerClock.setInterval(250);
        auto playerStep = [&] {
            const qint64 now = clock.elapsed();
            // Walk: a new joystick direction every two seconds.
            if (lastTurn < 0 || now - lastTurn >= 2000) {
                static const double dirs[4][2] = {{180, 90}, {90, 180}, {20, 90}, {90, 20}};
                const auto& d = dirs[turn++ % 4];
                FrameLounge->JoyStickFrame()->Joystick_boundaryMouseMove(true, d[0], d[1]);
                ++joystickMoves;
                lastTurn = now;
            }
            // Talk every three seconds.
            if (lastChat < 0 || now - lastChat >= 3000) {
                FrameChat->Set_chat_message(Client_chat_marker + QString::number(chatsSent));
                FrameChat->ChatMessageKeyUp(Qt::Key_Return);
                ++chatsSent;
                lastChat = now;
            }
            // The board closed and opened again every four seconds: a new board subscribes anew.
            // (The headless delivery game is not inside the board, so it flies on meanwhile.)
            if (now - lastBoard >= 4000) {
                MainForm->MultiView_jobsHidden();
                TFrameJobs::ReleaseFrame();
                MainForm->MultiView_jobsShown();
                ++boardReopens;
                lastBoard = now;
                return; // its list arrives shortly
            }
            // Jobs: a push-the-button job, then a delivery job flown to the end, and again.
            // Like a player, the next job comes from a board that shows the last payment: on a
            // slow machine the game can be seconds behind the server, and a job taken from an
            // older board may be the one just paid, which the server rightly refuses to pay again.
            if (delivery || now - lastJob < 1500 || !FrameJobs || JobTemplates->JobTemplatesList.empty()
                || received_.credits < jobsCompleted || received_.boardBehindPayment)
                return;
            lastJob = now;
            if (pushJobs <= deliveryJobs) {
                TJob* job = Offered(TMG_PushTheButton);
                if (!job)
                    return fail(QStringLiteral("no push-the-button job on the board"));
                FrameJobs->Rectangle_accept_jobClick(job->ID);
                auto* push = qobject_cast<TFrameTemplate*>(FrameJobs->gameFrame());
                if (!push)
                    return fail(QStringLiteral("accepting a push-the-button job opened no game"));
                push->Button1Click();
                if (MessageBox()->text() != Job_complete_text(job->reward))
                    return fail(QStringLiteral("end box says \"%1\"").arg(MessageBox()->text()));
                MessageBox()->Close(); // the win is reported now
                expectedPaid += job->reward.value;
                ++jobsCompleted;
                ++pushJobs;
                if (FrameJobs->gameLayoutVisible())
                    push->Return_to_job_list();
            } else {
                // The board's acceptance of a delivery job (the frame it would open is the
                // headless game below), then a journey through the catalogue, as loading makes it.
                TJob* job = Offered(TMG_Delivery);
                if (!job)
                    return fail(QStringLiteral("no delivery job on the board"));
                AcceptedJob = job;
                TFrameJobs::Send_job_acceptance(job->ID);
                deliveryJob = job;
                ++deliveryJobs;
                delivery = std::make_unique<TTestGame>(true);
                delivery->Start(std::make_unique<TJourney>());
                gameTicks = 0;
                ++gamesStarted;
                if (delivery->manager->game_state != tgsRunning)
                    fail(QStringLiteral("a delivery game did not start"));
            }
        };
        QObject::connect(&playerClock, &QTimer::timeout, [&] {
            // The game's own handlers report their errors themselves; anything escaping here is
            // a fault of the run.
            try {
                playerStep();
            } catch (const std::exception& e) {
                fail(QStringLiteral("error: %1").arg(Error_message(e)));
            }
        });
        playerClock.start();

        // ---- Samples of the memory -----------------------------------------------------------
        std::vector<TSample> samples;
        auto sample = [&] {
            samples.push_back(TSample{clock.elapsed() / 1000.0, Rss_kib(0), Rss_kib(server_.processId())});
            const TSample& s = samples.back();
            std::printf("soak sample at %.0f s: client rss %.1f MiB, server rss %.1f MiB; %lld messages in, %lld frames ticked\n",
                        s.at, Mib(s.client), Mib(s.server), static_cast<long long>(received_.all),
                        static_cast<long long>(framesTicked));
            std::fflush(stdout);
        };
        const int middle = warmup + (seconds - warmup) / 2;
        QTimer::singleShot(warmup * 1000, sample);
        QTimer::singleShot(middle * 1000, sample);
        // Progress every 15 s, so that a long run shows it is alive (not checked).
        QTimer progress;
        progress.setInterval(15000);
        QObject::connect(&progress, &QTimer::timeout, [&] {
            std::printf("soak %.0f s: messages %lld (positions %lld, chats %lld), job lists %lld, jobs paid %lld of %lld, "
                        "games %lld (won %lld), frames %lld, stage %d of %d, errors %d\n",
                        clock.elapsed() / 1000.0, static_cast<long long>(received_.all), static_cast<long long>(received_.positions),
                        static_cast<long long>(received_.chats), static_cast<long long>(received_.jobLists),
                        static_cast<long long>(received_.credits), static_cast<long long>(jobsCompleted),
                        static_cast<long long>(gamesStarted), static_cast<long long>(gamesWon),
                        static_cast<long long>(framesTicked),
                        delivery && delivery->manager->active_stage ? delivery->manager->active_stage->index : 0,
                        delivery && delivery->manager->journey ? delivery->manager->journey->stage_count : 0, ErrorReport()->count());
            std::fflush(stdout);
        });
        progress.start();

        // The middle of the run, away from any sample: the others walk on this floor and talk.
        int movedAvatars = -1;
        QTimer::singleShot((warmup / 2) * 1000, [&] {
            QHash<QString, TPointF> before;
            for (auto it = FrameLounge->Avatars.cbegin(); it != FrameLounge->Avatars.cend(); ++it)
                if (it.key() != own)
                    before.insert(it.key(), it.value()->Position());
            QTimer::singleShot(1500, [&, before] {
                movedAvatars = 0;
                for (auto it = before.cbegin(); it != before.cend(); ++it)
                    if (TLoungeAvatar* a = FrameLounge->Avatar_of(it.key()); a && !(a->Position() == it.value()))
                        ++movedAvatars;
            });
        });

        QEventLoop run;
        QTimer::singleShot(seconds * 1000, &run, &QEventLoop::quit);
        run.exec();
        playerClock.stop();
        deliveryClock.stop();
        progress.stop();
        sample();
        const double ranFor = clock.elapsed() / 1000.0;

        // ---- The state of the game with the crowd still there --------------------------------
        const int listed = int(Players->GetLoungePlayers().size());
        const int avatars = int(FrameLounge->Avatars.size());
        int crowdLines = 0, ownLines = 0;
        for (const QString& line : Chat_lines()) {
            crowdLines += line.contains(QStringLiteral("crowd line "));
            ownLines += line.contains(Client_chat_marker);
        }
        int bubbles = 0;
        for (const TLoungeAvatar* a : std::as_const(FrameLounge->Avatars))
            bubbles += a->bubbleVisible() && a->bubbleText().startsWith(QStringLiteral("crowd line "));

        // The crowd goes; its report.
        swarm_.closeWriteChannel();
        QVERIFY(swarm_.waitForFinished(30000));
        const QString swarmOut = QString::fromUtf8(swarm_.readAllStandardOutput());
        const QString swarmErr = QString::fromUtf8(swarm_.readAllStandardError());
        QCOMPARE(swarm_.exitStatus(), QProcess::NormalExit);
        QVERIFY2(swarm_.exitCode() == 0, qPrintable(swarmErr));
        const QMap<QString, qint64> sw = Swarm_counts(swarmOut);
        QVERIFY2(!sw.isEmpty(), qPrintable(swarmOut + swarmErr));

        // The payments of the last jobs arrive.
        // (A slow machine may still be working through the crowd's last reports.)
        QTRY_VERIFY_WITH_TIMEOUT(received_.credits >= jobsCompleted, 60000);
        QTest::qWait(500);
        // When the crowd has gone, the registry empties: no one who left stays listed.
        QTRY_COMPARE_WITH_TIMEOUT(Players->GetLoungePlayers().size(), qsizetype(0), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(FrameLounge->Avatars.size(), qsizetype(1), 5000);

        std::printf("soak ran %.0f s with %d simulated players at %d reports/s each (warm-up %d s)\n", ranFor, crowd, rate, warmup);
        std::printf("soak counts: messages handled %lld (positions %lld, chats %lld, area moves %lld, lounge lists %lld, "
                    "job lists %lld, credit updates %lld, other %lld)\n",
                    static_cast<long long>(received_.all), static_cast<long long>(received_.positions),
                    static_cast<long long>(received_.chats), static_cast<long long>(received_.moves),
                    static_cast<long long>(received_.lounges), static_cast<long long>(received_.jobLists),
                    static_cast<long long>(received_.credits), static_cast<long long>(received_.other));
        std::printf("soak counts: chats sent %lld, joystick turns %lld, board reopens %lld, jobs paid %lld (push %lld, "
                    "delivery %lld accepted), delivery games %lld started, %lld won, %lld lost, frames ticked %lld\n",
                    static_cast<long long>(chatsSent), static_cast<long long>(joystickMoves), static_cast<long long>(boardReopens),
                    static_cast<long long>(jobsCompleted), static_cast<long long>(pushJobs), static_cast<long long>(deliveryJobs),
                    static_cast<long long>(gamesStarted), static_cast<long long>(gamesWon), static_cast<long long>(gamesLost),
                    static_cast<long long>(framesTicked));
        std::printf("soak counts: credits %lld -> %lld (paid %lld), lounge at the end %d listed / %d avatars, chat lines from "
                    "the crowd %d, own %d, crowd bubbles %d, crowd avatars that moved in 1.5 s %d\n",
                    static_cast<long long>(creditsAtStart), static_cast<long long>(LoggedIn.Credits),
                    static_cast<long long>(expectedPaid), listed, avatars, crowdLines, ownLines, bubbles, movedAvatars);
        std::printf("%s", qPrintable(swarmOut));
        QVERIFY(samples.size() == 3);
        std::printf("soak rss client start/middle/end = %.1f/%.1f/%.1f MiB, server %.1f/%.1f/%.1f MiB", Mib(samples[0].client),
                    Mib(samples[1].client), Mib(samples[2].client), Mib(samples[0].server), Mib(samples[1].server),
                    Mib(samples[2].server));
        std::printf("\n");
        std::fflush(stdout);

        // ---- Checks ----------------------------------------------------------------------------
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        QVERIFY2(ErrorReport()->count() == 0, qPrintable(QStringLiteral("%1 errors reported, the last: %2")
                                                             .arg(ErrorReport()->count())
                                                             .arg(ErrorReport()->lastMessage())));
        // The others' walks and talk reached this game and show on its floor and in its log.
        QVERIFY2(received_.positions >= qint64(crowd) * 10, "few of the crowd's positions arrived");
        QVERIFY(movedAvatars >= crowd / 4);
        QVERIFY(listed <= crowd); // one entry at most for each connected player, however often they came and went
        QVERIFY(listed >= crowd / 2);
        QCOMPARE(avatars, listed + 1);
        QVERIFY(received_.chats > 0 && crowdLines > 0);
        QVERIFY(received_.moves > 0 && received_.lounges > 0);
        // This game's walk and talk reached the crowd, and its own lines came back.
        QVERIFY(sw.value(QStringLiteral("watched_positions")) > 0);
        QVERIFY(sw.value(QStringLiteral("client_chats")) > 0);
        QVERIFY(ownLines > 0);
        QCOMPARE(sw.value(QStringLiteral("closed_by_server")), 0);
        QVERIFY(sw.value(QStringLiteral("joins")) > crowd && sw.value(QStringLiteral("leaves")) > 0);
        // Job lists came on every reopening of the board; every finished job was paid, once.
        QVERIFY(received_.jobLists >= boardReopens);
        QVERIFY(pushJobs > 0);
        // Games were flown; none ran on without end (checked on every tick).
        QVERIFY(gamesStarted > 0);
        QVERIFY(framesTicked > 0);
        QCOMPARE(received_.credits, jobsCompleted);
        QCOMPARE(LoggedIn.Credits, creditsAtStart + expectedPaid);
        QCOMPARE(Credits_shown(), int(LoggedIn.Credits));

        Check_levels_off(QStringLiteral("client"), samples[0].client, samples[1].client, samples[2].client);
        Check_levels_off(QStringLiteral("server"), samples[0].server, samples[1].server, samples[2].server);

        // Out of the lounge; the game ends as main() ends it.
        FrameLounge->Button_logoutClick();
        delivery.reset();
        Game_stop();
        QCOMPARE(ErrorReport()->count(), 0);
    }

private:
    // Memory levels off: the growth over the second half of the measured time must be small
    // next to the growth over the first half. A steady leak (a few bytes kept per message,
    // per tick or per frame made) grows the same amount in both halves and fails this; warm-up
    // effects (caches, pools, allocator arenas, the sanitizer's quarantine, the server's send
    // buffers) grow early and then stop. Generous on purpose: the second half may add up to a
    // quarter of the first half's growth, and at least 8 MiB in any case, so allocator noise
    // never trips it. The chat log grows by design (a line per chat message), a few hundred
    // KiB over a long run.
    // The second half's growth counts from the highest level seen before it: memory that the
    // first half gave back and the second took again (the allocator's and the sanitizer's
    // reuse) is no growth, while a steady leak rises past that level by as much as ever.
    void Check_levels_off(const QString& who, long start, long middle, long end)
    {
        QVERIFY(start > 0 && middle > 0 && end > 0);
        const double first = Mib(middle - start), second = Mib(end - std::max(start, middle));
        const double allowed = std::max(8.0, 0.25 * first);
        QVERIFY2(second < allowed, qPrintable(QStringLiteral("%1 memory still grows: %2 MiB in the first half, %3 MiB in the "
                                                             "second (allowed %4)")
                                                  .arg(who)
                                                  .arg(first, 0, 'f', 1)
                                                  .arg(second, 0, 'f', 1)
                                                  .arg(allowed, 0, 'f', 1)));
    }
};

int main(int argc, char* argv[])
{
    // The soak function runs as long as it is asked to; Qt Test's watchdog (five minutes per
    // test function unless told otherwise) waits for it with room to spare.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT")) {
        const int seconds = Env_int("STARFREIGHT_SOAK_SECONDS", 120, 30, 7200);
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number((qint64(seconds) + 300) * 1000));
    }
    QGuiApplication app(argc, argv);
    TestSoak test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_soak.moc"
