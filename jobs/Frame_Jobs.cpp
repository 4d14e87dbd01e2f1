/*
 * Turns the server's job list message into jobs and cards, and runs the mini-game of the job the
 * player accepts. Unpack_job_list removes the old cards, begins a new list in ReceivedJobs, then
 * makes a job and a card for each entry, while the cards model folds the whole rebuild into one
 * reset. A click on Accept hands back the card's tag, which Find_job turns into a job again; that
 * job becomes AcceptedJob and decides which game frame is made. The board shows either the list or
 * the game, and layoutChanged tells the view of the switch.
 */
#include "jobs/Frame_Jobs.h"

#include "base/game_shell.h"
#include "base/error_report.h"
#include "base/game_errors.h"
#include "base/game_functions.h"
#include "jobs/Frame_ShipLanding.h"
#include "jobs/Frame_TelescopeImage.h"
#include "jobs/Frame_Template.h"
#include "jobs/game_image_provider.h"
#include "model/Client_Multiplayer.h"
#include "model/game_json_objects.h"
#include "net/Sockets_Data.h"

#include <QQmlEngine>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <limits>

TFrameJobs* FrameJobs = nullptr;
std::unique_ptr<TReceivedJobs> ReceivedJobs;
std::unique_ptr<TJobTemplates> JobTemplates;
TJob* AcceptedJob = nullptr;

void Job_lists_startup()
{
    // A repeated call keeps lists that already exist, but forgets the accepted job.
    if (!ReceivedJobs)
        ReceivedJobs = std::make_unique<TReceivedJobs>();
    if (!JobTemplates)
        JobTemplates = std::make_unique<TJobTemplates>();
    AcceptedJob = nullptr;
}

void Job_lists_shutdown()
{
    // Cleared first, because it points at a job that ReceivedJobs owns and is about to free.
    AcceptedJob = nullptr;
    ReceivedJobs.reset();
    JobTemplates.reset();
}

// ---- Jobs received ----------------------------------------------------------------------------

void TReceivedJobs::Begin_list()
{
    // A job kept aside from an earlier list is no longer needed once another one is accepted.
    if (accepted_ && accepted_.get() != AcceptedJob)
        accepted_.reset();
    // Moving the accepted job out leaves an empty pointer in the vector, so the clear below frees
    // only the others. If the accepted job was set aside by an earlier call, nothing matches here
    // and accepted_ keeps it.
    for (std::unique_ptr<TJob>& job : jobs_)
        if (job.get() == AcceptedJob)
            accepted_ = std::move(job);
    jobs_.clear();
    by_id_.clear();
}

TJob& TReceivedJobs::Add(std::unique_ptr<TJob> job)
{
    // The reference is taken before the pointer is moved away. It stays valid when the vector
    // grows, since only the owning pointers move and not the jobs.
    TJob& added = *job;
    jobs_.push_back(std::move(job));
    // Assignment, not insertion: with two entries of ID 7, both stay in jobs_ but the index gives
    // the later one.
    by_id_[added.ID] = &added;
    return added;
}

TJob* TReceivedJobs::Find(std::int32_t id) const
{
    const auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : it->second;
}

// ---- Numbers --------------------------------------------------------------------------------

std::int32_t Decimal_int32(const QString& text)
{
    // The usual text: an optional sign and at most nine digits, read without the expression
    // below; it gives the same value.
    {
        const qsizetype n = text.size();
        qsizetype i = (n > 0 && (text[0] == QLatin1Char('-') || text[0] == QLatin1Char('+'))) ? 1 : 0;
        // Nine digits give at most 999999999, which fits in 32 bits, so this path needs no range
        // check. For "-42", i is 1, value goes 4, then 42, and -42 is returned. An empty text or a
        // lone sign fails the test and goes on to the expression.
        if (n > i && n - i <= 9) {
            std::int32_t value = 0;
            bool digits = true;
            for (qsizetype k = i; k < n && digits; ++k) {
                const char16_t c = text[k].unicode();
                digits = c >= u'0' && c <= u'9';
                // A character that is not a digit is added too, but the loop then ends and the
                // value is dropped.
                value = value * 10 + (c - u'0');
            }
            if (digits)
                return text[0] == QLatin1Char('-') ? -value : value;
        }
    }
    bool ok = false;
    qlonglong v = 0;
    // Digits with an optional sign only: no blanks, no hexadecimal, no fractions.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (decimal.match(text).hasMatch())
        v = text.toLongLong(&ok, 10);
    // ok is still false when the expression did not match, and toLongLong clears it when the
    // number exceeds 64 bits. "3000000000" passes both and is refused by the range test, while
    // "0000000005", too long for the short path, gives 5.
    if (!ok || v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw TGameError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return static_cast<std::int32_t>(v);
}

// ---- Cards ----------------------------------------------------------------------------------

void TJobTemplate::MakeTemplate()
{
    JobName = QStringLiteral("Job Name");
    JobReward = QStringLiteral("Job Reward");
    AcceptLabel = QStringLiteral("Accept");
}

void TJobTemplates::AddJobTemplate(std::unique_ptr<TJobTemplate> card) { JobTemplatesList.push_back(std::move(card)); }

void TJobTemplates::DeleteAllTemplates()
{
    // Popping from the back fixes the order of destruction, which clear() would leave to the
    // library.
    while (!JobTemplatesList.empty())
        JobTemplatesList.pop_back();
}

int TJobCardsModel::rowCount(const QModelIndex& parent) const
{
    // The model is a flat list, so a card has no rows below it.
    if (parent.isValid() || !JobTemplates)
        return 0;
    return static_cast<int>(JobTemplates->JobTemplatesList.size());
}

QVariant TJobCardsModel::data(const QModelIndex& index, int role) const
{
    // The check refuses indexes that are invalid, beyond the last row or below another item, so
    // the row can be used as a subscript.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !JobTemplates)
        return {};
    const TJobTemplate& card = *JobTemplates->JobTemplatesList[static_cast<size_t>(index.row())];
    switch (role) {
    case JobNameRole: return card.JobName;
    case JobRewardRole: return card.JobReward;
    case AcceptLabelRole: return card.AcceptLabel;
    case JobIDRole: return card.JobID;
    case AcceptTagRole: return card.AcceptTag;
    default: return {};
    }
}

QHash<int, QByteArray> TJobCardsModel::roleNames() const
{
    return {{JobNameRole, "jobName"},
            {JobRewardRole, "jobReward"},
            {AcceptLabelRole, "acceptLabel"},
            {JobIDRole, "jobID"},
            {AcceptTagRole, "acceptTag"}};
}

void TJobCardsModel::Begin_update()
{
    // Only the outermost call starts the reset. During a rebuild the depth is 1, rises to 2 and
    // falls back for the removal and for each card, and reaches 0 once at the end.
    if (depth_++ == 0)
        beginResetModel();
}

void TJobCardsModel::End_update()
{
    // A call without a matching Begin_update changes nothing.
    if (depth_ > 0 && --depth_ == 0) {
        endResetModel();
        ++resets_;
    }
}

// ---- The board ------------------------------------------------------------------------------

TFrameJobs::TFrameJobs(QObject* parent) : TFrame(parent), cards_(new TJobCardsModel(this)) {}

// The game is a child of the board and would otherwise go in the QObject base destructor, after
// the board's own members. The QPointer is null if the game has already gone, and deleting null
// does nothing.
TFrameJobs::~TFrameJobs()
{
    // A running mini-game goes with the board.
    delete gameFrame_.data();
}

void TFrameJobs::MakeFrame()
{
    if (FrameJobs)
        return;
    FrameJobs = new TFrameJobs(Shell().Frame_owner());
    Shell().Frames_changed();
}

void TFrameJobs::ReleaseFrame()
{
    TFrameJobs* frame = FrameJobs;
    // Cleared and announced before the deletion is queued, so that code reading FrameJobs no
    // longer finds a board that is only waiting for the event loop.
    FrameJobs = nullptr;
    Shell().Frames_changed();
    if (frame)
        frame->deleteLater();
}

QObject* TFrameJobs::gameFrame() const { return gameFrame_.data(); }

QString TFrameJobs::gameFrameView() const { return gameFrame_ ? gameFrame_->view() : QString(); }

void TFrameJobs::Unpack_job_list()
{
    if (JsonJobsList.isEmpty()) {
        // With no list text yet, the other overload only sees to the subscription and returns.
        Unpack_job_list(TJson());
        return;
    }
    TJson message;
    // Releases the document on every way out, including an exception from the rebuild. It is
    // declared after message and so runs before message is destroyed.
    struct TRelease {
        TJson& doc;
        ~TRelease() { Json_release(doc); }
    } release{message};
    if (!Json_parse(JsonJobsList, message))
        message = TJson(); // not JSON: the rebuild below reports it once the cards are gone
    Unpack_job_list(message);
}

void TFrameJobs::Unpack_job_list(const TJson& message)
{
    if (!Subscribed) {
        Send_job_list_subscription(); // sent only while the connection is up
        Subscribed = true;
    }
    // No list has arrived yet, so cards already on the board are left alone.
    if (JsonJobsList.isEmpty())
        return;
    if (!ReceivedJobs || !JobTemplates)
        Job_lists_startup(); // a board used without the module start-up (tools, tests)
    // One reset of the cards for the whole rebuild, also when an entry fails half-way.
    cards_->Begin_update();
    // Its destructor balances Begin_update even when a check or an entry below throws; otherwise
    // the model would stay inside an unfinished reset.
    struct TResume {
        TJobCardsModel* m;
        ~TResume() { m->End_update(); }
    } resume{cards_};
    Destroy_job_list();
    // The registry follows the board: what the old list offered can no longer be accepted.
    ReceivedJobs->Begin_list();
    // The checks come after the clearing, so a wrong message leaves an empty board instead of the
    // old offers.
    if (!message.is_object() || Json_value_at_path(message, "cmdType") != QLatin1String("JobList"))
        throw TGameError(QStringLiteral("Wrong json input"));
    const auto data_member = message.find("data");
    if (data_member == message.end())
        throw TGameError(QStringLiteral("Path not found: data"));
    const TJson& data = *data_member;
    if (!data.is_array())
        throw TGameError(QStringLiteral("Conversion error: the value at data is not an array"));
    JobTemplates->JobTemplatesList.reserve(data.size());
    for (const TJson& entry : data) {
        const QString jobID = Json_value_at_path(entry, "jobID");
        const QString gameType = Json_value_at_path(entry, "gameType");
        const QString currency = Json_value_at_path(entry, "currency");
        const QString reward = Json_value_at_path(entry, "reward");
        // Make_job finishes before Add is called, so an entry with a bad number is never
        // registered. The exception ends the loop, and entries before it keep their jobs and
        // cards.
        Add_job_card(ReceivedJobs->Add(Make_job(jobID, gameType, currency, reward)));
    }
}

void TFrameJobs::Destroy_job_list()
{
    // Returning before Begin_update spares the view a reset when there is nothing to remove.
    if (!JobTemplates || JobTemplates->JobTemplatesList.empty())
        return;
    cards_->Begin_update();
    JobTemplates->DeleteAllTemplates();
    cards_->End_update();
}

TJob* TFrameJobs::Find_job(std::int32_t id)
{
    TJob* found = ReceivedJobs ? ReceivedJobs->Find(id) : nullptr;
    if (!found)
        throw TGameError(QStringLiteral("Cannot find job ID") + QString::number(id));
    return found;
}

std::unique_ptr<TJob> TFrameJobs::Make_job(const QString& jobID, const QString& gameType, const QString& currency,
                                            const QString& reward)
{
    Q_UNUSED(currency); // every reward is paid in credits
    auto job = std::make_unique<TJob>();
    // A text that is not a 32-bit integer throws here or at the reward, and the unfinished job is
    // freed with its unique_ptr.
    job->ID = Decimal_int32(jobID);
    job->gameType = Minigame_from_name(gameType);
    job->reward.currency = TGC_credits;
    job->reward.value = Decimal_int32(reward);
    return job;
}

QString Job_card_name(const TJob& job) { return Minigame_name(job.gameType) + QLatin1Char(' ') + QString::number(job.ID); }

QString Job_card_reward(const TPayment& reward)
{
    return QStringLiteral("Reward: ") + QString::number(reward.value) + QLatin1Char(' ') + Currency_name(reward);
}

// Copies what the card shows, so cards hold no pointer to the job. JobTemplates must exist by now;
// Unpack_job_list makes sure of that.
void TFrameJobs::Add_job_card(const TJob& job)
{
    auto card = std::make_unique<TJobTemplate>();
    card->MakeTemplate();
    card->JobID = job.ID;
    card->JobName = Job_card_name(job);
    card->JobReward = Job_card_reward(job.reward);
    card->AcceptTag = job.ID;
    cards_->Begin_update();
    JobTemplates->AddJobTemplate(std::move(card));
    cards_->End_update();
}

void TFrameJobs::Send_job_acceptance(std::int32_t jobID)
{
    TJson data = TJson::object();
    // The ID is sent as an empty string when there is no current player.
    data["PlayerID"] = (Players && Players->CurrentPlayer) ? Players->CurrentPlayer->PlayerID.Text().toStdString() : std::string();
    data["JobID"] = jobID;
    SendToServer(Json_qstring(Envelope(ptJobAcceptance, std::move(data))));
}

namespace {
std::map<TMiniGame, TMiniGameMaker>& Mini_game_makers()
{
    // Made at first use, so a maker can be installed without regard to the order in which globals
    // are initialised.
    static std::map<TMiniGame, TMiniGameMaker> makers;
    return makers;
}
} // namespace

void Set_mini_game_maker(TMiniGame game, TMiniGameMaker maker)
{
    // A second maker for the same game replaces the first.
    Mini_game_makers()[game] = std::move(maker);
}

void TFrameJobs::Rectangle_accept_jobClick(int tag)
{
    Guarded([&] {
        // Throws for an ID that is no longer offered, before AcceptedJob changes or anything is
        // sent.
        TJob* job = Find_job(tag);
        AcceptedJob = job;
        Send_job_acceptance(job->ID);
        TMiniGameFrame* game = nullptr;
        switch (job->gameType) {
        case TMG_PushTheButton: game = new TFrameTemplate(); break;
        case TMG_ShipLanding: game = new TFrameShipLand(); break;
        case TMG_TelescopeImage: {
            auto* telescope = new TFrameTelescopeImage();
            telescope->SetJobReward(job->reward);
            game = telescope;
            break;
        }
        default: {
            // find is used because operator[] would add an empty maker for each unknown game type.
            const auto maker = Mini_game_makers().find(job->gameType);
            if (maker != Mini_game_makers().end() && maker->second)
                game = maker->second();
            if (!game)
                throw TGameError(QStringLiteral("Unknown job type"));
        }
        }
        // A previous game that has not gone yet goes now.
        if (gameFrame_ && gameFrame_ != game)
            gameFrame_->deleteLater();
        game->setParent(this);
        gameFrame_ = game;
        // The comparison ignores a late signal from a replaced game, which would otherwise bring
        // the list back over the new one.
        connect(game, &TMiniGameFrame::returningToJobList, this, [this, game] {
            if (gameFrame_ == game)
                Show_list();
        });
        gameLayoutVisible_ = true;
        mainLayoutVisible_ = false;
        // Sent once the frame and both flags are set, so the view does not read a half-made
        // switch.
        Q_EMIT layoutChanged();
    });
}

void TFrameJobs::Show_list()
{
    mainLayoutVisible_ = true;
    gameLayoutVisible_ = false;
    gameFrame_ = nullptr; // the game destroys itself once its event is over
    Q_EMIT layoutChanged();
}

void TFrameJobs::CloseContractFrameActionExecute()
{
    Guarded([] {
        Shell().Hide_jobs_drawer();
    });
}

void TFrameJobs::View_ready(QObject* viewItem)
{
    Guarded([&] {
        // Without an item, or with one that belongs to no QML engine, nothing is installed.
        if (QQmlEngine* engine = viewItem ? qmlEngine(viewItem) : nullptr)
            Install_game_image_provider(engine);
    });
}
