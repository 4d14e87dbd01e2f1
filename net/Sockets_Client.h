// The one WebSocket connection to the game server.
#pragma once

#include <QObject>

#include <memory>
#include <QQueue>
#include <QString>

#include <functional>

class QWebSocket;

class TWebsocketsClient : public QObject {
    Q_OBJECT
public:
    // Creates the component: plain WebSocket, text messages only, no ping, no automatic
    // reconnection, no proxy.
    TWebsocketsClient();
    // Disconnect, then the component goes.
    ~TWebsocketsClient() override;

    // Stores host and port and connects, synchronously on the calling thread but for at most
    // ConnectTimeoutMs. A failed attempt raises nothing; the client stays unconnected. Text
    // messages are received from the moment of connecting.
    void Connect(const QString& host, int port);
    // Connects again with the stored host and port (as Connect); returns IsConnected.
    bool ReConnect();
    bool IsConnected() const;
    // Sends the text as one text message and hands it to the network at once; raises an error
    // when it cannot be written, also when the server has already reset the connection.
    void WriteData(const QString& text);
    // Closes the connection and waits at most DisconnectTimeoutMs for it to go; true if it
    // went in time. The connection is dropped in any case.
    bool Disconnect();

    // Where every received text message goes, one at a time, in arrival order, on the
    // thread that owns the client. Errors it raises go to the error report.
    using TTextHandler = std::function<void(const QString&)>;
    void Set_message_handler(TTextHandler handler) { handler_ = std::move(handler); }

    QString Host() const { return host_; }
    int Port() const { return port_; }

    int ConnectTimeoutMs = 3000;
    int DisconnectTimeoutMs = 10000;

    std::unique_ptr<QWebSocket> WebSocketClient; // none before the application exists

private:
    void Make_component();
    void Open_and_wait();
    void Text_received(const QString& text);
    void Deliver_queued();
    void Schedule_delivery();

    QString host_;
    int port_ = 0;
    TTextHandler handler_;
    QQueue<QString> received_;
    int busy_ = 0;                   // inside a connect wait or a delivery: hold new messages
    bool delivery_scheduled_ = false;
};

// The process-wide client; made at module start-up, freed at module shutdown.
extern std::unique_ptr<TWebsocketsClient> WebsocketsClient;

// The game server's address. The host is a build setting and the port is 2022; tests point
// the client at a server of their own before start-up.
inline constexpr int Server_default_port = 2022;
void Set_server_address(const QString& host, int port);
QString Server_host();
int Server_port();

// Module start-up: the client is made and connects to the server (bounded, synchronous);
// received messages go to Handle_message. Run before the application object exists, it only
// records the address and the first send connects. Shutdown disconnects and frees the client,
// swallowing errors.
void Sockets_client_startup();
void Sockets_client_shutdown();
