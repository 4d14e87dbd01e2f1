#include "screens/Frame_Lounge.h"

#include "app/MainUnit.h"
#include "app/error_report.h"
#include "app/game_errors.h"
#include "app/game_functions.h"
#include "model/Client_Multiplayer.h"

TFrameLounge* FrameLounge = nullptr;

// ---- Avatar --------------------------------------------------------------------------------

TLoungeAvatar::TLoungeAvatar(const TPlayerData& PlayerData, QObject* parent)
    : QObject(parent),
      playerID_(PlayerData.PlayerID.Text()),
      userName_(PlayerData.UserName),
      position_(PlayerData.Position),
      color_(PlayerData.Avatar ? PlayerData.Avatar->Color : 0)
{
    setObjectName(QStringLiteral("avatar") + Ident_without_dashes(PlayerData.PlayerID));
}

void TLoungeAvatar::Set_position(TPointF p)
{
    if (position_ == p)
        return;
    position_ = p;
    Q_EMIT positionChanged();
}

void TLoungeAvatar::Set_color(TAlphaColor c) { SF_SET(color_, c, colorChanged); }

void TLoungeAvatar::SaySomething(const QString& msg)
{
    bubbleText_ = msg;
    bubbleVisible_ = true;
    Q_EMIT bubbleChanged();
}

void TLoungeAvatar::Click()
{
    Guarded([this] { TAvatar::AvatarOnClick(this); });
}

// ---- Frame ---------------------------------------------------------------------------------

TFrameLounge::TFrameLounge(QObject* parent) : TFrame(parent)
{
    TimerLounge.setInterval(33);
}

TFrameLounge::~TFrameLounge() { Free_avatars(); }

void TFrameLounge::MakeFrame()
{
    FrameLounge = new TFrameLounge(MainForm);
    // Every player the registry lists is on the floor, where it was last reported.
    if (Players)
        for (TPlayerData* listed : Players->GetLoungePlayers())
            FrameLounge->Create_new_avatar(*listed);
    if (Players)
        Players->PrepareCurrentPlayer();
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
    if (frame) {
        frame->TimerLounge.stop();
        frame->Free_avatars();
        frame->deleteLater();
    }
}

void TFrameLounge::Free_avatars()
{
    const auto avatars = Avatars;
    Avatars.clear();
    qDeleteAll(avatars);
    Q_EMIT avatarsChanged();
}

void TFrameLounge::Create_new_avatar(const TPlayerData& PlayerData)
{
    const QString id = PlayerData.PlayerID.Text();
    if (Avatars.contains(id))
        throw TGameError(QStringLiteral("Duplicates not allowed"));
    Avatars.insert(id, new TLoungeAvatar(PlayerData, this));
    Q_EMIT avatarsChanged();
}

void TFrameLounge::MovePlayer(const TPlayerData& PlayerData)
{
    TLoungeAvatar* avatar = Avatars.value(PlayerData.PlayerID.Text(), nullptr);
    if (!avatar)
        throw TGameError(QStringLiteral("Item not found"));
    avatar->Set_position(PlayerData.Position);
}

void TFrameLounge::AvatarTalking(const TPackedMessage& PackedMessage)
{
    if (TLoungeAvatar* avatar = Avatars.value(PackedMessage.senderID, nullptr))
        avatar->SaySomething(PackedMessage.msg);
}

void TFrameLounge::RemovePlayer(const QString& PlayerID)
{
    TLoungeAvatar* avatar = Avatars.take(PlayerID);
    if (!avatar)
        return;
    delete avatar;
    Q_EMIT avatarsChanged();
}

void TFrameLounge::Button_logoutClick()
{
    Guarded([] {
        if (MainForm)
            MainForm->Restore_multiviews();
    });
}
