// The shared lounge, hosted in the main window's activity rectangle.
#pragma once

#include "app/frame.h"

class TFrameLounge : public TFrame {
    Q_OBJECT
public:
    explicit TFrameLounge(QObject* parent = nullptr);

    // Builds and shows a fresh lounge.
    static void MakeFrame();
    static void ReleaseFrame();

    // Leaves the lounge: the home screen returns; the frame stays, hidden.
    Q_INVOKABLE void Button_logoutClick();
};

extern TFrameLounge* FrameLounge;
