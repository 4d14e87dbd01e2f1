// The dev game server's rules, apart from any socket: what each message from a client does,
// who hears what, the lounge, the jobs on offer and their payment, and the wallet sign-ins
// confirmed on the login page. The front (game_server) feeds it text messages per connection
// and carries out its sends and closes.
#pragma once

#include "base/json_writer.h"
#include "server/server_store.h"

#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QString>

#include <functional>
#include <map>

namespace sfserver {

using TConnId = quint64;

struct THubLimits {
    qsizetype maxMessageBytes = 64 * 1024;   // larger messages are dropped, the connection stays
    double positionRate = 40, positionBurst = 80; // lounge reports per second
    double chatRate = 2, chatBurst = 10;          // chat lines per second
    double otherRate = 20, otherBurst = 60;       // everything else per second
    int floodStrikes = 400;                      // dropped messages within the window that close the connection
    qint64 floodWindowMs = 10'000;
    qint64 loginWaitMs = 10 * 60 * 1000;         // how long a "UserLoginSubscription" waits
    qint64 relayBacklogBytes = 1 << 20;          // a peer this far behind misses lounge reports
    int offeredJobs = 8;
    qint64 startingCredits = 100;
};

// What the hub asks of the connections' owner. Messages to one connection arrive in the order
// they were asked for, whichever of these carried them.
class THubSink {
public:
    virtual ~THubSink() = default;
    virtual void Send(TConnId id, const QString& text) = 0;
    // To every open connection but `except` (0: none). A droppable message is not sent to a
    // connection that has more than `backlogLimit` bytes still waiting to go out.
    virtual void Broadcast(const QString& text, TConnId except, bool droppable, qint64 backlogLimit) = 0;
    virtual void Close(TConnId id) = 0;
};

struct THubStats {
    quint64 received = 0;
    quint64 handled = 0;
    quint64 malformed = 0;      // not JSON, wrong shape or wrong types
    quint64 unknownType = 0;
    quint64 oversized = 0;
    quint64 rateLimited = 0;
    quint64 refused = 0;        // well-formed, but not allowed (spoofed player, unknown device, ...)
    quint64 floodClosed = 0;
    quint64 paid = 0;
};

enum class TSignInResult { Confirmed, NoGameWaiting, DeviceAlreadyUsed, BadWallet, BadDevice, Failed };

class TServerHub {
public:
    TServerHub(TServerStore& store, THubSink& sink, THubLimits limits = {});

    // Puts the offered jobs in order (at least `offeredJobs`, every mini-game among them).
    bool Start();

    // `peer` is the connection's network address (null in tests that do not care).
    void Connected(TConnId id, const QHostAddress& peer = {});
    void Text_received(TConnId id, const QString& text);
    void Binary_received(TConnId id);
    void Disconnected(TConnId id);

    // The login page's sign-in: ties the device to the wallet's account (made on first use)
    // and sends "UserLogin" to every connection that is waiting for one. `from` is the network
    // address of the browser that signed in.
    TSignInResult Confirm_sign_in(const QString& deviceId, const QString& wallet, const QHostAddress& from = {},
                                  int* delivered = nullptr, QString* walletUsed = nullptr);
    int Waiting_for_login() const;
    bool Device_tied(const QString& deviceId) { return store.Device_known(deviceId); }

    const THubStats& Stats() const { return stats; }
    int Connection_count() const { return static_cast<int>(conns.size()); }
    QList<TJobOffer> Offered_jobs() const { return jobs; }

    // Replaces the clock (milliseconds, any start); tests move it by hand.
    void Set_clock(std::function<qint64()> clock) { now = std::move(clock); }

private:
    struct TBucket {
        double tokens = -1;
        qint64 last = 0;
        bool Take(double rate, double burst, qint64 nowMs);
    };
    struct TConn {
        QHostAddress peer;
        std::optional<qint64> accountId;
        qint64 waitingSince = -1;
        QSet<QString> deliveredWallets; // "UserLogin"s sent here, waiting for the "UserData" request
        bool jobSubscriber = false;
        std::string playerId;           // the first player identifier the connection reported
        bool inLounge = false;
        TJson lastPlayer;
        QSet<qint32> unsignedAcceptances; // accepted before the connection was signed in
        TBucket position, chat, other;
        int strikes = 0;
        qint64 strikeWindowStart = 0;
        bool closing = false;
    };
    enum class TKind { Position, Chat, Other };

    void Strike(TConnId id, TConn& c);
    bool Bind_player(TConn& c, const std::string& playerId);
    void Sign_in(TConn& c, qint64 accountId);
    void Send(TConnId id, const QByteArray& text);
    void Send_user_data(TConnId id, const TAccount& account);
    void Send_job_list(TConnId id);
    void Broadcast_job_list();
    void Relay_to_others(TConnId from, const QByteArray& text, bool droppable);
    void Send_players_in_lounge(TConnId id, const TConn& c);
    QByteArray Job_list_text();
    std::optional<TJobOffer> Make_job(const QString& gameType);

    void On_chat(TConnId id, TConn& c, const TJson& msg);
    void On_lounge(TConnId id, TConn& c, const TJson& msg, bool moving);
    void On_cookie_login(TConnId id, TConn& c, const TJson& msg);
    void On_login_subscription(TConnId id, TConn& c);
    void On_user_data(TConnId id, TConn& c, const TJson& msg);
    void On_change_username(TConnId id, TConn& c, const TJson& msg);
    void On_job_subscription(TConnId id, TConn& c, const TJson& msg);
    void On_job_acceptance(TConnId id, TConn& c, const TJson& msg);
    void On_job_completed(TConnId id, TConn& c, const TJson& msg);

    TServerStore& store;
    THubSink& sink;
    THubLimits limits;
    std::function<qint64()> now;
    std::map<TConnId, TConn> conns;
    QList<TJobOffer> jobs;
    QByteArray jobListCache;
    THubStats stats;
};

} // namespace sfserver
