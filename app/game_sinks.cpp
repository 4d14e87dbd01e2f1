#include "app/game_sinks.h"

#include "base/game_shell.h"
#include "jobs/Frame_Jobs.h"
#include "model/Client_Multiplayer.h"
#include "jobs/mini_game_frame.h"
#include "model/game_login.h"
#include "net/Session.h"
#include "net/Sockets_Data.h"
#include "app/MainUnit.h"
#include "screens/Frame_Chat.h"
#include "screens/Frame_Lounge.h"
#include "screens/Frame_Profile.h"

namespace {

class TScreensSink final : public TProtocolSink, public TLoungeView {
public:
    // ---- The protocol's events
    void Avatar_talking(const TPackedMessage& message) override
    {
        if (FrameChat)
            FrameChat->Chat_message_arrived(message, MainForm && MainForm->chatDrawerOpen());
        if (FrameLounge)
            FrameLounge->AvatarTalking(message);
    }
    void Signed_in() override
    {
        shownCredits_ = LoggedIn.Credits; // the balance rises are counted from

        if (FrameProfile) {
            FrameProfile->Show_login_state();
            return;
        }
        // Signed in without the profile open (the cookie sign-in at start): the profile is made,
        // showing the new state, but the home screen stays in front.
        TFrameProfile::MakeFrame();
        FrameProfile->setVisible(false);
        Shell().Set_home_layout_visible(true);
    }
    void Credits_changed(std::int64_t credits) override
    {
        const std::optional<std::int64_t> before = shownCredits_;
        shownCredits_ = credits;
        TFrameProfile::Update_credits_display(credits);
        if (!before || credits <= *before)
            return;
        // A rise pays the job whose report it settled, if any.
        const std::optional<std::int32_t> job = Last_paid_job();
        QString name;
        if (job) {
            name = Won_job_name(*job);
            if (name.isEmpty())
                name = QStringLiteral("Job ") + QString::number(*job); // won in an earlier run
        }
        // Counted without sign: the rise between two 64-bit balances may not fit in a signed one.
        const std::uint64_t rise = std::uint64_t(credits) - std::uint64_t(*before);
        TFrameProfile::Record_payment(rise, name);
        if (MainForm)
            MainForm->Show_credit_receipt(rise);
    }
    void Job_list(const QString& text) override
    {
        if (!FrameJobs)
            return; // the board was never opened: the list is dropped
        FrameJobs->JsonJobsList = text;
        FrameJobs->Unpack_job_list();
    }
    void Job_list_read(const QString& text, const TJson& message) override
    {
        if (!FrameJobs)
            return;
        FrameJobs->JsonJobsList = text;
        FrameJobs->Unpack_job_list(message);
    }

    // ---- The lounge registry's view
    void Create_new_avatar(const TPlayerData& player) override
    {
        if (FrameLounge)
            FrameLounge->Create_new_avatar(player);
    }
    void Create_new_avatars(const QList<const TPlayerData*>& players) override
    {
        if (FrameLounge)
            FrameLounge->Create_new_avatars(players);
    }
    bool Has_avatar(const QString& id) const override { return FrameLounge && FrameLounge->Has_avatar(id); }
    void MovePlayer(const TPlayerData& player) override
    {
        if (FrameLounge)
            FrameLounge->MovePlayer(player);
    }
    void RemovePlayer(const QString& id) override
    {
        if (FrameLounge)
            FrameLounge->RemovePlayer(id);
    }
    void Start_frame_clock() override
    {
        if (FrameLounge)
            FrameLounge->Start_clock();
    }

private:
    // The balance last shown; none before the player is signed in.
    std::optional<std::int64_t> shownCredits_;
};

TScreensSink Screens;

} // namespace

void Install_screen_sinks()
{
    Set_protocol_sink(&Screens);
    Set_lounge_view(&Screens);
}

void Remove_screen_sinks()
{
    if (&Protocol_sink() == &Screens)
        Set_protocol_sink(nullptr);
    if (&Lounge_view() == &Screens)
        Set_lounge_view(nullptr);
}
