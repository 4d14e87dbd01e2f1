#include "server/server_hub.h"

#include "server/server_protocol.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <memory>

namespace sfserver {

namespace {

constexpr int Max_delivered_wallets = 4;
constexpr int Max_unsigned_acceptances = 64;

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
    jobs = store.Offered_jobs();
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
    conns[id] = std::move(c);
}

void TServerHub::Disconnected(TConnId id)
{
    const auto it = conns.find(id);
    if (it == conns.end())
        return;
    TConn gone = std::move(it->second);
    conns.erase(it);
    // The others see the player leave the lounge, unless the player is there on another
    // connection: a game that came back on a new one before its old one was found dead.
    const bool stillThere = !gone.playerId.empty() && std::any_of(conns.begin(), conns.end(), [&](const auto& entry) {
        return entry.second.inLounge && entry.second.playerId == gone.playerId;
    });
    if (gone.inLounge && gone.lastPlayer.is_object() && !stillThere)
        Relay_to_others(id, Envelope_with_destination("PlayerMovingToArea", "Void", gone.lastPlayer), false);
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

bool TServerHub::Bind_player(TConn& c, const std::string& playerId)
{
    if (playerId.empty() || playerId.size() > 64)
        return false;
    if (c.playerId.empty())
        c.playerId = playerId;
    return c.playerId == playerId;
}

void TServerHub::Sign_in(TConn& c, qint64 accountId)
{
    c.accountId = accountId;
    // Jobs accepted on this connection before it was signed in count for this account.
    for (const qint32 jobId : std::as_const(c.unsignedAcceptances))
        store.Record_acceptance(jobId, accountId, Q(c.playerId));
    c.unsignedAcceptances.clear();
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
    c.waitingSince = now();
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
    if (Waiting_for_login() == 0)
        return TSignInResult::NoGameWaiting;
    const auto account = store.Ensure_account(wallet, limits.startingCredits);
    if (!account || !store.Tie_device(deviceId, account->id))
        return TSignInResult::Failed;
    if (walletUsed)
        *walletUsed = account->wallet;

    TJson data = TJson::object();
    data["DeviceID"] = deviceId.toStdString();
    data["Wallet"] = account->wallet.toStdString();
    const QByteArray text = Envelope("UserLogin", data);
    const qint64 t = now();
    int sent = 0;
    for (auto& [connId, c] : conns) {
        if (c.waitingSince < 0 || t - c.waitingSince > limits.loginWaitMs || c.closing)
            continue;
        c.waitingSince = -1; // one confirmation per subscription
        if (c.deliveredWallets.size() >= Max_delivered_wallets)
            c.deliveredWallets.clear();
        c.deliveredWallets.insert(account->wallet);
        Send(connId, text);
        ++sent;
    }
    if (delivered)
        *delivered = sent;
    return TSignInResult::Confirmed;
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
    if (!device || !name || !Is_device_id(Q(*device)) || !Is_user_name(Q(*name))) {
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
    store.Set_user_name(account->id, Q(*name));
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
    if (!Bind_player(c, *sender)) {
        ++stats.refused; // a connection speaks for one player only
        return;
    }
    TJson out = TJson::object();
    out["senderID"] = *sender;
    out["senderName"] = *senderName;
    out["msg"] = *text;
    out["stamp"] = *stamp;
    sink.Broadcast(QString::fromLatin1(Envelope("NewChatMessage", out)), 0, false, 0);
}

void TServerHub::Send_players_in_lounge(TConnId id, const TConn& c)
{
    TJson list = TJson::array();
    for (const auto& [peer, pc] : conns) {
        if (peer == id || !pc.inLounge || !pc.lastPlayer.is_object() || pc.playerId == c.playerId)
            continue;
        list.push_back(pc.lastPlayer);
    }
    Send(id, Envelope("PlayersInLounge", list));
}

void TServerHub::Relay_to_others(TConnId from, const QByteArray& text, bool droppable)
{
    // A lounge report that a far-behind peer misses is superseded by the player's next one.
    sink.Broadcast(QString::fromLatin1(text), from, droppable, limits.relayBacklogBytes);
}

void TServerHub::On_lounge(TConnId id, TConn& c, const TJson& msg, bool moving)
{
    const TJson* data = Member(msg, "data");
    if (!data || !Is_player_object(*data)) {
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
    if (!Bind_player(c, (*data)["playerID"].get<std::string>())) {
        ++stats.refused;
        return;
    }
    c.lastPlayer = *data;
    if (moving) {
        c.inLounge = destination == "Lounge";
        if (c.inLounge)
            Send_players_in_lounge(id, c);
        Relay_to_others(id, Envelope_with_destination("PlayerMovingToArea", destination, *data), false);
    } else {
        // A client that reconnected reports positions without entering again: it is in the
        // lounge, and it is told who else is there.
        if (!c.inLounge) {
            c.inLounge = true;
            Send_players_in_lounge(id, c);
        }
        Relay_to_others(id, Envelope("LoungePlayerPosition", *data), true);
    }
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
            if (!Bind_player(c, *sender)) {
                ++stats.refused;
                return;
            }
        }
    }
    c.jobSubscriber = true;
    Send_job_list(id);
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
    if (!Bind_player(c, *player)) {
        ++stats.refused;
        return;
    }
    const qint32 job = jobId->get<qint32>();
    const bool offered = std::any_of(jobs.begin(), jobs.end(), [&](const TJobOffer& j) { return j.id == job; });
    if (!offered) {
        ++stats.refused;
        return;
    }
    if (c.accountId) {
        store.Record_acceptance(job, *c.accountId, Q(*player));
    } else {
        if (c.unsignedAcceptances.size() >= Max_unsigned_acceptances) {
            ++stats.refused;
            return;
        }
        c.unsignedAcceptances.insert(job);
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
    // A report that pays nothing (sent again after a lost connection, or for a job this
    // account did not take) is still answered with the balance: the game keeps a won job
    // pending until an answer comes.
    const auto answer_balance = [&] {
        if (const auto now = store.Account_by_id(account->id)) {
            TJson update = TJson::object();
            update["Credit"] = static_cast<std::int64_t>(now->credits);
            sink.Send(id, QString::fromLatin1(Envelope("UpdateUserCredit", update)));
        }
    };
    if (!store.Has_acceptance(job, account->id)) {
        ++stats.refused;
        answer_balance();
        return;
    }
    qint64 credits = 0;
    if (store.Pay_job(job, account->id, &credits) != TPayResult::Paid) {
        answer_balance(); // paid already, never offered, or the balance would overflow
        return;
    }
    ++stats.paid;
    TJson update = TJson::object();
    update["Credit"] = static_cast<std::int64_t>(credits);
    const QString text = QString::fromLatin1(Envelope("UpdateUserCredit", update));
    sink.Send(id, text);
    for (const auto& [peer, pc] : conns) {
        if (peer != id && pc.accountId == account->id && !pc.closing)
            sink.Send(peer, text);
    }

    // The paid job leaves the board; a new one of the same mini-game takes its place.
    QString gameType;
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        if (jobs[i].id == job) {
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
}

} // namespace sfserver
