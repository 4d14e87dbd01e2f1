#include "net/Sockets_Client.h"

#include "base/error_report.h"
#include "net/Session.h"
#include "net/Sockets_Data.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>

std::unique_ptr<TWebsocketsClient> WebsocketsClient;

namespace {
QString server_host = QStringLiteral(STARFREIGHT_SERVER_HOST);
int server_port = Server_default_port;
} // namespace

void Set_server_address(const QString& host, int port)
{
    server_host = host;
    server_port = port;
}

QString Server_host() { return server_host; }
int Server_port() { return server_port; }

TWebsocketsClient::TWebsocketsClient()
{
    retry_.setSingleShot(true);
    attempt_.setSingleShot(true);
    pong_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &TWebsocketsClient::Open);
    // A try that hangs (a server that takes the TCP connection and never answers) fails here.
    connect(&attempt_, &QTimer::timeout, this, [this] {
        if (WebSocketClient && state_ == TConnectionState::Connecting)
            WebSocketClient->abort();
    });
    connect(&ping_, &QTimer::timeout, this, &TWebsocketsClient::Ping_tick);
    // Nothing came back in time: the peer or the path to it is gone (a firewall that drops
    // packets gives no other sign).
    connect(&pong_, &QTimer::timeout, this, [this] {
        if (WebSocketClient && state_ == TConnectionState::Connected)
            WebSocketClient->abort();
    });
    Make_component();
}

void TWebsocketsClient::Make_component()
{
    // The component needs the application object; made before it exists, it is made at the
    // first connection attempt instead.
    if (WebSocketClient || !QCoreApplication::instance())
        return;
    WebSocketClient = std::make_unique<QWebSocket>(QString(), QWebSocketProtocol::VersionLatest, nullptr);
    WebSocketClient->setProxy(QNetworkProxy::NoProxy);
    // Left at the component's defaults (2 GiB), one message of a hostile server holds the
    // game's memory many times over while it arrives.
    WebSocketClient->setMaxAllowedIncomingMessageSize(Max_incoming_message_bytes);
    WebSocketClient->setMaxAllowedIncomingFrameSize(Max_incoming_message_bytes);
    // Received text goes to the handler from the moment the client exists, so nothing the
    // server says right after the handshake is lost.
    connect(WebSocketClient.get(), &QWebSocket::textMessageReceived, this, &TWebsocketsClient::Text_received);
    connect(WebSocketClient.get(), &QWebSocket::pong, this, &TWebsocketsClient::Heard);
    connect(WebSocketClient.get(), &QWebSocket::stateChanged, this, &TWebsocketsClient::Socket_state_changed);
}

TWebsocketsClient::~TWebsocketsClient()
{
    try {
        Disconnect();
    } catch (...) {
    }
    received_.clear();
}

void TWebsocketsClient::Connect(const QString& host, int port)
{
    host_ = host;
    port_ = port;
    started_ = true;
    failures_ = 0;
    Open();
}

void TWebsocketsClient::Retry_now()
{
    if (!started_ || state_ != TConnectionState::Offline)
        return;
    Open();
}

bool TWebsocketsClient::IsConnected() const
{
    return state_ == TConnectionState::Connected && WebSocketClient
           && WebSocketClient->state() == QAbstractSocket::ConnectedState;
}

TConnectionState TWebsocketsClient::State() const
{
    return state_;
}

qint64 TWebsocketsClient::Ms_to_next_try() const
{
    if (!retry_.isActive())
        return 0;
    return std::max<qint64>(0, retry_in_ - retry_clock_.elapsed());
}

void TWebsocketsClient::Set_state(TConnectionState state)
{
    if (state_ == state)
        return;
    state_ = state;
    Q_EMIT stateChanged();
}

void TWebsocketsClient::Open()
{
    if (!QCoreApplication::instance() || !started_)
        return; // no event loop yet to connect with
    Make_component();
    retry_.stop();
    if (WebSocketClient->state() != QAbstractSocket::UnconnectedState) {
        // A half-made or stale connection is dropped first; its end does not plan a try.
        const bool was = started_;
        started_ = false;
        WebSocketClient->abort();
        started_ = was;
    }
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(host_);
    url.setPort(port_);
    url.setPath(QStringLiteral("/"));
    Set_state(TConnectionState::Connecting);
    attempt_.start(ConnectTimeoutMs);
    WebSocketClient->open(url);
}

void TWebsocketsClient::Socket_state_changed()
{
    const auto s = WebSocketClient->state();
    if (s == QAbstractSocket::ConnectedState) {
        attempt_.stop();
        failures_ = 0;
        pong_.stop();
        ping_.start(PingIntervalMs);
        Set_state(TConnectionState::Connected);
        Q_EMIT connected();
        if (!received_.isEmpty())
            Schedule_delivery();
    } else if (s == QAbstractSocket::UnconnectedState) {
        Lost();
    }
}

void TWebsocketsClient::Lost()
{
    attempt_.stop();
    ping_.stop();
    pong_.stop();
    const bool wasConnected = state_ == TConnectionState::Connected;
    if (started_)
        Plan_next_try();
    Set_state(TConnectionState::Offline);
    if (wasConnected)
        Q_EMIT disconnected();
}

void TWebsocketsClient::Plan_next_try()
{
    // 0.5 s, 1 s, 2 s ... up to the cap, each within a fifth either way.
    const int shift = std::min(failures_, 20);
    const qint64 nominal = std::min<qint64>(qint64(BackoffFirstMs) << shift, BackoffCapMs);
    const double jitter = 0.8 + 0.4 * QRandomGenerator::global()->generateDouble();
    retry_in_ = std::clamp<qint64>(qint64(double(nominal) * jitter), 1, BackoffCapMs);
    ++failures_;
    retry_clock_.start();
    retry_.start(int(retry_in_));
    Q_EMIT stateChanged();
}

void TWebsocketsClient::Ping_tick()
{
    if (!IsConnected() || pong_.isActive())
        return; // an earlier ping is still waiting for its answer
    WebSocketClient->ping();
    pong_.start(PongWaitMs);
}

void TWebsocketsClient::Heard()
{
    // Anything from the server answers the ping: it is there.
    pong_.stop();
}

bool TWebsocketsClient::WriteData(const QString& text)
{
    if (!IsConnected())
        return false;
    if (WebSocketClient->sendTextMessage(text) != text.toUtf8().size())
        return false;
    // The socket only queues the message; hand it to the network now, without waiting for it,
    // so that a connection the server has already reset fails here and the message waits for
    // the next connection instead of being lost.
    WebSocketClient->flush();
    return IsConnected();
}

bool TWebsocketsClient::Disconnect()
{
    started_ = false;
    retry_.stop();
    attempt_.stop();
    ping_.stop();
    pong_.stop();
    if (!WebSocketClient || WebSocketClient->state() == QAbstractSocket::UnconnectedState) {
        Set_state(TConnectionState::Offline);
        return true;
    }
    if (!QCoreApplication::instance() || WebSocketClient->state() != QAbstractSocket::ConnectedState) {
        WebSocketClient->abort();
        Set_state(TConnectionState::Offline);
        return true;
    }
    // The game is going: a clean close is waited for, for a bounded time.
    ++busy_;
    WebSocketClient->close();
    if (WebSocketClient->state() != QAbstractSocket::UnconnectedState) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(WebSocketClient.get(), &QWebSocket::disconnected, &loop, &QEventLoop::quit);
        timer.start(DisconnectTimeoutMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    const bool went = WebSocketClient->state() == QAbstractSocket::UnconnectedState;
    if (!went)
        WebSocketClient->abort();
    --busy_;
    Set_state(TConnectionState::Offline);
    if (!received_.isEmpty())
        Schedule_delivery();
    return went;
}

void TWebsocketsClient::Text_received(const QString& text)
{
    Heard();
    // Handled from the event loop, not inside the component's own signal: the component is
    // not re-entered while it reads.
    received_.enqueue(text);
    Schedule_delivery();
}

void TWebsocketsClient::Schedule_delivery()
{
    if (delivery_scheduled_)
        return;
    delivery_scheduled_ = true;
    QMetaObject::invokeMethod(this, &TWebsocketsClient::Deliver_queued, Qt::QueuedConnection);
}

void TWebsocketsClient::Deliver_queued()
{
    delivery_scheduled_ = false;
    // Inside another delivery or a closing wait: that one hands the messages on in order.
    if (busy_ > 0)
        return;
    ++busy_;
    while (!received_.isEmpty()) {
        const QString text = received_.dequeue();
        if (handler_)
            Guarded([&] { handler_(text); });
    }
    --busy_;
}

TConnectionNotifier* Connection_notifier()
{
    static TConnectionNotifier notifier;
    return &notifier;
}

TConnectionState Connection_state()
{
    return WebsocketsClient ? WebsocketsClient->State() : TConnectionState::Offline;
}

qint64 Connection_ms_to_next_try()
{
    return WebsocketsClient ? WebsocketsClient->Ms_to_next_try() : 0;
}

void Connection_retry_now()
{
    if (WebsocketsClient)
        WebsocketsClient->Retry_now();
}

void Sockets_client_startup()
{
    if (WebsocketsClient)
        return;
    WebsocketsClient = std::make_unique<TWebsocketsClient>();
    QObject::connect(WebsocketsClient.get(), &TWebsocketsClient::stateChanged, Connection_notifier(), &TConnectionNotifier::changed);
    WebsocketsClient->Set_message_handler([](const QString& text) { Handle_message(text); });
    Session_startup(*WebsocketsClient);
    WebsocketsClient->Connect(Server_host(), Server_port());
    Q_EMIT Connection_notifier()->changed();
}

void Sockets_client_shutdown()
{
    const std::unique_ptr<TWebsocketsClient> client = std::move(WebsocketsClient);
    Session_shutdown();
    try {
        if (client)
            client->Disconnect();
    } catch (...) {
    }
    Q_EMIT Connection_notifier()->changed();
}
