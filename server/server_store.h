// The dev game server's lasting data: accounts, the device identifiers tied to them (kept as
// SHA-256 only), the jobs offered and paid, and the job acceptances of signed-in players. It
// lives in one SQLite file, or in a PostgreSQL database that several servers may share. Every
// statement binds its values.
//
// A PostgreSQL connection that breaks (the database restarted, a network cut, the session
// ended by an administrator) is opened again by the next operation, which then runs once more
// where that cannot do anything twice; while the database stays away, operations fail at once
// and a new connection is tried at most about once a second.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>

class QSqlDatabase;
class QSqlError;
class QSqlQuery;

namespace sfserver {

struct TAccount {
    qint64 id = 0;
    QString wallet;
    QString userName;
    qint64 credits = 0;
    QString createdOn;
    QString avatarData;
    QString inventory;
    QString discordName;
};

struct TJobOffer {
    qint32 id = 0;
    QString gameType;
    qint32 reward = 0;
};

enum class TPayResult { Paid, NotOffered, Overflow, Failed };

// A PostgreSQL database named by a postgresql:// (or postgres://) address:
//   postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME[?host=/socket/folder&sslmode=...&connect_timeout=N]
struct TPostgresAddress {
    QString user;         // empty: libpq's default (PGUSER, or the system user)
    QString password;     // empty: libpq's own (PGPASSWORD, PGPASSFILE or ~/.pgpass); never printed
    QString host;         // empty: the socket folder, or libpq's default
    int port = 5432;
    QString database;
    QString socketFolder; // the query key "host": a Unix socket folder, an absolute path
    QString sslMode;      // disable, allow, prefer, require, verify-ca or verify-full
    QString connectTimeout; // seconds, digits only

    // The address without its password: what the server prints about where its data is.
    QString Printable() const;
};

// Reads a postgresql:// or postgres:// address. Only the query keys "host", "sslmode" and
// "connect_timeout" are taken, each once and with a value of its own form: Qt's driver hands
// the connect options to libpq as they stand, so anything else could slip in options of its
// own. The error never holds the password.
std::optional<TPostgresAddress> Parse_postgres_address(const QString& url, QString* error);

class TServerStore {
public:
    enum class TBackend { None, Sqlite, Postgres };

    // The schema this code writes and reads: the newest of its numbered migrations.
    static constexpr int Schema_version = 1;
    // Seconds a PostgreSQL connection attempt waits when the address gives no connect_timeout.
    static constexpr int Default_connect_timeout = 3;

    TServerStore();
    ~TServerStore();
    TServerStore(const TServerStore&) = delete;
    TServerStore& operator=(const TServerStore&) = delete;

    // Opens (or makes) "<folder>/starfreight.sqlite", making the folder when missing.
    bool Open(const QString& folder, QString* error);
    // Opens the PostgreSQL database of a postgresql:// address (see Parse_postgres_address).
    // Without a connect_timeout in the address, a connection attempt gives up after
    // Default_connect_timeout seconds.
    bool Open_postgres(const QString& url, QString* error);
    // Either of the two: the database address when one is given, else the folder's file.
    bool Open(const QString& folder, const QString& database, QString* error);
    TBackend Backend() const { return backend; }
    // Where the data is: the SQLite file's path, or the database address without its password.
    QString Location() const { return location; }

    std::optional<TAccount> Account_by_id(qint64 id);
    std::optional<TAccount> Account_by_wallet(const QString& wallet);
    std::optional<TAccount> Account_by_device(const QString& deviceId);
    // The account of the wallet, made on the first sign-in with it; one account per wallet also
    // when several connections make it at once.
    std::optional<TAccount> Ensure_account(const QString& wallet, qint64 startingCredits);

    bool Device_known(const QString& deviceId);
    // Ties a new device identifier to an account; false when it is tied already.
    bool Tie_device(const QString& deviceId, qint64 accountId);

    bool Set_user_name(qint64 accountId, const QString& name);

    QList<TJobOffer> Offered_jobs();
    std::optional<TJobOffer> Offered_job(qint32 jobId);
    std::optional<TJobOffer> Add_job(const QString& gameType, qint32 reward);

    bool Record_acceptance(qint32 jobId, qint64 accountId, const QString& playerId);
    bool Has_acceptance(qint32 jobId, qint64 accountId);
    // The account that accepted the job last, if any did.
    std::optional<qint64> Last_acceptance(qint32 jobId);
    // Marks an offered job paid to the account and adds its reward, in one transaction: a job
    // is paid once however many connections report it at once, and rewards paid to one account
    // at once all count.
    TPayResult Pay_job(qint32 jobId, qint64 accountId, qint64* newCredits);

private:
    QSqlDatabase Db() const;
    bool Exec(const QString& sql, QString* error);
    bool Begin(QString* error);
    bool Commit(QString* error);
    void Rollback();
    bool Migrate(QString* error);
    // One try; *retry says whether the database asks to try again (a serialization failure or a
    // deadlock on PostgreSQL).
    TPayResult Pay_job_once(qint32 jobId, qint64 accountId, qint64* newCredits, bool* retry);
    bool Worth_retrying(const QSqlError& error) const;

    // How an operation may be run again on a new connection after the old one broke under it.
    enum class TRerun {
        Always,         // it reads, or its writes change nothing when made twice
        Unless_written, // not when a write of it may have been made before the connection broke
    };
    // Runs an operation; on PostgreSQL, opens the connection again when it is gone and runs the
    // operation once more as `rerun` allows. `failed` is its result when it cannot run.
    template <typename TResult, typename TOperation>
    TResult Guarded(TRerun rerun, TResult failed, TOperation&& operation);
    // One account by one value; `from_where` holds the query's FROM and WHERE, one placeholder.
    std::optional<TAccount> Account_where(const char* from_where, const QVariant& value);
    // Statements of an operation: run, and note a broken connection. A write whose connection
    // broke after it was sent may have been made (its COMMIT may have been the lost reply).
    bool Prepare(QSqlQuery& q, const QString& sql);
    template <typename TExec>
    bool Run_with(QSqlQuery& q, TExec&& exec);
    bool Run(QSqlQuery& q);
    bool Run(QSqlQuery& q, const QString& sql);
    bool Run_write(QSqlQuery& q);
    void Note_failure(const QSqlError& error);
    bool Connection_gone(const QSqlError& error);
    void Lose_connection(const QString& why);
    bool Reconnect(bool rightAway);

    QString connectionName;
    TBackend backend = TBackend::None;
    QString location;

    // The PostgreSQL connection's state between operations.
    bool connected = false;
    // Of the operation running: a statement found the connection broken; a write may have been
    // made before it broke; the operation runs again on a new connection.
    bool broken = false;
    QString brokenWhy;
    bool writeUncertain = false;
    bool rerunning = false;
    int depth = 0; // operations in operations (Ensure_account reads with Account_by_wallet)
    QElapsedTimer lastAttempt; // the last try to connect again: when it began
    qint64 lastAttemptMs = 0;  // and how long it took
};

} // namespace sfserver
