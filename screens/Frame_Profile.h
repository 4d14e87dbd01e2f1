// The profile screen, covering the whole window.
#pragma once

#include "app/frame.h"

class TFrameProfile : public TFrame {
    Q_OBJECT
public:
    explicit TFrameProfile(QObject* parent = nullptr);

    // Shows the profile screen, creating the frame if needed.
    static void MakeFrame();
    static void ReleaseFrame();

    // Back to the home screen; the frame stays.
    Q_INVOKABLE void SpeedButton1Click();
};

extern TFrameProfile* FrameProfile;
