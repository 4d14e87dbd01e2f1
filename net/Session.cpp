#include "net/Session.h"

#include "base/error_report.h"
#include "base/game_functions.h"
#include "model/Client_Multiplayer.h"
#include "model/game_login.h"
#include "net/Sockets_Client.h"
#include "net/Sockets_Data.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <deque>

namespace {

// The kinds of outgoing message that the session treats each in its own way, told apart by
// the type that every envelope names first.
enum class TOut { Chat, Position, CookieLogin, WalletSubscription, JobListSubscription, MovingToArea, Other };

TOut Kind_of(const QString& text)
{
    static const struct {
        QLatin1String prefix;
        TOut kind;
    } kinds[] = {
        {QLatin1String("{\"cmdType\":\"LoungePlayerPosition\""), TOut::Position},
        {QLatin1String("{\"cmdType\":\"NewChatMessage\""), TOut::Chat},
        {QLatin1String("{\"cmdType\":\"PlayerMovingToArea\""), TOut::MovingToArea},
        {QLatin1String("{\"cmdType\":\"CookieLogin\""), TOut::CookieLogin},
        {QLatin1String("{\"cmdType\":\"UserLoginSubscription\""), TOut::WalletSubscription},
        {QLatin1String("{\"cmdType\":\"JobListSubscription\""), TOut::JobListSubscription},
    };
    for (const auto& k : kinds)
        if (text.startsWith(k.prefix))
            return k.kind;
    return TOut::Other;
}

class TSession : public QObject {
public:
    explicit TSession(TWebsocketsClient& client) : client_(&client)
    {
        expiry_.setInterval(250);
        connect(&expiry_, &QTimer::timeout, this, [this] { Drop_expired(); });
        connect(&client, &TWebsocketsClient::connected, this, [this] { Connected(); });
        connect(&client, &TWebsocketsClient::disconnected, this, [this] {
            reported_.clear();
            awaiting_.clear();
        });
    }

    bool Send(const QString& text)
    {
        const TOut kind = Kind_of(text);
        Note(kind, text);
        if (client_ && client_->WriteData(text))
            return true;
        switch (kind) {
        case TOut::CookieLogin:
        case TOut::WalletSubscription:
        case TOut::JobListSubscription:
        case TOut::MovingToArea:
            return true; // the next connection asks for what the game is in then
        case TOut::Position:
            // Only where the player is now matters.
            for (auto it = outbox_.begin(); it != outbox_.end(); ++it)
                if (it->kind == TOut::Position) {
                    outbox_.erase(it);
                    break;
                }
            break;
        default: break;
        }
        if (outbox_.size() >= size_t(Session_outbox_capacity))
            Give_up(outbox_.front());
        TEntry entry{text, kind, QDeadlineTimer(QDeadlineTimer::Forever)};
        if (kind == TOut::Chat || kind == TOut::Position)
            entry.deadline = QDeadlineTimer(Session_transient_wait_ms);
        outbox_.push_back(std::move(entry));
        if (!expiry_.isActive())
            expiry_.start();
        return true;
    }

    int Outbox_size() const { return int(outbox_.size()); }

    bool wallet_waiting = false;

    // Won jobs reported on this connection and not yet confirmed, in the order reported.
    std::deque<std::int32_t> awaiting_;
    QList<std::int32_t> reported_;

private:
    struct TEntry {
        QString text;
        TOut kind;
        QDeadlineTimer deadline; // Forever unless the message is transient
    };

    void Note(TOut kind, const QString& text)
    {
        switch (kind) {
        case TOut::CookieLogin: cookie_login_ = true; break;
        case TOut::WalletSubscription: wallet_waiting = true; break;
        case TOut::JobListSubscription: job_list_ = true; break;
        case TOut::MovingToArea:
            in_lounge_ = text.startsWith(QLatin1String("{\"cmdType\":\"PlayerMovingToArea\",\"destination\":\"Lounge\""));
            break;
        default: break;
        }
    }

    // A new connection: what waited goes out in order, then the session is asked for again,
    // so that its answers (the player's data after the cookie sign-in) already reflect what
    // was done while the connection was down (a new name, say).
    void Connected()
    {
        const bool again = connected_before_;
        connected_before_ = true;
        Drop_expired();
        while (!outbox_.empty() && client_->IsConnected()) {
            if (!client_->WriteData(outbox_.front().text))
                break;
            outbox_.pop_front();
        }
        Guarded([&] {
            if ((cookie_login_ || LoggedIn.Status) && !Cookie_device_id().isEmpty())
                Cookie_login();
            if (wallet_waiting)
                Send(QString::fromLatin1(User_login_subscription_text));
            if (job_list_)
                Send_job_list_subscription();
            if (in_lounge_ && Players) {
                // Who is there now comes with the entry; who left meanwhile is gone.
                if (again)
                    for (TPlayerData* p : Players->GetLoungePlayers())
                        Players->RemovePlayerFromLounge(p->PlayerID.Text());
                Players->Push_update_moving_to_area(aLounge);
            }
        });
    }

    void Drop_expired()
    {
        for (auto it = outbox_.begin(); it != outbox_.end();) {
            if (it->deadline.hasExpired()) {
                Give_up(*it, false);
                it = outbox_.erase(it);
            } else {
                ++it;
            }
        }
        if (outbox_.empty())
            expiry_.stop();
    }

    // A message that will not go: a chat line says so in the log.
    void Give_up(const TEntry& entry, bool erase = true)
    {
        if (entry.kind == TOut::Chat && ChatMemo) {
            Guarded([&] {
                const TPackedMessage m = Chat_message_from_json(Data_object_text(entry.text));
                ChatMemo->Append_line(Chat_not_sent_line(m.senderName, m.msg, m.stamp));
            });
        }
        if (erase)
            outbox_.pop_front();
    }

    QPointer<TWebsocketsClient> client_;
    std::deque<TEntry> outbox_;
    QTimer expiry_;
    bool connected_before_ = false;
    bool cookie_login_ = false;
    bool job_list_ = false;
    bool in_lounge_ = false;
};

std::unique_ptr<TSession> session;
std::optional<std::int32_t> last_paid;

QList<std::int32_t> Read_pending()
{
    QFile file(Pending_jobs_file_path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray list = QJsonDocument::fromJson(file.read(1 << 20)).object().value(QStringLiteral("JobCompleted")).toArray();
    QList<std::int32_t> jobs;
    for (const QJsonValue& v : list) {
        const double d = v.toDouble(0.5);
        if (d == double(std::int32_t(d)) && !jobs.contains(std::int32_t(d)))
            jobs.append(std::int32_t(d));
    }
    return jobs;
}

// The whole list replaces the file, readable by its owner only; an empty list removes it.
void Write_pending(const QList<std::int32_t>& jobs)
{
    const QString path = Pending_jobs_file_path();
    if (jobs.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QJsonArray list;
    for (const std::int32_t id : jobs)
        list.append(id);
    const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("JobCompleted"), list}}).toJson(QJsonDocument::Compact);
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        written = file.write(text) == text.size() && file.commit();
    }
    if (!written)
        throw TGameError(QStringLiteral("Cannot write the pending jobs file %1").arg(QDir::toNativeSeparators(path)));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void Report(std::int32_t jobID)
{
    if (!session || !WebsocketsClient || !WebsocketsClient->IsConnected())
        return;
    const QString device = Cookie_device_id();
    if (device.isEmpty())
        return;
    if (WebsocketsClient->WriteData(Job_completed_text(jobID, device))) {
        session->awaiting_.push_back(jobID);
        session->reported_.append(jobID);
    }
}

} // namespace

void Session_startup(TWebsocketsClient& client)
{
    session = std::make_unique<TSession>(client);
    // The own player's lounge reports go out through the session, which keeps the latest
    // while the connection is down.
    Set_report_channel({[] { return bool(session); }, [](const QString& text) { Session_send(text); }});
}

void Session_shutdown()
{
    last_paid.reset();
    Set_report_channel({});
    session.reset();
}

bool Session_send(const QString& text)
{
    return session && session->Send(text);
}

int Session_outbox_size()
{
    return session ? session->Outbox_size() : 0;
}

bool Wallet_sign_in_waiting()
{
    return session && session->wallet_waiting;
}

void Cancel_wallet_sign_in()
{
    if (session)
        session->wallet_waiting = false;
}

QString Pending_jobs_file_path()
{
    return QFileInfo(Settings_file_path()).dir().filePath(QStringLiteral("pending_jobs.json"));
}

QList<std::int32_t> Pending_jobs()
{
    return Read_pending();
}

void Job_won(std::int32_t jobID)
{
    QList<std::int32_t> jobs = Read_pending();
    if (!jobs.contains(jobID)) {
        jobs.append(jobID);
        // A file that cannot be written is reported; the job is still reported to the server.
        Guarded([&] { Write_pending(jobs); });
    }
    if (session && !session->reported_.contains(jobID))
        Report(jobID);
}

void Report_pending_jobs()
{
    if (!session)
        return;
    for (const std::int32_t id : Read_pending())
        if (!session->reported_.contains(id))
            Report(id);
}

void Job_payment_confirmed()
{
    last_paid.reset();
    if (!session || session->awaiting_.empty())
        return;
    const std::int32_t id = session->awaiting_.front();
    session->awaiting_.pop_front();
    last_paid = id;
    QList<std::int32_t> jobs = Read_pending();
    if (jobs.removeAll(id) > 0)
        Write_pending(jobs);
}

std::optional<std::int32_t> Last_paid_job()
{
    return last_paid;
}
