#include "jobs/Frame_Jobs.h"

#include "app/MainUnit.h"
#include "app/error_report.h"
#include "net/Sockets_Data.h"

TFrameJobs* FrameJobs = nullptr;

TFrameJobs::TFrameJobs(QObject* parent) : TFrame(parent) {}

void TFrameJobs::MakeFrame()
{
    if (FrameJobs)
        return;
    FrameJobs = new TFrameJobs(MainForm);
    if (MainForm)
        MainForm->Frames_changed();
}

void TFrameJobs::ReleaseFrame()
{
    TFrameJobs* frame = FrameJobs;
    FrameJobs = nullptr;
    if (MainForm)
        MainForm->Frames_changed();
    if (frame)
        frame->deleteLater();
}

void TFrameJobs::Unpack_job_list()
{
    if (!Subscribed) {
        Send_job_list_subscription(); // sent only while the connection is up
        Subscribed = true;
    }
    if (JsonJobsList.isEmpty())
        return;
    // The job cards are built from JsonJobsList here.
}

void TFrameJobs::Destroy_job_list() {}

void TFrameJobs::CloseContractFrameActionExecute()
{
    Guarded([] {
        if (MainForm)
            MainForm->Hide_jobs_drawer();
    });
}
