/*
 * Keeps accounts, their devices, job offers and acceptances in one SQLite file. Open prepares the
 * folder, file, connection and tables and must succeed before the other methods are used; they
 * find the connection again by its name. Values are bound to placeholders, and device identifiers
 * are hashed by Device_key before they reach a query. An empty optional or false can mean either
 * that no row matched or that the query failed. A job goes from offered to paid in Pay_job, which
 * changes the job and the account in one transaction.
 */
#include "server/server_store.h"

#include "server/server_protocol.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <limits>

namespace sfserver {

namespace {

// UTC with a fixed layout, so sorting these texts sorts by time. The resolution is one second, so
// two events can carry equal texts.
QString Now_text()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// Runs at each Open, with referenced tables before those that point at them. IF NOT EXISTS leaves
// an existing table as it is, so a column added here does not reach older files by itself.
// AUTOINCREMENT keeps ids from being reused and makes SQLite create the sqlite_sequence table that
// Open reads. The keys allow one account per device, many devices per account, and one acceptance
// per job and account.
const char* const Schema[] = {
    "CREATE TABLE IF NOT EXISTS accounts ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " wallet TEXT NOT NULL UNIQUE,"
    " user_name TEXT NOT NULL,"
    " credits INTEGER NOT NULL,"
    " created_on TEXT NOT NULL,"
    " avatar_data TEXT NOT NULL DEFAULT '',"
    " inventory TEXT NOT NULL DEFAULT '',"
    " discord_name TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE IF NOT EXISTS devices ("
    " device_key TEXT PRIMARY KEY,"
    " account_id INTEGER NOT NULL REFERENCES accounts(id),"
    " created_on TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS jobs ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " game_type TEXT NOT NULL,"
    " reward INTEGER NOT NULL,"
    " status TEXT NOT NULL DEFAULT 'offered',"
    " created_on TEXT NOT NULL,"
    " paid_to INTEGER REFERENCES accounts(id),"
    " paid_on TEXT)",
    "CREATE TABLE IF NOT EXISTS acceptances ("
    " job_id INTEGER NOT NULL REFERENCES jobs(id),"
    " account_id INTEGER NOT NULL REFERENCES accounts(id),"
    " player_id TEXT NOT NULL,"
    " accepted_on TEXT NOT NULL,"
    " PRIMARY KEY (job_id, account_id))",
};

// Reads by position, so the indexes must match the column order in Account_columns; change both
// together. The query must already stand on a row.
TAccount Read_account(const QSqlQuery& q)
{
    TAccount a;
    a.id = q.value(0).toLongLong();
    a.wallet = q.value(1).toString();
    a.userName = q.value(2).toString();
    a.credits = q.value(3).toLongLong();
    a.createdOn = q.value(4).toString();
    a.avatarData = q.value(5).toString();
    a.inventory = q.value(6).toString();
    a.discordName = q.value(7).toString();
    return a;
}

// The text ends in a blank and uses the alias "a", so each query must append a FROM clause that
// names accounts as a.
const char Account_columns[] =
    "SELECT a.id, a.wallet, a.user_name, a.credits, a.created_on, a.avatar_data, a.inventory, a.discord_name ";

} // namespace

// Qt keeps connections in a table shared by the whole process. The UUID gives each store its own
// entry, so two stores do not replace each other's connection.
TServerStore::TServerStore()
    : connectionName(QStringLiteral("starfreight-server-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

TServerStore::~TServerStore()
{
    {
        // The inner block ends the life of this handle before removeDatabase, which warns and
        // breaks queries while a handle is still in use. Passing false avoids opening the database
        // just to close it; the handle is invalid if Open never added the connection.
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

// For fixed statements without values. The error text is written only on failure, and the pointer
// may be null.
bool TServerStore::Exec(const QString& sql, QString* error)
{
    QSqlQuery q(QSqlDatabase::database(connectionName));
    if (!q.exec(sql)) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    return true;
}

// Stops at the first step that fails and returns false, with the reason in `error` when it is
// given. The steps build on each other: private folder, private file, connection, settings,
// tables, first job number.
bool TServerStore::Open(const QString& folder, QString* error)
{
    QDir dir(folder);
    // mkpath(".") makes the folder itself along with any missing parents.
    if (!dir.exists() && !dir.mkpath(QStringLiteral("."))) {
        if (error)
            *error = QStringLiteral("cannot make the data folder ") + folder;
        return false;
    }
    // The file holds the devices' sign-in keys: only its owner may read it, or list the folder.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // On a folder the execute right is what lets the owner reach the files inside; without it the
    // steps below would fail on Unix.
    if (!QFile::setPermissions(dir.absolutePath(), ownerOnly | QFileDevice::ExeOwner)) {
        if (error)
            *error = QStringLiteral("cannot make the data folder private: ") + folder;
        return false;
    }
    filePath = dir.absoluteFilePath(QStringLiteral("starfreight.sqlite"));
    // Made before SQLite opens it, which would make it readable by all; its journal files take
    // the file's mode. A file from before is made private too.
    {
        QFile file(filePath);
        // Opening for writing creates an empty file, which SQLite takes as a new database. The
        // block closes it again before SQLite opens it. An existing file is not opened here, since
        // WriteOnly would truncate it.
        if (!file.exists() && !file.open(QIODevice::WriteOnly)) {
            if (error)
                *error = QStringLiteral("cannot make the data file ") + filePath;
            return false;
        }
    }
    // The two journal files can be left over from an earlier run; those that do not exist are
    // passed over.
    for (const QString& f : {filePath, filePath + QStringLiteral("-wal"), filePath + QStringLiteral("-shm")}) {
        if (QFile::exists(f) && !QFile::setPermissions(f, ownerOnly)) {
            if (error)
                *error = QStringLiteral("cannot make the data file private: ") + f;
            return false;
        }
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(filePath);
    if (!db.open()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    // The WAL mode is stored in the file, but the other two settings belong to the connection and
    // must be set at each opening. SQLite leaves foreign keys unenforced by default, and
    // Tie_device and Record_acceptance count on them to refuse unknown ids.
    if (!Exec(QStringLiteral("PRAGMA journal_mode=WAL"), error) || !Exec(QStringLiteral("PRAGMA synchronous=NORMAL"), error)
        || !Exec(QStringLiteral("PRAGMA foreign_keys=ON"), error))
        return false;
    for (const char* statement : Schema) {
        if (!Exec(QString::fromLatin1(statement), error))
            return false;
    }
    // Job numbers start at 1001 in a fresh file so they never look like small counters.
    QSqlQuery seq(db);
    seq.exec(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'jobs'"));
    // The jobs row is absent until a first insert or this step makes it. AUTOINCREMENT hands out
    // the stored number plus one, so 1000 leads to 1001. Later openings find the row and leave the
    // count alone.
    if (!seq.next()) {
        QSqlQuery init(db);
        init.prepare(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"));
        init.addBindValue(QStringLiteral("jobs"));
        init.addBindValue(1000);
        init.exec();
    }
    return true;
}

std::optional<TAccount> TServerStore::Account_by_id(qint64 id)
{
    QSqlQuery q(QSqlDatabase::database(connectionName));
    q.prepare(QString::fromLatin1(Account_columns) + QStringLiteral("FROM accounts a WHERE a.id = ?"));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return Read_account(q);
}

std::optional<TAccount> TServerStore::Account_by_wallet(const QString& wallet)
{
    QSqlQuery q(QSqlDatabase::database(connectionName));
    // The comparison is exact, so wallets that differ only in letter case are separate accounts.
    q.prepare(QString::fromLatin1(Account_columns) + QStringLiteral("FROM accounts a WHERE a.wallet = ?"));
    q.addBindValue(wallet);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return Read_account(q);
}

std::optional<TAccount> TServerStore::Account_by_device(const QString& deviceId)
{
    QSqlQuery q(QSqlDatabase::database(connectionName));
    // The join goes from the device's key to its account, so an unknown device gives no row.
    q.prepare(QString::fromLatin1(Account_columns)
              + QStringLiteral("FROM devices d JOIN accounts a ON a.id = d.account_id WHERE d.device_key = ?"));
    q.addBindValue(QString::fromLatin1(Device_key(deviceId)));
    if (!q.exec() || !q.next())
        return std::nullopt;
    return Read_account(q);
}

std::optional<TAccount> TServerStore::Ensure_account(const QString& wallet, qint64 startingCredits)
{
    // An existing account comes back unchanged; startingCredits counts only for a new one.
    if (auto existing = Account_by_wallet(wallet))
        return existing;
    QSqlQuery q(QSqlDatabase::database(connectionName));
    q.prepare(QStringLiteral("INSERT INTO accounts (wallet, user_name, credits, created_on, avatar_data, inventory, discord_name)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(wallet);
    // A wallet ending in "beef" gets the name "Pilot-BEEF". Names are not unique, so two wallets
    // with the same ending share one.
    q.addBindValue(QStringLiteral("Pilot-") + wallet.right(4).toUpper());
    q.addBindValue(startingCredits);
    q.addBindValue(Now_text());
    q.addBindValue(QString(""));
    q.addBindValue(QString(""));
    q.addBindValue(QString(""));
    if (!q.exec())
        return std::nullopt;
    // Read back from the table so that the caller gets the id SQLite assigned.
    return Account_by_wallet(wallet);
}

bool TServerStore::Device_known(const QString& deviceId)
{
    QSqlQuery q(QSqlDatabase::database(connectionName));
    q.prepare(QStringLiteral("SELECT 1 FROM devices WHERE device_key = ?"));
    q.addBindValue(QString::fromLatin1(Device_key(deviceId)));
    // A failed query also answers false, the same as an unknown device.
    return q.exec() && q.next();
}

bool TServerStore::Tie_device(const QString& deviceId, qint64 accountId)
{
    QSqlQuery q(QSqlDatabase::database(connectionName));
    // A plain INSERT, so a device that is already tied hits the primary key and gives false; its
    // tie is not moved to another account. An unknown account fails on the foreign key.
    q.prepare(QStringLiteral("INSERT INTO devices (device_key, account_id, created_on) VALUES (?, ?, ?)"));
    q.addBindValue(QString::fromLatin1(Device_key(deviceId)));
    q.addBindValue(accountId);
    q.addBindValue(Now_text());
    return q.exec();
}

bool TServerStore::Set_user_name(qint64 accountId, const QString& name)
{
    QSqlQuery q(QSqlDatabase::database(connectionName));
    q.prepare(QStringLiteral("UPDATE accounts SET user_name = ? WHERE id = ?"));
    q.addBindValue(name);
    q.addBindValue(accountId);
    // An UPDATE that matches no row still executes without error, so the row count is what reveals
    // an unknown account. SQLite counts matched rows, so setting the same name again succeeds. The
    // name is stored as given; Is_user_name holds the rules for it.
    return q.exec() && q.numRowsAffected() == 1;
}

QList<TJobOffer> TServerStore::Offered_jobs()
{
    QList<TJobOffer> jobs;
    QSqlQuery q(QSqlDatabase::database(connectionName));
    // Ordered by id, so the oldest offer comes first. A failed query gives an empty list, just
    // like having no offers.
    q.prepare(QStringLiteral("SELECT id, game_type, reward FROM jobs WHERE status = ? ORDER BY id"));
    q.addBindValue(QStringLiteral("offered"));
    if (!q.exec())
        return jobs;
    while (q.next())
        jobs.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt()});
    return jobs;
}

std::optional<TJobOffer> TServerStore::Offered_job(qint32 jobId)
{
    QSqlQuery q(QSqlDatabase::database(connectionName));
    // The status is part of the search, so a paid job looks the same as one that does not exist.
    q.prepare(QStringLiteral("SELECT id, game_type, reward FROM jobs WHERE id = ? AND status = ?"));
    q.addBindValue(jobId);
    q.addBindValue(QStringLiteral("offered"));
    if (!q.exec() || !q.next())
        return std::nullopt;
    return TJobOffer{q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt()};
}

std::optional<TJobOffer> TServerStore::Add_job(const QString& gameType, qint32 reward)
{
    QSqlQuery q(QSqlDatabase::database(connectionName));
    q.prepare(QStringLiteral("INSERT INTO jobs (game_type, reward, status, created_on) VALUES (?, ?, ?, ?)"));
    q.addBindValue(gameType);
    q.addBindValue(reward);
    q.addBindValue(QStringLiteral("offered"));
    q.addBindValue(Now_text());
    if (!q.exec())
        return std::nullopt;
    const qint64 id = q.lastInsertId().toLongLong();
    // SQLite's ids are 64-bit while offers carry 32 bits; the check keeps the cast below from
    // cutting a number short.
    if (id <= 0 || id > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return TJobOffer{static_cast<qint32>(id), gameType, reward};
}

bool TServerStore::Record_acceptance(qint32 jobId, qint64 accountId, const QString& playerId)
{
    QSqlQuery q(QSqlDatabase::database(connectionName));
    // Accepting the same job again returns true but keeps the first row, with its player id and
    // time. OR IGNORE does not cover foreign keys, so an unknown job or account still fails.
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO acceptances (job_id, account_id, player_id, accepted_on) VALUES (?, ?, ?, ?)"));
    q.addBindValue(jobId);
    q.addBindValue(accountId);
    q.addBindValue(playerId);
    q.addBindValue(Now_text());
    return q.exec();
}

bool TServerStore::Has_acceptance(qint32 jobId, qint64 accountId)
{
    QSqlQuery q(QSqlDatabase::database(connectionName));
    q.prepare(QStringLiteral("SELECT 1 FROM acceptances WHERE job_id = ? AND account_id = ?"));
    q.addBindValue(jobId);
    q.addBindValue(accountId);
    return q.exec() && q.next();
}

std::optional<qint64> TServerStore::Last_acceptance(qint32 jobId)
{
    QSqlQuery q(QSqlDatabase::database(connectionName));
    // rowid follows the order of insertion, which the one-second times could not settle. A
    // repeated acceptance adds no row: after A, B and A again, the answer is B.
    q.prepare(QStringLiteral("SELECT account_id FROM acceptances WHERE job_id = ? ORDER BY rowid DESC LIMIT 1"));
    q.addBindValue(jobId);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

// Pays an offered job once. NotOffered covers unknown and already paid jobs alike. Acceptances are
// not consulted, so a caller for whom they matter must ask Has_acceptance first. newCredits may be
// null and is written only when the result is Paid.
TPayResult TServerStore::Pay_job(qint32 jobId, qint64 accountId, qint64* newCredits)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName);
    if (!db.transaction())
        return TPayResult::Failed;
    // Each exit after the transaction has begun, other than success, must go through this, or the
    // transaction would stay open on the shared connection.
    auto fail = [&](TPayResult r) {
        db.rollback();
        return r;
    };
    QSqlQuery job(db);
    job.prepare(QStringLiteral("SELECT reward FROM jobs WHERE id = ? AND status = ?"));
    job.addBindValue(jobId);
    job.addBindValue(QStringLiteral("offered"));
    if (!job.exec())
        return fail(TPayResult::Failed);
    if (!job.next())
        return fail(TPayResult::NotOffered);
    const qint64 reward = job.value(0).toLongLong();
    // Ends the read, so that no open cursor remains on this connection during the updates and the
    // commit.
    job.finish();

    QSqlQuery account(db);
    account.prepare(QStringLiteral("SELECT credits FROM accounts WHERE id = ?"));
    account.addBindValue(accountId);
    if (!account.exec() || !account.next())
        return fail(TPayResult::Failed);
    const qint64 credits = account.value(0).toLongLong();
    account.finish();
    // Compares by subtraction because the sum itself could overflow. With credits 5 below the
    // maximum and a reward of 10, credits exceed the maximum minus 10 and the payment is refused.
    // The reward > 0 test comes first, since subtracting a negative reward would overflow in turn.
    if (reward > 0 && credits > std::numeric_limits<qint64>::max() - reward)
        return fail(TPayResult::Overflow);

    QSqlQuery mark(db);
    // The status is tested again in the UPDATE itself, so the row can change from offered to paid
    // only once; a second attempt matches no row and the account is not credited.
    mark.prepare(QStringLiteral("UPDATE jobs SET status = ?, paid_to = ?, paid_on = ? WHERE id = ? AND status = ?"));
    mark.addBindValue(QStringLiteral("paid"));
    mark.addBindValue(accountId);
    mark.addBindValue(Now_text());
    mark.addBindValue(jobId);
    mark.addBindValue(QStringLiteral("offered"));
    if (!mark.exec() || mark.numRowsAffected() != 1)
        return fail(TPayResult::NotOffered);

    QSqlQuery pay(db);
    pay.prepare(QStringLiteral("UPDATE accounts SET credits = ? WHERE id = ?"));
    // Writes the sum that was checked above. The balance was read in this same transaction, and a
    // failure here also undoes the paid mark.
    pay.addBindValue(credits + reward);
    pay.addBindValue(accountId);
    if (!pay.exec() || pay.numRowsAffected() != 1)
        return fail(TPayResult::Failed);
    if (!db.commit())
        return fail(TPayResult::Failed);
    // Reported only after the commit, so the caller never sees a balance that was rolled back.
    if (newCredits)
        *newCredits = credits + reward;
    return TPayResult::Paid;
}

} // namespace sfserver
