#include "jobs/Frame_Template.h"

#include "base/error_report.h"
#include "jobs/Frame_Jobs.h"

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
    Complete_job(Accepted_job_reward(), [this] { Return_to_job_list(); });
}
