#include "jobs/mini_game_frame.h"

TMiniGameFrame::TMiniGameFrame(const QString& view, QObject* parent) : TFrame(parent), view_(view) {}

void TMiniGameFrame::Return_to_job_list()
{
    if (returned_)
        return;
    returned_ = true;
    setVisible(false);
    Q_EMIT returningToJobList();
    deleteLater();
}
