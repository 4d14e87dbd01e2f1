#include "server/game_server.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <atomic>

namespace sfserver {

namespace {

constexpr int Max_http_connections = 64;
constexpr qint64 Max_http_bytes_per_connection = 256 * 1024;
constexpr int Http_idle_ms = 30'000;
constexpr int Rejected_close_ms = 5'000; // how long a refused game connection may take to close

// Accepts the login page's connections with bounds: how many at once, how much each may send
// in all, and how long one may stay idle. The HTTP server keeps every request body in memory,
// so the bound has to sit below it.
class TBoundedTcpServer : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr handle) override
    {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
        if (active >= Max_http_connections) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        ++active;
        connect(socket, &QObject::destroyed, this, [this] { --active; });
        socket->setReadBufferSize(64 * 1024);
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(Http_idle_ms);
        connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
        idle->start();
        auto received = std::make_shared<qint64>(0);
        // Connected before the HTTP server's own handler, so it sees each chunk first.
        connect(socket, &QTcpSocket::readyRead, socket, [socket, idle, received] {
            idle->start();
            *received += socket->bytesAvailable();
            if (*received > Max_http_bytes_per_connection)
                QMetaObject::invokeMethod(socket, [socket] { socket->abort(); }, Qt::QueuedConnection);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        addPendingConnection(socket);
    }

private:
    int active = 0;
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

// A browser page of some web site may open a WebSocket to a local port; the game itself sends
// no web origin. Such connections are refused.
bool Is_web_origin(const QString& origin)
{
    const QString o = origin.trimmed().toLower();
    return o.startsWith(QLatin1String("http://")) || o.startsWith(QLatin1String("https://")) || o == QLatin1String("null");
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

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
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
};

// One thread that reads and writes a share of the game connections. Everything it is asked to
// do arrives as a queued call, so the calls for one connection keep their order.
//
// The shard owns the WebSocket and the TCP socket under it from the moment it adopts them, and
// deletes both itself on its own thread: when the peer goes, and at the latest when it stops.
// Nothing is left to deleteLater(), whose events are not delivered once the thread has ended.
//
// Silence: every read from a connection's TCP socket marks it active (a ping is read there
// too, and Qt answers it with its pong without telling anyone). One timer per shard looks
// over the connections a few times per bound and closes those silent for longer. The close
// does not wait for the peer, nor for what it has still to receive: the WebSocket reports the
// end at once, and the connection is dropped as any other.
class TSocketShard : public QObject {
public:
    TSocketShard(TGameServer* server, int idleTimeoutMs) : server(server), idleMs(idleTimeoutMs)
    {
        clock.start();
        thread.setObjectName(QStringLiteral("starfreight-io"));
        moveToThread(&thread);
        thread.start();
        if (idleMs > 0) {
            QMetaObject::invokeMethod(this, [this] {
                sweep = new QTimer(this);
                sweep->setInterval(std::clamp(idleMs / 4, 10, 5'000));
                connect(sweep, &QTimer::timeout, this, [this] { Close_silent(); });
                sweep->start();
            }, Qt::QueuedConnection);
        }
    }

    ~TSocketShard() override { Stop(); }

    void Stop()
    {
        if (!thread.isRunning())
            return;
        QMetaObject::invokeMethod(this, [this] {
            delete sweep;
            sweep = nullptr;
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
        // Any bytes at all count as activity. Runs on the shard's thread once both have moved.
        QObject::connect(tcp, &QIODevice::readyRead, this, [this, id] {
            const auto it = sockets.find(id);
            if (it != sockets.end())
                it->lastHeard = clock.elapsed();
        });
        // The listener would otherwise delete the TCP socket from its own thread when it
        // disconnects, while the shard's thread may be deleting it too.
        QObject::disconnect(tcp, nullptr, listener, nullptr);
        s->setParent(nullptr);
        s->moveToThread(&thread);
        tcp->setParent(nullptr);
        tcp->moveToThread(&thread);
        QMetaObject::invokeMethod(this, [this, id, s, tcp] {
            sockets.insert(id, TConn{s, tcp, clock.elapsed()});
            // The peer may have gone before this call came: its disconnected() found nothing.
            if (s->state() == QAbstractSocket::UnconnectedState)
                Drop(id);
        }, Qt::QueuedConnection);
    }

    void Send(TConnId id, const QString& text)
    {
        QMetaObject::invokeMethod(this, [this, id, text] {
            if (QWebSocket* s = sockets.value(id).ws)
                s->sendTextMessage(text);
        }, Qt::QueuedConnection);
    }

    void Broadcast(const QString& text, TConnId except, bool droppable, qint64 backlogLimit)
    {
        QMetaObject::invokeMethod(this, [this, text, except, droppable, backlogLimit] {
            for (auto it = sockets.cbegin(); it != sockets.cend(); ++it) {
                QWebSocket* s = it.value().ws;
                if (it.key() == except || s->state() != QAbstractSocket::ConnectedState)
                    continue;
                if (droppable && s->bytesToWrite() > backlogLimit) {
                    skipped.fetch_add(1, std::memory_order_relaxed);
                    continue;
                }
                s->sendTextMessage(text);
            }
        }, Qt::QueuedConnection);
    }

    void Close(TConnId id)
    {
        QMetaObject::invokeMethod(this, [this, id] {
            if (QWebSocket* s = sockets.value(id).ws)
                s->close(QWebSocketProtocol::CloseCodePolicyViolated);
        }, Qt::QueuedConnection);
    }

    std::atomic<quint64> skipped{0};

private:
    struct TConn {
        QWebSocket* ws = nullptr;
        QPointer<QTcpSocket> tcp;
        qint64 lastHeard = 0; // on the shard's clock
    };

    // On the shard's thread: closes the connections silent for longer than the bound.
    void Close_silent()
    {
        const qint64 now = clock.elapsed();
        QList<TConnId> silent;
        for (auto it = sockets.cbegin(); it != sockets.cend(); ++it) {
            if (now - it->lastHeard > idleMs)
                silent.append(it.key());
        }
        // Closing may end a connection at once, and Drop() takes it out of the table.
        for (TConnId id : std::as_const(silent)) {
            if (QWebSocket* s = sockets.value(id).ws)
                s->close(QWebSocketProtocol::CloseCodeGoingAway);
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
    QElapsedTimer clock;
    QThread thread;
    // Only touched on the shard's thread.
    QTimer* sweep = nullptr;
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
    if (!store.Open(options.dataFolder, error))
        return false;
    if (!hub.Start()) {
        if (error)
            *error = QStringLiteral("cannot set up the job board in the data file");
        return false;
    }
    int threads = options.ioThreads;
    if (threads <= 0)
        threads = std::clamp(QThread::idealThreadCount() / 2, 1, 4);
    for (int i = 0; i < threads; ++i)
        shards.push_back(new TSocketShard(this, options.idleTimeoutMs));

    ws = new QWebSocketServer(QStringLiteral("Starfreight"), QWebSocketServer::NonSecureMode, this);
    ws->setMaxPendingConnections(256);
    connect(ws, &QWebSocketServer::newConnection, this, &TGameServer::On_new_connection);
    if (!ws->listen(options.host, options.wsPort)) {
        if (error)
            *error = QStringLiteral("cannot listen for the game on %1:%2: %3")
                         .arg(options.host.toString())
                         .arg(options.wsPort)
                         .arg(ws->errorString());
        return false;
    }
    auto* tcp = new TBoundedTcpServer(this);
    if (!tcp->listen(options.host, options.httpPort)) {
        if (error)
            *error = QStringLiteral("cannot listen for the login page on %1:%2: %3")
                         .arg(options.host.toString())
                         .arg(options.httpPort)
                         .arg(tcp->errorString());
        return false;
    }
    http = new TLoginHttpServer(page, this);
    http->bind(tcp);
    return true;
}

quint16 TGameServer::Ws_port() const
{
    return ws ? ws->serverPort() : 0;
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
        for (QTcpSocket* t : ws->findChildren<QTcpSocket*>()) {
            if (t->peerPort() == s->peerPort() && t->peerAddress() == s->peerAddress() && t->localPort() == s->localPort()) {
                tcp = t;
                break;
            }
        }
        const QString path = s->requestUrl().path();
        if (owners.size() >= options.maxConnections || Is_web_origin(s->origin())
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

void TGameServer::Close(TConnId id)
{
    if (TSocketShard* shard = owners.value(id))
        shard->Close(id);
}

quint64 TGameServer::Relays_skipped() const
{
    quint64 n = 0;
    for (const TSocketShard* shard : shards)
        n += shard->skipped.load(std::memory_order_relaxed);
    return n;
}

} // namespace sfserver
