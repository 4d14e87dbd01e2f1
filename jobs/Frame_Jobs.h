// The job board in the left-hand drawer: the cards of the jobs the server offers, the
// acceptance of a job and the game layout in which the job's mini-game runs.
#pragma once

#include "base/frame.h"
#include "jobs/mini_game_frame.h"
#include "base/game_classes.h"
#include "base/json_writer.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>


// One job card. The board's view draws it from these fields; the card object itself is owned
// by JobTemplates.
class TJobTemplate {
public:
    QString JobName;
    QString JobReward;
    QString AcceptLabel;
    std::int32_t JobID = 0;
    std::int32_t AcceptTag = 0; // the job ID the Accept button hands to the board

    // Sets the card's initial texts.
    void MakeTemplate();
};

// Owner of every job card.
class TJobTemplates {
public:
    std::vector<std::unique_ptr<TJobTemplate>> JobTemplatesList;

    void AddJobTemplate(std::unique_ptr<TJobTemplate> card);
    // Deletes the cards from the last to the first.
    void DeleteAllTemplates();
};

// The jobs of the list the board shows, in arrival order, with an index by ID that gives the
// entry received last for each ID. A new list replaces the jobs of the one before, so the
// registry holds one list however many arrive. The job that AcceptedJob points at is kept
// aside when its list goes, and stays until another job has been accepted: the game running
// for it reads it until the game ends.
class TReceivedJobs {
public:
    using TList = std::vector<std::unique_ptr<TJob>>;

    size_t size() const { return jobs_.size(); }
    bool empty() const { return jobs_.empty(); }
    const std::unique_ptr<TJob>& back() const { return jobs_.back(); }
    TList::const_iterator begin() const { return jobs_.begin(); }
    TList::const_iterator end() const { return jobs_.end(); }

    // A new list begins: the jobs of the last one go, except the accepted job.
    void Begin_list();
    // Appends a job of the list being read; it becomes the one found for its ID.
    TJob& Add(std::unique_ptr<TJob> job);
    // The last job of the current list with this ID, or none.
    TJob* Find(std::int32_t id) const;
    // Jobs held beyond the current list: the accepted job while its list has gone (0 or 1).
    size_t Kept_aside() const { return accepted_ ? 1 : 0; }

private:
    TList jobs_;
    std::unordered_map<std::int32_t, TJob*> by_id_;
    std::unique_ptr<TJob> accepted_;
};

// Process-wide: the jobs received, the cards, and the job last accepted (points into
// ReceivedJobs, or at the job it keeps aside; none until the first acceptance).
extern std::unique_ptr<TReceivedJobs> ReceivedJobs;
extern std::unique_ptr<TJobTemplates> JobTemplates;
extern TJob* AcceptedJob;

// Module start-up and shutdown of the lists above.
void Job_lists_startup();
void Job_lists_shutdown();

// The board makes the games of its own folder itself; a game whose frame lives elsewhere (the
// delivery game) is made by a maker that the start-up installs, so that this folder does not
// depend on the games above it.
using TMiniGameMaker = std::function<TMiniGameFrame*()>;
void Set_mini_game_maker(TMiniGame game, TMiniGameMaker maker);

// The cards as the board's view sees them. A rebuild resets the model once, however many
// cards it makes.
class TJobCardsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The job board owns its cards")
public:
    enum TRole { JobNameRole = Qt::UserRole + 1, JobRewardRole, AcceptLabelRole, JobIDRole, AcceptTagRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Layout updates suspended (nested calls allowed) and resumed.
    void Begin_update();
    void End_update();
    int Resets() const { return resets_; }

private:
    int depth_ = 0;
    int resets_ = 0;
};

class TFrameJobs : public TFrame {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are made by the game, not by the views")
    Q_PROPERTY(QAbstractItemModel* cards READ cards CONSTANT)
    Q_PROPERTY(bool mainLayoutVisible READ mainLayoutVisible NOTIFY layoutChanged)
    Q_PROPERTY(bool gameLayoutVisible READ gameLayoutVisible NOTIFY layoutChanged)
    Q_PROPERTY(TMiniGameFrame* gameFrame READ GameFrame NOTIFY layoutChanged)
    Q_PROPERTY(QString gameFrameView READ gameFrameView NOTIFY layoutChanged)
public:
    explicit TFrameJobs(QObject* parent = nullptr);
    ~TFrameJobs() override;

    // Makes the board if it does not exist yet.
    static void MakeFrame();
    // Clears FrameJobs and destroys the board with anything inside it (a running game too).
    static void ReleaseFrame();

    QAbstractItemModel* cards() const { return cards_; }
    TJobCardsModel* Cards() const { return cards_; }
    bool mainLayoutVisible() const { return mainLayoutVisible_; }
    bool gameLayoutVisible() const { return gameLayoutVisible_; }
    QObject* gameFrame() const;
    QString gameFrameView() const;
    TMiniGameFrame* GameFrame() const { return gameFrame_; }

    // The full text of the last "JobList" message received (envelope included).
    QString JsonJobsList;
    // True once the job list subscription has been attempted (once per frame).
    bool Subscribed = false;

    // Subscribes once, then rebuilds the job cards from the last job list received.
    void Unpack_job_list();
    // The same, with JsonJobsList already parsed (the message handler has read it once).
    void Unpack_job_list(const TJson& message);
    // Removes every job card; the board stays.
    void Destroy_job_list();

    // The last received job with this ID; raises "Cannot find job ID<ID>" when there is none.
    static TJob* Find_job(std::int32_t id);
    static std::unique_ptr<TJob> Make_job(const QString& jobID, const QString& gameType, const QString& currency,
                                          const QString& reward);
    void Add_job_card(const TJob& job);
    static void Send_job_acceptance(std::int32_t jobID);

    // Click on a card's Accept button; tag is the button's tag (the job ID).
    Q_INVOKABLE void Rectangle_accept_jobClick(int tag);
    Q_INVOKABLE void CloseContractFrameActionExecute();
    // The board's view calls this once it exists: the view's engine gets the game picture
    // provider that the mini-games' views use.
    Q_INVOKABLE void View_ready(QObject* viewItem);

Q_SIGNALS:
    void layoutChanged();

private:
    void Show_list();

    TJobCardsModel* cards_;
    bool mainLayoutVisible_ = true;
    bool gameLayoutVisible_ = false;
    QPointer<TMiniGameFrame> gameFrame_;
};

// A job as its card names it: "<game type> <ID>", and "Reward: <value> <currency>".
QString Job_card_name(const TJob& job);
QString Job_card_reward(const TPayment& reward);

// A decimal 32-bit signed integer; raises "'<text>' is not a valid integer value" otherwise.
std::int32_t Decimal_int32(const QString& text);

extern TFrameJobs* FrameJobs;
