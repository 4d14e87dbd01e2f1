#include "screens/Frame_Profile.h"

#include "app/MainUnit.h"
#include "app/error_report.h"
#include "model/Client_Multiplayer.h"

TFrameProfile* FrameProfile = nullptr;
TLoggedIn LoggedIn;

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
    if (LoggedIn.Status) {
        FrameProfile->Set_logged_in_main_rectangle_visible(true);
        FrameProfile->Set_logged_out_main_rectangle_visible(false);
        FrameProfile->Set_wallet_address_label(LoggedIn.Wallet);
        if (Players)
            FrameProfile->Set_username_label(Players->CurrentPlayer->UserName);
        if (!LoggedIn.UserName.isEmpty())
            FrameProfile->Set_logo_text(LoggedIn.UserName.left(1));
        Update_credits_display(LoggedIn.Credits);
    } else {
        FrameProfile->Set_logged_in_main_rectangle_visible(false);
        FrameProfile->Set_logged_out_main_rectangle_visible(true);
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

void TFrameProfile::Update_credits_display(std::int64_t value)
{
    const QString digits = QString::number(value);
    if (FrameProfile)
        FrameProfile->Set_credit_label(digits);
    if (MainForm)
        MainForm->Set_main_credits_text(QStringLiteral("Credit: ") + digits);
}

void TFrameProfile::SpeedButton1Click()
{
    Guarded([this] {
        setVisible(false);
        if (MainForm)
            MainForm->Set_home_layout_visible(true);
    });
}
