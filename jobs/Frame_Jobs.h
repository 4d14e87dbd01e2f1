// The job board in the left-hand drawer.
#pragma once

#include "app/frame.h"

class TFrameJobs : public TFrame {
    Q_OBJECT
public:
    explicit TFrameJobs(QObject* parent = nullptr);

    // Makes the board if it does not exist yet.
    static void MakeFrame();
    static void ReleaseFrame();

    // Rebuilds the job cards from the last job list received.
    void Unpack_job_list();
    // Removes every job card; the board stays.
    void Destroy_job_list();

    Q_INVOKABLE void CloseContractFrameActionExecute();
};

extern TFrameJobs* FrameJobs;
