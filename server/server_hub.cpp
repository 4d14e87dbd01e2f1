#include "server/server_hub.h"

#include "server/server_protocol.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <memory>

namespace sfserver {

namespace {

constexpr int Max_delivered_wallets = 4;
constexpr qsizetype Max_name_length = 40;
constexpr int Max_reservations = 4096;
constexpr qint64 Minute_ms = 60 * 1000;
constexpr qint64 Hour_ms = 60 * Minute_ms;
constexpr int Held_check_ms = 100;

struct TRewardRange {
    const char* gameType;
    int low, high;
};
const TRewardRange Reward_ranges[] = {
    {"TMG_PushTheButton", 10, 60},
    {"TMG_ShipLanding", 60, 220},
    {"TMG_TelescopeImage", 40, 160},
    {"TMG_Delivery", 120, 400},
};

const TJson* Member(const TJson& object, const char* name)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

const std::string* String_member(const TJson& object, const char* name, size_t maxBytes)
{
    const TJson* v = Member(object, name);
    if (!v || !v->is_string() || v->get_ref<const std::string&>().size() > maxBytes)
        return nullptr;
    return &v->get_ref<const std::string&>();
}

QString Q(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string S(const QString& s)
{
    const QByteArray bytes = s.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString Player_key(const std::string& playerId)
{
    return Q(playerId).toCaseFolded();
}

} // namespace

bool TServerHub::TBucket::Take(double rate, double burst, qint64 nowMs)
{
    if (tokens < 0) {
        tokens = burst;
        last = nowMs;
    }
    tokens = std::min(burst, tokens + (nowMs - last) * rate / 1000.0);
    last = nowMs;
    if (tokens < 1.0)
        return false;
    tokens -= 1.0;
    return true;
}

TServerHub::TServerHub(TServerStore& store, THubSink& sink, THubLimits limits)
    : store(store), sink(sink), limits(limits)
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    now = [timer] { return timer->elapsed(); };
}

TServerHub::~TServerHub() = default;

void TServerHub::Set_clock(std::function<qint64()> clock)
{
    now = std::move(clock);
    startedAt = now();
}

std::optional<TJobOffer> TServerHub::Make_job(const QString& gameType)
{
    for (const TRewardRange& r : Reward_ranges) {
        if (gameType == QLatin1String(r.gameType)) {
            const int steps = (r.high - r.low) / 5;
            const int reward = r.low + 5 * QRandomGenerator::global()->bounded(steps + 1);
            return store.Add_job(gameType, reward);
        }
    }
    return std::nullopt;
}

bool TServerHub::Start()
{
    startedAt = now();
    jobs = store.Offered_jobs();
    // Jobs accepted before a restart stay with their last accepter for a while: as if its
    // connection had just ended, and as if accepted only now.
    for (const TJobOffer& job : std::as_const(jobs)) {
        if (const auto accepter = store.Last_acceptance(job.id))
            claims[job.id] = TClaim{accepter, QString(), startedAt, startedAt, QString()};
    }
    for (const char* type : Game_type_names) {
        const bool present = std::any_of(jobs.begin(), jobs.end(),
                                         [&](const TJobOffer& j) { return j.gameType == QLatin1String(type); });
        if (!present) {
            if (auto job = Make_job(QString::fromLatin1(type)))
                jobs.append(*job);
            else
                return false;
        }
    }
    while (jobs.size() < limits.offeredJobs) {
        const char* type = Game_type_names[QRandomGenerator::global()->bounded(4)];
        if (auto job = Make_job(QString::fromLatin1(type)))
            jobs.append(*job);
        else
            return false;
    }
    jobListCache.clear();
    return true;
}

// ---- Connections ----------------------------------------------------------------------------

void TServerHub::Connected(TConnId id, const QHostAddress& peer)
{
    TConn c;
    c.peer = peer;
    c.address = Address_key(peer);
    conns[id] = std::move(c);
}

void TServerHub::Disconnected(TConnId id)
{
    const auto it = conns.find(id);
    if (it == conns.end())
        return;
    TConn gone = std::move(it->second);
    conns.erase(it);
    if (gone.waitingSince >= 0)
        Publish_wait_end(id);
    if (gone.inLounge)
        loungeListCache.clear();
    const qint64 t = now();
    // The jobs it held wait for its return a while.
    for (auto& [job, claim] : claims) {
        if (Holds(claim, gone))
            claim.lastHeld = t;
    }
    // The others see the player leave the lounge, unless the player is there on another
    // connection: a game that came back on a new one before its old one was found dead.
    const bool stillThere = !gone.playerKey.isEmpty() && std::any_of(conns.begin(), conns.end(), [&](const auto& entry) {
        return entry.second.inLounge && entry.second.playerKey == gone.playerKey;
    });
    const bool stillBound = !gone.playerKey.isEmpty() && std::any_of(conns.begin(), conns.end(), [&](const auto& entry) {
        return entry.second.playerKey == gone.playerKey;
    });
    if (!gone.playerKey.isEmpty() && !stillBound) {
        // Only the game that had the identifier may take it again soon (from the same address).
        if (reservations.size() >= Max_reservations) {
            for (auto r = reservations.begin(); r != reservations.end();) {
                if (t - r->goneAt > limits.claimGraceMs)
                    r = reservations.erase(r);
                else
                    ++r;
            }
        }
        if (reservations.size() < Max_reservations)
            reservations.insert(gone.playerKey, TIdReservation{gone.address, gone.accountId, t});
    }
    if (gone.inLounge && gone.lastPlayer.is_object() && !stillThere) {
        const QByteArray exit = Envelope_with_destination("PlayerMovingToArea", "Void", gone.lastPlayer);
        Relay_to_others(id, exit, false);
        Publish_lounge(gone.playerKey, false, gone.lastPlayer, TLoungeNews::Moved, "Void");
    }
}

void TServerHub::Send(TConnId id, const QByteArray& text)
{
    sink.Send(id, QString::fromLatin1(text)); // the writer's output is pure ASCII
}

void TServerHub::Strike(TConnId id, TConn& c)
{
    const qint64 t = now();
    if (t - c.strikeWindowStart > limits.floodWindowMs) {
        c.strikeWindowStart = t;
        c.strikes = 0;
    }
    if (++c.strikes > limits.floodStrikes && !c.closing) {
        c.closing = true;
        ++stats.floodClosed;
        sink.Close(id);
    }
}

void TServerHub::Binary_received(TConnId id)
{
    const auto it = conns.find(id);
    if (it == conns.end())
        return;
    ++stats.received;
    ++stats.malformed;
    Strike(id, it->second);
}

void TServerHub::Text_received(TConnId id, const QString& text)
{
    const auto it = conns.find(id);
    if (it == conns.end())
        return;
    TConn& c = it->second;
    ++stats.received;
    if (c.closing)
        return;
    if (text.size() > limits.maxMessageBytes) {
        ++stats.oversized;
        Strike(id, c);
        return;
    }
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > limits.maxMessageBytes) {
        ++stats.oversized;
        Strike(id, c);
        return;
    }
    TJson msg = TJson::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    const std::string* type = String_member(msg, "cmdType", 64);
    if (!type) {
        ++stats.malformed;
        Strike(id, c);
        return;
    }

    struct TRoute {
        const char* name;
        TKind kind;
    };
    static const TRoute routes[] = {
        {"NewChatMessage", TKind::Chat},        {"LoungePlayerPosition", TKind::Position},
        {"PlayerMovingToArea", TKind::Position}, {"CookieLogin", TKind::Other},
        {"UserLoginSubscription", TKind::Other}, {"UserData", TKind::Other},
        {"ChangeUsername", TKind::Other},        {"JobListSubscription", TKind::Other},
        {"JobAcceptance", TKind::Other},         {"JobCompleted", TKind::Other},
    };
    const TRoute* route = nullptr;
    for (const TRoute& r : routes) {
        if (*type == r.name) {
            route = &r;
            break;
        }
    }
    if (!route) {
        ++stats.unknownType;
        Strike(id, c);
        return;
    }
    const qint64 t = now();
    const bool allowed = route->kind == TKind::Position ? c.position.Take(limits.positionRate, limits.positionBurst, t)
                         : route->kind == TKind::Chat   ? c.chat.Take(limits.chatRate, limits.chatBurst, t)
                                                        : c.other.Take(limits.otherRate, limits.otherBurst, t);
    if (!allowed) {
        ++stats.rateLimited;
        Strike(id, c);
        return;
    }

    const quint64 before = stats.malformed + stats.refused;
    const std::string& name = *type;
    if (name == "NewChatMessage")
        On_chat(id, c, msg);
    else if (name == "LoungePlayerPosition")
        On_lounge(id, c, msg, false);
    else if (name == "PlayerMovingToArea")
        On_lounge(id, c, msg, true);
    else if (name == "CookieLogin")
        On_cookie_login(id, c, msg);
    else if (name == "UserLoginSubscription")
        On_login_subscription(id, c);
    else if (name == "UserData")
        On_user_data(id, c, msg);
    else if (name == "ChangeUsername")
        On_change_username(id, c, msg);
    else if (name == "JobListSubscription")
        On_job_subscription(id, c, msg);
    else if (name == "JobAcceptance")
        On_job_acceptance(id, c, msg);
    else if (name == "JobCompleted")
        On_job_completed(id, c, msg);

    // `c` may be gone only through Disconnected, which the sink never calls re-entrantly.
    if (stats.malformed + stats.refused != before) {
        const auto again = conns.find(id);
        if (again != conns.end())
            Strike(id, again->second);
    } else {
        ++stats.handled;
    }
}

// ---- Identity -------------------------------------------------------------------------------

bool TServerHub::Bind_player(TConnId id, TConn& c, const std::string& playerId)
{
    if (playerId.empty() || playerId.size() > 64)
        return false;
    const QString key = Player_key(playerId);
    if (!c.playerKey.isEmpty())
        return c.playerKey == key;
    // An identifier in use on another open connection is taken only by the same account; one
    // lately gone (or going) is taken again only from the same address or by the same account:
    // a game that reconnects.
    const auto same_account = [&](const std::optional<qint64>& account) { return account && c.accountId == account; };
    for (const auto& [other, oc] : conns) {
        if (other == id || oc.playerKey != key)
            continue;
        if (!same_account(oc.accountId) && (!oc.closing || oc.address != c.address))
            return false;
    }
    if (const auto r = reservations.constFind(key); r != reservations.cend()) {
        if (now() - r->goneAt <= limits.claimGraceMs && r->address != c.address && !same_account(r->accountId))
            return false;
        reservations.erase(r);
    }
    c.playerId = playerId;
    c.playerKey = key;
    return true;
}

void TServerHub::Sign_in(TConn& c, qint64 accountId)
{
    c.accountId = accountId;
    // Jobs accepted by this player before it was signed in now belong to the account.
    if (c.playerKey.isEmpty())
        return;
    for (auto& [job, claim] : claims) {
        if (!claim.accountId && claim.playerKey == c.playerKey) {
            claim.accountId = accountId;
            store.Record_acceptance(job, accountId, Q(c.playerId));
            Publish_claim(job, claim, {});
        }
    }
}

QString TServerHub::Unique_name(TConnId id, const TConn& c, const QString& cleaned) const
{
    if (cleaned.isEmpty())
        return cleaned;
    // Who else in the lounge (on this server or another) is shown by the name, without regard
    // to case. A player whose name changes with every report asks this each time: one pass
    // over folded names made beforehand, without building anything.
    auto taken = [&](const QString& folded) {
        for (const auto& [other, oc] : conns) {
            if (oc.inLounge && oc.shownFolded == folded && other != id && oc.playerKey != c.playerKey)
                return true;
        }
        for (const auto& [server, players] : remote) {
            for (auto p = players.cbegin(); p != players.cend(); ++p) {
                if (p->nameFolded == folded && p.key() != c.playerKey)
                    return true;
            }
        }
        return false;
    };
    if (!taken(cleaned.toCaseFolded()))
        return cleaned;
    for (int n = 2;; ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        const QString candidate = Clean_name(cleaned, Max_name_length - suffix.size()) + suffix;
        if (!taken(candidate.toCaseFolded()))
            return candidate;
    }
}

// The name the connection's player is shown by: cleaned, and unique in the lounge. It stays
// while the player sends the same name, so that a later namesake gets the suffix.
QString TServerHub::Shown_name(TConnId id, TConn& c, const std::string& sent)
{
    const QString cleaned = Clean_name(Q(sent));
    if (c.inLounge && cleaned == c.nameAsSent)
        return c.shownName;
    return Unique_name(id, c, cleaned);
}

void TServerHub::Send_user_data(TConnId id, const TAccount& a)
{
    TJson data = TJson::object();
    data["Wallet"] = a.wallet.toStdString();
    data["UserName"] = a.userName.toStdString();
    data["Credit"] = static_cast<std::int64_t>(a.credits);
    data["DiscordName"] = a.discordName.toStdString();
    data["AvatarData"] = a.avatarData.toStdString();
    data["CreatedOn"] = a.createdOn.toStdString();
    data["Inventory"] = a.inventory.toStdString();
    Send(id, Envelope("UserData", data));
}

void TServerHub::On_cookie_login(TConnId id, TConn& c, const TJson& msg)
{
    const TJson* data = Member(msg, "data");
    const std::string* device = data ? String_member(*data, "DeviceID", 64) : nullptr;
    if (!device || !Is_device_id(Q(*device))) {
        ++stats.malformed;
        return;
    }
    const auto account = store.Account_by_device(Q(*device));
    if (!account) {
        ++stats.refused; // a device we never issued: no answer
        return;
    }
    Sign_in(c, account->id);
    Send_user_data(id, *account);
}

void TServerHub::On_login_subscription(TConnId id, TConn& c)
{
    const qint64 t = now();
    c.waitingSince = t;
    c.waitOrder = ++subscriptions;
    c.waitingAtMs = QDateTime::currentMSecsSinceEpoch();
    // A sign-in on another server's page may be for this game.
    Publish_event("waiting", {{"conn", id}, {"address", S(c.address)}, {"at", c.waitingAtMs}});
    // A few games of one address may wait at once; past that the longest waiting gives way.
    std::vector<std::pair<quint64, TConnId>> waiting;
    for (const auto& [other, oc] : conns) {
        if (other != id && oc.address == c.address && oc.waitingSince >= 0 && t - oc.waitingSince <= limits.loginWaitMs
            && !oc.closing)
            waiting.emplace_back(oc.waitOrder, other);
    }
    std::sort(waiting.begin(), waiting.end());
    for (size_t i = 0; i + limits.waitingPerAddress <= waiting.size(); ++i) {
        conns[waiting[i].second].waitingSince = -1;
        Publish_wait_end(waiting[i].second);
    }
}

void TServerHub::Publish_wait_end(TConnId id)
{
    Publish_event("waiting-end", {{"conn", id}});
}

int TServerHub::Waiting_for_login() const
{
    const qint64 t = now();
    int n = 0;
    for (const auto& [id, c] : conns) {
        if (c.waitingSince >= 0 && t - c.waitingSince <= limits.loginWaitMs && !c.closing)
            ++n;
    }
    return n;
}

TSignInResult TServerHub::Confirm_sign_in(const QString& deviceId, const QString& wallet, const QHostAddress& from,
                                          int* delivered, QString* walletUsed)
{
    if (delivered)
        *delivered = 0;
    if (!Is_device_id(deviceId))
        return TSignInResult::BadDevice;
    if (!Is_wallet(wallet))
        return TSignInResult::BadWallet;
    if (store.Device_known(deviceId))
        return TSignInResult::DeviceAlreadyUsed;
    // The sign-in goes to the game that most lately began to wait from the browser's address,
    // and to no other: the identifier it carries is a credential.
    const QString address = Address_key(from);
    const qint64 t = now();
    TConnId target = 0;
    quint64 latest = 0;
    for (const auto& [connId, c] : conns) {
        if (c.address != address || c.waitingSince < 0 || t - c.waitingSince > limits.loginWaitMs || c.closing)
            continue;
        if (c.waitOrder > latest) {
            latest = c.waitOrder;
            target = connId;
        }
    }
    // A game of the same address may wait on another server of the cluster, and later.
    const TRemoteWait* remoteTarget = nullptr;
    for (const TRemoteWait& w : std::as_const(remoteWaiting)) {
        if (w.address != address || t - w.heardAt > limits.loginWaitMs)
            continue;
        if ((!remoteTarget || w.atMs > remoteTarget->atMs) && (latest == 0 || w.atMs > conns[target].waitingAtMs))
            remoteTarget = &w;
    }
    if (latest == 0 && !remoteTarget)
        return TSignInResult::NoGameWaiting;

    std::optional<TAccount> account = store.Account_by_wallet(wallet);
    if (!account) {
        std::deque<qint64>& made = accountsMade[address];
        Forget_old(made, Hour_ms);
        if (static_cast<int>(made.size()) >= limits.accountsPerAddressHour) {
            ++stats.accountsCapped;
            return TSignInResult::TooManyAccounts;
        }
        account = store.Ensure_account(wallet, limits.startingCredits);
        if (account)
            made.push_back(t);
    }
    if (!account || !store.Tie_device(deviceId, account->id))
        return TSignInResult::Failed;
    if (walletUsed)
        *walletUsed = account->wallet;

    if (remoteTarget) {
        // Its own server tells it.
        Publish_event("login", {{"server", S(remoteTarget->server)},
                                {"conn", remoteTarget->conn},
                                {"address", S(address)},
                                {"device", deviceId.toStdString()},
                                {"wallet", account->wallet.toStdString()}});
        remoteWaiting.removeAt(remoteTarget - remoteWaiting.constData());
        if (delivered)
            *delivered = 1;
        return TSignInResult::Confirmed;
    }
    Deliver_login(target, deviceId, account->wallet);
    if (delivered)
        *delivered = 1;
    return TSignInResult::Confirmed;
}

void TServerHub::Deliver_login(TConnId target, const QString& deviceId, const QString& wallet)
{
    TJson data = TJson::object();
    data["DeviceID"] = deviceId.toStdString();
    data["Wallet"] = wallet.toStdString();
    TConn& c = conns[target];
    c.waitingSince = -1; // one confirmation per subscription
    Publish_wait_end(target);
    if (c.deliveredWallets.size() >= Max_delivered_wallets)
        c.deliveredWallets.clear();
    c.deliveredWallets.insert(wallet);
    Send(target, Envelope("UserLogin", data));
}

void TServerHub::Forget_old(std::deque<qint64>& times, qint64 window) const
{
    const qint64 t = now();
    while (!times.empty() && t - times.front() >= window)
        times.pop_front();
}

void TServerHub::On_user_data(TConnId id, TConn& c, const TJson& msg)
{
    const TJson* data = Member(msg, "data");
    const std::string* wallet = data ? String_member(*data, "Wallet", 64) : nullptr;
    if (!wallet || !Is_wallet(Q(*wallet))) {
        ++stats.malformed;
        return;
    }
    const QString w = Q(*wallet);
    // Only the wallet this connection was signed in with, or was just told about in a
    // "UserLogin", is answered: a wallet address alone is no credential.
    if (c.accountId) {
        const auto account = store.Account_by_id(*c.accountId);
        if (account && account->wallet == w) {
            Send_user_data(id, *account);
            return;
        }
    }
    if (c.deliveredWallets.contains(w)) {
        c.deliveredWallets.remove(w);
        if (const auto account = store.Account_by_wallet(w)) {
            Sign_in(c, account->id);
            Send_user_data(id, *account);
            return;
        }
    }
    ++stats.refused;
}

void TServerHub::On_change_username(TConnId id, TConn& c, const TJson& msg)
{
    const TJson* data = Member(msg, "data");
    const std::string* device = data ? String_member(*data, "DeviceID", 64) : nullptr;
    const std::string* name = data ? String_member(*data, "Username", 40 * 4) : nullptr;
    const QString cleaned = name ? Without_bidi_controls(Q(*name)).trimmed() : QString();
    if (!device || !name || !Is_device_id(Q(*device)) || !Is_user_name(cleaned)) {
        ++stats.malformed;
        return;
    }
    const auto account = store.Account_by_device(Q(*device));
    if (!account) {
        ++stats.refused;
        return;
    }
    if (!c.accountId)
        Sign_in(c, account->id);
    // A name another player in the lounge shows already is told apart by a suffix.
    store.Set_user_name(account->id, Unique_name(id, c, cleaned));
}

// ---- Chat and lounge ------------------------------------------------------------------------

void TServerHub::On_chat(TConnId id, TConn& c, const TJson& msg)
{
    const TJson* data = Member(msg, "data");
    const std::string* sender = data ? String_member(*data, "senderID", 64) : nullptr;
    const std::string* senderName = data ? String_member(*data, "senderName", 64 * 4) : nullptr;
    const std::string* text = data ? String_member(*data, "msg", 2000) : nullptr;
    const TJson* stamp = data ? Member(*data, "stamp") : nullptr;
    if (!sender || !senderName || !text || !stamp || !stamp->is_number_integer()) {
        ++stats.malformed;
        return;
    }
    if (!Bind_player(id, c, *sender)) {
        ++stats.refused; // a connection speaks for one player only
        return;
    }
    TJson out = TJson::object();
    out["senderID"] = c.playerId;
    out["senderName"] = S(Shown_name(id, c, *senderName));
    out["msg"] = *text;
    out["stamp"] = *stamp;
    const QByteArray line = Envelope("NewChatMessage", out);
    sink.Broadcast(QString::fromLatin1(line), 0, false, 0);
    Publish_event("chat", {{"text", line.toStdString()}});
}

void TServerHub::Send_players_in_lounge(TConnId id)
{
    // One text for everyone who enters until the lounge changes. A game skips its own player
    // when it is listed (as after a reconnection); each player is listed once.
    if (loungeListCache.isEmpty()) {
        QByteArray text = "{\"cmdType\":\"PlayersInLounge\",\"data\":[";
        QSet<QString> listed;
        bool first = true;
        for (const auto& [peer, pc] : conns) {
            if (!pc.inLounge || pc.lastPlayerText.isEmpty() || listed.contains(pc.playerKey))
                continue;
            listed.insert(pc.playerKey);
            if (!first)
                text += ',';
            first = false;
            text += pc.lastPlayerText;
        }
        for (const auto& [server, players] : remote) {
            for (auto p = players.cbegin(); p != players.cend(); ++p) {
                if (listed.contains(p.key()))
                    continue;
                listed.insert(p.key());
                if (!first)
                    text += ',';
                first = false;
                text += p->text;
            }
        }
        text += "]}";
        loungeListCache = QString::fromLatin1(text); // the writer's output is pure ASCII
    }
    sink.Send(id, loungeListCache);
}

void TServerHub::Relay_to_others(TConnId from, const QByteArray& text, bool droppable)
{
    // A lounge report that a far-behind peer misses is superseded by the player's next one.
    sink.Broadcast(QString::fromLatin1(text), from, droppable, limits.relayBacklogBytes);
}

void TServerHub::On_lounge(TConnId id, TConn& c, const TJson& msg, bool moving)
{
    const TJson* data = Member(msg, "data");
    std::optional<TJson> player = data ? Rebuilt_player(*data) : std::nullopt;
    if (!player) {
        ++stats.malformed;
        return;
    }
    std::string destination;
    if (moving) {
        const std::string* d = String_member(msg, "destination", 16);
        if (!d || !Is_area_name(*d)) {
            ++stats.malformed;
            return;
        }
        destination = *d;
    }
    if (!Bind_player(id, c, (*player)["playerID"].get<std::string>())) {
        ++stats.refused; // moves and exits of another player than the connection's own
        return;
    }
    // Others see the identifier as the connection first gave it and the name made unique.
    (*player)["playerID"] = c.playerId;
    if (const auto name = player->find("userName"); name != player->end()) {
        const QString shown = Shown_name(id, c, name->get<std::string>());
        c.nameAsSent = Clean_name(Q(name->get<std::string>()));
        c.shownName = shown;
        c.shownFolded = shown.toCaseFolded();
        *name = S(shown);
    } else {
        c.nameAsSent.clear();
        c.shownName.clear();
        c.shownFolded.clear();
    }
    const bool enters = moving ? destination == "Lounge" : !c.inLounge;
    // The newcomer hears who is there before it is there itself.
    if (enters)
        Send_players_in_lounge(id);
    c.lastPlayer = std::move(*player);
    c.lastPlayerText = Json_bytes(c.lastPlayer);
    if (c.inLounge || enters)
        loungeListCache.clear();
    if (moving) {
        c.inLounge = enters;
        const QByteArray move = Envelope_with_destination("PlayerMovingToArea", destination, c.lastPlayer);
        Relay_to_others(id, move, false);
        Publish_lounge(c.playerKey, c.inLounge, c.lastPlayer, TLoungeNews::Moved, destination);
    } else {
        // A client that reconnected reports positions without entering again: it is in the
        // lounge, and it is told who else is there.
        c.inLounge = true;
        const QByteArray position = Envelope("LoungePlayerPosition", c.lastPlayer);
        Relay_to_others(id, position, true);
        Publish_lounge(c.playerKey, true, c.lastPlayer, TLoungeNews::Position);
    }
}

// ---- Other servers --------------------------------------------------------------------------

// The other servers keep the player in (or out of) their lounge lists, and make the report
// for their own games from the player: a move to the destination, or a position.
void TServerHub::Publish_lounge(const QString& playerKey, bool inLounge, const TJson& player, TLoungeNews news,
                                const std::string& destination)
{
    if (!bus)
        return;
    TJson event = {{"key", S(playerKey)}, {"in", inLounge}, {"player", player}};
    if (news == TLoungeNews::Moved)
        event["to"] = destination;
    else if (news == TLoungeNews::Position)
        event["position"] = true;
    Publish_event("lounge", std::move(event));
}

void TServerHub::Publish_own_lounge()
{
    for (const auto& [id, c] : conns) {
        if (c.inLounge && c.lastPlayer.is_object())
            Publish_lounge(c.playerKey, true, c.lastPlayer, TLoungeNews::None);
    }
}

// The other servers learn who holds the job: it is not theirs to give, and the holder may
// finish it through any of them.
void TServerHub::Publish_claim(qint32 job, const TClaim& claim, const std::vector<qint32>& released)
{
    Publish_event("claim", {{"job", job},
                            {"account", claim.accountId ? TJson(*claim.accountId) : TJson()},
                            {"player", S(claim.playerKey)},
                            {"released", released}});
}

void TServerHub::Set_bus(THubBus* b, const QString& serverId)
{
    bus = b;
    busId = serverId;
    if (!bus)
        return;
    Publish_event("hello", TJson::object());
}

// What this server tells the other servers of the cluster, when it is on a bus.
void TServerHub::Publish_event(const char* kind, TJson event)
{
    if (!bus)
        return;
    event["kind"] = kind;
    bus->Publish(Json_bytes(event));
}

int TServerHub::Remote_players() const
{
    int n = 0;
    for (const auto& [server, players] : remote)
        n += static_cast<int>(players.size());
    return n;
}

void TServerHub::Bus_heard(const QString& server, const QByteArray& payload)
{
    // The other servers checked what their own games sent; what comes here is only read
    // with care, never trusted to have a shape.
    const TJson event = TJson::parse(payload.constBegin(), payload.constEnd(), nullptr, false);
    const std::string* kind = String_member(event, "kind", 16);
    if (!kind)
        return;
    if (*kind == "chat") {
        if (const std::string* text = String_member(event, "text", 16 * 1024))
            sink.Broadcast(Q(*text), 0, false, 0);
    } else if (*kind == "lounge") {
        const std::string* key = String_member(event, "key", 256);
        const TJson* in = Member(event, "in");
        const TJson* player = Member(event, "player");
        if (!key || key->empty() || !in || !in->is_boolean() || !player || !player->is_object())
            return;
        auto& players = remote[server];
        if (in->get<bool>()) {
            const std::string* name = String_member(*player, "userName", 1024);
            players.insert(Q(*key), TRemotePlayer{*player, Json_bytes(*player), name ? Q(*name).toCaseFolded() : QString()});
        } else {
            players.remove(Q(*key));
        }
        loungeListCache.clear();
        const TJson* position = Member(event, "position");
        if (const std::string* to = String_member(event, "to", 64); to && Is_area_name(*to)) {
            sink.Broadcast(QString::fromLatin1(Envelope_with_destination("PlayerMovingToArea", *to, *player)), 0, false,
                           limits.relayBacklogBytes);
        } else if (position && position->is_boolean() && position->get<bool>()) {
            sink.Broadcast(QString::fromLatin1(Envelope("LoungePlayerPosition", *player)), 0, true, limits.relayBacklogBytes);
        }
    } else if (*kind == "claim") {
        const TJson* job = Member(event, "job");
        const TJson* account = Member(event, "account");
        const std::string* player = String_member(event, "player", 256);
        const TJson* released = Member(event, "released");
        if (!job || !Is_int32(*job) || !account || !(account->is_null() || account->is_number_integer()) || !player || !released
            || !released->is_array())
            return;
        for (const TJson& r : *released) {
            if (!Is_int32(r))
                continue;
            const auto it = claims.find(r.get<qint32>());
            if (it != claims.end() && it->second.server == server)
                claims.erase(it);
        }
        const qint64 t = now();
        TClaim claim;
        if (account->is_number_integer())
            claim.accountId = account->get<qint64>();
        claim.playerKey = Q(*player);
        claim.acceptedAt = t;
        claim.lastHeld = t;
        claim.server = server;
        claims[job->get<qint32>()] = claim;
    } else if (*kind == "jobs") {
        // Another server paid a job and put a new one up: the board is read again, and the
        // claims on jobs no longer offered go.
        jobs = store.Offered_jobs();
        for (auto it = claims.begin(); it != claims.end();) {
            const qint32 job = it->first;
            if (std::none_of(jobs.begin(), jobs.end(), [&](const TJobOffer& j) { return j.id == job; }))
                it = claims.erase(it);
            else
                ++it;
        }
        Broadcast_job_list();
    } else if (*kind == "completion") {
        const TJson* account = Member(event, "account");
        if (!account || !account->is_number_integer())
            return;
        std::deque<qint64>& recent = completions[account->get<qint64>()];
        Forget_old(recent, Minute_ms);
        if (static_cast<int>(recent.size()) < limits.completionsPerMinute)
            recent.push_back(now());
    } else if (*kind == "hello") {
        Publish_own_lounge();
    } else if (*kind == "waiting") {
        const TJson* conn = Member(event, "conn");
        const std::string* address = String_member(event, "address", 64);
        const TJson* at = Member(event, "at");
        if (!conn || !conn->is_number_unsigned() || !address || !at || !at->is_number_integer())
            return;
        // A few per address and server, like the waits of this server's own games.
        const QString a = Q(*address);
        const qint64 t = now();
        remoteWaiting.removeIf([&](const TRemoteWait& w) { return t - w.heardAt > limits.loginWaitMs; });
        int same = 0;
        for (const TRemoteWait& w : std::as_const(remoteWaiting))
            same += w.server == server && w.address == a;
        if (same >= limits.waitingPerAddress) {
            const auto oldest = std::find_if(remoteWaiting.begin(), remoteWaiting.end(),
                                             [&](const TRemoteWait& w) { return w.server == server && w.address == a; });
            remoteWaiting.erase(oldest);
        }
        remoteWaiting.append(TRemoteWait{server, conn->get<TConnId>(), a, at->get<qint64>(), t});
    } else if (*kind == "waiting-end") {
        const TJson* conn = Member(event, "conn");
        if (conn && conn->is_number_unsigned())
            remoteWaiting.removeIf([&](const TRemoteWait& w) { return w.server == server && w.conn == conn->get<TConnId>(); });
    } else if (*kind == "login") {
        // Another server's page confirmed a sign-in for a game of ours that waits.
        const std::string* to = String_member(event, "server", 64);
        const TJson* conn = Member(event, "conn");
        const std::string* address = String_member(event, "address", 64);
        const std::string* device = String_member(event, "device", 64);
        const std::string* wallet = String_member(event, "wallet", 64);
        if (!to || Q(*to) != busId || !conn || !conn->is_number_unsigned() || !address || !device || !wallet)
            return;
        const auto it = conns.find(conn->get<TConnId>());
        if (it == conns.end() || it->second.closing || it->second.waitingSince < 0 || it->second.address != Q(*address)
            || !Is_device_id(Q(*device)) || !Is_wallet(Q(*wallet)))
            return;
        Deliver_login(it->first, Q(*device), Q(*wallet));
    }
}

void TServerHub::Bus_server_gone(const QString& server)
{
    remoteWaiting.removeIf([&](const TRemoteWait& w) { return w.server == server; });
    // The jobs its games held wait for their holders' return, as if they had just left.
    const qint64 t = now();
    for (auto& [job, claim] : claims) {
        if (claim.server == server) {
            claim.server.clear();
            claim.lastHeld = t;
        }
    }
    const auto it = remote.find(server);
    if (it == remote.end())
        return;
    const QHash<QString, TRemotePlayer> players = std::move(it->second);
    remote.erase(it);
    loungeListCache.clear();
    for (const TRemotePlayer& p : players)
        sink.Broadcast(QString::fromLatin1(Envelope_with_destination("PlayerMovingToArea", "Void", p.player)), 0, false, 0);
}

// ---- Jobs -----------------------------------------------------------------------------------

QByteArray TServerHub::Job_list_text()
{
    if (jobListCache.isEmpty()) {
        TJson list = TJson::array();
        for (const TJobOffer& job : std::as_const(jobs)) {
            TJson entry = TJson::object();
            entry["jobID"] = job.id;
            entry["gameType"] = job.gameType.toStdString();
            entry["currency"] = "credits";
            entry["reward"] = job.reward;
            list.push_back(std::move(entry));
        }
        jobListCache = Envelope("JobList", list);
    }
    return jobListCache;
}

void TServerHub::Send_job_list(TConnId id)
{
    Send(id, Job_list_text());
}

void TServerHub::Broadcast_job_list()
{
    jobListCache.clear();
    const QString text = QString::fromLatin1(Job_list_text());
    for (const auto& [peer, pc] : conns) {
        if (pc.jobSubscriber && !pc.closing)
            sink.Send(peer, text);
    }
}

void TServerHub::On_job_subscription(TConnId id, TConn& c, const TJson& msg)
{
    // "senderID" names the player; a connection that named another one is refused.
    if (const TJson* data = Member(msg, "data")) {
        if (const std::string* sender = String_member(*data, "senderID", 64)) {
            if (!Bind_player(id, c, *sender)) {
                ++stats.refused;
                return;
            }
        }
    }
    c.jobSubscriber = true;
    Send_job_list(id);
}

qint64 TServerHub::Min_play_ms(const QString& gameType) const
{
    if (gameType == QLatin1String("TMG_PushTheButton"))
        return limits.minPlayPushMs;
    if (gameType == QLatin1String("TMG_TelescopeImage"))
        return limits.minPlayTelescopeMs;
    if (gameType == QLatin1String("TMG_ShipLanding"))
        return limits.minPlayLandingMs;
    return limits.minPlayDeliveryMs;
}

bool TServerHub::Holds(const TClaim& claim, const TConn& c) const
{
    if (claim.accountId)
        return c.accountId == claim.accountId;
    return !claim.playerKey.isEmpty() && claim.playerKey == c.playerKey;
}

bool TServerHub::Holder_connected(const TClaim& claim) const
{
    return std::any_of(conns.begin(), conns.end(), [&](const auto& entry) { return Holds(claim, entry.second); });
}

// Whether the accepter still holds the job: until a time bound, and while one of its
// connections is open or it left only lately.
bool TServerHub::Claim_live(const TClaim& claim)
{
    const qint64 t = now();
    if (t - claim.acceptedAt > limits.claimLifetimeMs)
        return false;
    // Another server's claim lasts while that server lives (or, once it died, as if its
    // holder had just left).
    if (!claim.server.isEmpty())
        return true;
    return Holder_connected(claim) || t - claim.lastHeld <= limits.claimGraceMs;
}

void TServerHub::On_job_acceptance(TConnId id, TConn& c, const TJson& msg)
{
    const TJson* data = Member(msg, "data");
    const std::string* player = data ? String_member(*data, "PlayerID", 64) : nullptr;
    const TJson* jobId = data ? Member(*data, "JobID") : nullptr;
    if (!player || player->empty() || !jobId || !Is_int32(*jobId)) {
        ++stats.malformed;
        return;
    }
    if (!Bind_player(id, c, *player)) {
        ++stats.refused;
        return;
    }
    const qint32 job = jobId->get<qint32>();
    const bool offered = std::any_of(jobs.begin(), jobs.end(), [&](const TJobOffer& j) { return j.id == job; });
    if (!offered) {
        ++stats.refused;
        return;
    }
    const qint64 t = now();
    // A job someone else holds cannot be taken; taking one again keeps its first time.
    if (const auto it = claims.find(job); it != claims.end()) {
        if (Claim_live(it->second) && !Holds(it->second, c)) {
            ++stats.refused;
            return;
        }
        if (!Claim_live(it->second))
            claims.erase(it);
    }
    if (!claims.count(job)) {
        // One accepter holds a few jobs at most: a new one releases its oldest (not one
        // whose pay is on its way).
        std::vector<std::pair<qint64, qint32>> mine;
        for (const auto& [other, claim] : claims) {
            const qint32 otherJob = other; // lambdas cannot capture a structured binding in every compiler
            const bool paying = std::any_of(held.begin(), held.end(), [&](const THeldPay& p) { return p.jobId == otherJob; });
            if (Holds(claim, c) && Claim_live(claim) && !paying)
                mine.emplace_back(claim.acceptedAt, other);
        }
        std::sort(mine.begin(), mine.end());
        std::vector<qint32> released;
        for (size_t i = 0; i + limits.claimsPerPlayer <= mine.size(); ++i) {
            claims.erase(mine[i].second);
            released.push_back(mine[i].second);
        }
        TClaim claim;
        claim.accountId = c.accountId;
        claim.playerKey = c.playerKey;
        claim.acceptedAt = t;
        claim.lastHeld = t;
        claims[job] = claim;
        Publish_claim(job, claim, released);
    }
    if (c.accountId)
        store.Record_acceptance(job, *c.accountId, Q(*player));
}

void TServerHub::Answer_balance(TConnId id, qint64 accountId)
{
    if (const auto account = store.Account_by_id(accountId)) {
        TJson update = TJson::object();
        update["Credit"] = static_cast<std::int64_t>(account->credits);
        sink.Send(id, QString::fromLatin1(Envelope("UpdateUserCredit", update)));
    }
}

void TServerHub::On_job_completed(TConnId id, TConn& c, const TJson& msg)
{
    const TJson* data = Member(msg, "data");
    const TJson* jobId = data ? Member(*data, "JobID") : nullptr;
    const std::string* device = data ? String_member(*data, "DeviceID", 64) : nullptr;
    if (!jobId || !Is_int32(*jobId) || !device || !Is_device_id(Q(*device))) {
        ++stats.malformed;
        return;
    }
    const auto account = store.Account_by_device(Q(*device));
    if (!account) {
        ++stats.refused; // not a device identifier this server issued
        return;
    }
    // The client reconnects without signing in again; the device identifier it reports with
    // the completed job signs the connection in.
    if (!c.accountId)
        Sign_in(c, account->id);
    const qint32 job = jobId->get<qint32>();
    if (std::any_of(held.begin(), held.end(), [&](const THeldPay& p) { return p.jobId == job && p.accountId == account->id; }))
        return; // reported again while its pay waits: it is paid once, when the time comes
    // A report that pays nothing (sent again after a lost connection, for a job this account
    // does not hold, or too many in a minute) is still answered with the balance: the game
    // keeps a won job pending until an answer comes.
    const auto claim = claims.find(job);
    if (claim == claims.end() || !Claim_live(claim->second) || claim->second.accountId != account->id
        || !store.Has_acceptance(job, account->id)) {
        ++stats.refused;
        Answer_balance(id, account->id);
        return;
    }
    std::deque<qint64>& recent = completions[account->id];
    Forget_old(recent, Minute_ms);
    if (static_cast<int>(recent.size()) >= limits.completionsPerMinute) {
        ++stats.refused;
        Answer_balance(id, account->id);
        return;
    }
    recent.push_back(now());
    // The cap is the account's, whichever servers its reports come through.
    Publish_event("completion", {{"account", account->id}});
    QString gameType;
    for (const TJobOffer& j : std::as_const(jobs)) {
        if (j.id == job)
            gameType = j.gameType;
    }
    const THeldPay pay{job, account->id, id, claim->second.acceptedAt + Min_play_ms(gameType)};
    if (now() >= pay.dueAt) {
        Pay(pay);
        return;
    }
    // Too soon for a real play: paid when the time is reached, so reporting early gains nothing.
    ++stats.held;
    held.append(pay);
    if (!heldTimer) {
        heldTimer = std::make_unique<QTimer>();
        heldTimer->setInterval(Held_check_ms);
        QObject::connect(heldTimer.get(), &QTimer::timeout, [this] { Pay_held(); });
    }
    if (!heldTimer->isActive())
        heldTimer->start();
}

void TServerHub::Pay_held()
{
    const qint64 t = now();
    QList<THeldPay> due;
    for (qsizetype i = 0; i < held.size();) {
        if (held[i].dueAt <= t)
            due.append(held.takeAt(i));
        else
            ++i;
    }
    if (held.isEmpty() && heldTimer)
        heldTimer->stop();
    for (const THeldPay& pay : std::as_const(due))
        Pay(pay);
}

void TServerHub::Pay(const THeldPay& pay)
{
    const auto reporter = conns.find(pay.reporter);
    const auto claim = claims.find(pay.jobId);
    if (claim == claims.end() || !Claim_live(claim->second) || claim->second.accountId != pay.accountId) {
        if (reporter != conns.end())
            Answer_balance(pay.reporter, pay.accountId);
        return;
    }
    qint64 credits = 0;
    if (store.Pay_job(pay.jobId, pay.accountId, &credits) != TPayResult::Paid) {
        // paid already, never offered, or the balance would overflow
        if (reporter != conns.end())
            Answer_balance(pay.reporter, pay.accountId);
        return;
    }
    claims.erase(claim);
    ++stats.paid;
    TJson update = TJson::object();
    update["Credit"] = static_cast<std::int64_t>(credits);
    const QString text = QString::fromLatin1(Envelope("UpdateUserCredit", update));
    for (const auto& [peer, pc] : conns) {
        if ((peer == pay.reporter || pc.accountId == pay.accountId) && !pc.closing)
            sink.Send(peer, text);
    }

    // The paid job leaves the board; a new one of the same mini-game takes its place.
    QString gameType;
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        if (jobs[i].id == pay.jobId) {
            gameType = jobs[i].gameType;
            jobs.removeAt(i);
            break;
        }
    }
    if (!gameType.isEmpty()) {
        if (auto fresh = Make_job(gameType))
            jobs.append(*fresh);
    }
    Broadcast_job_list();
    Publish_event("jobs", TJson::object());
}

} // namespace sfserver
