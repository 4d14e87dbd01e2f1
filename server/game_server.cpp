#include "server/game_server.h"

#include <QAbstractHttpServer>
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
        const THttpReply reply = page.Handle(Method_name(request.method()), url.path(),
                                             url.query(QUrl::FullyEncoded).toLatin1(), request.body());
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
class TSocketShard : public QObject {
public:
    explicit TSocketShard(TGameServer* server) : server(server)
    {
        thread.setObjectName(QStringLiteral("starfreight-io"));
        moveToThread(&thread);
        thread.start();
    }

    ~TSocketShard() override { Stop(); }

    void Stop()
    {
        if (!thread.isRunning())
            return;
        QMetaObject::invokeMethod(this, [this] {
            for (QWebSocket* s : std::as_const(sockets)) {
                s->disconnect();
                s->abort();
                delete s;
            }
            sockets.clear();
        }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    // On the server's thread: takes a new connection over, with its signals wired first so that
    // no message that arrives meanwhile is lost.
    void Adopt(TConnId id, QWebSocket* s, QTcpSocket* tcp)
    {
        TGameServer* owner = server;
        QObject::connect(s, &QWebSocket::textMessageReceived, owner,
                         [owner, id](const QString& text) { owner->Hub().Text_received(id, text); });
        QObject::connect(s, &QWebSocket::binaryMessageReceived, owner,
                         [owner, id](const QByteArray&) { owner->Hub().Binary_received(id); });
        QObject::connect(s, &QWebSocket::disconnected, this, [this, id, s] {
            sockets.remove(id);
            s->disconnect();
            s->deleteLater();
            TGameServer* owner = server;
            QMetaObject::invokeMethod(owner, [owner, id] { owner->Connection_closed(id); }, Qt::QueuedConnection);
        });
        // Whether the WebSocket deletes its TCP socket or not, the TCP socket goes with it.
        QPointer<QTcpSocket> tcpGuard(tcp);
        QObject::connect(s, &QObject::destroyed, tcp, [tcpGuard] {
            if (tcpGuard)
                tcpGuard->deleteLater();
        }, Qt::DirectConnection);
        s->setParent(nullptr);
        s->moveToThread(&thread);
        tcp->setParent(nullptr);
        tcp->moveToThread(&thread);
        QMetaObject::invokeMethod(this, [this, id, s] { sockets.insert(id, s); }, Qt::QueuedConnection);
    }

    void Send(TConnId id, const QString& text)
    {
        QMetaObject::invokeMethod(this, [this, id, text] {
            if (QWebSocket* s = sockets.value(id))
                s->sendTextMessage(text);
        }, Qt::QueuedConnection);
    }

    void Broadcast(const QString& text, TConnId except, bool droppable, qint64 backlogLimit)
    {
        QMetaObject::invokeMethod(this, [this, text, except, droppable, backlogLimit] {
            for (auto it = sockets.cbegin(); it != sockets.cend(); ++it) {
                QWebSocket* s = it.value();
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
            if (QWebSocket* s = sockets.value(id))
                s->close(QWebSocketProtocol::CloseCodePolicyViolated);
        }, Qt::QueuedConnection);
    }

    std::atomic<quint64> skipped{0};

private:
    TGameServer* server;
    QThread thread;
    QHash<TConnId, QWebSocket*> sockets; // only touched on the shard's thread
};

TGameServer::TGameServer(TServerOptions options, QObject* parent)
    : QObject(parent), options(std::move(options)), hub(store, *this, this->options.limits), page(hub)
{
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
        shards.push_back(new TSocketShard(this));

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
        const QString path = s->requestUrl().path();
        if (owners.size() >= options.maxConnections || Is_web_origin(s->origin())
            || (!path.isEmpty() && path != QLatin1String("/"))) {
            s->close(QWebSocketProtocol::CloseCodePolicyViolated);
            s->deleteLater();
            continue;
        }
        s->setMaxAllowedIncomingMessageSize(options.maxFrameBytes);
        s->setMaxAllowedIncomingFrameSize(options.maxFrameBytes);
        // The WebSocket server keeps the TCP socket under its own listener, not under the
        // WebSocket: find it, so that both move to the shard's thread together.
        QTcpSocket* tcp = nullptr;
        for (QTcpSocket* t : ws->findChildren<QTcpSocket*>()) {
            if (t->peerPort() == s->peerPort() && t->peerAddress() == s->peerAddress() && t->localPort() == s->localPort()) {
                tcp = t;
                break;
            }
        }
        if (!tcp) {
            s->abort();
            s->deleteLater();
            continue;
        }
        const TConnId id = ++nextId;
        TSocketShard* shard = shards[id % shards.size()];
        owners.insert(id, shard);
        hub.Connected(id);
        shard->Adopt(id, s, tcp);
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
