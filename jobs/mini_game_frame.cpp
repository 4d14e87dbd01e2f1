/*
 * Carries a mini-game from its win to its end. Complete_job notes the won job's name, reports the
 * job either at once or after the reward box, and then runs the game's follow-up step.
 * Return_to_job_list hides the frame, tells the board and schedules the deletion.
 */
#include "jobs/mini_game_frame.h"

#include "base/game_functions.h"
#include "base/message_box.h"
#include "jobs/Frame_Jobs.h"
#include "net/Sockets_Data.h"

#include <QHash>
#include <QPointer>

namespace {
QHash<std::int32_t, QString>& Won_names()
{
    static QHash<std::int32_t, QString> names;
    return names;
}
} // namespace

QString Won_job_name(std::int32_t jobID)
{
    return Won_names().value(jobID);
}

QString Job_complete_text(const TPayment& reward)
{
    return QStringLiteral("Job complete! Reward: ") + QString::number(reward.value) + QLatin1Char(' ') + Currency_name(reward);
}

TMiniGameFrame::TMiniGameFrame(const QString& view, QObject* parent) : TFrame(parent), view_(view) {}

void TMiniGameFrame::Return_to_job_list()
{
    if (returned_)
        return;
    // Set before the signal, so a handler that calls back in finds the work already done.
    returned_ = true;
    setVisible(false);
    Q_EMIT returningToJobList();
    deleteLater();
}

void TMiniGameFrame::Complete_job(std::optional<TPayment> boxReward, std::function<void()> after)
{
    const std::optional<std::int32_t> id = AcceptedJob ? std::optional<std::int32_t>(AcceptedJob->ID) : std::nullopt;
    if (AcceptedJob)
        Won_names().insert(AcceptedJob->ID, Job_card_name(*AcceptedJob));
    if (!boxReward) {
        if (id)
            Send_job_completed(*id);
        if (after)
            after();
        return;
    }
    // The guard turns null if the frame is destroyed while the box is open. The report still goes
    // out, since the ID was copied, but the follow-up step is skipped.
    QPointer<TMiniGameFrame> guard(this);
    Show_message(Job_complete_text(*boxReward), [id, guard, after = std::move(after)] {
        if (id)
            Send_job_completed(*id);
        if (guard && after)
            after();
    });
}

std::optional<TPayment> TMiniGameFrame::Accepted_job_reward()
{
    return AcceptedJob ? std::optional<TPayment>(AcceptedJob->reward) : std::nullopt;
}
