// Servers of one cluster on a real Redis: what the games of one server do in the lounge, in
// the chat and on the job board reaches the games of the other, a newcomer's lounge list names
// the players of both, names and the completions cap hold across both, and a server that dies
// without a word leaves the others' lounges within seconds. The servers share one data file, as a cluster shares its database.
#include "server/game_server.h"
#include "server/message_bus.h"
#include "server_test_client.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace sfserver;

namespace {

// Binds a probe to port 0, so that the system picks an unused loopback port, and reads the number
// while the probe still listens. The probe closes on return, which leaves the port to the caller:
// TRedis binds it, while unreachableBusStopsTheStart counts on nobody listening there.
quint16 Free_port()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A private Redis for this test program, on loopback, keeping nothing on disk.
class TRedis {
public:
    // Waits twice, up to 5 s each: for the process to start, then for its log to say that it
    // accepts connections. A started process alone is not enough, since a server connecting before
    // that line would find no bus. On false, why holds the reason, with the log so far if Redis
    // ran but never became ready; on success why is left alone.
    bool Start(QString* why)
    {
        port = Free_port();
        // Puts both output channels into one stream, so that readAll() sees the readiness line and
        // any error text whichever channel carries them.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("redis-server"),
                      {QStringLiteral("--port"), QString::number(port), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                       QStringLiteral("--save"), QString(), QStringLiteral("--appendonly"), QStringLiteral("no")});
        if (!process.waitForStarted(5000)) {
            *why = QStringLiteral("redis-server did not start (is it installed? scripts/install-deps.sh)");
            return false;
        }
        QString said;
        const bool ready = QTest::qWaitFor(
            [&] {
                // Each readAll() empties the buffer and may end in the middle of a line, so the
                // pieces are gathered and the whole text is searched every time.
                said += QString::fromLocal8Bit(process.readAll());
                return said.contains(QStringLiteral("Ready to accept connections"));
            },
            5000);
        if (!ready)
            *why = QStringLiteral("redis-server is not ready:\n") + said;
        return ready;
    }
    // Waits after the kill so that the process has ended before its QProcess member is destroyed,
    // which happens right after this body.
    ~TRedis()
    {
        process.kill();
        process.waitForFinished();
    }
    // Meaningful only after Start(), which chooses the port; before that the address would end in
    // port 0.
    QString Url() const { return QStringLiteral("redis://127.0.0.1:%1").arg(port); }

    QProcess process;
    quint16 port = 0;
};

} // namespace

// Qt Test runs each private slot as a test, in the order declared, against one data folder and one
// Redis. What a test stores therefore stays for the next: jobs paid and credits earned do not
// reset. Each test that signs in uses wallet names of its own, which is why balances can be
// checked against the starting credit of 100. Keep that up when adding a test. Servers and clients
// are locals of a test and go when it ends, clients first because they are declared later.
class TestServerBus : public QObject {
    Q_OBJECT

    QTemporaryDir data;
    TRedis redis;

    // Starts a server in this process, on the given bus and the shared data folder. Returns null
    // when the start fails, after logging the reason, so callers check the pointer before using
    // it. The completions cap defaults to the hub's own value; only completionsCountOnEveryServer
    // sets another.
    std::unique_ptr<TGameServer> Server(const QString& bus, int completionsPerMinute = THubLimits{}.completionsPerMinute)
    {
        TServerOptions o;
        o.limits.completionsPerMinute = completionsPerMinute;
        o.dataFolder = data.path();
        // Port 0 lets the system choose, so two servers can run side by side; tests ask Ws_port()
        // and Http_port() for the real numbers.
        o.wsPort = 0;
        o.httpPort = 0;
        o.bus = bus;
        // Applies only to servers made here. The separate process in
        // aServerThatDiesLeavesTheOtherLounges is started without this setting and keeps its
        // longer presence.
        o.busPresenceTtlMs = 1500;
        o.devWallets = true;
        // The tests report a job as completed straight after accepting it, so every minimum play
        // time has to be zero for the report to be paid.
        o.limits.minPlayPushMs = o.limits.minPlayTelescopeMs = o.limits.minPlayLandingMs = o.limits.minPlayDeliveryMs = 0;
        auto s = std::make_unique<TGameServer>(o);
        QString error;
        if (!s->Start(&error)) {
            qWarning("server did not start: %s", qPrintable(error));
            return nullptr;
        }
        return s;
    }

    // Signs the client in on its server, as the login page would; returns the device.
    static QString Sign_in(TGameServer& server, TTestClient& client, const QString& wallet)
    {
        // The game does not choose this ID: it is handed to the hub with the sign-in, and later
        // job reports name it. Any failed step below returns an empty string instead, which
        // callers test with isEmpty().
        const QString device = New_device_id();
        client.Send(msg::Login_subscription());
        // The subscription travels over a socket, so the hub may not know of the game yet.
        // Confirming before a game waits would have nobody to sign in.
        if (!QTest::qWaitFor([&] { return server.Hub().Waiting_for_login() > 0; }, 3000))
            return {};
        // Goes straight to the hub, without the login page;
        // signInOnOneServersPageReachesTheGameWaitingOnTheOther covers the way through HTTP.
        if (server.Hub().Confirm_sign_in(device, wallet, QHostAddress(QStringLiteral("127.0.0.1"))) != TSignInResult::Confirmed)
            return {};
        if (!client.Take("UserLogin"))
            return {};
        client.Send(msg::User_data(wallet));
        return client.Take("UserData") ? device : QString();
    }

    // Searches the data array of a PlayersInLounge message. An entry without a playerID reads as
    // an empty string and so does not match, instead of throwing.
    static bool Lists(const TJson& playersInLounge, const QString& player)
    {
        for (const TJson& p : playersInLounge["data"])
            if (p.value("playerID", std::string()) == player.toStdString())
                return true;
        return false;
    }

private slots:
    // Qt Test calls this once before the other slots, and runs none of them if a check here fails.
    void initTestCase()
    {
        QVERIFY(data.isValid());
        QString why;
        QVERIFY2(redis.Start(&why), qPrintable(why));
    }

    void busAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("good");
        QTest::addColumn<QString>("shown");
        QTest::newRow("host and port") << "redis://10.0.0.5:6380" << true << "redis://10.0.0.5:6380/0";
        QTest::newRow("default port") << "redis://cache.example.org" << true << "redis://cache.example.org:6379/0";
        QTest::newRow("database") << "redis://h:1/3" << true << "redis://h:1/3";
        QTest::newRow("password not shown") << "redis://:s3cret@h:1" << true << "redis://h:1/0";
        QTest::newRow("IPv6") << "redis://[::1]:7000" << true << "redis://[::1]:7000/0";
        QTest::newRow("other scheme") << "http://h:1" << false << "";
        QTest::newRow("no host") << "redis://:1" << false << "";
        QTest::newRow("user name") << "redis://me:pw@h" << false << "";
        QTest::newRow("query") << "redis://h?timeout=1" << false << "";
        // Redis numbers its databases from 0 to 15 by default, so 16 is the first one past the
        // end.
        QTest::newRow("database 16") << "redis://h/16" << false << "";
        QTest::newRow("database not a number") << "redis://h/x" << false << "";
    }
    void busAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, good);
        QFETCH(QString, shown);
        TBusAddress a;
        QString error;
        QCOMPARE(Parse_bus_address(url, &a, &error), good);
        if (good) {
            QCOMPARE(a.Shown(), shown);
            QVERIFY(!a.Shown().contains(QStringLiteral("s3cret")));
        } else {
            // A refused address must come with a reason, as Start() passes errors on to whoever
            // runs the server.
            QVERIFY(!error.isEmpty());
        }
    }

    // Builds the server directly, because Server() would log the error text and return only null,
    // and the text is what is checked here. The port was free a moment ago, so a connection to it
    // finds no Redis.
    void unreachableBusStopsTheStart()
    {
        TServerOptions o;
        o.dataFolder = data.filePath(QStringLiteral("lonely"));
        o.wsPort = o.httpPort = 0;
        o.bus = QStringLiteral("redis://127.0.0.1:%1").arg(Free_port());
        TGameServer s(o);
        QString error;
        QVERIFY(!s.Start(&error));
        QVERIFY2(error.contains(QStringLiteral("cannot reach the bus")), qPrintable(error));
    }

    void chatAndLoungeReachTheOtherServer()
    {
        auto a = Server(redis.Url()), b = Server(redis.Url());
        QVERIFY(a && b);
        TTestClient onA(a->Ws_port()), onB(b->Ws_port());
        const QString pa = New_device_id(), pb = New_device_id();

        // B's player enters; A's game sees it come, and a newcomer on A finds it listed.
        onB.Send(msg::Moving("Lounge", msg::Player(pb, QStringLiteral("Bea"), 10, 10)));
        QVERIFY(onB.Take("PlayersInLounge").has_value());
        // The list B sent its own player proves only that B handled the entry. Without this wait
        // Abe could enter before A has heard of Bea over the bus, and his list would lack her.
        QVERIFY(QTest::qWaitFor([&] { return a->Hub().Remote_players() == 1; }, 3000));
        onA.Send(msg::Moving("Lounge", msg::Player(pa, QStringLiteral("Abe"), 20, 20)));
        const auto list = onA.Take("PlayersInLounge");
        QVERIFY(list.has_value());
        QVERIFY(Lists(*list, pb));
        const auto came = onB.Take_if("PlayerMovingToArea", [&](const TJson& m) { return m["data"]["playerID"] == pa.toStdString(); });
        QVERIFY(came.has_value());
        QCOMPARE((*came)["destination"].get<std::string>(), std::string("Lounge"));

        // Moves and chat, both ways.
        onB.Send(msg::Position(msg::Player(pb, QStringLiteral("Bea"), 77, 88)));
        const auto moved = onA.Take("LoungePlayerPosition");
        QVERIFY(moved.has_value());
        // The position array holds the first coordinate given to Player() at index 1, so 77 is
        // looked for there.
        QCOMPARE((*moved)["data"]["position"][1].get<double>(), 77.0);
        onA.Send(msg::Chat(pa, QStringLiteral("Abe"), QStringLiteral("hello from A"), 1));
        // The sender gets its own line back as well, so both clients are checked.
        for (TTestClient* c : {&onA, &onB}) {
            const auto line = c->Take("NewChatMessage");
            QVERIFY(line.has_value());
            QCOMPARE((*line)["data"]["msg"].get<std::string>(), std::string("hello from A"));
        }
        QVERIFY(onA.None("NewChatMessage", 200)); // once, not again from the bus

        // B's player leaves: A's game sees the exit, and A's list no longer names it.
        onB.socket.close();
        const auto left = onA.Take_if(
            "PlayerMovingToArea", [&](const TJson& m) { return m["data"]["playerID"] == pb.toStdString() && m["destination"] == "Void"; });
        QVERIFY(left.has_value());
        // Checked without waiting: by the time A's client is told of the exit, A must have dropped
        // the remote player from its count.
        QCOMPARE(a->Hub().Remote_players(), 0);
    }

    void aNewServerHearsWhoIsThere()
    {
        auto a = Server(redis.Url());
        QVERIFY(a);
        TTestClient onA(a->Ws_port());
        const QString pa = New_device_id();
        onA.Send(msg::Moving("Lounge", msg::Player(pa, QStringLiteral("Early"), 5, 5)));
        // Makes sure the player is in A's lounge before B exists, so B cannot learn of it from the
        // arrival itself, only by asking.
        QVERIFY(onA.Take("PlayersInLounge").has_value());
        // A server that starts later asks the others, and its newcomers find the early player.
        auto b = Server(redis.Url());
        QVERIFY(b);
        QVERIFY(QTest::qWaitFor([&] { return b->Hub().Remote_players() == 1; }, 3000));
        TTestClient onB(b->Ws_port());
        onB.Send(msg::Moving("Lounge", msg::Player(New_device_id(), QStringLiteral("Late"), 6, 6)));
        const auto list = onB.Take("PlayersInLounge");
        QVERIFY(list.has_value());
        QVERIFY(Lists(*list, pa));
    }

    void jobBoardChangesReachTheOtherServer()
    {
        auto a = Server(redis.Url()), b = Server(redis.Url());
        QVERIFY(a && b);
        TTestClient player(a->Ws_port()), watcher(b->Ws_port());
        const QString device = Sign_in(*a, player, QStringLiteral("walletBus01"));
        QVERIFY(!device.isEmpty());
        const QString pid = New_device_id();
        player.Send(msg::Job_subscription(pid));
        const auto board = player.Take("JobList");
        QVERIFY(board.has_value());
        watcher.Send(msg::Job_subscription(New_device_id()));
        // Takes the board that answers the subscription out of the way, so that the next JobList
        // the watcher takes is one pushed to it later.
        QVERIFY(watcher.Take("JobList").has_value());
        const qint64 job = (*board)["data"][0]["jobID"].get<qint64>();
        // Both messages go over one socket, so A handles the acceptance before the completion.
        player.Send(msg::Job_acceptance(pid, job));
        player.Send(msg::Job_completed(job, device));
        QVERIFY(player.Take("UpdateUserCredit").has_value());
        // The watcher on the other server gets the new board, without the paid job.
        const auto pushed = watcher.Take("JobList");
        QVERIFY(pushed.has_value());
        for (const TJson& j : (*pushed)["data"])
            QVERIFY(j["jobID"].get<qint64>() != job);
    }

    void jobAcceptedOnOneServerIsPaidOnceThroughTheOther()
    {
        auto a = Server(redis.Url()), b = Server(redis.Url());
        QVERIFY(a && b);
        TTestClient first(a->Ws_port()), rival(b->Ws_port());
        const QString device = Sign_in(*a, first, QStringLiteral("walletBus02"));
        const QString rivalDevice = Sign_in(*b, rival, QStringLiteral("walletBus03"));
        QVERIFY(!device.isEmpty() && !rivalDevice.isEmpty());
        // Two kinds of ID are in play: a job is accepted under a player ID, while its completion
        // is reported under the device ID from the sign-in.
        const QString pid = New_device_id(), rivalPid = New_device_id();
        first.Send(msg::Job_subscription(pid));
        const auto board = first.Take("JobList");
        QVERIFY(board.has_value());
        const qint64 job = (*board)["data"][1]["jobID"].get<qint64>();
        const qint64 reward = (*board)["data"][1]["reward"].get<qint64>();
        // Read before the acceptance is sent. Read afterwards, the count might already include the
        // claim, and the wait for it to rise could time out.
        const quint64 heard = b->Bus()->Heard();
        first.Send(msg::Job_acceptance(pid, job));
        QVERIFY(QTest::qWaitFor([&] { return b->Bus()->Heard() > heard; }, 3000)); // the claim crossed the bus

        // Taken on A, the job is not B's to give to someone else.
        rival.Send(msg::Job_acceptance(rivalPid, job));
        rival.Send(msg::Job_completed(job, rivalDevice));
        const auto refused = rival.Take("UpdateUserCredit");
        QVERIFY(refused.has_value());
        // A refused report is still answered with the account's credit. The rival's is the
        // untouched starting 100.
        QCOMPARE((*refused)["data"]["Credit"].get<qint64>(), qint64(100));

        // The holder's game moves to B (as after A went down) and reports the win there: paid
        // once, and a second report through A pays nothing more.
        TTestClient moved(b->Ws_port());
        // This connection has neither signed in nor accepted anything, so the job and device in
        // the message are all B gets from it to find the account and the claim.
        moved.Send(msg::Job_completed(job, device));
        const auto paid = moved.Take("UpdateUserCredit");
        QVERIFY(paid.has_value());
        QCOMPARE((*paid)["data"]["Credit"].get<qint64>(), 100 + reward);
        first.Send(msg::Job_completed(job, device));
        const auto again = first.Take_if("UpdateUserCredit", [](const TJson&) { return true; });
        QVERIFY(again.has_value());
        QCOMPARE((*again)["data"]["Credit"].get<qint64>(), 100 + reward);
        // Adds up both servers because either may do the paying; the total shows that the job was
        // paid once in the whole cluster.
        QCOMPARE(a->Hub().Stats().paid + b->Hub().Stats().paid, quint64(1));
    }

    void namesAreUniqueAcrossServers()
    {
        auto a = Server(redis.Url()), b = Server(redis.Url());
        QVERIFY(a && b);
        TTestClient onA(a->Ws_port()), onB(b->Ws_port());
        const QString pa = New_device_id(), pb = New_device_id();
        onB.Send(msg::Moving("Lounge", msg::Player(pb, QStringLiteral("Ann"), 10, 10)));
        QVERIFY(onB.Take("PlayersInLounge").has_value());
        // A must know of Ann before "ann" enters, or it would see no clash and leave the name as
        // it is.
        QVERIFY(QTest::qWaitFor([&] { return a->Hub().Remote_players() == 1; }, 3000));

        // A namesake on the other server is told apart, there and here.
        onA.Send(msg::Moving("Lounge", msg::Player(pa, QStringLiteral("ann"), 20, 20)));
        const auto came = onB.Take_if("PlayerMovingToArea", [&](const TJson& m) { return m["data"]["playerID"] == pa.toStdString(); });
        QVERIFY(came.has_value());
        // Names are compared without regard to case: "ann" clashes with "Ann", and the later
        // arrival gets the number.
        QCOMPARE((*came)["data"]["userName"].get<std::string>(), std::string("ann (2)"));
        onA.Send(msg::Chat(pa, QStringLiteral("ann"), QStringLiteral("which one?"), 1));
        const auto line = onB.Take("NewChatMessage");
        QVERIFY(line.has_value());
        // The chat message was sent with the plain name "ann". The server puts in the name it gave
        // the player, so the line matches what the lounge shows.
        QCOMPARE((*line)["data"]["senderName"].get<std::string>(), std::string("ann (2)"));
    }

    void completionsCountOnEveryServer()
    {
        // Two a minute: the account's reports through either server count toward the same two.
        auto a = Server(redis.Url(), 2), b = Server(redis.Url(), 2);
        QVERIFY(a && b);
        TTestClient player(a->Ws_port());
        const QString device = Sign_in(*a, player, QStringLiteral("walletBus06"));
        QVERIFY(!device.isEmpty());
        const QString pid = New_device_id();
        player.Send(msg::Job_subscription(pid));
        const auto board = player.Take("JobList");
        QVERIFY(board.has_value());
        // Three jobs are read by index below, so a shorter board has to stop the test here.
        QVERIFY((*board)["data"].size() >= 3);
        qint64 job[3], reward[3];
        for (int i = 0; i < 3; ++i) {
            job[i] = (*board)["data"][i]["jobID"].get<qint64>();
            reward[i] = (*board)["data"][i]["reward"].get<qint64>();
        }

        player.Send(msg::Job_acceptance(pid, job[0]));
        player.Send(msg::Job_completed(job[0], device));
        const auto first = player.Take("UpdateUserCredit");
        QVERIFY(first.has_value());
        QCOMPARE((*first)["data"]["Credit"].get<qint64>(), 100 + reward[0]);
        // Removes the board pushed after the first payment. Left in the queue, it would satisfy
        // the later wait for B's board too early, and the third report could reach A before B's
        // count did.
        QVERIFY(player.Take("JobList").has_value());

        // The second through B.
        const quint64 heard = b->Bus()->Heard();
        player.Send(msg::Job_acceptance(pid, job[1]));
        // The acceptance went to A but the completion goes to B, which must have heard of the
        // claim before it can pay.
        QVERIFY(QTest::qWaitFor([&] { return b->Bus()->Heard() > heard; }, 3000));
        TTestClient viaB(b->Ws_port());
        viaB.Send(msg::Job_completed(job[1], device));
        const auto second = viaB.Take("UpdateUserCredit");
        QVERIFY(second.has_value());
        QCOMPARE((*second)["data"]["Credit"].get<qint64>(), 100 + reward[0] + reward[1]);
        QVERIFY(player.Take("JobList").has_value()); // B's new board reached A, after B's count

        // The third through A is over the account's two: nothing more is paid.
        player.Send(msg::Job_acceptance(pid, job[2]));
        player.Send(msg::Job_completed(job[2], device));
        const auto third = player.Take_if("UpdateUserCredit", [](const TJson&) { return true; });
        QVERIFY(third.has_value());
        // A has paid only one job itself, so its own count would still allow this one. It is
        // refused because B's payment counts too: one through A and one through B make two, and
        // the credit stays at 100 plus the first two rewards.
        QCOMPARE((*third)["data"]["Credit"].get<qint64>(), 100 + reward[0] + reward[1]);
        QCOMPARE(a->Hub().Stats().paid + b->Hub().Stats().paid, quint64(2));
    }

    void signInOnOneServersPageReachesTheGameWaitingOnTheOther()
    {
        auto a = Server(redis.Url()), b = Server(redis.Url());
        QVERIFY(a && b);
        TTestClient game(b->Ws_port());
        // Taken on A, not B: the sign-in will land on A, which can only learn over the bus that a
        // game waits on B.
        const quint64 heard = a->Bus()->Heard();
        game.Send(msg::Login_subscription());
        QVERIFY(QTest::qWaitFor([&] { return a->Bus()->Heard() > heard; }, 3000)); // A knows B's game waits
        // The browser's sign-in lands on A's page (the front sent it there).
        TPageClient page(a->Http_port());
        const QString device = New_device_id();
        const THttpResult r = page.Sign_in(page.Open(Login_token(device)), QStringLiteral("walletBus04"));
        QCOMPARE(r.status, 200);
        const auto login = game.Take("UserLogin");
        QVERIFY(login.has_value());
        // The device ID went from the login token through A's page and over the bus to the game on
        // B, and must arrive unchanged.
        QCOMPARE((*login)["data"]["DeviceID"].get<std::string>(), device.toStdString());
        game.Send(msg::User_data(QStringLiteral("walletBus04")));
        QVERIFY(game.Take("UserData").has_value());
        // Used up: a second sign-in finds no game waiting anywhere.
        const THttpResult late = page.Sign_in(page.Open(Login_token(New_device_id())), QStringLiteral("walletBus05"));
        // The token carries a new device ID, so the refusal, 409 Conflict, comes from no game
        // waiting and not from a token used twice.
        QCOMPARE(late.status, 409);
    }

    void aServerThatDiesLeavesTheOtherLounges()
    {
        auto a = Server(redis.Url());
        QVERIFY(a);
        TTestClient onA(a->Ws_port());
        onA.Send(msg::Moving("Lounge", msg::Player(New_device_id(), QStringLiteral("Stays"), 1, 1)));
        QVERIFY(onA.Take("PlayersInLounge").has_value());

        // The other server is a process of its own, killed without a chance to say goodbye.
        QProcess other;
        other.setProcessChannelMode(QProcess::MergedChannels);
        // Port 0 again, but here there is no object to ask, so the real port is read from what the
        // process prints. It shares the data folder and the Redis of the server in this process.
        other.start(QStringLiteral(STARFREIGHT_SERVER_EXE),
                    {QStringLiteral("--data"), data.path(), QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--http-port"),
                     QStringLiteral("0"), QStringLiteral("--bus"), redis.Url()});
        QVERIFY(other.waitForStarted(5000));
        QString said;
        const QRegularExpression port(QStringLiteral("game on ws://127\\.0\\.0\\.1:(\\d+)/"));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         said += QString::fromLocal8Bit(other.readAll());
                         // Both lines are needed: the first gives the port to connect to, the
                         // second says that the server has joined the bus, without which A would
                         // not hear of its players.
                         return port.match(said).hasMatch() && said.contains(QStringLiteral("on the bus"));
                     },
                     5000),
                 qPrintable(said));
        TTestClient onOther(quint16(port.match(said).captured(1).toUInt()));
        const QString doomed = New_device_id();
        onOther.Send(msg::Moving("Lounge", msg::Player(doomed, QStringLiteral("Doomed"), 2, 2)));
        // A's player must see the arrival before the kill; otherwise a missing departure could
        // just mean that A never knew of the player.
        QVERIFY(onA.Take_if("PlayerMovingToArea", [&](const TJson& m) { return m["data"]["playerID"] == doomed.toStdString(); }).has_value());

        other.kill();
        // The clock below starts only once the process has really ended, so it measures how long A
        // takes to notice.
        other.waitForFinished();
        QElapsedTimer clock;
        clock.start();
        // The executable's presence lasts 3 s past its last renewal; A checks every second.
        const auto left = onA.Take_if(
            "PlayerMovingToArea", [&](const TJson& m) { return m["data"]["playerID"] == doomed.toStdString() && m["destination"] == "Void"; },
            10000);
        // With 3 s of presence and a check every second, the exit is due after about 4 s at the
        // latest; the 10 s limit leaves room for a slow machine.
        QVERIFY(left.has_value());
        // The time is only logged for the reader; the one bound on it is the 10 s wait above.
        qInfo("a killed server's player left the other lounge after %lld ms", clock.elapsed());
        QCOMPARE(a->Hub().Remote_players(), 0);
    }
};

// Makes a main() with a QCoreApplication: an event loop for sockets and processes, but no display.
// The moc include below is needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestServerBus)
#include "tst_server_bus.moc"
