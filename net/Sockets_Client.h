// The one WebSocket connection to the game server. It never makes the UI thread wait: it
// connects in the background, notices a dead connection by its pings, and tries again by
// itself after waits that grow.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QWebSocket;

// What the player's indicator shows. Offline: no connection and none being made, with the
// next try planned (or none, once the client is stopped).
enum class TConnectionState { Offline, Connecting, Connected };

class TWebsocketsClient : public QObject {
    Q_OBJECT
public:
    // Creates the component: plain WebSocket, text messages only, no proxy.
    TWebsocketsClient();
    // Disconnect, then the component goes.
    ~TWebsocketsClient() override;

    // Stores host and port and starts connecting; returns at once. From here on the client
    // keeps itself connected: a failed try or a lost connection is tried again after
    // BackoffFirstMs, doubling on each failure up to BackoffCapMs, each wait varied by up to
    // a fifth either way so that many games do not come back in step. Made before the
    // application object exists, it starts once a send or Retry_now finds one.
    void Connect(const QString& host, int port);
    // Tries at once instead of at the planned time; nothing while connected or connecting.
    void Retry_now();
    bool IsConnected() const;
    TConnectionState State() const;
    // Milliseconds until the planned try; 0 when none is planned.
    qint64 Ms_to_next_try() const;
    // Failed tries since the last connection was made.
    int Failures() const { return failures_; }

    // Writes the text as one text message and hands it to the network without waiting;
    // false, writing nothing, when not connected.
    bool WriteData(const QString& text);
    // Stops for good: closes the connection and waits at most DisconnectTimeoutMs for it to
    // go (the game is shutting down); true if it went in time. No further tries follow.
    bool Disconnect();

    // Where every received text message goes, one at a time, in arrival order, on the
    // thread that owns the client. Errors it raises go to the error report.
    using TTextHandler = std::function<void(const QString&)>;
    void Set_message_handler(TTextHandler handler) { handler_ = std::move(handler); }

    QString Host() const { return host_; }
    int Port() const { return port_; }

    int ConnectTimeoutMs = 5000;    // a try that has not finished by then fails
    int DisconnectTimeoutMs = 10000;
    int PingIntervalMs = 4000;      // a ping this often while connected ...
    int PongWaitMs = 4000;          // ... and the connection is lost when nothing comes back by then
    int BackoffFirstMs = 500;
    int BackoffCapMs = 15000;

    // The largest message (and frame) the server may send. The component refuses a bigger
    // one as soon as its length shows (or its fragments pass it), with close code 1009,
    // and closes the connection at once without reading the rest; the connection is then
    // lost like any other, and a new one is made after the usual wait.
    static constexpr quint64 Max_incoming_message_bytes = 16 * 1024 * 1024;

    std::unique_ptr<QWebSocket> WebSocketClient; // none before the application exists

Q_SIGNALS:
    // A connection is up (the first one, and each one after a loss).
    void connected();
    // A connection that was up went.
    void disconnected();
    // State, or the planned time of the next try, changed.
    void stateChanged();

private:
    void Make_component();
    void Open();
    void Socket_state_changed();
    void Lost();
    void Plan_next_try();
    void Ping_tick();
    void Set_state(TConnectionState state);
    void Text_received(const QString& text);
    void Heard();
    void Deliver_queued();
    void Schedule_delivery();

    QString host_;
    int port_ = 0;
    bool started_ = false;  // Connect was called and Disconnect was not
    TConnectionState state_ = TConnectionState::Offline;
    int failures_ = 0;
    QTimer retry_;          // the planned try
    QTimer attempt_;        // the bound of the try under way
    QTimer ping_;
    QTimer pong_;           // the bound of the wait for an answer to the last ping
    QElapsedTimer retry_clock_;
    qint64 retry_in_ = 0;
    TTextHandler handler_;
    QQueue<QString> received_;
    int busy_ = 0;          // inside a delivery: hold new messages
    bool delivery_scheduled_ = false;
};

// The process-wide client; made at module start-up, freed at module shutdown.
extern std::unique_ptr<TWebsocketsClient> WebsocketsClient;

// The process-wide client's state for views, whichever client is current: Offline without
// one. Connection_notifier's changed() signal follows every change of state or of the planned
// try, and the client being made or freed.
class TConnectionNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void changed();
};
TConnectionNotifier* Connection_notifier();
TConnectionState Connection_state();
qint64 Connection_ms_to_next_try();
// Tries at once (the indicator's tap); nothing while connected or connecting.
void Connection_retry_now();

// The game server's address. The host is a build setting and the port is 2022; tests point
// the client at a server of their own before start-up.
inline constexpr int Server_default_port = 2022;
void Set_server_address(const QString& host, int port);
QString Server_host();
int Server_port();

// Module start-up: the client is made and starts connecting (in the background); received
// messages go to Handle_message, and each new connection restores the session. Shutdown
// disconnects and frees the client, swallowing errors.
void Sockets_client_startup();
void Sockets_client_shutdown();
