// The dev game server's lasting data in one SQLite file: accounts, the device identifiers tied
// to them (kept as SHA-256 only), the jobs offered and paid, and the job acceptances of
// signed-in players. Every statement binds its values.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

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

class TServerStore {
public:
    TServerStore();
    ~TServerStore();
    TServerStore(const TServerStore&) = delete;
    TServerStore& operator=(const TServerStore&) = delete;

    // Opens (or makes) "<folder>/starfreight.sqlite", making the folder when missing.
    bool Open(const QString& folder, QString* error);
    QString File_path() const { return filePath; }

    std::optional<TAccount> Account_by_id(qint64 id);
    std::optional<TAccount> Account_by_wallet(const QString& wallet);
    std::optional<TAccount> Account_by_device(const QString& deviceId);
    // The account of the wallet, made on the first sign-in with it.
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
    // Marks an offered job paid to the account and adds its reward, in one transaction.
    TPayResult Pay_job(qint32 jobId, qint64 accountId, qint64* newCredits);

private:
    bool Exec(const QString& sql, QString* error);
    QString connectionName;
    QString filePath;
};

} // namespace sfserver
