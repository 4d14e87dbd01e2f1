/*
 * Relays messages between servers over one Redis channel and notices when a server heard earlier
 * has let its presence key expire. Open() first checks the address with a blocking connection,
 * then starts two asynchronous links: one subscribes, the other publishes and handles the presence
 * keys. An outgoing payload travels behind the sender's id and a newline; On_message() splits an
 * incoming one again and passes it to the heard callback. A timer renews the server's own key and
 * asks after the others'. The asynchronous part runs in callbacks of the Qt event loop, so the
 * shared state has no locks.
 */
#include "server/message_bus.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QUrl>
#include <QtGlobal>

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

namespace sfserver {

namespace {

const char Channel[] = "starfreight:relay";

QByteArray Presence_key(const QString& server)
{
    return "starfreight:presence:" + server.toUtf8();
}

} // namespace

QString TBusAddress::Shown() const
{
    return QStringLiteral("redis://%1:%2/%3").arg(host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host).arg(port).arg(db);
}

bool Parse_bus_address(const QString& url, TBusAddress* address, QString* error)
{
    const QUrl u(url, QUrl::StrictMode);
    auto fail = [&](const QString& why) {
        *error = why;
        return false;
    };
    if (!u.isValid() || u.scheme() != QLatin1String("redis"))
        return fail(QStringLiteral("the bus is a redis:// address"));
    if (u.host().isEmpty())
        return fail(QStringLiteral("the bus address names no host"));
    if (u.hasQuery() || u.hasFragment() || !u.userName().isEmpty())
        return fail(QStringLiteral("the bus address takes a host, a port, a database number and a password only"));
    TBusAddress a;
    a.host = u.host();
    const int port = u.port(6379);
    if (port < 1 || port > 65535)
        return fail(QStringLiteral("the bus port is from 1 to 65535"));
    a.port = static_cast<quint16>(port);
    QString path = u.path();
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (!path.isEmpty()) {
        bool ok = false;
        a.db = path.toInt(&ok);
        if (!ok || a.db < 0 || a.db > 15 || path.startsWith(QLatin1Char('+')))
            return fail(QStringLiteral("the bus database is a number from 0 to 15"));
    }
    a.password = u.password();
    if (a.password.isEmpty())
        a.password = qEnvironmentVariable("REDISCLI_AUTH");
    *address = a;
    return true;
}

// One asynchronous connection to Redis, driven by Qt's event loop: hiredis says when it wants
// to read or write, and socket notifiers call it back.
class TRedisLink {
public:
    using TCallback = void (*)(redisAsyncContext*, void*, void*);

    ~TRedisLink()
    {
        if (ctx) {
            redisAsyncContext* c = ctx;
            // Cleared before the free: callbacks run from inside redisAsyncFree() then find the
            // link closed, and Command() does nothing.
            ctx = nullptr;
            c->data = nullptr; // a goodbye, not a loss: nobody is told
            redisAsyncFree(c); // answers every waiting callback with no reply
        }
        Drop(reading);
        Drop(writing);
    }

    // Only starts the connection: true does not mean that Redis has answered. Commands given
    // before it is up wait in hiredis's output buffer.
    bool Connect(const TBusAddress& a, QString* error)
    {
        ctx = redisAsyncConnect(a.host.toUtf8().constData(), a.port);
        if (!ctx || ctx->err) {
            *error = ctx ? QString::fromUtf8(ctx->errstr) : QStringLiteral("out of memory");
            // hiredis can hand back a context even on failure, with err set; it must still be
            // freed, after its error text has been copied.
            if (ctx)
                redisAsyncFree(ctx);
            ctx = nullptr;
            return false;
        }
        ctx->data = this;
        ctx->ev.data = this;
        ctx->ev.addRead = [](void* d) { static_cast<TRedisLink*>(d)->Watch(QSocketNotifier::Read, true); };
        ctx->ev.delRead = [](void* d) { static_cast<TRedisLink*>(d)->Watch(QSocketNotifier::Read, false); };
        ctx->ev.addWrite = [](void* d) { static_cast<TRedisLink*>(d)->Watch(QSocketNotifier::Write, true); };
        ctx->ev.delWrite = [](void* d) { static_cast<TRedisLink*>(d)->Watch(QSocketNotifier::Write, false); };
        ctx->ev.cleanup = [](void* d) {
            auto* link = static_cast<TRedisLink*>(d);
            link->Drop(link->reading);
            link->Drop(link->writing);
        };
        redisAsyncSetDisconnectCallback(ctx, [](const redisAsyncContext* c, int) {
            auto* link = static_cast<TRedisLink*>(c->data);
            if (!link)
                return;
            link->ctx = nullptr; // hiredis frees it on return
            if (link->disconnected)
                link->disconnected(QString::fromUtf8(c->errstr));
        });
        // Queued first, so they precede every command of the caller. The replies are ignored;
        // Open() has already had Check_reachable() try the same password and database.
        if (!a.password.isEmpty())
            Command(nullptr, nullptr, {"AUTH", a.password.toUtf8()});
        if (a.db != 0)
            Command(nullptr, nullptr, {"SELECT", QByteArray::number(a.db)});
        return true;
    }

    bool Is_open() const { return ctx != nullptr; }

    void Command(TCallback callback, void* privdata, const QByteArrayList& args)
    {
        if (!ctx)
            return;
        // Lengths go along with the pointers, so an argument may contain zero bytes or newlines.
        // hiredis copies the bytes into its own buffer during the call, so args need not outlive
        // it.
        std::vector<const char*> argv;
        std::vector<size_t> lengths;
        for (const QByteArray& a : args) {
            argv.push_back(a.constData());
            lengths.push_back(static_cast<size_t>(a.size()));
        }
        redisAsyncCommandArgv(ctx, callback, privdata, static_cast<int>(argv.size()), argv.data(), lengths.data());
    }

    std::function<void(const QString&)> disconnected;

private:
    // A notifier may be dropped from within its own signal: it goes once that has returned.
    static void Drop(QSocketNotifier*& notifier)
    {
        if (!notifier)
            return;
        // Disabled at once, since the object itself lives on until the event loop deletes it and
        // the socket may be closed before that.
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
    }

    void Watch(QSocketNotifier::Type type, bool on)
    {
        QSocketNotifier*& notifier = type == QSocketNotifier::Read ? reading : writing;
        if (!on) {
            Drop(notifier);
            return;
        }
        if (notifier || !ctx)
            return;
        notifier = new QSocketNotifier(ctx->c.fd, type);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this, type] {
            if (!ctx)
                return;
            // Either call may end in the disconnect callback, which clears ctx, and in the cleanup
            // hook, which drops this notifier, so nothing may be touched after it.
            if (type == QSocketNotifier::Read)
                redisAsyncHandleRead(ctx);
            else
                redisAsyncHandleWrite(ctx);
        });
    }

    redisAsyncContext* ctx = nullptr;
    QSocketNotifier* reading = nullptr;
    QSocketNotifier* writing = nullptr;
};

namespace {

// Reachable, and the password (if any) taken: asked synchronously, so that a wrong address
// stops the server at start with the reason.
bool Check_reachable(const TBusAddress& a, QString* error)
{
    // Three seconds bound the connecting and, through redisSetTimeout(), each wait for a reply;
    // the caller is blocked meanwhile.
    const timeval timeout{3, 0};
    redisContext* c = redisConnectWithTimeout(a.host.toUtf8().constData(), a.port, timeout);
    if (!c || c->err) {
        *error = QStringLiteral("cannot reach the bus at %1: %2").arg(a.Shown(), c ? QString::fromUtf8(c->errstr) : QStringLiteral("out of memory"));
        if (c)
            redisFree(c);
        return false;
    }
    redisSetTimeout(c, timeout);
    bool ok = true;
    auto ask = [&](const QByteArrayList& args) {
        std::vector<const char*> argv;
        std::vector<size_t> lengths;
        for (const QByteArray& x : args) {
            argv.push_back(x.constData());
            lengths.push_back(static_cast<size_t>(x.size()));
        }
        auto* reply = static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), lengths.data()));
        if (!reply || reply->type == REDIS_REPLY_ERROR) {
            *error = QStringLiteral("the bus at %1 refused: %2")
                         .arg(a.Shown(), reply ? QString::fromUtf8(reply->str, static_cast<qsizetype>(reply->len)) : QString::fromUtf8(c->errstr));
            ok = false;
        }
        if (reply)
            freeReplyObject(reply);
    };
    if (!a.password.isEmpty())
        ask({"AUTH", a.password.toUtf8()});
    if (ok && a.db != 0)
        ask({"SELECT", QByteArray::number(a.db)});
    // PING also finds the server that wants a password when none was given: AUTH and SELECT may
    // both have been skipped.
    if (ok)
        ask({"PING"});
    redisFree(c);
    return ok;
}

// A presence check in flight: the servers asked about, in the order of the reply.
struct TPresenceQuery {
    QPointer<TMessageBus> bus;
    QStringList servers;
};

} // namespace

TMessageBus::TMessageBus(QString serverId, int presenceTtlMs, QObject* parent)
    : QObject(parent), serverId(std::move(serverId)), presenceTtlMs(presenceTtlMs)
{
    // Renewing at a third of the lifetime lets one renewal come late without the key expiring:
    // 9000 ms gives a tick every 3000 ms. The floor takes over below 300 ms: 150 / 3 is 50, so the
    // tick is 100.
    presence.setInterval(std::max(100, presenceTtlMs / 3));
    connect(&presence, &QTimer::timeout, this, [this] {
        Renew_presence();
        Check_others();
    });
}

TMessageBus::~TMessageBus()
{
    presence.stop();
    // The links go before the bus: their last callbacks still find it.
    sub.reset();
    pub.reset();
}

bool TMessageBus::Is_open() const
{
    return pub && pub->Is_open() && sub && sub->Is_open();
}

bool TMessageBus::Open(const QString& url, QString* error)
{
    TBusAddress address;
    if (!Parse_bus_address(url, &address, error) || !Check_reachable(address, error))
        return false;
    // A connection that has subscribed takes no ordinary commands such as PUBLISH or SET, so those
    // need a link of their own.
    pub = std::make_unique<TRedisLink>();
    sub = std::make_unique<TRedisLink>();
    if (!pub->Connect(address, error) || !sub->Connect(address, error)) {
        pub.reset();
        sub.reset();
        return false;
    }
    for (TRedisLink* link : {pub.get(), sub.get()}) {
        // Losing either link counts as losing the bus; if both go, lost is called for each.
        link->disconnected = [this](const QString& why) {
            presence.stop();
            if (lost)
                lost(why);
        };
    }
    // This callback stays registered and runs for each message, and with no reply when the link is
    // torn down, which the null test covers.
    sub->Command(
        [](redisAsyncContext*, void* r, void* data) {
            auto* reply = static_cast<redisReply*>(r);
            auto* bus = static_cast<TMessageBus*>(data);
            // ["message", channel, payload]; the answers to SUBSCRIBE itself look alike but say "subscribe".
            if (!reply || reply->type != REDIS_REPLY_ARRAY || reply->elements != 3)
                return;
            const redisReply* kind = reply->element[0];
            if (kind->type != REDIS_REPLY_STRING || QByteArray(kind->str, static_cast<qsizetype>(kind->len)) != "message")
                return;
            bus->On_message(QByteArray(reply->element[1]->str, static_cast<qsizetype>(reply->element[1]->len)),
                            QByteArray(reply->element[2]->str, static_cast<qsizetype>(reply->element[2]->len)));
        },
        this, {"SUBSCRIBE", Channel});
    Renew_presence();
    presence.start();
    return true;
}

void TMessageBus::Publish(const QByteArray& payload)
{
    if (!pub)
        return;
    ++published;
    // Server a1 sending hi publishes a1, a newline, then hi. The id must not contain a newline;
    // the payload may, as only the first one divides.
    pub->Command(nullptr, nullptr, {"PUBLISH", Channel, serverId.toUtf8() + '\n' + payload});
}

void TMessageBus::On_message(const QByteArray& channel, const QByteArray& message)
{
    if (channel != Channel)
        return;
    const qsizetype cut = message.indexOf('\n');
    if (cut <= 0)
        return;
    const QString from = QString::fromUtf8(message.left(cut));
    // Redis also delivers a server's own messages back to it. Ids must therefore differ: two
    // servers sharing one would ignore each other.
    if (from == serverId)
        return;
    ++heardCount;
    // Only servers heard from are watched; one reported gone is watched again from its next
    // message on.
    others.insert(from);
    if (heard)
        heard(from, message.mid(cut + 1));
}

void TMessageBus::Renew_presence()
{
    if (pub)
        pub->Command(nullptr, nullptr, {"SET", Presence_key(serverId), "1", "PX", QByteArray::number(presenceTtlMs)});
}

void TMessageBus::Check_others()
{
    if (!pub || others.isEmpty())
        return;
    // A snapshot, as others may change before the reply comes. The callback takes ownership and
    // frees it through its unique_ptr, whatever the reply.
    auto* query = new TPresenceQuery{this, others.values()};
    QByteArrayList args{"MGET"};
    for (const QString& s : std::as_const(query->servers))
        args << Presence_key(s);
    pub->Command(
        [](redisAsyncContext*, void* r, void* data) {
            std::unique_ptr<TPresenceQuery> q(static_cast<TPresenceQuery*>(data));
            auto* reply = static_cast<redisReply*>(r);
            if (!reply || !q->bus || reply->type != REDIS_REPLY_ARRAY || reply->elements != static_cast<size_t>(q->servers.size()))
                return;
            for (size_t i = 0; i < reply->elements; ++i) {
                // MGET answers in the order of the keys, with nil for a missing one: for servers b
                // and c, a reply of 1 and nil means that c is gone.
                if (reply->element[i]->type != REDIS_REPLY_NIL)
                    continue;
                const QString server = q->servers[static_cast<qsizetype>(i)];
                // remove() is true only the first time, so two overlapping checks report a server
                // once.
                if (q->bus->others.remove(server) && q->bus->gone)
                    q->bus->gone(server);
            }
        },
        query, args);
}

} // namespace sfserver
