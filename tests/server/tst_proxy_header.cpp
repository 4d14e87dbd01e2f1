// The dev game server behind a trusted front (HAProxy with send-proxy-v2): the PROXY protocol
// version 2 header read byte by byte, the networks trusted to send one, and an in-process
// server that takes game and page connections from 127.0.0.1 as the front: the address the
// header names is the one counted per address and the one a sign-in is routed by, while the
// same header from anyone else is not believed. The clients are bare sockets, since the
// header goes before everything else on the connection.
#include "server/game_server.h"
#include "server/proxy_header.h"
#include "server/raw_websocket.h"
#include "server_test_client.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <poll.h>

#include <memory>
#include <vector>

using namespace sfserver;

namespace {

constexpr uint32_t Loopback = 0x7f000001; // 127.0.0.1, the trusted front in these tests

using TState = TProxyHeader::TState;

QByteArray Address_bytes(const QHostAddress& a)
{
    if (a.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 v4 = a.toIPv4Address();
        const char b[4] = {char(v4 >> 24), char(v4 >> 16), char(v4 >> 8), char(v4)};
        return QByteArray(b, 4);
    }
    const Q_IPV6ADDR v6 = a.toIPv6Address();
    return QByteArray(reinterpret_cast<const char*>(v6.c), 16);
}

QByteArray Port_bytes(quint16 port)
{
    const char b[2] = {char(port >> 8), char(port & 0xFF)};
    return QByteArray(b, 2);
}

// A version 2 header as a front writes it: signature, version and command, family, the length
// (`declared`, or the block's own when negative), then the block.
QByteArray V2(unsigned char versionCommand, unsigned char family, const QByteArray& block, int declared = -1)
{
    const int length = declared < 0 ? int(block.size()) : declared;
    QByteArray h("\r\n\r\n\0\r\nQUIT\n", 12);
    h.append(char(versionCommand));
    h.append(char(family));
    h.append(char(length >> 8));
    h.append(char(length & 0xFF));
    return h + block;
}

// The address block: source and destination address, source and destination port.
QByteArray Address_block(const char* source, quint16 sourcePort, const char* destination, quint16 destinationPort)
{
    return Address_bytes(QHostAddress(QString::fromLatin1(source))) + Address_bytes(QHostAddress(QString::fromLatin1(destination)))
           + Port_bytes(sourcePort) + Port_bytes(destinationPort);
}

// A PROXY header for a TCP client (IPv4 or IPv6 by the address), as HAProxy sends it.
QByteArray Proxy_header(const char* source, quint16 sourcePort, const QByteArray& tlvs = {})
{
    const bool v6 = QHostAddress(QString::fromLatin1(source)).protocol() == QAbstractSocket::IPv6Protocol;
    return V2(0x21, v6 ? 0x21 : 0x11, Address_block(source, sourcePort, v6 ? "::1" : "127.0.0.1", 2022) + tlvs);
}

// LOCAL, as a front's health check sends it: no client, no addresses.
QByteArray Local_header()
{
    return V2(0x20, 0x00, {});
}

QByteArray Ws_handshake()
{
    return "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// A TCP connection from a loopback address (127.0.0.1 is the front) on a non-blocking socket.
// The server runs on this thread: every wait here runs its events.
class TRawConnection {
public:
    ~TRawConnection()
    {
        if (fd >= 0)
            ::close(fd);
    }

    bool Open(quint16 port, uint32_t from = Loopback)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(from);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(Loopback);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
            || (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS))
            return false;
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        return QTest::qWaitFor([&] { return ::poll(&p, 1, 0) == 1; }, 15000)
               && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }

    // Small writes all fit the socket's buffer at once.
    bool Write(const QByteArray& bytes)
    {
        return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }

    // Reads what has come; true once the server has ended the connection.
    bool Ended()
    {
        if (ended)
            return true;
        std::array<char, 16384> buffer;
        ended = !Ws_receive(fd, in, buffer);
        return ended;
    }

    // Waits for the answer's head (or the end); true when it is the WebSocket upgrade.
    bool Upgraded()
    {
        (void)QTest::qWaitFor([&] { return Ended() || in.find("\r\n\r\n") != std::string::npos; }, 15000);
        const size_t head = in.find("\r\n\r\n");
        if (head == std::string::npos || in.rfind("HTTP/1.1 101", 0) != 0)
            return false;
        frames = head + 4;
        return true;
    }

    // Waits until the server has closed the connection; true when it has sent no upgrade.
    bool Closed_without_upgrade()
    {
        return QTest::qWaitFor([&] { return Ended(); }, 15000) && in.find("HTTP/1.1 101") == std::string::npos;
    }

    bool Send(const TJson& message)
    {
        static const unsigned char mask[4] = {0x3a, 0x11, 0x5c, 0x07};
        std::string out = Ws_frame(Json_text(message), mask);
        return Write(QByteArray(out.data(), qsizetype(out.size())));
    }

    // Waits for a message of the type (a WebSocket text frame after the upgrade).
    bool Receives(const std::string& type, int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] {
            Ended();
            size_t pos = frames;
            int opcode = 0;
            std::string_view payload;
            while (Ws_next_frame(in, pos, opcode, payload)) {
                if (opcode == Ws_text && TJson::parse(payload, nullptr, false).value("cmdType", std::string()) == type)
                    return true;
            }
            return false;
        }, timeoutMs);
    }

    // An HTTP answer: waits for it whole (or the end); its status, 0 without one.
    int Http_status(QByteArray* body = nullptr)
    {
        (void)QTest::qWaitFor([&] {
            const bool end = Ended();
            const size_t head = in.find("\r\n\r\n");
            if (end || head == std::string::npos)
                return end;
            const size_t at = in.find("Content-Length: ");
            return at != std::string::npos && at < head && in.size() >= head + 4 + std::stoul(in.substr(at + 16));
        }, 15000);
        if (in.rfind("HTTP/1.1 ", 0) != 0)
            return 0;
        if (body) {
            const size_t head = in.find("\r\n\r\n");
            *body = head == std::string::npos ? QByteArray() : QByteArray::fromStdString(in.substr(head + 4));
        }
        return std::atoi(in.c_str() + 9);
    }

private:
    int fd = -1;
    std::string in;
    size_t frames = 0;
    bool ended = false;
};

QByteArray Page_request(quint16 port, const QByteArray& method, const QByteArray& target, const QByteArray& form = {},
                        bool keepAlive = false)
{
    QByteArray r = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    if (!form.isNull())
        r += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + QByteArray::number(form.size()) + "\r\n";
    r += keepAlive ? "\r\n" : "Connection: close\r\n\r\n";
    return r + form;
}

QByteArray Open_page_target()
{
    return "/?unique_id=" + QUrl::toPercentEncoding(Login_token(New_device_id()));
}

} // namespace

class TestProxyHeader : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TGameServer> server;

    // A server that trusts 127.0.0.1 as its front (none when `trusted` is false).
    void Start(TServerOptions options, bool trusted = true)
    {
        server.reset();
        options.dataFolder = dir->path();
        options.wsPort = 0;
        options.httpPort = 0;
        if (trusted)
            options.trustedProxies = {TTrustedProxy{QHostAddress(QStringLiteral("127.0.0.1")), 32}};
        server = std::make_unique<TGameServer>(options);
        QString error;
        QVERIFY2(server->Start(&error), qPrintable(error));
    }

    quint16 Ws() const { return server->Ws_port(); }
    quint16 Http() const { return server->Http_port(); }

    // A game connection through the front for the client `source`, upgraded and heard.
    bool Game_through_front(TRawConnection& c, const char* source, quint16 sourcePort)
    {
        return c.Open(Ws()) && c.Write(Proxy_header(source, sourcePort) + Ws_handshake()) && c.Upgraded()
               && c.Send(msg::Job_subscription(New_device_id())) && c.Receives("JobList");
    }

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

    // ---- The header ----------------------------------------------------------------------------

    // Each header is fed as it may arrive, one more byte at a time: before `decidedAt` bytes it
    // is a valid start (wait for more), from there on the verdict holds; bytes behind a whole
    // header (the request) are not its own.
    void headers_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<int>("decidedAt");
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("sourcePort");
        const int incomplete = int(TState::Incomplete), refused = int(TState::Refused), done = int(TState::Done);
        const QByteArray ipv4 = Address_block("203.0.113.7", 51000, "198.51.100.1", 2022);
        const QByteArray ipv6 = Address_block("2001:db8::7", 443, "2001:db8::1", 8022);
        // TLVs: an ALPN ("http/1.1") and a NOOP of three bytes.
        const QByteArray tlvs = QByteArray("\x01\x00\x08http/1.1", 11) + QByteArray("\x04\x00\x03\x00\x00\x00", 6);

        QTest::newRow("TCP over IPv4") << V2(0x21, 0x11, ipv4) << done << 28 << false << "203.0.113.7" << 51000;
        QTest::newRow("TCP over IPv6") << V2(0x21, 0x21, ipv6) << done << 52 << false << "2001:db8::7" << 443;
        QTest::newRow("IPv4 with TLVs") << V2(0x21, 0x11, ipv4 + tlvs) << done << 45 << false << "203.0.113.7" << 51000;
        QTest::newRow("IPv6 with TLVs") << V2(0x21, 0x21, ipv6 + tlvs) << done << 69 << false << "2001:db8::7" << 443;
        QTest::newRow("IPv4 as large as taken") << V2(0x21, 0x11, ipv4 + QByteArray(508, '\0')) << done << 536 << false
                                                << "203.0.113.7" << 51000;
        QTest::newRow("LOCAL, UNSPEC") << V2(0x20, 0x00, {}) << done << 16 << true << QString() << 0;
        QTest::newRow("LOCAL, addresses ignored") << V2(0x20, 0x11, ipv4) << done << 28 << true << QString() << 0;
        QTest::newRow("LOCAL, any family ignored") << V2(0x20, 0x32, QByteArray(5, 'x')) << done << 21 << true << QString() << 0;

        QTest::newRow("nothing yet") << QByteArray() << incomplete << 1 << false << QString() << 0;
        QTest::newRow("TLVs still to come") << V2(0x21, 0x11, ipv4 + tlvs, int(ipv4.size() + tlvs.size() + 4)) << incomplete
                                            << 1000 << false << QString() << 0;

        QTest::newRow("version 1 text header") << QByteArray("PROXY TCP4 203.0.113.7 127.0.0.1 51000 2022\r\n") << refused << 1
                                               << false << QString() << 0;
        QTest::newRow("plain WebSocket handshake") << Ws_handshake() << refused << 1 << false << QString() << 0;
        QTest::newRow("blank line, then a request") << QByteArray("\r\n\r\nGET / HTTP/1.1\r\n") << refused << 5 << false
                                                    << QString() << 0;
        QByteArray badSignature = V2(0x21, 0x11, ipv4);
        badSignature[7] = 'q';
        QTest::newRow("signature with a wrong byte") << badSignature << refused << 8 << false << QString() << 0;
        QTest::newRow("version 1 in binary") << V2(0x11, 0x11, ipv4) << refused << 13 << false << QString() << 0;
        QTest::newRow("version 3") << V2(0x31, 0x11, ipv4) << refused << 13 << false << QString() << 0;
        QTest::newRow("command 2") << V2(0x22, 0x11, ipv4) << refused << 13 << false << QString() << 0;
        QTest::newRow("command 15") << V2(0x2F, 0x11, ipv4) << refused << 13 << false << QString() << 0;
        QTest::newRow("PROXY, UNSPEC") << V2(0x21, 0x00, {}) << refused << 14 << false << QString() << 0;
        QTest::newRow("PROXY, UDP over IPv4") << V2(0x21, 0x12, ipv4) << refused << 14 << false << QString() << 0;
        QTest::newRow("PROXY, UDP over IPv6") << V2(0x21, 0x22, ipv6) << refused << 14 << false << QString() << 0;
        QTest::newRow("PROXY, Unix stream") << V2(0x21, 0x31, QByteArray(216, '\0')) << refused << 14 << false << QString() << 0;
        QTest::newRow("PROXY, unknown family") << V2(0x21, 0x41, ipv4) << refused << 14 << false << QString() << 0;
        QTest::newRow("IPv4 block too short") << V2(0x21, 0x11, ipv4.left(11)) << refused << 16 << false << QString() << 0;
        QTest::newRow("IPv6 block too short") << V2(0x21, 0x21, ipv6.left(35)) << refused << 16 << false << QString() << 0;
        QTest::newRow("IPv6 family with an IPv4 block") << V2(0x21, 0x21, ipv4) << refused << 16 << false << QString() << 0;
        QTest::newRow("one byte over the bound") << V2(0x21, 0x11, ipv4 + QByteArray(509, '\0')) << refused << 16 << false
                                                 << QString() << 0;
        QTest::newRow("largest length") << V2(0x21, 0x11, ipv4, 0xFFFF) << refused << 16 << false << QString() << 0;
    }

    void headers()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, verdict);
        QFETCH(int, decidedAt);
        QFETCH(bool, local);
        QFETCH(QString, source);
        QFETCH(int, sourcePort);
        for (qsizetype n = 0; n <= bytes.size(); ++n) {
            const TProxyHeader h = Parse_proxy_header(bytes.constData(), n);
            const int expected = n < decidedAt ? int(TState::Incomplete) : verdict;
            QVERIFY2(int(h.state) == expected, qPrintable(QStringLiteral("after %1 bytes: %2").arg(n).arg(int(h.state))));
        }
        if (verdict == int(TState::Incomplete))
            return;
        // What follows the header (here a request) changes nothing.
        const QByteArray withRequest = bytes + Ws_handshake();
        const TProxyHeader h = Parse_proxy_header(withRequest.constData(), withRequest.size());
        QCOMPARE(int(h.state), verdict);
        if (verdict != int(TState::Done))
            return;
        QCOMPARE(h.length, qsizetype(decidedAt));
        QCOMPARE(h.local, local);
        QCOMPARE(h.source, local ? QHostAddress() : QHostAddress(source));
        QCOMPARE(int(h.sourcePort), sourcePort);
    }

    // ---- Trusted fronts ----------------------------------------------------------------------

    void trustedFronts_data()
    {
        QTest::addColumn<QStringList>("fronts");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("trusted");
        const QStringList loopback{QStringLiteral("127.0.0.1")};
        QTest::newRow("the address itself") << loopback << "127.0.0.1" << true;
        QTest::newRow("mapped into IPv6") << loopback << "::ffff:127.0.0.1" << true;
        QTest::newRow("the next address") << loopback << "127.0.0.2" << false;
        QTest::newRow("IPv6 loopback is another address") << loopback << "::1" << false;
        QTest::newRow("within a network") << QStringList{"10.0.0.0/8"} << "10.200.3.4" << true;
        QTest::newRow("outside the network") << QStringList{"10.0.0.0/8"} << "11.0.0.1" << false;
        QTest::newRow("network named by a host in it") << QStringList{"192.168.7.99/24"} << "192.168.7.1" << true;
        QTest::newRow("mapped front, IPv4 peer") << QStringList{"::ffff:192.168.7.0/120"} << "192.168.7.8" << true;
        QTest::newRow("IPv6 network") << QStringList{"fd00:1::/32"} << "fd00:1:2::3" << true;
        QTest::newRow("IPv6 network, IPv4 peer") << QStringList{"fd00:1::/32"} << "10.0.0.1" << false;
        QTest::newRow("second of two") << QStringList{"10.0.0.1", "10.0.0.2"} << "10.0.0.2" << true;
        QTest::newRow("none") << QStringList{} << "127.0.0.1" << false;
    }

    void trustedFronts()
    {
        QFETCH(QStringList, fronts);
        QFETCH(QString, peer);
        QFETCH(bool, trusted);
        QList<TTrustedProxy> list;
        for (const QString& f : std::as_const(fronts)) {
            TTrustedProxy t;
            QString error;
            QVERIFY2(Parse_trusted_proxy(f, &t, &error), qPrintable(error));
            list.append(t);
        }
        QCOMPARE(Is_trusted_proxy(QHostAddress(peer), list), trusted);
    }

    void badFrontsAreRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("a name") << "haproxy.local";
        QTest::newRow("IPv4 prefix over 32") << "127.0.0.1/33";
        QTest::newRow("IPv6 prefix over 128") << "::1/129";
        QTest::newRow("negative prefix") << "10.0.0.0/-1";
        QTest::newRow("prefix not a number") << "10.0.0.0/eight";
        QTest::newRow("two prefixes") << "10.0.0.0/8/16";
        QTest::newRow("no prefix after the slash") << "10.0.0.0/";
    }

    void badFrontsAreRefused()
    {
        QFETCH(QString, text);
        TTrustedProxy t;
        QString error;
        QVERIFY(!Parse_trusted_proxy(text, &t, &error));
        QVERIFY(!error.isEmpty());
    }

    // ---- Game connections through the front ---------------------------------------------------------

    // Two games of one client address fill its share; a third of the same address is refused
    // and one of another client is taken, however the header and the handshake are cut into
    // writes: the handshake (and a message) that came in the same write as the header is read.
    void claimedAddressIsCountedPerAddress_data()
    {
        QTest::addColumn<int>("split"); // 0: header and handshake in one write; n: a write ends after n bytes
        QTest::newRow("header and handshake in one write") << 0;
        QTest::newRow("header cut after its signature") << 12;
        QTest::newRow("header alone, then the handshake") << 28;
        QTest::newRow("cut within the handshake") << 40;
    }

    void claimedAddressIsCountedPerAddress()
    {
        QFETCH(int, split);
        TServerOptions o;
        o.maxPerAddress = 2;
        Start(o);
        auto connect = [&](TRawConnection& c, const char* source, quint16 port) {
            const QByteArray bytes = Proxy_header(source, port) + Ws_handshake();
            if (!c.Open(Ws()))
                return false;
            if (split == 0)
                return c.Write(bytes);
            if (!c.Write(bytes.left(split)))
                return false;
            // The server takes the first part before the rest comes.
            QTest::qWait(50);
            return c.Write(bytes.mid(split));
        };
        TRawConnection first, second, third, other;
        QVERIFY(connect(first, "203.0.113.7", 40001));
        QVERIFY(first.Upgraded());
        QVERIFY(connect(second, "203.0.113.7", 40002));
        QVERIFY(second.Upgraded());
        QVERIFY(connect(third, "203.0.113.7", 40003));
        QVERIFY(third.Closed_without_upgrade());
        QVERIFY(connect(other, "203.0.113.8", 40004));
        QVERIFY(other.Upgraded());
        for (TRawConnection* c : {&first, &second, &other}) {
            QVERIFY(c->Send(msg::Job_subscription(New_device_id())));
            QVERIFY(c->Receives("JobList"));
        }
        QCOMPARE(server->Hub().Connection_count(), 3);
    }

    // A client of the front on IPv6.
    void ipv6ClientThroughTheFront()
    {
        Start({});
        TRawConnection c;
        QVERIFY(Game_through_front(c, "2001:db8::42", 50000));
        QCOMPARE(server->Hub().Connection_count(), 1);
    }

    // The tap before the WebSocket reads a connection through the front from the first byte
    // after the handshake, as any other: pings over the allowance close it.
    void pingsThroughTheFrontAreCounted()
    {
        TServerOptions o;
        o.pingRate = 1;
        o.pingBurst = 5;
        Start(o);
        TRawConnection c;
        QVERIFY(Game_through_front(c, "203.0.113.7", 40001));
        static const unsigned char mask[4] = {9, 8, 7, 6};
        std::string pings;
        for (int i = 0; i < 20; ++i)
            pings += Ws_frame("ping", mask, Ws_ping);
        QVERIFY(c.Write(QByteArray::fromStdString(pings)));
        QVERIFY(QTest::qWaitFor([&] { return c.Ended(); }, 15000));
        QCOMPARE(server->Ping_closed(), quint64(1));
    }

    // LOCAL: the front speaks for itself and the connection counts as the front's own address.
    void localHeaderKeepsTheFrontsAddress()
    {
        TServerOptions o;
        o.maxPerAddress = 1;
        Start(o);
        TRawConnection front, again, client;
        QVERIFY(front.Open(Ws()) && front.Write(Local_header() + Ws_handshake()));
        QVERIFY(front.Upgraded());
        QVERIFY(again.Open(Ws()) && again.Write(Local_header() + Ws_handshake()));
        QVERIFY(again.Closed_without_upgrade());
        QVERIFY(Game_through_front(client, "203.0.113.7", 40001));
    }

    // The page signs in from the client address its PROXY header names: the game waiting from
    // that address gets the "UserLogin", not one from another client of the same front that
    // began to wait later.
    void signInReachesTheGameOfTheClaimedAddress()
    {
        TServerOptions o;
        o.devWallets = true;
        Start(o);
        TRawConnection gameA, gameB;
        QVERIFY(Game_through_front(gameA, "203.0.113.7", 40001));
        QVERIFY(Game_through_front(gameB, "203.0.113.8", 40002));
        QVERIFY(gameA.Send(msg::Login_subscription()));
        QTRY_COMPARE_WITH_TIMEOUT(server->Hub().Waiting_for_login(), 1, 15000);
        QVERIFY(gameB.Send(msg::Login_subscription()));
        QTRY_COMPARE_WITH_TIMEOUT(server->Hub().Waiting_for_login(), 2, 15000);

        TRawConnection open, post;
        QVERIFY(open.Open(Http()));
        QVERIFY(open.Write(Proxy_header("203.0.113.7", 41001) + Page_request(Http(), "GET", Open_page_target())));
        QByteArray page;
        QCOMPARE(open.Http_status(&page), 200);
        static const QRegularExpression sessionField(QStringLiteral("name=\"session\" value=\"([0-9a-f]+)\""));
        const auto session = sessionField.match(QString::fromUtf8(page));
        QVERIFY(session.hasMatch());
        const QByteArray form = "session=" + session.captured(1).toLatin1() + "&wallet=proxyWalletA1&action=wallet";
        QVERIFY(post.Open(Http()));
        QVERIFY(post.Write(Proxy_header("203.0.113.7", 41002) + Page_request(Http(), "POST", "/signin", form)));
        QByteArray answer;
        QCOMPARE(post.Http_status(&answer), 200);
        QVERIFY2(answer.contains("Signed in"), answer.constData());
        QVERIFY(gameA.Receives("UserLogin"));
        QVERIFY(!gameB.Receives("UserLogin", 300));
    }

    // Without a trusted front, a PROXY header is bad bytes: the connection is not served under the
    // address it names, and it counts as 127.0.0.1's.
    void headerFromAnUntrustedPeerIsNotBelieved()
    {
        TServerOptions o;
        o.maxPerAddress = 2;
        Start(o, false);
        TRawConnection spoof;
        QVERIFY(spoof.Open(Ws()) && spoof.Write(Proxy_header("203.0.113.7", 40001) + Ws_handshake()));
        QVERIFY(spoof.Closed_without_upgrade());

        TRawConnection first, second, third, elsewhere;
        QVERIFY(first.Open(Ws()) && first.Write(Ws_handshake()) && first.Upgraded());
        QVERIFY(second.Open(Ws()) && second.Write(Ws_handshake()) && second.Upgraded());
        QVERIFY(third.Open(Ws()) && third.Write(Proxy_header("203.0.113.9", 40002) + Ws_handshake()));
        QVERIFY(third.Closed_without_upgrade());
        QVERIFY(elsewhere.Open(Ws(), Loopback + 1) && elsewhere.Write(Ws_handshake()) && elsewhere.Upgraded());
        for (TRawConnection* c : {&first, &second, &elsewhere}) {
            QVERIFY(c->Send(msg::Job_subscription(New_device_id())));
            QVERIFY(c->Receives("JobList"));
        }
        QCOMPARE(server->Hub().Connection_count(), 3);
    }

    // From the front, a connection without a valid header is closed: whatever it sends instead,
    // silence past the bound, or closing at once as a health check does. Nothing is left
    // behind: the server still takes the front's clients and other peers.
    void badOrMissingHeaderFromTheFrontIsClosed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("hangUp"); // the peer closes after sending
        QTest::newRow("no header, a handshake") << Ws_handshake() << false;
        QTest::newRow("version 1 text header") << "PROXY TCP4 203.0.113.7 127.0.0.1 51000 2022\r\n" + Ws_handshake() << false;
        QTest::newRow("garbage") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) << false;
        QTest::newRow("version 3") << V2(0x31, 0x11, Address_block("203.0.113.7", 1, "127.0.0.1", 2)) + Ws_handshake() << false;
        QTest::newRow("PROXY over UDP") << V2(0x21, 0x12, Address_block("203.0.113.7", 1, "127.0.0.1", 2)) + Ws_handshake()
                                        << false;
        QTest::newRow("nothing past the bound") << QByteArray() << false;
        QTest::newRow("half a header past the bound") << Proxy_header("203.0.113.7", 40001).left(20) << false;
        QTest::newRow("connect and close") << QByteArray() << true;
        QTest::newRow("LOCAL header and close") << Local_header() << true;
        QTest::newRow("half a header and close") << Proxy_header("203.0.113.7", 40001).left(20) << true;
    }

    void badOrMissingHeaderFromTheFrontIsClosed()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, hangUp);
        TServerOptions o;
        o.proxyHeaderMs = 300;
        o.maxPerAddress = 1; // a connection of the front's own left counted would lock it out
        Start(o);
        for (int round = 0; round < 3; ++round) {
            TRawConnection bad;
            QVERIFY(bad.Open(Ws()));
            QVERIFY(bytes.isEmpty() || bad.Write(bytes));
            if (hangUp)
                continue; // closed on leaving the block
            QVERIFY(bad.Closed_without_upgrade());
        }
        QCOMPARE(server->Hub().Connection_count(), 0);
        TRawConnection client, peer;
        QVERIFY(Game_through_front(client, "203.0.113.7", 40001));
        QVERIFY(peer.Open(Ws(), Loopback + 1) && peer.Write(Ws_handshake()) && peer.Upgraded());
        // The front's own address (LOCAL) has its one place free, once the server has seen the
        // hung-up connections go.
        std::unique_ptr<TRawConnection> local;
        QVERIFY(QTest::qWaitFor([&] {
            local = std::make_unique<TRawConnection>();
            return local->Open(Ws()) && local->Write(Local_header() + Ws_handshake()) && local->Upgraded();
        }, 15000));
        QVERIFY(local->Send(msg::Job_subscription(New_device_id())));
        QVERIFY(local->Receives("JobList"));
        QTRY_COMPARE_WITH_TIMEOUT(server->Hub().Connection_count(), 3, 15000);
    }

    // A peer other than the front that sends a header is not believed on a server that has one.
    void headerFromAnotherPeerThanTheFrontIsNotBelieved()
    {
        Start({});
        TRawConnection spoof, plain;
        QVERIFY(spoof.Open(Ws(), Loopback + 1) && spoof.Write(Proxy_header("203.0.113.7", 40001) + Ws_handshake()));
        QVERIFY(spoof.Closed_without_upgrade());
        QVERIFY(plain.Open(Ws(), Loopback + 1) && plain.Write(Ws_handshake()) && plain.Upgraded());
    }

    // ---- The login page through the front ---------------------------------------------------------

    // A request that comes in one write with its header is answered; the page's share per
    // address counts the client the header names; a peer other than the front is taken as it
    // comes, and the front without a header is not.
    void pageCountsTheClaimedAddress()
    {
        TServerOptions o;
        o.pagePerAddress = 2;
        o.pageIdleMs = 60'000; // the connections that hold the share stay
        o.proxyHeaderMs = 2'000;
        Start(o);
        // Two kept-alive connections of client A, each answered once: A's share is full.
        TRawConnection heldA1, heldA2;
        for (TRawConnection* c : {&heldA1, &heldA2}) {
            QVERIFY(c->Open(Http()));
            QVERIFY(c->Write(Proxy_header("203.0.113.7", c == &heldA1 ? 41001 : 41002)
                             + Page_request(Http(), "GET", Open_page_target(), {}, true)));
            QCOMPARE(c->Http_status(), 200);
            QVERIFY(!c->Ended());
        }
        TRawConnection thirdA, clientB, peer, frontBare;
        QVERIFY(thirdA.Open(Http()));
        QVERIFY(thirdA.Write(Proxy_header("203.0.113.7", 41003) + Page_request(Http(), "GET", Open_page_target())));
        QCOMPARE(thirdA.Http_status(), 0);
        QVERIFY(thirdA.Ended());
        QVERIFY(clientB.Open(Http()));
        QVERIFY(clientB.Write(Proxy_header("2001:db8::8", 41004) + Page_request(Http(), "GET", Open_page_target())));
        QCOMPARE(clientB.Http_status(), 200);
        QVERIFY(peer.Open(Http(), Loopback + 1));
        QVERIFY(peer.Write(Page_request(Http(), "GET", Open_page_target())));
        QCOMPARE(peer.Http_status(), 200);
        QVERIFY(frontBare.Open(Http()));
        QVERIFY(frontBare.Write(Page_request(Http(), "GET", Open_page_target())));
        QCOMPARE(frontBare.Http_status(), 0);
        QVERIFY(frontBare.Ended());
    }
};

QTEST_MAIN(TestProxyHeader)
#include "tst_proxy_header.moc"
