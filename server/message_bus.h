// The servers of one cluster hear one another through Redis publish/subscribe: what one server
// relays to its own games (chat lines, lounge entries, moves and exits, job-list changes)
// reaches every other server's games. Each server also keeps a presence key alive in Redis;
// one whose key expired has died, and the others drop its players.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

struct redisAsyncContext;

namespace sfserver {

// "redis://[:password@]host[:port][/db]"; the password normally comes from REDISCLI_AUTH.
struct TBusAddress {
    QString host;
    quint16 port = 6379;
    int db = 0;
    QString password;
    // The address as it may be shown: without the password.
    QString Shown() const;
};
// False with the reason for anything else.
bool Parse_bus_address(const QString& url, TBusAddress* address, QString* error);

class TRedisLink;

class TMessageBus : public QObject {
    Q_OBJECT
public:
    // `serverId` names this server among the others; `presenceTtlMs` is how long its presence
    // key outlives its last renewal (renewed three times within it).
    TMessageBus(QString serverId, int presenceTtlMs = 3000, QObject* parent = nullptr);
    ~TMessageBus() override;

    // Connects (a few seconds at most) and subscribes; false with the reason.
    bool Open(const QString& url, QString* error);
    bool Is_open() const;
    const QString& Server_id() const { return serverId; }

    // To every other server (this one does not hear its own).
    void Publish(const QByteArray& payload);

    // A payload another server published.
    std::function<void(const QString& server, const QByteArray& payload)> heard;
    // A server that was heard from and whose presence key has since expired.
    std::function<void(const QString& server)> gone;
    // The connection to Redis was lost; what was published meanwhile is lost too.
    std::function<void(const QString& why)> lost;

    // Published and heard payloads, for tests and figures.
    quint64 Published() const { return published; }
    quint64 Heard() const { return heardCount; }

private:
    void On_message(const QByteArray& channel, const QByteArray& message);
    void Renew_presence();
    void Check_others();

    QString serverId;
    int presenceTtlMs;
    std::unique_ptr<TRedisLink> pub, sub;
    QTimer presence;
    QSet<QString> others; // servers heard from and not known gone
    quint64 published = 0, heardCount = 0;
};

} // namespace sfserver
