#include "server/game_server.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QMutex>
#include <QSet>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace sfserver {

namespace {

constexpr int Max_http_connections = 64;
constexpr qint64 Max_http_bytes_per_connection = 256 * 1024;
constexpr qsizetype Max_http_head_bytes = 16 * 1024;
constexpr int Refused_close_ms = 2'000;  // how long a refused page request may take to close
constexpr int Rejected_close_ms = 5'000; // how long a refused game connection may take to close

// One key per network address: an IPv4 peer seen through an IPv6 socket counts as itself.
QHostAddress Address_key(const QHostAddress& a)
{
    bool isV4 = false;
    const quint32 v4 = a.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : a;
}

// Live connections per address and in all. Sockets end on the threads that carry them.
struct TConnectionCount {
    QMutex mutex;
    QHash<QHostAddress, int> perAddress;
    int live = 0;

    bool Admit(const QHostAddress& from, int maxInAll, int maxPerAddress)
    {
        QMutexLocker lock(&mutex);
        const int here = perAddress.value(from);
        if (live >= maxInAll || (maxPerAddress > 0 && here >= maxPerAddress))
            return false;
        perAddress.insert(from, here + 1);
        ++live;
        return true;
    }

    void Release(const QHostAddress& from)
    {
        QMutexLocker lock(&mutex);
        --live;
        const auto it = perAddress.find(from);
        if (it != perAddress.end() && --it.value() <= 0)
            perAddress.erase(it);
    }
};

// Counts its socket (its parent) against the address until the socket is deleted, on whatever
// thread, whatever was disconnected from it before.
class TAddressSlot : public QObject {
public:
    TAddressSlot(QTcpSocket* socket, std::shared_ptr<TConnectionCount> count, const QHostAddress& from)
        : QObject(socket), count(std::move(count)), from(from)
    {
    }
    ~TAddressSlot() override { count->Release(from); }

private:
    std::shared_ptr<TConnectionCount> count;
    QHostAddress from;
};

// A game or page connection. Behind a trusted front its peer is the client that the front's
// PROXY header names, so that all that asks the socket for its peer (the admission, the
// WebSocket's and the HTTP request's peer address, the sign-in routing) sees the client.
class TClientSocket : public QTcpSocket {
public:
    using QTcpSocket::QTcpSocket;

    void Set_client(const QHostAddress& address, quint16 port)
    {
        setPeerAddress(address);
        setPeerPort(port);
    }
};

// On a connection from a trusted front: waits for the PROXY header before anything else sees
// the connection, reads exactly the header's bytes, makes the socket's peer the client it names
// (a LOCAL header keeps the front's own) and hands the socket on. What came behind the header
// stays in the socket's buffer for the next reader. A header that is not one, a connection that
// closes first (a health check that only connects) and one that does not send the header whole
// in time are closed and deleted, quietly.
//
// `waiting` counts the connections at this stage; it is shared because the socket, and this
// with it, may be deleted after the server that counts them.
class TProxyHeaderWait : public QObject {
public:
    using TAccept = std::function<void(QTcpSocket*)>;

    TProxyHeaderWait(TClientSocket* socket, int timeoutMs, std::shared_ptr<int> waiting, QObject* server, TAccept accept)
        : QObject(socket), socket(socket), waiting(std::move(waiting)), server(server), accept(std::move(accept))
    {
        ++*this->waiting;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, [this] { Drop(); });
        timer.start(std::max(timeoutMs, 1));
        connect(socket, &QIODevice::readyRead, this, [this] { Read(); });
        connect(socket, &QAbstractSocket::disconnected, this, [this] { Drop(); });
    }

    ~TProxyHeaderWait() override { --*waiting; }

private:
    void Read()
    {
        const QByteArray head = socket->peek(Max_proxy_header_bytes);
        const TProxyHeader header = Parse_proxy_header(head.constData(), head.size());
        if (header.state == TProxyHeader::TState::Incomplete)
            return;
        if (header.state == TProxyHeader::TState::Refused || socket->skip(header.length) != header.length) {
            Drop();
            return;
        }
        if (!header.local)
            socket->Set_client(header.source, header.sourcePort);
        // The hand-off may refuse the connection and delete the socket: it runs once the socket
        // has finished emitting, not within its readyRead().
        QMetaObject::invokeMethod(server, [s = QPointer<TClientSocket>(socket), next = std::move(accept)] {
            if (!s)
                return;
            if (s->state() != QAbstractSocket::ConnectedState) {
                s->deleteLater();
                return;
            }
            next(s);
        }, Qt::QueuedConnection);
        // Done waiting, here on the server's thread: not left for later, as the socket may move
        // to another thread with its children once it is a game connection.
        delete this;
    }

    void Drop()
    {
        QObject::disconnect(socket, nullptr, this, nullptr);
        timer.stop();
        socket->abort();
        socket->deleteLater(); // and this with it
    }

    TClientSocket* socket;
    std::shared_ptr<int> waiting;
    QObject* server;
    TAccept accept;
    QTimer timer;
};

// Whether the connection waits for a PROXY header (its peer is a trusted front): then it is
// handed to `accept` once the header came. False when the caller takes it as it is. A connection
// over `maxWaiting` from the fronts at once is closed at once.
bool Await_proxy_header(TClientSocket* socket, const TServerOptions& options, const std::shared_ptr<int>& waiting,
                        int maxWaiting, QObject* server, TProxyHeaderWait::TAccept accept)
{
    if (!Is_trusted_proxy(socket->peerAddress(), options.trustedProxies))
        return false;
    if (*waiting >= maxWaiting) {
        socket->abort();
        delete socket;
        return true;
    }
    new TProxyHeaderWait(socket, options.proxyHeaderMs, waiting, server, std::move(accept));
    return true;
}

// Follows the frames a peer sends through the bytes as they arrive, from the first byte after
// the handshake, keeping its place across partial reads. It only counts pings.
class TFrameScan {
public:
    int Feed(const char* p, qint64 n)
    {
        int pings = 0;
        while (n > 0) {
            if (skip > 0) {
                const qint64 k = skip < quint64(n) ? qint64(skip) : n;
                skip -= quint64(k);
                p += k;
                n -= k;
                continue;
            }
            head[have++] = static_cast<unsigned char>(*p++);
            --n;
            if (have < 2)
                continue;
            const int len7 = head[1] & 0x7F;
            const int need = 2 + (len7 == 126 ? 2 : len7 == 127 ? 8 : 0) + ((head[1] & 0x80) ? 4 : 0);
            if (have < need)
                continue;
            quint64 len = quint64(len7);
            if (len7 == 126) {
                len = (quint64(head[2]) << 8) | head[3];
            } else if (len7 == 127) {
                len = 0;
                for (int i = 0; i < 8; ++i)
                    len = (len << 8) | head[2 + i];
            }
            if ((head[0] & 0x0F) == 0x9)
                ++pings;
            skip = len;
            have = 0;
        }
        return pings;
    }

private:
    unsigned char head[14]{};
    int have = 0;
    quint64 skip = 0;
};

// Qt answers a peer's ping with a pong by itself and tells nobody. The tap sees the bytes of a
// game connection before the WebSocket reads them: its first slot is connected before the
// WebSocket exists, so it runs first on every read; a second one, connected once the
// WebSocket does, runs after the WebSocket has taken what it could, and notes what is left
// (part of a frame), which the next read must not count again. Pings over the rate mark the
// connection; its shard closes it.
class TInboundTap : public QObject {
public:
    TInboundTap(QTcpSocket* socket, double rate, double burst)
        : QObject(socket), socket(socket), rate(rate), burst(burst), tokens(burst)
    {
        setObjectName(QLatin1String(Name));
        clock.start();
        connect(socket, &QIODevice::readyRead, this, [this] { Scan_new(); });
    }

    // The handshake has been read and the WebSocket made: from here on the bytes are frames.
    void Start_frames()
    {
        if (active)
            return;
        active = true;
        tail = 0;
        Scan_new(); // frames that came with the handshake
        connect(socket, &QIODevice::readyRead, this, [this] { tail = this->socket->bytesAvailable(); });
    }

    bool Over_rate() const { return over; }

    // The socket's tap (found by name: the class has no meta-object of its own), or null.
    static TInboundTap* Of(QTcpSocket* socket)
    {
        return static_cast<TInboundTap*>(socket->findChild<QObject*>(QLatin1String(Name), Qt::FindDirectChildrenOnly));
    }

private:
    static constexpr char Name[] = "starfreight-inbound-tap";

    void Scan_new()
    {
        if (!active)
            return;
        const qint64 available = socket->bytesAvailable();
        if (available > tail) {
            const QByteArray bytes = socket->peek(available);
            const int pings = scan.Feed(bytes.constData() + tail, bytes.size() - tail);
            if (pings > 0 && rate > 0) {
                const qint64 now = clock.elapsed();
                tokens = std::min(burst, tokens + double(now - refilled) * rate / 1000.0);
                refilled = now;
                tokens -= pings;
                over = over || tokens < 0;
            }
        }
        tail = available;
    }

    QTcpSocket* socket;
    const double rate, burst;
    double tokens;
    qint64 refilled = 0;
    QElapsedTimer clock;
    TFrameScan scan;
    qint64 tail = 0; // bytes at the front of the socket's buffer already scanned
    bool active = false;
    bool over = false;
};

} // namespace

// Accepts the game connections, before the WebSocket server sees them: caps them in all and
// per address (handshakes included), and puts the tap in front of the WebSocket.
class TGameTcpServer : public QTcpServer {
public:
    TGameTcpServer(QWebSocketServer* ws, const TServerOptions& options, QObject* parent)
        : QTcpServer(parent), ws(ws), options(options)
    {
    }

protected:
    void incomingConnection(qintptr handle) override
    {
        auto* socket = new TClientSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
        if (!Await_proxy_header(socket, options, waiting, options.maxConnections, this, [this](QTcpSocket* s) { Accept(s); }))
            Accept(socket);
    }

private:
    // Outside a signal of the socket: a refused one is deleted here.
    void Accept(QTcpSocket* socket)
    {
        const QHostAddress from = Address_key(socket->peerAddress());
        if (!count->Admit(from, options.maxConnections, options.maxPerAddress)) {
            socket->abort();
            delete socket;
            return;
        }
        new TAddressSlot(socket, count, from);
        new TInboundTap(socket, options.pingRate, options.pingBurst);
        // Bytes already in the socket's buffer (a handshake that came with a PROXY header) are
        // not lost: the WebSocket server emits readyRead() itself when it takes a socket that
        // has some.
        ws->handleConnection(socket);
    }

    QWebSocketServer* ws;
    const TServerOptions& options;
    std::shared_ptr<TConnectionCount> count = std::make_shared<TConnectionCount>();
    std::shared_ptr<int> waiting = std::make_shared<int>(0); // connections waiting for their PROXY header
};

namespace {

// One login page connection seen from the bytes it sends, before the HTTP server buffers them:
// where each request's head ends and how long its body is. A request must be whole within a
// bound from its first byte, a connection may not stay silent for long, and a request larger
// than the page takes is answered "413" at once.
class TPageConnection : public QObject {
public:
    TPageConnection(QTcpSocket* socket, const TServerOptions& options) : QObject(socket), socket(socket)
    {
        request.setSingleShot(true);
        request.setInterval(options.pageRequestMs);
        idle.setSingleShot(true);
        idle.setInterval(options.pageIdleMs);
        connect(&request, &QTimer::timeout, this, [this] { this->socket->abort(); });
        connect(&idle, &QTimer::timeout, this, [this] { this->socket->abort(); });
        idle.start();
        // Connected before the HTTP server's own handler, so it sees each chunk first; the HTTP
        // server then reads all there is.
        connect(socket, &QIODevice::readyRead, this, [this] { On_bytes(); });
    }

private:
    void On_bytes()
    {
        if (refused) {
            socket->readAll(); // nothing more reaches the HTTP server
            return;
        }
        const QByteArray bytes = socket->peek(socket->bytesAvailable());
        received += bytes.size();
        if (received > Max_http_bytes_per_connection) {
            QMetaObject::invokeMethod(socket, [s = socket] { s->abort(); }, Qt::QueuedConnection);
            return;
        }
        idle.start();
        qsizetype pos = 0;
        while (pos < bytes.size()) {
            if (!inRequest) {
                inRequest = true;
                request.start();
            }
            if (bodyLeft > 0) {
                const qsizetype k = qsizetype(std::min<qint64>(bodyLeft, bytes.size() - pos));
                bodyLeft -= k;
                pos += k;
                if (bodyLeft == 0)
                    Request_done();
                continue;
            }
            const qsizetype before = head.size();
            head.append(bytes.constData() + pos, std::min<qsizetype>(bytes.size() - pos, Max_http_head_bytes + 4 - before));
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end < 0) {
                if (head.size() > Max_http_head_bytes)
                    return Refuse();
                pos = bytes.size();
                continue;
            }
            pos += end + 4 - before;
            const qint64 length = Content_length(head.left(end));
            if (length < 0 || length > TLoginPage::Max_body_bytes)
                return Refuse();
            head.clear();
            bodyLeft = length;
            if (bodyLeft == 0)
                Request_done();
        }
    }

    void Request_done()
    {
        inRequest = false;
        request.stop();
    }

    // The value of Content-Length in the head, 0 without one, -1 when it is not a number.
    static qint64 Content_length(const QByteArray& headLines)
    {
        const QList<QByteArray> lines = headLines.split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0 || line.left(colon).trimmed().toLower() != "content-length")
                continue;
            bool ok = false;
            const qint64 n = line.mid(colon + 1).trimmed().toLongLong(&ok);
            return ok && n >= 0 ? n : -1;
        }
        return 0;
    }

    void Refuse()
    {
        refused = true;
        request.stop();
        idle.stop();
        socket->readAll();
        static const QByteArray text = "The request is larger than this page accepts.\n";
        socket->write("HTTP/1.1 413 Payload Too Large\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                      + QByteArray::number(text.size()) + "\r\nConnection: close\r\n\r\n" + text);
        socket->disconnectFromHost();
        QTimer::singleShot(Refused_close_ms, socket, [s = socket] { s->abort(); });
    }

    QTcpSocket* socket;
    QTimer request, idle;
    QByteArray head;
    qint64 bodyLeft = 0;
    qint64 received = 0;
    bool inRequest = false;
    bool refused = false;
};

// Accepts the login page's connections with bounds: how many at once, in all and per address,
// and what each may send (above).
class TBoundedTcpServer : public QTcpServer {
public:
    TBoundedTcpServer(const TServerOptions& options, QObject* parent) : QTcpServer(parent), options(options) {}

protected:
    void incomingConnection(qintptr handle) override
    {
        auto* socket = new TClientSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
        if (!Await_proxy_header(socket, options, waiting, Max_http_connections, this, [this](QTcpSocket* s) { Accept(s, true); }))
            Accept(socket, false);
    }

private:
    // Outside a signal of the socket: a refused one is deleted here.
    void Accept(QTcpSocket* socket, bool afterHeader)
    {
        const QHostAddress from = Address_key(socket->peerAddress());
        if (!count->Admit(from, Max_http_connections, options.pagePerAddress)) {
            socket->abort();
            delete socket;
            return;
        }
        new TAddressSlot(socket, count, from);
        socket->setReadBufferSize(64 * 1024);
        new TPageConnection(socket, options);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        addPendingConnection(socket);
        // The request may have come with the PROXY header, and its readyRead() with it, before
        // the page's readers were connected: they are told again (in this order: the bounds
        // first, then the HTTP server). A request that comes later brings a readyRead() of its
        // own, which leaves nothing for this one.
        if (afterHeader && socket->bytesAvailable() > 0) {
            QMetaObject::invokeMethod(this, [s = QPointer<QTcpSocket>(socket)] {
                if (s && s->bytesAvailable() > 0)
                    Q_EMIT s->readyRead();
            }, Qt::QueuedConnection);
        }
    }

    const TServerOptions& options;
    std::shared_ptr<TConnectionCount> count = std::make_shared<TConnectionCount>();
    std::shared_ptr<int> waiting = std::make_shared<int>(0); // connections waiting for their PROXY header
};

QByteArray Method_name(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "OTHER";
    }
}

// A page of some web site, a browser extension or another app may open a WebSocket to a local
// port; the game itself sends no origin. Only origins listed in the options may connect.
bool Origin_allowed(const QString& origin, const QStringList& allowed)
{
    const QString o = origin.trimmed();
    if (o.isEmpty())
        return true;
    for (const QString& a : allowed) {
        if (o.compare(a.trimmed(), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// "name:port", with IPv6 addresses in brackets, lower case.
QByteArray Host_with_port(const QString& name, quint16 port)
{
    const QString n = name.contains(QLatin1Char(':')) && !name.startsWith(QLatin1Char('[')) ? QLatin1Char('[') + name + QLatin1Char(']')
                                                                                            : name;
    return (n + QLatin1Char(':') + QString::number(port)).toLower().toUtf8();
}

} // namespace

class TLoginHttpServer : public QAbstractHttpServer {
public:
    TLoginHttpServer(TLoginPage& page, QObject* parent) : QAbstractHttpServer(parent), page(page)
    {
        // Upgrades on this port are not ours: drop them at once.
        connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
            while (hasPendingWebSocketConnections())
                nextPendingWebSocketConnection().reset();
        });
    }

    // The Host values the page answers to. A page of another name that resolves to this machine
    // (DNS rebinding) is refused.
    void Serve_hosts(const QHostAddress& listening, quint16 port, const QStringList& extra)
    {
        hosts = {Host_with_port(QStringLiteral("127.0.0.1"), port), Host_with_port(QStringLiteral("localhost"), port),
                 Host_with_port(QStringLiteral("::1"), port)};
        if (!listening.isNull() && listening != QHostAddress::Any && listening != QHostAddress::AnyIPv4
            && listening != QHostAddress::AnyIPv6)
            hosts.insert(Host_with_port(listening.toString(), port));
        for (const QString& e : extra) {
            const QString name = e.trimmed().toLower();
            if (name.isEmpty())
                continue;
            const bool hasPort = name.startsWith(QLatin1Char('[')) ? name.contains(QLatin1String("]:"))
                                                                    : name.count(QLatin1Char(':')) == 1;
            hosts.insert(hasPort ? name.toUtf8() : Host_with_port(name, port));
        }
        if (port == 80) {
            for (const QByteArray& h : QSet<QByteArray>(hosts))
                hosts.insert(h.left(h.lastIndexOf(':')));
        }
    }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        const QByteArray host = request.value("Host").trimmed().toLower();
        if (!hosts.contains(host)) {
            const bool missing = host.isEmpty();
            QHttpServerResponse refused(QByteArrayLiteral("text/plain; charset=utf-8"),
                                        missing ? QByteArrayLiteral("The request names no host.\n")
                                                : QByteArrayLiteral("This page answers only to the names it is served "
                                                                    "under, such as 127.0.0.1 or localhost.\n"),
                                        missing ? QHttpServerResponse::StatusCode::BadRequest
                                                : QHttpServerResponse::StatusCode::MisdirectedRequest);
            refused.write(makeResponder(request, socket));
            return true;
        }
        const QUrl url = request.url();
        const THttpRequestInfo info{request.remoteAddress(), request.value("Host")};
        const THttpReply reply = page.Handle(Method_name(request.method()), url.path(),
                                             url.query(QUrl::FullyEncoded).toLatin1(), request.body(), info);
        QHttpServerResponse response(reply.contentType, reply.body,
                                     static_cast<QHttpServerResponse::StatusCode>(reply.status));
        for (const auto& [name, value] : reply.headers)
            response.addHeader(name, value);
        response.write(makeResponder(request, socket));
        return true;
    }

    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
    }

private:
    TLoginPage& page;
    QSet<QByteArray> hosts;
};

// One thread that reads and writes a share of the game connections. Everything it is asked to
// do arrives as a queued call, so the calls for one connection keep their order.
//
// The shard owns the WebSocket and the TCP socket under it from the moment it adopts them, and
// deletes both itself on its own thread: when the peer goes, and at the latest when it stops.
// Nothing is left to deleteLater(), whose events are not delivered once the thread has ended.
//
// Budget: what waits to go out to a connection is the WebSocket's bytesToWrite() (the shard
// holds nothing of its own besides). Each send is followed by a look at it, and a timer looks
// again a few times a second: over the hard budget, or over the soft one for too long, the
// connection is aborted, without waiting for a peer that does not read.
//
// Silence: a message or a pong marks a connection as heard; its own pings do not. The same
// timer pings each connection a few times per bound (a live game answers by itself) and closes
// those not heard for longer. The close does not wait for the peer, nor for what it has still
// to receive: the WebSocket reports the end at once, and the connection is dropped as any other.
class TSocketShard : public QObject {
public:
    TSocketShard(TGameServer* server, const TServerOptions& options)
        : server(server), idleMs(options.idleTimeoutMs), softBytes(options.softBudgetBytes),
          hardBytes(options.hardBudgetBytes), softMs(options.softBudgetMs)
    {
        clock.start();
        thread.setObjectName(QStringLiteral("starfreight-io"));
        moveToThread(&thread);
        thread.start();
        int every = std::min(softMs / 4, 1000);
        if (idleMs > 0)
            every = std::min(every, idleMs / 4);
        QMetaObject::invokeMethod(this, [this, every] {
            sweep = new QTimer(this);
            sweep->setInterval(std::clamp(every, 10, 1000));
            connect(sweep, &QTimer::timeout, this, [this] { Sweep(); });
            sweep->start();
            flush = new QTimer(this);
            flush->setSingleShot(true);
            flush->setTimerType(Qt::PreciseTimer);
            flush->setInterval(Write_batch_ms);
            connect(flush, &QTimer::timeout, this, [this] { Flush(); });
        }, Qt::QueuedConnection);
    }

    ~TSocketShard() override { Stop(); }

    void Stop()
    {
        if (!thread.isRunning())
            return;
        QMetaObject::invokeMethod(this, [this] {
            delete sweep;
            sweep = nullptr;
            delete flush;
            flush = nullptr;
            for (const TConn& c : std::as_const(sockets))
                Release(c, true);
            sockets.clear();
            for (const TConn& c : std::as_const(closing))
                Release(c, false);
            closing.clear();
        }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    // On the server's thread: takes a new connection over, with its signals wired first so that
    // no message that arrives meanwhile is lost. `listener` is the WebSocket server the TCP
    // socket came from; from here on it has no say over the socket.
    void Adopt(TConnId id, QWebSocket* s, QTcpSocket* tcp, QObject* listener)
    {
        TGameServer* owner = server;
        QObject::connect(s, &QWebSocket::textMessageReceived, owner,
                         [owner, id](const QString& text) { owner->Hub().Text_received(id, text); });
        QObject::connect(s, &QWebSocket::binaryMessageReceived, owner,
                         [owner, id](const QByteArray&) { owner->Hub().Binary_received(id); });
        QObject::connect(s, &QWebSocket::disconnected, this, [this, id] { Drop(id); });
        // What counts as being heard. These run on the shard's thread once both have moved.
        QObject::connect(s, &QWebSocket::textMessageReceived, this, [this, id] { Heard(id); });
        QObject::connect(s, &QWebSocket::binaryMessageReceived, this, [this, id] { Heard(id); });
        QObject::connect(s, &QWebSocket::pong, this, [this, id] { Heard(id); });
        // After the tap and the WebSocket have seen the bytes: pings over the rate end it.
        QObject::connect(tcp, &QIODevice::readyRead, this, [this, id] { Check_pings(id); });
        QObject::connect(tcp, &QIODevice::bytesWritten, this, [this, id] {
            const auto it = sockets.find(id);
            if (it != sockets.end() && it->ws->bytesToWrite() <= softBytes)
                it->overSoftSince = -1;
        });
        // The listener would otherwise delete the TCP socket from its own thread when it
        // disconnects, while the shard's thread may be deleting it too.
        QObject::disconnect(tcp, nullptr, listener, nullptr);
        s->setParent(nullptr);
        s->moveToThread(&thread);
        tcp->setParent(nullptr);
        tcp->moveToThread(&thread);
        QMetaObject::invokeMethod(this, [this, id, s, tcp] {
            const qint64 now = clock.elapsed();
            sockets.insert(id, TConn{s, tcp, TInboundTap::Of(tcp), now, now, -1, {}, 0});
            // The peer may have gone before this call came: its disconnected() found nothing.
            if (s->state() == QAbstractSocket::UnconnectedState)
                Drop(id);
            else
                Check_pings(id);
        }, Qt::QueuedConnection);
    }

    void Send(TConnId id, const QString& text)
    {
        QMetaObject::invokeMethod(this, [this, id, text] {
            const auto it = sockets.find(id);
            if (it == sockets.end())
                return;
            Queue(id, *it, text);
            if (Over_budget(*it, clock.elapsed()))
                Cut_off(id);
        }, Qt::QueuedConnection);
    }

    void Broadcast(const QString& text, TConnId except, bool droppable, qint64 backlogLimit)
    {
        QMetaObject::invokeMethod(this, [this, text, except, droppable, backlogLimit] {
            const qint64 now = clock.elapsed();
            const qint64 dropOver = std::min(backlogLimit, softBytes);
            QList<TConnId> over;
            for (auto it = sockets.begin(); it != sockets.end(); ++it) {
                QWebSocket* s = it.value().ws;
                if (it.key() == except || s->state() != QAbstractSocket::ConnectedState)
                    continue;
                if (droppable && Queued(*it) > dropOver) {
                    skipped.fetch_add(1, std::memory_order_relaxed);
                    continue;
                }
                Queue(it.key(), *it, text);
                if (Over_budget(*it, now))
                    over.append(it.key());
            }
            // Aborting ends a connection at once, and Drop() takes it out of the table.
            for (TConnId id : std::as_const(over))
                Cut_off(id);
        }, Qt::QueuedConnection);
    }

    void Close(TConnId id)
    {
        QMetaObject::invokeMethod(this, [this, id] {
            const auto it = sockets.find(id);
            if (it == sockets.end())
                return;
            Send_pending(*it); // what was said before the close goes out before it
            it->ws->close(QWebSocketProtocol::CloseCodePolicyViolated);
        }, Qt::QueuedConnection);
    }

    std::atomic<quint64> skipped{0};
    std::atomic<quint64> budgetClosed{0};
    std::atomic<quint64> pingClosed{0};

private:
    struct TConn {
        QWebSocket* ws = nullptr;
        QPointer<QTcpSocket> tcp;
        QPointer<TInboundTap> tap;
        qint64 lastHeard = 0;       // on the shard's clock
        qint64 lastPinged = 0;
        qint64 overSoftSince = -1;  // since when over the soft budget, or -1
        QStringList pending;        // messages waiting for the next batch (below)
        qint64 pendingBytes = 0;
    };

    // Messages to a connection wait a few milliseconds and go out together: one write to the
    // socket for many frames, where a write (and a wake-up of whatever reads the other end,
    // a game or the cluster's front) for each relayed report would cost more than the report.
    static constexpr int Write_batch_ms = 4;

    void Queue(TConnId id, TConn& c, const QString& text)
    {
        if (c.pending.isEmpty())
            dirty.append(id);
        c.pending.append(text);
        c.pendingBytes += text.size();
        if (flush && !flush->isActive())
            flush->start();
    }

    // Takes the waiting batch out of the connection.
    static QStringList Take_pending(TConn& c)
    {
        c.pendingBytes = 0;
        return std::exchange(c.pending, {});
    }

    static void Send_pending(TConn& c)
    {
        const QStringList texts = Take_pending(c);
        if (c.ws->state() != QAbstractSocket::ConnectedState)
            return;
        for (const QString& text : texts)
            c.ws->sendTextMessage(text);
    }

    void Flush()
    {
        const qint64 now = clock.elapsed();
        QList<TConnId> over;
        const QList<TConnId> ids = std::exchange(dirty, {});
        for (TConnId id : ids) {
            const auto it = sockets.find(id);
            if (it == sockets.end() || it->pending.isEmpty())
                continue;
            Send_pending(*it);
            if (Over_budget(*it, now))
                over.append(id);
        }
        for (TConnId id : std::as_const(over))
            Cut_off(id);
    }

    // Bytes waiting to go out: in the socket, and in the next batch.
    static qint64 Queued(const TConn& c) { return c.ws->bytesToWrite() + c.pendingBytes; }

    void Heard(TConnId id)
    {
        const auto it = sockets.find(id);
        if (it != sockets.end())
            it->lastHeard = clock.elapsed();
    }

    bool Over_budget(TConn& c, qint64 now) const
    {
        const qint64 queued = Queued(c);
        if (queued > hardBytes)
            return true;
        if (queued <= softBytes) {
            c.overSoftSince = -1;
            return false;
        }
        if (c.overSoftSince < 0)
            c.overSoftSince = now;
        return now - c.overSoftSince > softMs;
    }

    // Ends the connection without a close frame: it would only wait behind the rest.
    void Cut_off(TConnId id)
    {
        if (QWebSocket* s = sockets.value(id).ws) {
            budgetClosed.fetch_add(1, std::memory_order_relaxed);
            s->abort();
        }
    }

    void Check_pings(TConnId id)
    {
        const auto it = sockets.constFind(id);
        if (it == sockets.cend() || !it->tap || !it->tap->Over_rate())
            return;
        pingClosed.fetch_add(1, std::memory_order_relaxed);
        it->ws->abort();
    }

    // On the shard's thread: budgets over time, pings out, and the silent closed.
    void Sweep()
    {
        const qint64 now = clock.elapsed();
        QList<TConnId> over, silent;
        for (auto it = sockets.begin(); it != sockets.end(); ++it) {
            if (Over_budget(*it, now)) {
                over.append(it.key());
                continue;
            }
            if (idleMs <= 0)
                continue;
            if (now - it->lastHeard > idleMs) {
                silent.append(it.key());
            } else if (now - it->lastPinged >= idleMs / 3) {
                it->lastPinged = now;
                it->ws->ping();
            }
        }
        // Closing may end a connection at once, and Drop() takes it out of the table.
        for (TConnId id : std::as_const(over))
            Cut_off(id);
        for (TConnId id : std::as_const(silent)) {
            const auto it = sockets.find(id);
            if (it == sockets.end())
                continue;
            Take_pending(*it); // no one reads it
            it->ws->close(QWebSocketProtocol::CloseCodeGoingAway);
        }
    }

    // On the shard's thread: the connection has ended. Its sockets are released by a queued
    // call, not here, as this runs inside the WebSocket's own signal.
    void Drop(TConnId id)
    {
        const auto it = sockets.constFind(id);
        if (it == sockets.cend())
            return;
        const TConn c = it.value();
        sockets.erase(it);
        c.ws->disconnect();
        closing.insert(c.ws, c);
        QMetaObject::invokeMethod(this, [this, w = c.ws] {
            const auto found = closing.constFind(w);
            if (found == closing.cend())
                return;
            const TConn gone = found.value();
            closing.erase(found);
            Release(gone, false);
        }, Qt::QueuedConnection);
        TGameServer* owner = server;
        QMetaObject::invokeMethod(owner, [owner, id] { owner->Connection_closed(id); }, Qt::QueuedConnection);
    }

    // On the shard's thread: deletes the WebSocket, then the TCP socket under it.
    static void Release(const TConn& c, bool abort)
    {
        c.ws->disconnect();
        if (abort)
            c.ws->abort();
        delete c.ws;
        if (c.tcp) {
            c.tcp->disconnect();
            c.tcp->abort();
            delete c.tcp.data();
        }
    }

    TGameServer* server;
    const int idleMs;
    const qint64 softBytes, hardBytes;
    const int softMs;
    QElapsedTimer clock;
    QThread thread;
    // Only touched on the shard's thread.
    QTimer* sweep = nullptr;
    QTimer* flush = nullptr;
    QList<TConnId> dirty; // connections with messages in the next batch
    QHash<TConnId, TConn> sockets;        // open connections
    QHash<QWebSocket*, TConn> closing;    // ended, waiting for their release
};

TGameServer::TGameServer(TServerOptions options, QObject* parent)
    : QObject(parent), options(std::move(options)), hub(store, *this, this->options.limits), page(hub)
{
    page.Set_dev_wallets(this->options.devWallets);
}

TGameServer::~TGameServer()
{
    for (TSocketShard* shard : shards) {
        shard->Stop();
        delete shard;
    }
    shards.clear();
}

bool TGameServer::Start(QString* error)
{
    if (!store.Open(options.dataFolder, options.database, error))
        return false;
    if (!hub.Start()) {
        if (error)
            *error = QStringLiteral("cannot set up the job board in ") + store.Location();
        return false;
    }
    if (!options.bus.isEmpty()) {
        bus = std::make_unique<TMessageBus>(QUuid::createUuid().toString(QUuid::WithoutBraces), options.busPresenceTtlMs);
        if (!bus->Open(options.bus, error)) {
            bus.reset();
            return false;
        }
        bus->heard = [this](const QString& server, const QByteArray& payload) { hub.Bus_heard(server, payload); };
        bus->gone = [this](const QString& server) { hub.Bus_server_gone(server); };
        bus->lost = [this](const QString& why) {
            // Told once the hiredis callback has returned.
            QMetaObject::invokeMethod(this, [this, why] { Q_EMIT busLost(why); }, Qt::QueuedConnection);
        };
        hub.Set_bus(this, bus->Server_id());
    }
    int threads = options.ioThreads;
    if (threads <= 0)
        threads = std::clamp(QThread::idealThreadCount() / 2, 1, 4);
    for (int i = 0; i < threads; ++i)
        shards.push_back(new TSocketShard(this, options));

    // The WebSocket server does the handshakes only; the connections come from our listener.
    ws = new QWebSocketServer(QStringLiteral("Starfreight"), QWebSocketServer::NonSecureMode, this);
    ws->setMaxPendingConnections(256);
    connect(ws, &QWebSocketServer::newConnection, this, &TGameServer::On_new_connection);
    listener = new TGameTcpServer(ws, options, this);
    if (!listener->listen(options.host, options.wsPort)) {
        if (error)
            *error = QStringLiteral("cannot listen for the game on %1:%2: %3")
                         .arg(options.host.toString())
                         .arg(options.wsPort)
                         .arg(listener->errorString());
        return false;
    }
    auto* tcp = new TBoundedTcpServer(options, this);
    if (!tcp->listen(options.host, options.httpPort)) {
        if (error)
            *error = QStringLiteral("cannot listen for the login page on %1:%2: %3")
                         .arg(options.host.toString())
                         .arg(options.httpPort)
                         .arg(tcp->errorString());
        return false;
    }
    http = new TLoginHttpServer(page, this);
    http->Serve_hosts(options.host, tcp->serverPort(), options.pageHosts);
    http->bind(tcp);
    return true;
}

quint16 TGameServer::Ws_port() const
{
    return listener ? listener->serverPort() : 0;
}

quint16 TGameServer::Http_port() const
{
    if (!http)
        return 0;
    const auto ports = const_cast<TLoginHttpServer*>(http)->serverPorts();
    return ports.isEmpty() ? 0 : ports.first();
}

void TGameServer::On_new_connection()
{
    while (ws->hasPendingConnections()) {
        QWebSocket* s = ws->nextPendingConnection();
        if (!s)
            break;
        // The WebSocket server keeps the TCP socket under its own listener, not under the
        // WebSocket: find it, so that both move to the shard's thread together.
        QTcpSocket* tcp = nullptr;
        QList<QTcpSocket*> candidates = ws->findChildren<QTcpSocket*>();
        candidates += listener->findChildren<QTcpSocket*>();
        for (QTcpSocket* t : std::as_const(candidates)) {
            if (t->peerPort() == s->peerPort() && t->peerAddress() == s->peerAddress() && t->localPort() == s->localPort()) {
                tcp = t;
                break;
            }
        }
        // From here on the tap reads frames; it runs after the WebSocket's own reading.
        if (tcp) {
            if (auto* tap = TInboundTap::Of(tcp))
                tap->Start_frames();
        }
        const QString path = s->requestUrl().path();
        if (owners.size() >= options.maxConnections || !Origin_allowed(s->origin(), options.allowOrigins)
            || (!path.isEmpty() && path != QLatin1String("/"))) {
            s->close(QWebSocketProtocol::CloseCodePolicyViolated);
            s->deleteLater();
            // Closing ends the TCP connection once the close frame is out, and the WebSocket
            // server then deletes the TCP socket. A peer that takes nothing in is cut off.
            if (tcp && tcp->state() != QAbstractSocket::UnconnectedState) {
                QTimer::singleShot(Rejected_close_ms, tcp, [tcp] {
                    tcp->abort();
                    tcp->deleteLater();
                });
            }
            continue;
        }
        if (!tcp) {
            s->abort();
            s->deleteLater();
            continue;
        }
        s->setMaxAllowedIncomingMessageSize(options.maxFrameBytes);
        s->setMaxAllowedIncomingFrameSize(options.maxFrameBytes);
        const TConnId id = ++nextId;
        TSocketShard* shard = shards[id % shards.size()];
        owners.insert(id, shard);
        hub.Connected(id, s->peerAddress());
        shard->Adopt(id, s, tcp, ws);
    }
}

void TGameServer::Connection_closed(TConnId id)
{
    if (owners.remove(id))
        hub.Disconnected(id);
}

void TGameServer::Send(TConnId id, const QString& text)
{
    if (TSocketShard* shard = owners.value(id))
        shard->Send(id, text);
}

void TGameServer::Broadcast(const QString& text, TConnId except, bool droppable, qint64 backlogLimit)
{
    for (TSocketShard* shard : shards)
        shard->Broadcast(text, except, droppable, backlogLimit);
}

void TGameServer::Publish(const QByteArray& payload)
{
    if (bus)
        bus->Publish(payload);
}

void TGameServer::Close(TConnId id)
{
    if (TSocketShard* shard = owners.value(id))
        shard->Close(id);
}

quint64 TGameServer::Budget_closed() const
{
    quint64 n = 0;
    for (const TSocketShard* shard : shards)
        n += shard->budgetClosed.load(std::memory_order_relaxed);
    return n;
}

quint64 TGameServer::Ping_closed() const
{
    quint64 n = 0;
    for (const TSocketShard* shard : shards)
        n += shard->pingClosed.load(std::memory_order_relaxed);
    return n;
}

quint64 TGameServer::Relays_skipped() const
{
    quint64 n = 0;
    for (const TSocketShard* shard : shards)
        n += shard->skipped.load(std::memory_order_relaxed);
    return n;
}

} // namespace sfserver
