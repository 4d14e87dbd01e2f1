#include "screens/Frame_Lounge.h"

#include "app/MainUnit.h"
#include "app/error_report.h"

TFrameLounge* FrameLounge = nullptr;

TFrameLounge::TFrameLounge(QObject* parent) : TFrame(parent) {}

void TFrameLounge::MakeFrame()
{
    FrameLounge = new TFrameLounge(MainForm);
    if (MainForm) {
        MainForm->Frames_changed();
        MainForm->Set_activity_rectangle_visible(true);
        MainForm->Set_main_rectangle_visible(false);
        MainForm->Set_drawer_target(QStringLiteral("Viewport2D"));
    }
}

void TFrameLounge::ReleaseFrame()
{
    TFrameLounge* frame = FrameLounge;
    FrameLounge = nullptr;
    if (MainForm)
        MainForm->Frames_changed();
    if (frame)
        frame->deleteLater();
}

void TFrameLounge::Button_logoutClick()
{
    Guarded([] {
        if (MainForm)
            MainForm->Restore_multiviews();
    });
}
