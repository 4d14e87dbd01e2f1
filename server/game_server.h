// The dev game server's front: the WebSocket server the game connects to, the HTTP server of
// the wallet login page, and the store and rules behind them. The rules, the store and the page
// run on the thread that made the server; the game connections' reading and writing is spread
// over a few threads of their own ("shards"), so that relaying lounge reports to every player
// uses more than one core.
#pragma once

#include "server/login_page.h"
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

class TLoginHttpServer;
class TSocketShard;

struct TServerOptions {
    QString dataFolder = QStringLiteral("server-data");
    QHostAddress host = QHostAddress(QHostAddress::LocalHost);
    quint16 wsPort = 2022;   // 0 picks a free one
    quint16 httpPort = 8022; // 0 picks a free one
    int maxConnections = 1000;
    int ioThreads = 0;              // threads that carry the game connections; 0: by core count
    qint64 maxFrameBytes = 1 << 20; // a larger message closes the connection
    // A game connection that sends nothing at all (no message, no ping) for this long is
    // closed, and dropped like any other; 0 keeps silent connections open. The executable's
    // default is 60 s (the game pings every few seconds); servers made in-process keep 0.
    int idleTimeoutMs = 0;
    // The login page also takes typed and generated dev wallets, which prove nothing: for
    // local play only. Off unless asked for (the executable's --dev-wallets); tests that sign
    // in with a typed wallet switch it on.
    bool devWallets = false;
    THubLimits limits;
};

class TGameServer : public QObject, public THubSink {
    Q_OBJECT
public:
    explicit TGameServer(TServerOptions options, QObject* parent = nullptr);
    ~TGameServer() override;

    bool Start(QString* error);
    quint16 Ws_port() const;
    quint16 Http_port() const;
    QString Data_file() const { return store.File_path(); }
    TServerHub& Hub() { return hub; }
    TLoginPage& Page() { return page; }

    void Send(TConnId id, const QString& text) override;
    void Broadcast(const QString& text, TConnId except, bool droppable, qint64 backlogLimit) override;
    void Close(TConnId id) override;

    // Lounge reports not sent to a peer that was far behind.
    quint64 Relays_skipped() const;

    // A shard saw the connection end.
    void Connection_closed(TConnId id);

private:
    void On_new_connection();

    TServerOptions options;
    TServerStore store;
    TServerHub hub;
    TLoginPage page;
    QWebSocketServer* ws = nullptr;
    TLoginHttpServer* http = nullptr;
    std::vector<TSocketShard*> shards;
    QHash<TConnId, TSocketShard*> owners; // which shard carries each open connection
    TConnId nextId = 0;
};

} // namespace sfserver
