// The cluster as scripts/cluster.sh starts it: PostgreSQL, Redis, two servers and HAProxy in
// front, all on loopback. Games on different servers meet in one lounge and one chat, a job is
// paid once whichever server hears of it, and the games of a server killed outright come back
// through the front on the other one, with their players in the lounge and their credits
// whole. Through the front the servers see each player's own address (HAProxy's PROXY
// header), and a sign-in reaches the game of the browser's address.
#include "server/raw_websocket.h"
#include "server/server_test_client.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <csignal>
#include <memory>
#include <vector>

namespace {

quint16 Free_port()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool Lists(const TJson& playersInLounge, const QString& player)
{
    for (const TJson& p : playersInLounge["data"])
        if (p.value("playerID", std::string()) == player.toStdString())
            return true;
    return false;
}

// A browser on a bare socket from another loopback address (e.g. "127.0.0.3", another machine
// as far as the servers can tell), through the front. Its requests go over one kept-alive
// connection, so to one server: the page's sessions are the server's own. Blocking, within
// seconds: the servers are processes of their own.
class TBrowserFrom {
public:
    ~TBrowserFrom()
    {
        if (fd >= 0)
            ::close(fd);
    }

    bool Connect(quint16 port, const char* local)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        sockaddr_in from{};
        from.sin_family = AF_INET;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        return ::inet_pton(AF_INET, local, &from.sin_addr) == 1 && ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0
               && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }

    // Sends the request and returns the answer, read until it is whole by its Content-Length
    // (or the connection ends).
    QByteArray Request(const QByteArray& request)
    {
        if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
            return {};
        QByteArray answer;
        char buffer[16384];
        ssize_t got = 0;
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
            answer.append(buffer, got);
            const qsizetype head = answer.indexOf("\r\n\r\n");
            const qsizetype length = answer.indexOf("Content-Length: ");
            if (head > 0 && length > 0 && length < head
                && answer.size() >= head + 4 + answer.mid(length + 16, answer.indexOf('\r', length) - length - 16).toLongLong())
                break;
        }
        return answer;
    }

private:
    int fd = -1;
};

// A game on a bare socket from another loopback address, through the front.
class TGameFrom {
public:
    ~TGameFrom()
    {
        if (fd >= 0)
            ::close(fd);
    }

    bool Connect(quint16 port, const char* local)
    {
        fd = Ws_connect_loopback_from(int(port), local);
        return fd >= 0;
    }

    bool Send(const TJson& message)
    {
        static const unsigned char mask[4] = {0x71, 0x0e, 0x33, 0x5a};
        std::string out = Ws_frame(Json_text(message), mask);
        return Ws_flush(fd, out) && out.empty();
    }

    bool Receives(const std::string& type, int timeoutMs)
    {
        return QTest::qWaitFor([&] {
            std::array<char, 16384> buffer;
            Ws_receive(fd, in, buffer);
            size_t pos = 0;
            int opcode = 0;
            std::string_view payload;
            while (Ws_next_frame(in, pos, opcode, payload)) {
                if (opcode == Ws_text && TJson::parse(payload, nullptr, false).value("cmdType", std::string()) == type)
                    return true;
            }
            return false;
        }, timeoutMs);
    }

private:
    int fd = -1;
    std::string in;
};

} // namespace

class TestCluster : public QObject {
    Q_OBJECT

    QTemporaryDir work;
    QString clusterDir;
    QHash<QString, QString> env; // cluster.env
    quint16 gamePort = 0, pagePort = 0;

    bool Cluster(const QStringList& args, int timeoutMs, QString* output)
    {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("STARFREIGHT_CLUSTER_DIR"), clusterDir);
        e.insert(QStringLiteral("STARFREIGHT_GAME_PORT"), QString::number(gamePort));
        e.insert(QStringLiteral("STARFREIGHT_PAGE_PORT"), QString::number(pagePort));
        e.insert(QStringLiteral("STARFREIGHT_SERVER"), QStringLiteral(STARFREIGHT_SERVER_EXE));
        p.setProcessEnvironment(e);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(QStringLiteral(STARFREIGHT_SOURCE_DIR));
        p.start(QStringLiteral("bash"), QStringList{QStringLiteral("scripts/cluster.sh")} + args);
        const bool done = p.waitForFinished(timeoutMs);
        *output = QString::fromLocal8Bit(p.readAll());
        return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    quint16 Port(const char* name) const { return quint16(env.value(QString::fromLatin1(name)).toUInt()); }

    // Signs the game in through the front's login page, as a player's browser would; returns
    // the device identifier.
    QString Sign_in(TTestClient& game, const QString& wallet)
    {
        const QString device = New_device_id();
        game.Send(msg::Login_subscription());
        TPageClient page(pagePort);
        // The page's server may hear of the waiting game a moment after it subscribed, and of
        // a game of the same address that has just gone (an earlier test's) a moment after it
        // went: a sign-in in between goes to that one, and the player signs in once more.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            int status = 0;
            if (!QTest::qWaitFor(
                    [&] {
                        status = page.Sign_in(page.Open(Login_token(device)), wallet).status;
                        return status == 200;
                    },
                    5000))
                return {};
            if (game.Take("UserLogin")) {
                game.Send(msg::User_data(wallet));
                return game.Take("UserData") ? device : QString();
            }
        }
        return {};
    }

    // The account's balance as a server tells it to a game that signs in with the cookie.
    qint64 Balance(quint16 port, const QString& device)
    {
        TTestClient probe(port);
        probe.Send(msg::Cookie_login(device));
        const auto data = probe.Take("UserData");
        return data ? (*data)["data"]["Credit"].get<qint64>() : -1;
    }

    // A push-the-button job (the shortest play) from the board, accepted by the player through
    // the game's server.
    qint64 Accept_a_job(TTestClient& game, const QString& player, qint64* reward)
    {
        game.Send(msg::Job_subscription(player));
        const auto board = game.Take("JobList");
        if (!board)
            return -1;
        for (const TJson& job : (*board)["data"]) {
            if (job["gameType"] == "TMG_PushTheButton") {
                *reward = job["reward"].get<qint64>();
                game.Send(msg::Job_acceptance(player, job["jobID"].get<qint64>()));
                return job["jobID"].get<qint64>();
            }
        }
        return -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        clusterDir = work.filePath(QStringLiteral("cluster"));
        gamePort = Free_port();
        pagePort = Free_port();
        QString said;
        QVERIFY2(Cluster({QStringLiteral("up"), QStringLiteral("2")}, 180'000, &said), qPrintable(said));
        QFile f(clusterDir + QStringLiteral("/cluster.env"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        for (const QByteArray& line : f.readAll().split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                env.insert(QString::fromLatin1(line.left(eq)), QString::fromLatin1(line.mid(eq + 1)));
        }
        QVERIFY(Port("SERVER1_GAME_PORT") && Port("SERVER2_GAME_PORT"));
    }

    void cleanupTestCase()
    {
        QString said;
        if (!Cluster({QStringLiteral("down")}, 60'000, &said))
            qWarning("cluster.sh down: %s", qPrintable(said));
    }

    void gamesOnBothServersShareTheLoungeAndTheChat()
    {
        TTestClient one(Port("SERVER1_GAME_PORT")), two(Port("SERVER2_GAME_PORT"));
        const QString p1 = New_device_id(), p2 = New_device_id();
        one.Send(msg::Moving("Lounge", msg::Player(p1, QStringLiteral("One"), 10, 10)));
        QVERIFY(one.Take("PlayersInLounge").has_value());
        QVERIFY(two.Take_if("PlayerMovingToArea", [&](const TJson& m) { return m["data"]["playerID"] == p1.toStdString(); }).has_value());
        two.Send(msg::Moving("Lounge", msg::Player(p2, QStringLiteral("Two"), 20, 20)));
        const auto list = two.Take("PlayersInLounge");
        QVERIFY(list.has_value());
        QVERIFY(Lists(*list, p1));
        two.Send(msg::Position(msg::Player(p2, QStringLiteral("Two"), 33, 44)));
        QVERIFY(one.Take_if("LoungePlayerPosition", [&](const TJson& m) { return m["data"]["playerID"] == p2.toStdString(); }).has_value());
        one.Send(msg::Chat(p1, QStringLiteral("One"), QStringLiteral("across the cluster"), 7));
        const auto line = two.Take("NewChatMessage");
        QVERIFY(line.has_value());
        QCOMPARE((*line)["data"]["msg"].get<std::string>(), std::string("across the cluster"));
    }

    void jobAcceptedOnOneServerAndReportedOnBothIsPaidOnce()
    {
        TTestClient game(Port("SERVER1_GAME_PORT"));
        const QString device = Sign_in(game, QStringLiteral("walletCluster1"));
        QVERIFY(!device.isEmpty());
        const qint64 before = Balance(Port("SERVER2_GAME_PORT"), device);
        QVERIFY(before >= 0);
        qint64 reward = 0;
        const qint64 job = Accept_a_job(game, New_device_id(), &reward);
        QVERIFY(job > 0);
        QTest::qWait(1300); // the button's least play time; the claim crosses the bus meanwhile

        // 50 reports of the win at once, spread over both servers.
        std::vector<std::unique_ptr<TTestClient>> reporters;
        for (int i = 0; i < 50; ++i)
            reporters.push_back(std::make_unique<TTestClient>(Port(i % 2 ? "SERVER2_GAME_PORT" : "SERVER1_GAME_PORT")));
        for (auto& r : reporters)
            r->Send(msg::Job_completed(job, device));
        qint64 highest = 0;
        for (auto& r : reporters) {
            const auto answer = r->Take("UpdateUserCredit", 10'000);
            QVERIFY(answer.has_value());
            highest = std::max(highest, (*answer)["data"]["Credit"].get<qint64>());
        }
        QCOMPARE(highest, before + reward);
        QCOMPARE(Balance(Port("SERVER1_GAME_PORT"), device), before + reward);
        QCOMPARE(Balance(Port("SERVER2_GAME_PORT"), device), before + reward);
    }

    // HAProxy tells the servers each player's own address (its PROXY header): a sign-in from a
    // browser on 127.0.0.3 reaches the game waiting from 127.0.0.3, not a game of 127.0.0.1
    // that began to wait after it. Both came through the front, so without the header both would
    // be HAProxy's, and the later one would get it.
    void signInThroughTheFrontReachesTheGameOfTheBrowsersAddress()
    {
        TGameFrom elsewhere, later;
        QVERIFY(elsewhere.Connect(gamePort, "127.0.0.3"));
        QVERIFY(elsewhere.Send(msg::Login_subscription()));
        // The later game must be later on the servers' clocks too, and both waits known to both
        // servers (over the bus) before the sign-in.
        QTest::qWait(500);
        QVERIFY(later.Connect(gamePort, "127.0.0.1"));
        QVERIFY(later.Send(msg::Login_subscription()));
        QTest::qWait(500);

        const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(pagePort) + "\r\n";
        static const QRegularExpression sessionField(QStringLiteral("name=\"session\" value=\"([0-9a-f]+)\""));
        QByteArray answer;
        // The page's server may hear of the waiting games a moment after they subscribed.
        QVERIFY(QTest::qWaitFor([&] {
            TBrowserFrom browser;
            if (!browser.Connect(pagePort, "127.0.0.3"))
                return false;
            const QByteArray page = browser.Request("GET /?unique_id=" + QUrl::toPercentEncoding(Login_token(New_device_id()))
                                                    + " HTTP/1.1\r\n" + host + "\r\n");
            const auto session = sessionField.match(QString::fromUtf8(page));
            if (!session.hasMatch())
                return false;
            const QByteArray form = "session=" + session.captured(1).toLatin1() + "&wallet=walletFront3&action=wallet";
            answer = browser.Request("POST /signin HTTP/1.1\r\n" + host
                                     + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                                     + QByteArray::number(form.size()) + "\r\n\r\n" + form);
            return answer.startsWith("HTTP/1.1 200");
        }, 10'000));
        QVERIFY2(answer.contains("Signed in"), answer.constData());
        QVERIFY(elsewhere.Receives("UserLogin", 10'000));
        QVERIFY(!later.Receives("UserLogin", 1000));
    }

    void gamesOfAKilledServerComeBackOnTheOther()
    {
        // Four games through the front: the servers take two each.
        struct TGame {
            std::unique_ptr<TTestClient> client;
            QString player, device;
            qint64 credit = 0;
        };
        std::vector<TGame> games(4);
        for (int i = 0; i < 4; ++i) {
            games[i].client = std::make_unique<TTestClient>(gamePort);
            QVERIFY(games[i].client->Is_open());
            games[i].device = Sign_in(*games[i].client, QStringLiteral("walletCluster%1").arg(10 + i));
            QVERIFY(!games[i].device.isEmpty());
            games[i].player = New_device_id();
            games[i].client->Send(msg::Moving("Lounge", msg::Player(games[i].player, QStringLiteral("P%1").arg(i), i, i)));
            QVERIFY(games[i].client->Take("PlayersInLounge").has_value());
            games[i].credit = Balance(gamePort, games[i].device);
        }

        QFile pidFile(clusterDir + QStringLiteral("/server1.pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid, SIGKILL), 0);

        // The games that were on it see their connection end, and come back through the front
        // as the game does: a new connection, the cookie, and the lounge again.
        int moved = 0;
        for (TGame& g : games) {
            if (!QTest::qWaitFor([&] { return g.client->closed; }, 3000))
                continue; // it was on the other server
            ++moved;
            std::unique_ptr<TTestClient> again;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    again = std::make_unique<TTestClient>(gamePort);
                    if (!again->Is_open())
                        return false;
                    again->Send(msg::Cookie_login(g.device));
                    return again->Take("UserData", 1000).has_value();
                },
                10'000));
            g.client = std::move(again);
            g.client->Send(msg::Moving("Lounge", msg::Player(g.player, QStringLiteral("Back"), 1, 1)));
            QVERIFY(g.client->Take("PlayersInLounge").has_value());
        }
        QVERIFY2(moved > 0, "no game was on the killed server");

        // Everybody is in the one lounge that is left, and no credit was lost or made.
        TTestClient watcher(Port("SERVER2_GAME_PORT"));
        watcher.Send(msg::Moving("Lounge", msg::Player(New_device_id(), QStringLiteral("Watcher"), 0, 0)));
        const auto list = watcher.Take("PlayersInLounge");
        QVERIFY(list.has_value());
        for (const TGame& g : games) {
            QVERIFY2(Lists(*list, g.player), qPrintable(g.player));
            QCOMPARE(Balance(gamePort, g.device), g.credit);
        }
        qInfo("%d of 4 games moved to the other server", moved);
    }
};

QTEST_GUILESS_MAIN(TestCluster)
#include "tst_cluster.moc"
