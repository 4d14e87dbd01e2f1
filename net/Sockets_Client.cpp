#include "net/Sockets_Client.h"

#include "base/error_report.h"
#include "base/game_errors.h"
#include "model/Client_Multiplayer.h"
#include "net/Sockets_Data.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

std::unique_ptr<TWebsocketsClient> WebsocketsClient;

namespace {
QString server_host = QStringLiteral(STARFREIGHT_SERVER_HOST);
int server_port = Server_default_port;

// Runs a local event loop until one of the client's signals ends the wait or the time is up.
template <class... Signals>
void Wait_for(QWebSocket* socket, int timeoutMs, Signals... ends)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    (QObject::connect(socket, ends, &loop, &QEventLoop::quit), ...);
    timer.start(timeoutMs);
    // The wait is synchronous for the player: clicks and keys wait too.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}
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
    // Received text goes to the handler from the moment the client exists, so nothing the
    // server says right after the handshake is lost.
    connect(WebSocketClient.get(), &QWebSocket::textMessageReceived, this, &TWebsocketsClient::Text_received);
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
    Open_and_wait();
}

bool TWebsocketsClient::ReConnect()
{
    Open_and_wait();
    return IsConnected();
}

bool TWebsocketsClient::IsConnected() const
{
    return WebSocketClient && WebSocketClient->state() == QAbstractSocket::ConnectedState;
}

void TWebsocketsClient::Open_and_wait()
{
    if (!QCoreApplication::instance())
        return; // no event loop yet to connect with; the first send connects
    Make_component();
    if (WebSocketClient->state() != QAbstractSocket::UnconnectedState)
        WebSocketClient->abort();
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(host_);
    url.setPort(port_);
    url.setPath(QStringLiteral("/"));
    ++busy_;
    WebSocketClient->open(url);
    const auto state = WebSocketClient->state();
    if (state != QAbstractSocket::ConnectedState && state != QAbstractSocket::UnconnectedState)
        Wait_for(WebSocketClient.get(), ConnectTimeoutMs, &QWebSocket::connected, &QWebSocket::disconnected);
    --busy_;
    // An attempt that did not finish in time is given up, so the client is simply inactive.
    if (WebSocketClient->state() != QAbstractSocket::ConnectedState)
        WebSocketClient->abort();
    // Messages that came with the handshake are handled once the caller has finished.
    if (!received_.isEmpty())
        Schedule_delivery();
}

void TWebsocketsClient::WriteData(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    if (!IsConnected() || WebSocketClient->sendTextMessage(text) != utf8.size())
        throw TGameError(QStringLiteral("Cannot write to the server"));
    // The socket only queues the message. Hand it to the network now, so that a connection
    // the server has already reset fails here, as an error of this write, instead of the
    // message being lost later while the send counted as done. What the network does not
    // take at once still goes out from the event loop.
    WebSocketClient->flush();
    if (!IsConnected())
        throw TGameError(QStringLiteral("Cannot write to the server"));
}

bool TWebsocketsClient::Disconnect()
{
    if (!WebSocketClient || WebSocketClient->state() == QAbstractSocket::UnconnectedState)
        return true;
    if (!QCoreApplication::instance()) {
        WebSocketClient->abort();
        return true;
    }
    ++busy_;
    WebSocketClient->close();
    if (WebSocketClient->state() != QAbstractSocket::UnconnectedState)
        Wait_for(WebSocketClient.get(), DisconnectTimeoutMs, &QWebSocket::disconnected);
    const bool went = WebSocketClient->state() == QAbstractSocket::UnconnectedState;
    if (!went)
        WebSocketClient->abort();
    --busy_;
    if (!received_.isEmpty())
        Schedule_delivery();
    return went;
}

void TWebsocketsClient::Text_received(const QString& text)
{
    // Handled from the event loop, not inside the component's own signal: a handler may wait
    // for a reconnection, and the component is not re-entered while it reads.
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
    // Inside a connect wait or another delivery: that one hands the messages on in order.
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

void Sockets_client_startup()
{
    if (WebsocketsClient)
        return;
    WebsocketsClient = std::make_unique<TWebsocketsClient>();
    WebsocketsClient->Set_message_handler([](const QString& text) { Handle_message(text); });
    // The own player's lounge reports go out on this connection.
    Set_report_channel({[] { return Server_connected(); }, [](const QString& text) { SendToServer(text); }});
    WebsocketsClient->Connect(Server_host(), Server_port());
}

void Sockets_client_shutdown()
{
    const std::unique_ptr<TWebsocketsClient> client = std::move(WebsocketsClient);
    Set_report_channel({});
    try {
        if (client)
            client->Disconnect();
    } catch (...) {
    }
}
