// The dev game server against peers that abuse it: floods of pings and of large relays to
// peers that read nothing, crowds of idle connections from one address, a slowly fed login
// page, oversized requests, foreign origins and host names, and who may read the data file.
// Each attack runs over real loopback sockets with the bound it must stay within. Where the
// memory of the server counts, the server is its own process and /proc tells its peak.
#include "server/game_server.h"
#include "server/raw_peer.h"
#include "server_test_client.h"
#include "child_process.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <poll.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

using namespace sfserver;

namespace {

constexpr uint32_t Loopback = 0x7f000001; // 127.0.0.1; 127.0.0.2 and on are other addresses

// A figure of /proc/<pid>/status in KiB ("VmHWM": the peak resident memory, "VmRSS": now).
qint64 Proc_kib(qint64 pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// A TCP connection from the loopback address `from` (host order) to 127.0.0.1:port, non-blocking
// once connected; -1 when it could not connect.
int Tcp_connect(quint16 port, uint32_t from = Loopback)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(Loopback);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
        || (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    // The server may be in this process: its events run while the connection is made.
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    if (!QTest::qWaitFor([&] { return ::poll(&p, 1, 0) == 1; }, 10000)
        || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads what has come without waiting; true once the other side has ended the connection.
bool Read_ended(int fd, std::string* into = nullptr)
{
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            if (into)
                into->append(buffer, size_t(got));
            continue;
        }
        return !(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
}

// Sends the request in pieces of `piece` bytes, `gapMs` apart (the event loop runs meanwhile:
// the server may be in this process), then collects the answer until the server closes or the
// answer is whole. Returns the answer's status, 0 without one; `ms` is how long it took.
int Http_status(quint16 port, const QByteArray& request, qint64* ms = nullptr, int piece = 0, int gapMs = 0,
                uint32_t from = Loopback)
{
    QElapsedTimer clock;
    clock.start();
    const int fd = Tcp_connect(port, from);
    if (fd < 0)
        return 0;
    const qsizetype step = piece > 0 ? piece : request.size();
    for (qsizetype at = 0; at < request.size(); at += step) {
        if (at > 0 && gapMs > 0)
            QTest::qWait(gapMs);
        const QByteArray part = request.mid(at, step);
        if (::send(fd, part.constData(), size_t(part.size()), MSG_NOSIGNAL) != part.size())
            break;
    }
    std::string answer;
    const bool whole = QTest::qWaitFor([&] {
        const bool ended = Read_ended(fd, &answer);
        const size_t head = answer.find("\r\n\r\n");
        if (ended || head == std::string::npos)
            return ended;
        const size_t at = answer.find("Content-Length: ");
        return at != std::string::npos && answer.size() >= head + 4 + std::stoul(answer.substr(at + 16));
    }, 20000);
    ::close(fd);
    if (ms)
        *ms = clock.elapsed();
    if (!whole || answer.rfind("HTTP/1.1 ", 0) != 0)
        return 0;
    return std::atoi(answer.c_str() + 9);
}

QByteArray Page_get(quint16 port, const QByteArray& host = {})
{
    const QByteArray h = host.isNull() ? "127.0.0.1:" + QByteArray::number(port) : host;
    return "GET /?unique_id=" + QUrl::toPercentEncoding(Login_token(New_device_id())) + " HTTP/1.1\r\n"
           + (h.isEmpty() ? QByteArray() : "Host: " + h + "\r\n") + "Connection: close\r\n\r\n";
}

// The server as its own process, on free loopback ports.
class TServerExe {
public:
    bool Start(const QString& dataFolder, const QStringList& extra = {})
    {
        // Another build of the server may be measured the same way (its figures are printed).
        process.setProgram(qEnvironmentVariable("STARFREIGHT_SERVER_MEASURED", QStringLiteral(STARFREIGHT_SERVER_EXE)));
        process.setArguments(QStringList{QStringLiteral("--data"), dataFolder, QStringLiteral("--port"), QStringLiteral("0"),
                                         QStringLiteral("--http-port"), QStringLiteral("0")}
                             + extra);
        process.setProcessChannelMode(QProcess::MergedChannels);
        End_with_test(process);
        process.start();
        if (!process.waitForStarted(10000))
            return false;
        const QRegularExpression game(QStringLiteral("game on ws://[^:]+:(\\d+)/"));
        QString out;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            out += QString::fromUtf8(process.readAll());
            const auto m = game.match(out);
            if (m.hasMatch()) {
                wsPort = quint16(m.captured(1).toUInt());
                return true;
            }
        }
        return false;
    }

    ~TServerExe()
    {
        process.kill();
        process.waitForFinished(10000);
    }

    qint64 Pid() const { return process.processId(); }

    QProcess process;
    quint16 wsPort = 0;
};

// Oversized relays: lounge entries of 60 KB, as the audit sent, which the server no longer
// relays at all. Largest relays: the largest entries it does relay, as fast as it takes them.
enum TFlood { Ping_flood, Oversized_relays, Largest_relays };

} // namespace

Q_DECLARE_METATYPE(TFlood)

class TestServerLimits : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TGameServer> server;

    void Start(TServerOptions options = {})
    {
        server.reset();
        options.dataFolder = dir->path();
        options.wsPort = 0;
        options.httpPort = 0;
        server = std::make_unique<TGameServer>(options);
        QString error;
        QVERIFY2(server->Start(&error), qPrintable(error));
    }

    quint16 Ws() const { return server->Ws_port(); }
    quint16 Http() const { return server->Http_port(); }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void cleanup()
    {
        server.reset();
        dir.reset();
    }

    // ---- Outgoing traffic -----------------------------------------------------------------------

    // Peers that send and never read: pings, which Qt answers with pongs that pile up for them,
    // or lounge entries relayed to each of the others. Without bounds the server grew by
    // gigabytes within seconds. Now entries past the size of a player are not relayed at all;
    // the pong and relay floods cut their peers off; and the peak of the server process stays
    // within a few hundred megabytes.
    void floodsToNonReadersKeepMemoryBounded_data()
    {
        QTest::addColumn<TFlood>("flood");
        QTest::addColumn<qint64>("boundMiB");
        QTest::newRow("ping flood") << Ping_flood << qint64(128);
        QTest::newRow("oversized relays") << Oversized_relays << qint64(768);
        QTest::newRow("largest relays") << Largest_relays << qint64(1536);
    }

    void floodsToNonReadersKeepMemoryBounded()
    {
        QFETCH(TFlood, flood);
        QFETCH(qint64, boundMiB);
        boundMiB = qEnvironmentVariableIntValue("STARFREIGHT_FLOOD_BOUND_MIB") > 0 ? qEnvironmentVariableIntValue("STARFREIGHT_FLOOD_BOUND_MIB")
                                                                                  : boundMiB;
        TServerExe exe;
        QVERIFY(exe.Start(dir->path()));
        constexpr int Peers = 16;
        std::vector<std::unique_ptr<TRawPeer>> peers;
        std::vector<std::string> entries;
        for (int i = 0; i < Peers; ++i) {
            peers.push_back(std::make_unique<TRawPeer>());
            QVERIFY(peers.back()->Connect(exe.wsPort, true));
            TJson player = msg::Heaviest_player(New_device_id(), QStringLiteral("Heavy %1").arg(i), i, i);
            if (flood == Oversized_relays)
                player["avatar"]["pattern"] = std::string(60'000, char('a' + i));
            entries.push_back(Json_qstring(msg::Moving("Lounge", player)).toStdString());
        }
        std::vector<bool> gone(Peers, false);
        QElapsedTimer clock;
        clock.start();
        qint64 peakKib = 0, lastRelay = -1000;
        int goneCount = 0;
        // The oversized flood runs for a while; the others until every peer is cut off: the
        // largest relays take the kernel's buffers and then the soft budget's time to get there.
        const qint64 runFor = flood == Oversized_relays ? 8000 : 45000;
        const qint64 relayEvery = flood == Largest_relays ? 30 : 70; // under the rate of reports
        while (clock.elapsed() < runFor && goneCount < Peers) {
            const bool relayNow = flood != Ping_flood && clock.elapsed() - lastRelay >= relayEvery;
            if (relayNow)
                lastRelay = clock.elapsed();
            for (int i = 0; i < Peers; ++i) {
                if (gone[i])
                    continue;
                const bool open = flood == Ping_flood ? peers[i]->Send_pings(2000) : !relayNow || peers[i]->Send_queued(entries[i]);
                if (!open) {
                    gone[i] = true;
                    ++goneCount;
                }
            }
            peakKib = std::max(peakKib, Proc_kib(exe.Pid(), "VmHWM"));
            QVERIFY2(peakKib < boundMiB * 1024,
                     qPrintable(QStringLiteral("the server reached %1 MiB after %2 ms").arg(peakKib / 1024).arg(clock.elapsed())));
            QThread::msleep(2);
        }
        qInfo("peak resident memory of the server during the flood: %lld MiB in %lld ms, %d of %d peers cut off",
              peakKib / 1024, clock.elapsed(), goneCount, Peers);
        if (flood == Oversized_relays) {
            QCOMPARE(exe.process.state(), QProcess::Running);
            QVERIFY(peakKib < boundMiB * 1024);
            return;
        }
        // Whatever was still on its way to them drains, and then each finds its end.
        for (int i = 0; i < Peers; ++i)
            QTRY_VERIFY2_WITH_TIMEOUT(peers[i]->Discard_until_end(), qPrintable(QStringLiteral("peer %1 is still open").arg(i)), 15000);
        peakKib = std::max(peakKib, Proc_kib(exe.Pid(), "VmHWM"));
        qInfo("peak resident memory of the server: %lld MiB", peakKib / 1024);
        QVERIFY(peakKib < boundMiB * 1024);
        QVERIFY(exe.process.state() == QProcess::Running);
    }

    // The same, in-process, for each of the two ways out: a peer whose backlog passes the hard
    // budget, and one that stays over the soft budget for longer than allowed. A game that reads
    // gets every relay and stays.
    void nonReaderOverItsBudgetIsCutOff_data()
    {
        QTest::addColumn<qint64>("soft");
        QTest::addColumn<qint64>("hard");
        QTest::addColumn<int>("softMs");
        QTest::newRow("over the hard budget") << qint64(64 * 1024) << qint64(1 << 20) << 600'000;
        QTest::newRow("over the soft budget too long") << qint64(64 * 1024) << qint64(1LL << 32) << 1000;
    }

    void nonReaderOverItsBudgetIsCutOff()
    {
        QFETCH(qint64, soft);
        QFETCH(qint64, hard);
        QFETCH(int, softMs);
        TServerOptions o;
        o.softBudgetBytes = soft;
        o.hardBudgetBytes = hard;
        o.softBudgetMs = softMs;
        o.limits.positionRate = o.limits.positionBurst = 1e6;
        Start(o);
        TTestClient reader(Ws()), sender(Ws());
        TRawPeer nonReader;
        QVERIFY(reader.Is_open() && sender.Is_open() && nonReader.Connect(Ws(), true));
        QTRY_COMPARE(server->Hub().Connection_count(), 3);
        const TJson heavy = msg::Heaviest_player(New_device_id(), QStringLiteral("Heavy"), 1, 1);
        const QString entry = Json_qstring(msg::Moving("Lounge", heavy));
        QTimer relays;
        int sent = 0;
        connect(&relays, &QTimer::timeout, &sender.socket, [&] {
            for (int i = 0; i < 8; ++i) {
                sender.Send_text(entry);
                ++sent;
            }
        });
        relays.start(5);
        QTRY_VERIFY_WITH_TIMEOUT(server->Budget_closed() == 1, 20000);
        QTRY_COMPARE(server->Hub().Connection_count(), 2);
        relays.stop();
        QTRY_COMPARE_WITH_TIMEOUT(reader.Count("PlayerMovingToArea"), sent, 10000);
        QVERIFY(reader.Is_open() && sender.Is_open());
        // Its socket is gone on the server's side: what it sends now is answered with a reset.
        (void)nonReader.Send(Json_qstring(msg::Job_subscription(QStringLiteral("p1"))));
        QTRY_VERIFY(nonReader.Discard_until_end());
    }

    // ---- Pings --------------------------------------------------------------------------------

    // Pings beyond the allowance close the connection; within it, each is answered.
    void pingsOverTheAllowanceClose_data()
    {
        QTest::addColumn<int>("pings");
        QTest::addColumn<bool>("closed");
        QTest::newRow("a burst over the allowance") << 200 << true;
        QTest::newRow("within the allowance") << 30 << false;
    }

    void pingsOverTheAllowanceClose()
    {
        QFETCH(int, pings);
        QFETCH(bool, closed);
        Start();
        TRawPeer peer;
        QVERIFY(peer.Connect(Ws()));
        QTRY_COMPARE(server->Hub().Connection_count(), 1);
        for (int i = 0; i < 50 && pings > 0; ++i) {
            const int now = std::min(pings, 10);
            if (!peer.Send_pings(now)) {
                // The server may cut the connection before the whole burst is out.
                QVERIFY2(closed, "a send failed within the allowance");
                break;
            }
            pings -= now;
        }
        if (closed) {
            QTRY_VERIFY_WITH_TIMEOUT(peer.Ended(), 10000);
            QCOMPARE(server->Ping_closed(), quint64(1));
            QTRY_COMPARE(server->Hub().Connection_count(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT((peer.Ended(), peer.Pongs()), 30, 10000);
            QTest::qWait(300);
            QVERIFY(!peer.Ended());
            QCOMPARE(server->Ping_closed(), quint64(0));
        }
    }

    // A connection is kept by messages and by pongs to the server's pings; its own pings do not
    // keep it. A game that says nothing answers the pings by itself and stays.
    void onlyMessagesAndPongsKeepAConnection()
    {
        TServerOptions o;
        o.idleTimeoutMs = 2000;
        Start(o);
        TTestClient quietGame(Ws());
        TRawPeer pinger;
        QVERIFY(quietGame.Is_open() && pinger.Connect(Ws()));
        QElapsedTimer clock;
        clock.start();
        QTimer pings;
        connect(&pings, &QTimer::timeout, &quietGame.socket, [&] { pinger.Send_pings(1); });
        pings.start(300);
        QTRY_VERIFY_WITH_TIMEOUT(pinger.Ended(), 15000);
        QVERIFY2(clock.elapsed() >= 2000, "closed before the bound");
        QCOMPARE(pinger.Close_code(), int(QWebSocketProtocol::CloseCodeGoingAway));
        QVERIFY(pinger.Pongs() > 0); // its pings were answered all the same
        QTest::qWait(2500);
        QVERIFY(quietGame.Is_open());
        QCOMPARE(server->Hub().Connection_count(), 1);
    }

    // ---- Connections per address ----------------------------------------------------------------

    // A thousand connections from one address that say nothing: the address gets its share, a
    // game from another address still connects, and the idle ones are closed after the bound.
    void idleCrowdFromOneAddressLocksNobodyOut()
    {
        TServerOptions o;
        o.maxPerAddress = 32;
        o.idleTimeoutMs = 10'000; // the crowd takes a few seconds to come
        Start(o);
        const quint16 port = Ws();
        QElapsedTimer clock;
        clock.start();
        auto opening = std::async(std::launch::async, [port] {
            std::vector<int> open;
            for (int i = 0; i < 1000; ++i) {
                const int fd = Ws_connect_loopback(port);
                if (fd >= 0)
                    open.push_back(fd);
            }
            return open;
        });
        // The server answers on this thread: keep its events going without the pauses of qWait.
        while (opening.wait_for(std::chrono::seconds(0)) != std::future_status::ready && clock.elapsed() < 120000) {
            QCoreApplication::processEvents();
            QThread::usleep(200);
        }
        const std::vector<int> idle = opening.get();
        qInfo("the crowd came in %lld ms", clock.elapsed());
        auto closeAll = qScopeGuard([&] {
            for (int fd : idle)
                ::close(fd);
        });
        QCOMPARE(int(idle.size()), 32);
        QTRY_COMPARE(server->Hub().Connection_count(), 32);

        TRawPeer other;
        QVERIFY(other.Connect(Ws(), false, Loopback + 1));
        QVERIFY(other.Send(Json_qstring(msg::Job_subscription(QStringLiteral("p1")))));
        QTRY_VERIFY_WITH_TIMEOUT((other.Ended(), other.Received("\"JobList\"")), 10000);

        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(idle.begin(), idle.end(), [](int fd) { return Read_ended(fd); }), 40000);
        QTRY_COMPARE(server->Hub().Connection_count(), 0);
        TTestClient game(Ws());
        QVERIFY(game.Is_open());
        game.Send(msg::Job_subscription(QStringLiteral("p2")));
        QVERIFY(game.Take("JobList").has_value());
    }

    // ---- The login page's HTTP side ---------------------------------------------------------------

    // Sockets that feed a request a byte at a time, from one address or from several, may not
    // hold the page: each is cut within the bound from its first byte, however it drips, and
    // the page answers another address within that bound.
    void slowlyFedRequestsDoNotHoldThePage_data()
    {
        QTest::addColumn<int>("addresses");
        QTest::newRow("64 sockets from one address") << 1;
        QTest::newRow("64 sockets from eight addresses") << 8;
    }

    void slowlyFedRequestsDoNotHoldThePage()
    {
        QFETCH(int, addresses);
        TServerOptions o;
        o.pageRequestMs = 3000;
        o.pageIdleMs = 1500;
        Start(o);
        std::vector<int> drip;
        for (int i = 0; i < 64; ++i) {
            const int fd = Tcp_connect(Http(), Loopback + 1 + uint32_t(i % addresses));
            QVERIFY(fd >= 0);
            drip.push_back(fd);
        }
        auto closeAll = qScopeGuard([&] {
            for (int fd : drip)
                ::close(fd);
        });
        QElapsedTimer clock;
        clock.start();
        const QByteArray start = "GET /?unique_id=";
        for (int fd : drip)
            (void)::send(fd, start.constData(), size_t(start.size()), MSG_NOSIGNAL);
        QTimer dripping;
        connect(&dripping, &QTimer::timeout, this, [&] {
            for (int fd : drip)
                (void)::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        });
        dripping.start(500); // within the silence bound

        int status = 0;
        QTRY_VERIFY_WITH_TIMEOUT((status = Http_status(Http(), Page_get(Http()))) == 200, 10000);
        const qint64 answeredMs = clock.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(drip.begin(), drip.end(), [](int fd) { return Read_ended(fd); }), 10000);
        const qint64 cutMs = clock.elapsed();
        qInfo("page answered after %lld ms, every slow socket cut after %lld ms", answeredMs, cutMs);
        QVERIFY2(answeredMs < o.pageRequestMs + 2500, qPrintable(QString::number(answeredMs)));
        QVERIFY2(cutMs < o.pageRequestMs + 2500, qPrintable(QString::number(cutMs)));
    }

    // A request larger than the page takes is answered 413 at once, before its body or the end
    // of its head; a small one that comes in pieces within the bound is answered as usual.
    void oversizedRequestIsRefusedAtOnce_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("piece");
        QTest::addColumn<int>("status");
        const QByteArray post = "POST /signin HTTP/1.1\r\nHost: 127.0.0.1:%PORT%\r\nContent-Type: "
                                "application/x-www-form-urlencoded\r\n";
        QTest::newRow("body over the form's limit, announced") << post + "Content-Length: 100000\r\n\r\n" << 0 << 413;
        QTest::newRow("head over its limit") << "GET / HTTP/1.1\r\nHost: 127.0.0.1:%PORT%\r\nX-Filler: " + QByteArray(20000, 'f')
                                              << 0 << 413;
        QTest::newRow("bad length") << post + "Content-Length: lots\r\n\r\n" << 0 << 413;
        QTest::newRow("page request in pieces") << QByteArray() << 7 << 200;
    }

    void oversizedRequestIsRefusedAtOnce()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, piece);
        QFETCH(int, status);
        Start();
        if (request.isEmpty())
            request = Page_get(Http());
        request.replace("%PORT%", QByteArray::number(Http()));
        qint64 ms = 0;
        QCOMPARE(Http_status(Http(), request, &ms, piece, piece > 0 ? 20 : 0), status);
        if (piece == 0)
            QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
    }

    // Against DNS rebinding: the page answers only to the names it is served under.
    void pageAnswersOnlyItsOwnNames_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("status");
        QTest::newRow("127.0.0.1") << QByteArray("127.0.0.1:%PORT%") << 200;
        QTest::newRow("localhost, any case") << QByteArray("LocalHost:%PORT%") << 200;
        QTest::newRow("[::1]") << QByteArray("[::1]:%PORT%") << 200;
        QTest::newRow("listed name") << QByteArray("starfreight.lan:%PORT%") << 200;
        QTest::newRow("listed name with its port") << QByteArray("play.example:8443") << 200;
        QTest::newRow("another name") << QByteArray("rebound.example:%PORT%") << 421;
        QTest::newRow("listed name, other port") << QByteArray("play.example:%PORT%") << 421;
        QTest::newRow("own address, other port") << QByteArray("127.0.0.1:1") << 421;
        QTest::newRow("no port") << QByteArray("127.0.0.1") << 421;
        QTest::newRow("no host") << QByteArray("") << 400;
    }

    void pageAnswersOnlyItsOwnNames()
    {
        QFETCH(QByteArray, host);
        QFETCH(int, status);
        TServerOptions o;
        o.pageHosts = {QStringLiteral("starfreight.lan"), QStringLiteral("play.example:8443")};
        Start(o);
        host.replace("%PORT%", QByteArray::number(Http()));
        QCOMPARE(Http_status(Http(), Page_get(Http(), host)), status);
    }

    // ---- Origins ------------------------------------------------------------------------------

    void onlyTheGameAndListedOriginsConnect_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<bool>("connects");
        const QStringList none;
        QTest::newRow("the game (no origin)") << QString() << none << true;
        QTest::newRow("web page") << QStringLiteral("https://example.invalid") << none << false;
        QTest::newRow("chrome extension") << QStringLiteral("chrome-extension://abcdefghijklmnop") << none << false;
        QTest::newRow("firefox extension") << QStringLiteral("moz-extension://0f1e2d3c") << none << false;
        QTest::newRow("app") << QStringLiteral("app://starfreight") << none << false;
        QTest::newRow("file") << QStringLiteral("file://") << none << false;
        QTest::newRow("null") << QStringLiteral("null") << none << false;
        QTest::newRow("app, listed") << QStringLiteral("app://starfreight") << QStringList{QStringLiteral("app://starfreight")} << true;
        QTest::newRow("another app than the listed")
            << QStringLiteral("app://other") << QStringList{QStringLiteral("app://starfreight")} << false;
    }

    void onlyTheGameAndListedOriginsConnect()
    {
        QFETCH(QString, origin);
        QFETCH(QStringList, allowed);
        QFETCH(bool, connects);
        TServerOptions o;
        o.allowOrigins = allowed;
        Start(o);
        TTestClient client(Ws(), origin);
        if (connects) {
            QVERIFY(client.Is_open());
            client.Send(msg::Job_subscription(QStringLiteral("p1")));
            QVERIFY(client.Take("JobList").has_value());
            QCOMPARE(server->Hub().Connection_count(), 1);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(client.closed || !client.Is_open(), 5000);
            QCOMPARE(client.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
            QCOMPARE(server->Hub().Connection_count(), 0);
        }
    }

    // ---- The data on disk ---------------------------------------------------------------------

    // The folder and the file are its owner's alone, also when they were not before.
    void dataFolderAndFileAreOwnerOnly()
    {
        const QString folder = dir->path() + QStringLiteral("/data");
        const QString file = folder + QStringLiteral("/starfreight.sqlite");
        auto mode = [](const QString& path) {
            struct stat st {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        for (int round = 0; round < 2; ++round) {
            TServerOptions o;
            o.dataFolder = folder;
            o.wsPort = 0;
            o.httpPort = 0;
            {
                TGameServer s(o);
                QString error;
                QVERIFY2(s.Start(&error), qPrintable(error));
                QCOMPARE(s.Data_file(), file);
                QCOMPARE(mode(folder), 0700);
                QCOMPARE(mode(file), 0600);
                if (QFile::exists(file + QStringLiteral("-wal")))
                    QCOMPARE(mode(file + QStringLiteral("-wal")), 0600);
            }
            // Opened up by hand: the next start makes them private again.
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
            QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestServerLimits)
#include "tst_server_limits.moc"
