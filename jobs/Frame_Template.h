// The push-the-button game: one button completes the accepted job.
#pragma once

#include "jobs/mini_game_frame.h"

#include <QtQml/qqmlregistration.h>

// Button1Click leads to the win, which finishing_ lets through once, while Escape takes the same
// path as the close control and returns to the list without reporting a win.
class TFrameTemplate : public TMiniGameFrame {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Mini-games are opened by the job board")
public:
    explicit TFrameTemplate(QObject* parent = nullptr);

    Q_INVOKABLE void Button1Click();
    Q_INVOKABLE void CloseRectangleClick();
    bool Key_back() override
    {
        CloseRectangleClick();
        return true;
    }

    void Finish_job();

private:
    bool finishing_ = false;
};
