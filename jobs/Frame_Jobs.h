// The job board in the left-hand drawer.
#pragma once

#include "app/frame.h"

#include <QString>

class TFrameJobs : public TFrame {
    Q_OBJECT
public:
    explicit TFrameJobs(QObject* parent = nullptr);

    // Makes the board if it does not exist yet.
    static void MakeFrame();
    static void ReleaseFrame();

    // The full text of the last "JobList" message received (envelope included).
    QString JsonJobsList;
    // True once the job list subscription has been attempted (once per frame).
    bool Subscribed = false;

    // Subscribes once, then rebuilds the job cards from the last job list received.
    void Unpack_job_list();
    // Removes every job card; the board stays.
    void Destroy_job_list();

    Q_INVOKABLE void CloseContractFrameActionExecute();
};

extern TFrameJobs* FrameJobs;
