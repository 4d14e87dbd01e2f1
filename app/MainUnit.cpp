/*
 * Runs the main window: it holds the layout state the views bind to, starts and shuts down the
 * game, and opens and closes the screens. View events enter through the invokable handlers, and
 * those that do larger work run it inside Guarded. The screens reach the window through the shell
 * it registers on construction, and protocol events reach them through the installed sinks. The
 * frames themselves are globals, so the getters read whatever exists at that moment and
 * framesChanged tells the views to look again.
 */
#include "app/MainUnit.h"

#include "app/game_sinks.h"

#include "app/Frame_Dialogs.h"
#include "base/error_report.h"
#include "base/game_functions.h"
#include "app/startup.h"
#include "jobs/Frame_Jobs.h"
#include "net/Sockets_Client.h"
#include "screens/Frame_Chat.h"
#include "screens/Frame_Lounge.h"
#include "screens/Frame_Profile.h"

#include <QCoreApplication>
#include <QJSEngine>

TMainForm* MainForm = nullptr;

// The window is the screens' shell for as long as it exists.
TMainForm::TMainForm(QObject* parent) : QObject(parent)
{
    Set_shell(this);
    Install_screen_sinks();
    // The notifier outlives every client, so the indicator follows whichever one is current.
    connect(Connection_notifier(), &TConnectionNotifier::changed, this, &TMainForm::Show_connection);
    // The tick is only set up here; Show_connection starts and stops it.
    connectionTick_.setInterval(1000);
    connectionTick_.setTimerType(Qt::PreciseTimer);
    connect(&connectionTick_, &QTimer::timeout, this, &TMainForm::Show_connection);
    Show_connection();
}

TMainForm* TMainFormSingleton::create(QQmlEngine*, QJSEngine*)
{
    // The window belongs to C++; without this the QML engine would take the singleton as its own
    // and delete it.
    QJSEngine::setObjectOwnership(MainForm, QJSEngine::CppOwnership);
    return MainForm;
}

TMainForm::~TMainForm()
{
    // Another window may have become the shell since; its registration and the sinks are then left
    // alone.
    if (&Shell() == this) {
        Set_shell(nullptr);
        Remove_screen_sinks();
    }
    if (MainForm == this)
        MainForm = nullptr;
}

TFrameProfile* TMainForm::frameProfile() const { return FrameProfile; }
TFrameLounge* TMainForm::frameLounge() const { return FrameLounge; }
TFrameChat* TMainForm::frameChat() const { return FrameChat; }
TFrameDialogs* TMainForm::frameDialogs() const { return FrameDialogs; }
TFrameJobs* TMainForm::frameJobs() const { return FrameJobs; }

void TMainForm::Set_home_layout_visible(bool v) { SF_SET(homeLayoutVisible_, v, changed); }
void TMainForm::Set_activity_rectangle_visible(bool v) { SF_SET(activityRectangleVisible_, v, changed); }
void TMainForm::Set_main_rectangle_visible(bool v) { SF_SET(mainRectangleVisible_, v, changed); }
void TMainForm::Set_dialogs_layout_visible(bool v) { SF_SET(dialogsLayoutVisible_, v, changed); }
void TMainForm::Set_main_credits_text(const QString& text) { SF_SET(mainCreditsText_, text, changed); }
void TMainForm::Set_drawer_target(const QString& control) { SF_SET(drawerTarget_, control, changed); }

void TMainForm::Show_connection()
{
    QString state;
    QString text;
    switch (Connection_state()) {
    case TConnectionState::Connected:
        state = QStringLiteral("connected");
        text = QStringLiteral("Online");
        break;
    case TConnectionState::Connecting:
        state = QStringLiteral("connecting");
        text = QString::fromUtf8("Connecting\u2026");
        break;
    case TConnectionState::Offline: {
        state = QStringLiteral("offline");
        // Whole seconds by integer division: 1 to 1000 ms show 1, 1001 ms shows 2. At zero or
        // below the count is dropped.
        const qint64 ms = Connection_ms_to_next_try();
        // Rounded up: the try never comes before the count says.
        text = ms > 0 ? QString::fromUtf8("Offline \u00B7 retry in %1 s").arg((ms + 999) / 1000)
                      : QStringLiteral("Offline");
        break;
    }
    }
    // The count goes on only while a try is planned; a change of the plan starts it afresh.
    if (state == QLatin1String("offline") && Connection_ms_to_next_try() > 0) {
        // A call from the tick itself leaves the running timer alone, so the seconds stay even. A
        // call from elsewhere restarts it, which gives the new count a full first second.
        if (!connectionTick_.isActive() || sender() != &connectionTick_)
            connectionTick_.start();
    } else {
        connectionTick_.stop();
    }
    // Both strings are compared, as the countdown changes the text while the state stays
    // "offline".
    if (state == connectionState_ && text == connectionText_)
        return;
    connectionState_ = state;
    connectionText_ = text;
    Q_EMIT connectionChanged();
}

void TMainForm::ConnectionIndicatorClick()
{
    Guarded([] { Connection_retry_now(); });
}

void TMainForm::Hide_jobs_drawer()
{
    // Goes through the drawer's own hidden handler, so the job list is destroyed as well; a closed
    // drawer is left untouched.
    if (jobsDrawerOpen_)
        MultiView_jobsHidden();
}

void TMainForm::Hide_chat_drawer()
{
    if (chatDrawerOpen_)
        MultiView_chatHidden();
}

void TMainForm::FormCreate(int width, int height)
{
    // Only the sizes are noted here; the drawers get their widths in Start_sequence.
    ScreenWidth = width;
    ScreenHeight = height;
    width_ = width;
}

void TMainForm::FormShow()
{
    if (shown_)
        return;
    // Set before the sequence runs, so a start that raises an error is not tried again on the next
    // show.
    shown_ = true;
    Guarded([this] { Start_sequence(); });
}

void TMainForm::Start_sequence()
{
    AssetsPath = Extract_assets(QStringLiteral("ASSETS_RESOURCE"));
    // The frames made here take MainForm as the window to notify, so it must be set before the
    // first show. An error in one step skips those after it.
    TFrameDialogs::MakeFrame();
    TFrameChat::MakeFrame();
    multiViewJobsWidth_ = width_;
    // The chat drawer is 12 narrower than the window: a width of 320 gives 308. Both widths are
    // assigned directly, hence the single signal by hand below.
    multiViewChatWidth_ = width_ - 12;
    Q_EMIT changed();
    Start_loading_task();
    Start_cookie_login();
}

void TMainForm::FormResize(int width, int height)
{
    Q_UNUSED(height);
    width_ = width;
    // Compared before the assignment, so a resize that changes only the height sends no signal.
    bool was = multiViewJobsWidth_ != width || multiViewChatWidth_ != width - 12;
    multiViewJobsWidth_ = width;
    multiViewChatWidth_ = width - 12;
    if (was)
        Q_EMIT changed();
}

void TMainForm::FormDestroy()
{
    if (destroyed_)
        return;
    // Set first, so a second call does nothing even if the shutdown raised an error.
    destroyed_ = true;
    Guarded([this] { Shutdown_sequence(); });
}

void TMainForm::Shutdown_sequence()
{
    Release_frames();
    Free_loaded_tables();
}

void TMainForm::Release_frames()
{
    // Each global is tested because a screen may never have been opened, or may already be
    // released.
    if (FrameProfile)
        TFrameProfile::ReleaseFrame();
    if (FrameJobs)
        TFrameJobs::ReleaseFrame();
    if (FrameChat)
        TFrameChat::ReleaseFrame();
    if (FrameDialogs)
        TFrameDialogs::ReleaseFrame();
    if (FrameLounge)
        TFrameLounge::ReleaseFrame();
}

void TMainForm::ProfileSpeedButtonClick()
{
    Guarded([] {
        // An existing profile is released and made anew, so the button gives a fresh screen and
        // not the old one. The lounge button works the same way.
        if (FrameProfile)
            TFrameProfile::ReleaseFrame();
        TFrameProfile::MakeFrame();
    });
}

void TMainForm::Button_act_loungeClick()
{
    Guarded([] {
        if (FrameLounge)
            TFrameLounge::ReleaseFrame();
        TFrameLounge::MakeFrame();
    });
}

void TMainForm::MultiView_jobsShown()
{
    // Set outside the guard, so the drawer counts as open even when unpacking the list raises an
    // error.
    SF_SET(jobsDrawerOpen_, true, changed);
    Guarded([] {
        TFrameJobs::MakeFrame();
        FrameJobs->Unpack_job_list();
    });
}

void TMainForm::MultiView_jobsHidden()
{
    SF_SET(jobsDrawerOpen_, false, changed);
    Guarded([] {
        if (FrameJobs)
            FrameJobs->Destroy_job_list();
    });
}

void TMainForm::Show_credit_receipt(std::uint64_t rise)
{
    // The single-shot flag also marks the first use: a new QTimer repeats, so this block runs once
    // and the timeout is connected only once.
    if (!creditReceiptTimer_.isSingleShot()) {
        creditReceiptTimer_.setSingleShot(true);
        connect(&creditReceiptTimer_, &QTimer::timeout, this, [this] { SF_SET(creditReceiptText_, QString(), creditReceiptChanged); });
    }
    creditReceiptText_ = QStringLiteral("+%1 credits").arg(rise);
    Q_EMIT creditReceiptChanged();
    // Starting a running timer restarts it: a second rise after 3 seconds replaces the text and
    // shows for the full 4000 ms.
    creditReceiptTimer_.start(Credit_receipt_ms);
}

void TMainForm::MultiView_chatShown()
{
    SF_SET(chatDrawerOpen_, true, changed);
    // Messages that came while the drawer was closed now count as read; for later ones the
    // protocol sink passes on the open flag.
    if (FrameChat)
        FrameChat->Clear_unread();
}

void TMainForm::MultiView_chatHidden() { SF_SET(chatDrawerOpen_, false, changed); }

void TMainForm::FormVirtualKeyboardShown(int keyboardHeight)
{
    // The keyboard lifts the chat only while the chat is the active frame, which touching its edit
    // makes it.
    if (ActiveFrame == fChat)
        SF_SET(chatBottomMargin_, keyboardHeight, changed);
}

void TMainForm::FormVirtualKeyboardHidden()
{
    if (ActiveFrame == fChat)
        SF_SET(chatBottomMargin_, 0, changed);
}

void TMainForm::Restore_multiviews()
{
    // Back to the resting layout, with the same three values the window is constructed with.
    Set_main_rectangle_visible(true);
    Set_activity_rectangle_visible(false);
    Set_drawer_target(QStringLiteral("MainRectangle"));
}
