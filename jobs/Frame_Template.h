// The push-the-button game: one button completes the accepted job.
#pragma once

#include "jobs/mini_game_frame.h"
#include "model/game_classes.h"

#include <QtQml/qqmlregistration.h>

// "Job complete! Reward: <value> <currency>"
QString Job_complete_text(const TPayment& reward);

// Shows the job-complete box for the accepted job (when there is one); once the player has
// closed it the job is reported to the server, then `after` runs (also when there is no
// accepted job, at once). Used by every small mini-game when it is won.
void Complete_accepted_job(QObject* frame, std::function<void()> after);

class TFrameTemplate : public TMiniGameFrame {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Mini-games are opened by the job board")
public:
    explicit TFrameTemplate(QObject* parent = nullptr);

    Q_INVOKABLE void Button1Click();
    Q_INVOKABLE void CloseRectangleClick();

    void Finish_job();

private:
    bool finishing_ = false;
};
