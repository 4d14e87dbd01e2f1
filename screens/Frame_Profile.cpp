#include "screens/Frame_Profile.h"

#include "app/MainUnit.h"
#include "app/error_report.h"

TFrameProfile* FrameProfile = nullptr;

TFrameProfile::TFrameProfile(QObject* parent) : TFrame(parent) {}

void TFrameProfile::MakeFrame()
{
    if (MainForm)
        MainForm->Set_home_layout_visible(false);
    if (!FrameProfile) {
        FrameProfile = new TFrameProfile(MainForm);
        if (MainForm)
            MainForm->Frames_changed();
    }
    FrameProfile->setVisible(true);
}

void TFrameProfile::ReleaseFrame()
{
    TFrameProfile* frame = FrameProfile;
    FrameProfile = nullptr;
    if (MainForm)
        MainForm->Frames_changed();
    if (frame)
        frame->deleteLater();
}

void TFrameProfile::SpeedButton1Click()
{
    Guarded([this] {
        setVisible(false);
        if (MainForm)
            MainForm->Set_home_layout_visible(true);
    });
}
