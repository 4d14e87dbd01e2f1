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

#include <deque>
#include <functional>
#include <map>
#include <memory>

class QTimer;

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
    int waitingPerAddress = 4;                   // more from one address drop that address's oldest
    int accountsPerAddressHour = 10;             // new accounts per network address and hour
    qint64 relayBacklogBytes = 1 << 20;          // a peer this far behind misses lounge reports
    int offeredJobs = 8;
    qint64 startingCredits = 100;
    // The least time from a job's acceptance to its pay, per mini-game: a real play takes
    // longer. An earlier report is held and paid when the time is reached.
    qint64 minPlayPushMs = 1000, minPlayTelescopeMs = 3000, minPlayLandingMs = 15'000, minPlayDeliveryMs = 5000;
    int completionsPerMinute = 30;               // paid (or held) completions per account: a quick player makes about 20
    int claimsPerPlayer = 2;                      // accepted jobs one accepter holds at once
    qint64 claimGraceMs = 5 * 60 * 1000;         // an accepted job outlives its accepter's connection this long
    qint64 claimLifetimeMs = 60 * 60 * 1000;     // and is released this long after its acceptance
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
    quint64 held = 0;           // completions reported before the play time, paid later
    quint64 accountsCapped = 0; // new accounts refused to an address that made its share
};

// The other servers of a cluster, as the hub sees them: it publishes what its own games did
// that the others' games must hear, and hears theirs (TServerHub::Bus_heard).
class THubBus {
public:
    virtual ~THubBus() = default;
    virtual void Publish(const QByteArray& payload) = 0;
};

enum class TSignInResult { Confirmed, NoGameWaiting, DeviceAlreadyUsed, BadWallet, BadDevice, TooManyAccounts, Failed };

class TServerHub {
public:
    TServerHub(TServerStore& store, THubSink& sink, THubLimits limits = {});
    ~TServerHub();

    // Puts the offered jobs in order (at least `offeredJobs`, every mini-game among them).
    bool Start();

    // `peer` is the connection's network address (null in tests that do not care).
    void Connected(TConnId id, const QHostAddress& peer = {});
    void Text_received(TConnId id, const QString& text);
    void Binary_received(TConnId id);
    void Disconnected(TConnId id);

    // The login page's sign-in: ties the device to the wallet's account (made on first use)
    // and sends "UserLogin" to one connection: the one that most lately began to wait from
    // `from`, the network address of the browser that signed in.
    TSignInResult Confirm_sign_in(const QString& deviceId, const QString& wallet, const QHostAddress& from = {},
                                  int* delivered = nullptr, QString* walletUsed = nullptr);
    int Waiting_for_login() const;
    bool Device_tied(const QString& deviceId) { return store.Device_known(deviceId); }

    const THubStats& Stats() const { return stats; }
    int Connection_count() const { return static_cast<int>(conns.size()); }
    QList<TJobOffer> Offered_jobs() const { return jobs; }

    // Joins a cluster: from now on chat lines, lounge reports and job-list changes go to the
    // other servers too, and theirs come in through Bus_heard. The others are asked for their
    // lounge at once.
    void Set_bus(THubBus* bus, const QString& serverId = QString());
    void Bus_heard(const QString& server, const QByteArray& payload);
    // A server that stopped renewing its presence: its players leave the lounge.
    void Bus_server_gone(const QString& server);
    // Players in the lounge on other servers, as last heard.
    int Remote_players() const;

    // Replaces the clock (milliseconds, any start); tests move it by hand.
    void Set_clock(std::function<qint64()> clock);
    // Pays the held completions whose time has come (a timer calls it too).
    void Pay_held();

private:
    struct TBucket {
        double tokens = -1;
        qint64 last = 0;
        bool Take(double rate, double burst, qint64 nowMs);
    };
    struct TConn {
        QHostAddress peer;
        QString address;                // Address_key(peer)
        std::optional<qint64> accountId;
        qint64 waitingSince = -1;
        quint64 waitOrder = 0; // subscriptions in the order they came, for ties within a millisecond
        qint64 waitingAtMs = 0; // the wall clock's time of the subscription, compared across servers
        QSet<QString> deliveredWallets; // "UserLogin"s sent here, waiting for the "UserData" request
        bool jobSubscriber = false;
        std::string playerId;           // the first player identifier the connection reported
        QString playerKey;              // the same without regard to case
        bool inLounge = false;
        TJson lastPlayer;               // rebuilt, with the name others are shown
        QByteArray lastPlayerText;
        QString nameAsSent;             // the name of the last report, cleaned
        QString shownName;              // the same, made unique in the lounge
        QString shownFolded;            // shownName.toCaseFolded(), to compare names by
        TBucket position, chat, other;
        int strikes = 0;
        qint64 strikeWindowStart = 0;
        bool closing = false;
    };
    // A player identifier whose connections all ended lately: kept for its own address.
    struct TIdReservation {
        QString address;
        std::optional<qint64> accountId;
        qint64 goneAt = 0;
    };
    // An accepted job, held by its accepter: an account, or before sign-in a player.
    struct TClaim {
        std::optional<qint64> accountId;
        QString playerKey;
        qint64 acceptedAt = 0;
        qint64 lastHeld = 0; // when a connection of the accepter was last seen open
        QString server;      // another server's, whose game accepted it; empty: this one's
    };
    struct THeldPay {
        qint32 jobId = 0;
        qint64 accountId = 0;
        TConnId reporter = 0;
        qint64 dueAt = 0;
    };
    enum class TKind { Position, Chat, Other };

    void Strike(TConnId id, TConn& c);
    bool Bind_player(TConnId id, TConn& c, const std::string& playerId);
    void Sign_in(TConn& c, qint64 accountId);
    QString Unique_name(TConnId id, const TConn& c, const QString& cleaned) const;
    QString Shown_name(TConnId id, TConn& c, const std::string& sent);
    bool Claim_live(const TClaim& claim);
    bool Holder_connected(const TClaim& claim) const;
    bool Holds(const TClaim& claim, const TConn& c) const;
    qint64 Min_play_ms(const QString& gameType) const;
    void Pay(const THeldPay& pay);
    void Answer_balance(TConnId id, qint64 accountId);
    void Forget_old(std::deque<qint64>& times, qint64 window) const;
    void Send(TConnId id, const QByteArray& text);
    void Send_user_data(TConnId id, const TAccount& account);
    void Send_job_list(TConnId id);
    void Broadcast_job_list();
    void Relay_to_others(TConnId from, const QByteArray& text, bool droppable);
    enum class TLoungeNews { None, Moved, Position };
    void Publish_lounge(const QString& playerKey, bool inLounge, const TJson& player, TLoungeNews news,
                        const std::string& destination = {});
    void Publish_event(const char* kind, TJson event);
    void Publish_own_lounge();
    void Publish_claim(qint32 job, const TClaim& claim, const std::vector<qint32>& released);
    void Send_players_in_lounge(TConnId id);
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
    THubBus* bus = nullptr;
    // The other servers' players in the lounge: by server, then by player key.
    struct TRemotePlayer {
        TJson player;
        QByteArray text;
        QString nameFolded; // its name as shown, case-folded
    };
    std::map<QString, QHash<QString, TRemotePlayer>> remote;
    QString busId; // this server's name on the bus
    // Games waiting for a sign-in on other servers, as they announced it.
    struct TRemoteWait {
        QString server;
        TConnId conn = 0;
        QString address;
        qint64 atMs = 0;    // the wall clock's time of the subscription
        qint64 heardAt = 0; // this hub's clock
    };
    QList<TRemoteWait> remoteWaiting;
    void Publish_wait_end(TConnId id);
    void Deliver_login(TConnId target, const QString& deviceId, const QString& wallet);
    QByteArray jobListCache;
    QString loungeListCache;                     // "PlayersInLounge" as everyone entering gets it
    THubStats stats;
    QHash<QString, TIdReservation> reservations; // by player key
    std::map<qint32, TClaim> claims;             // by job
    QList<THeldPay> held;
    std::unique_ptr<QTimer> heldTimer;
    QHash<qint64, std::deque<qint64>> completions;  // per account: when its jobs were paid or held
    QHash<QString, std::deque<qint64>> accountsMade; // per address: when it made accounts
    qint64 startedAt = 0;
    quint64 subscriptions = 0;
};

} // namespace sfserver
