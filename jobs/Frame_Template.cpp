#include "jobs/Frame_Template.h"

#include "base/error_report.h"
#include "base/game_functions.h"
#include "base/message_box.h"
#include "jobs/Frame_Jobs.h"
#include "net/Sockets_Data.h"

#include <QPointer>

QString Job_complete_text(const TPayment& reward)
{
    return QStringLiteral("Job complete! Reward: ") + QString::number(reward.value) + QLatin1Char(' ') + Currency_name(reward);
}

void Complete_accepted_job(QObject* frame, std::function<void()> after)
{
    if (!AcceptedJob) {
        if (after)
            after();
        return;
    }
    // The job is taken now: a later acceptance must not change which job this win pays.
    const std::int32_t id = AcceptedJob->ID;
    QPointer<QObject> guard(frame);
    Show_message(Job_complete_text(AcceptedJob->reward), [id, guard, after = std::move(after)] {
        Send_job_completed(id);
        if (guard && after)
            after();
    });
}

TFrameTemplate::TFrameTemplate(QObject* parent) : TMiniGameFrame(QStringLiteral("Frame_Template.qml"), parent) {}

void TFrameTemplate::Button1Click()
{
    Guarded([this] { Finish_job(); });
}

void TFrameTemplate::CloseRectangleClick()
{
    Guarded([this] { Return_to_job_list(); });
}

void TFrameTemplate::Finish_job()
{
    // One win per game: a second push while the box is open does not pay twice.
    if (finishing_ || Returned())
        return;
    finishing_ = true;
    Complete_accepted_job(this, [this] { Return_to_job_list(); });
}
