// The dev game server's front: the WebSocket server the game connects to, the HTTP server of
// the wallet login page, and the store and rules behind them. The rules, the store and the page
// run on the thread that made the server; the game connections' reading and writing is spread
// over a few threads of their own ("shards"), so that relaying lounge reports to every player
// uses more than one core.
#pragma once

#include "server/login_page.h"
#include "server/message_bus.h"
#include "server/proxy_header.h"
#include "server/server_hub.h"
#include "server/server_store.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>

#include <memory>
#include <vector>

class QWebSocket;
class QWebSocketServer;

namespace sfserver {

class TGameTcpServer;
class TLoginHttpServer;
class TSocketShard;

struct TServerOptions {
    QString dataFolder = QStringLiteral("server-data");
    // A PostgreSQL database (postgresql://USER@HOST:PORT/DBNAME, see Parse_postgres_address),
    // which several servers may share; empty: an SQLite file in dataFolder.
    QString database;
    QHostAddress host = QHostAddress(QHostAddress::LocalHost);
    quint16 wsPort = 2022;   // 0 picks a free one
    quint16 httpPort = 8022; // 0 picks a free one
    int maxConnections = 1000;
    // Game connections from one network address at once, handshakes included; 0: no cap. The
    // executable's default is 32. Servers made in-process keep 0: the tests and benchmarks that
    // make them open hundreds of connections from 127.0.0.1, and they set a cap where they test it.
    int maxPerAddress = 0;
    int ioThreads = 0;              // threads that carry the game connections; 0: by core count
    qint64 maxFrameBytes = 1 << 20; // a larger message closes the connection
    // A game connection from which neither a message nor a pong comes for this long is closed,
    // and dropped like any other; the server pings each connection a few times within the bound,
    // and a live game answers by itself. A peer's own pings do not count. 0 keeps silent
    // connections open and sends no pings. The executable's default is 60 s; servers made
    // in-process keep 0.
    int idleTimeoutMs = 0;
    // The login page also takes typed and generated dev wallets, which prove nothing: for
    // local play only. Off unless asked for (the executable's --dev-wallets); tests that sign
    // in with a typed wallet switch it on.
    bool devWallets = false;
    // Bytes waiting to go out to one connection. Over the soft budget, lounge reports are skipped
    // for it; over it for longer than softBudgetMs, or over the hard budget at all, it is cut off.
    qint64 softBudgetBytes = 1 << 20;
    qint64 hardBudgetBytes = 16 << 20;
    int softBudgetMs = 15'000;
    // Pings a peer may send: a burst, refilled at the rate per second. More closes the connection.
    double pingRate = 5, pingBurst = 50;
    // Origins (exactly as the browser or app sends them) allowed to open a game connection; any
    // other non-empty origin is refused. The game itself sends none.
    QStringList allowOrigins;
    // Host names, besides 127.0.0.1, localhost, [::1] and the listening address, that the login
    // page answers to ("name" for name:<port>, or "name:port"). Others get 421.
    QStringList pageHosts;
    int pageRequestMs = 10'000; // a request must be whole within this from its first byte
    int pageIdleMs = 5'000;     // a page connection that sends nothing for this long is cut
    int pagePerAddress = 8;     // page connections from one address at once (64 in all)
    // Fronts (HAProxy with send-proxy-v2) whose connections, on the game port and the page's,
    // begin with a PROXY protocol version 2 header naming the client behind them: such a
    // connection counts, and is seen everywhere, as coming from that client. It must send the
    // header whole within proxyHeaderMs of connecting, or it is closed; so is one whose header
    // is not one. Connections from other peers are taken as they come, without a header.
    QList<TTrustedProxy> trustedProxies;
    int proxyHeaderMs = 5'000;
    // The cluster's bus ("redis://host:port"): chat, the lounge and job-list changes go to and
    // come from the other servers on it. Empty: this server alone.
    QString bus;
    int busPresenceTtlMs = 3000; // a server silent on the bus this long is taken for dead
    THubLimits limits;
};

class TGameServer : public QObject, public THubSink, public THubBus {
    Q_OBJECT
public:
    explicit TGameServer(TServerOptions options, QObject* parent = nullptr);
    ~TGameServer() override;

    bool Start(QString* error);
    quint16 Ws_port() const;
    quint16 Http_port() const;
    // Where the data is: the SQLite file, or the database address without its password.
    QString Data_file() const { return store.Location(); }
    TServerHub& Hub() { return hub; }
    TLoginPage& Page() { return page; }

    void Send(TConnId id, const QString& text) override;
    void Broadcast(const QString& text, TConnId except, bool droppable, qint64 backlogLimit) override;
    void Close(TConnId id) override;
    void Publish(const QByteArray& payload) override;

    // The cluster's bus, when the server is on one.
    const TMessageBus* Bus() const { return bus.get(); }

    // Lounge reports not sent to a peer that was far behind.
    quint64 Relays_skipped() const;

    // A shard saw the connection end.
    void Connection_closed(TConnId id);

    // Game connections closed for a budget or for pings over the rate.
    quint64 Budget_closed() const;
    quint64 Ping_closed() const;

Q_SIGNALS:
    // The connection to the cluster's bus was lost: this server no longer hears the others,
    // nor they it.
    void busLost(const QString& why);

private:
    void On_new_connection();

    TServerOptions options;
    TServerStore store;
    TServerHub hub;
    TLoginPage page;
    QWebSocketServer* ws = nullptr;
    TGameTcpServer* listener = nullptr;
    TLoginHttpServer* http = nullptr;
    std::vector<TSocketShard*> shards;
    QHash<TConnId, TSocketShard*> owners; // which shard carries each open connection
    TConnId nextId = 0;
    std::unique_ptr<TMessageBus> bus;
};

} // namespace sfserver
