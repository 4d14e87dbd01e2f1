/*
 * Fills the profile screen from the shared LoggedIn record and turns its buttons into messages to
 * the server. MakeFrame() creates the one frame behind FrameProfile on first use and refreshes it
 * through Show_login_state() on each call, since LoggedIn may have changed while the frame was
 * hidden. The credit and payment entry points are static and also work while no frame exists.
 * Setters raise a change signal for the view, which reads the state back through the properties.
 */
#include "screens/Frame_Profile.h"

#include <QTime>

#include "base/announcer.h"
#include "base/game_shell.h"
#include "base/error_report.h"
#include "base/game_functions.h"
#include "model/Client_Multiplayer.h"
#include "model/game_json_objects.h"
#include "net/Session.h"
#include "net/Sockets_Client.h"
#include "net/Sockets_Data.h"
#include "base/json_writer.h"

#include <QUrl>

TFrameProfile* FrameProfile = nullptr;

TFrameProfile::TFrameProfile(QObject* parent) : TFrame(parent)
{
    // The note on a refused sign-in goes once the connection is back.
    connect(Connection_notifier(), &TConnectionNotifier::changed, this, [this] {
        if (Connection_state() == TConnectionState::Connected)
            SF_SET(walletRefusedVisible_, false, controlsChanged);
    });
}

void TFrameProfile::MakeFrame()
{
    Shell().Set_home_layout_visible(false);
    if (!FrameProfile) {
        FrameProfile = new TFrameProfile(Shell().Frame_owner());
        Shell().Frames_changed();
    }
    FrameProfile->Show_login_state();
    FrameProfile->setVisible(true);
}

void TFrameProfile::Show_login_state()
{
    // When signed out, only the body is switched: the overlay's flags stay as they are, so a
    // sign-in still being waited for keeps its overlay. The labels also keep their old texts.
    if (!LoggedIn.Status) {
        Set_signed_in(false);
        return;
    }
    Set_login_indicator_rectangle_visible(false);
    Set_login_indicator_enabled(false);
    Set_signed_in(true);
    Set_wallet_address_label(LoggedIn.Wallet);
    // Before the Players object exists, the name comes from LoggedIn. SaveSpeedButtonClick()
    // therefore writes a new name to both.
    Set_username_label(Players ? Players->CurrentPlayer->UserName : LoggedIn.UserName);
    // An empty name leaves the previous logo letter in place.
    if (!LoggedIn.UserName.isEmpty())
        Set_logo_text(LoggedIn.UserName.left(1));
    Update_credits_display(LoggedIn.Credits);
}

void TFrameProfile::ReleaseFrame()
{
    // The global is cleared before the shell is told, so whoever looks up FrameProfile in response
    // no longer finds the old frame. deleteLater() lets a handler of the frame that is still
    // running finish first.
    TFrameProfile* frame = FrameProfile;
    FrameProfile = nullptr;
    Shell().Frames_changed();
    if (frame)
        frame->deleteLater();
}

void TFrameProfile::Update_credits_display(std::int64_t value)
{
    // A value of 1500 gives "1500" on the profile screen and "Credit: 1500" in the top bar, which
    // is updated even without a frame.
    const QString digits = QString::number(value);
    if (FrameProfile)
        FrameProfile->Set_credit_label(digits);
    Shell().Set_main_credits_text(QStringLiteral("Credit: ") + digits);
    Announce_balance(value);
}

namespace {
struct TPaymentRecord {
    QString job;
    std::uint64_t rise;
    QTime time;
};
// The list lives outside the frame, so payments that arrive before the screen is first opened, or
// after a release, are still there for the next frame.
QList<TPaymentRecord>& Payment_records()
{
    static QList<TPaymentRecord> records;
    return records;
}
} // namespace

void TFrameProfile::Record_payment(std::uint64_t rise, const QString& job)
{
    Payment_records().append({job, rise, QTime::currentTime()});
    if (FrameProfile)
        Q_EMIT FrameProfile->paymentsChanged();
}

// Builds the whole list anew on each read. A rise of 250 without a job becomes "No known job" and
// "+250".
QVariantList TFrameProfile::payments() const
{
    QVariantList list;
    for (const TPaymentRecord& p : std::as_const(Payment_records()))
        list.append(QVariantMap{{QStringLiteral("job"), p.job.isEmpty() ? QStringLiteral("No known job") : p.job},
                                {QStringLiteral("amount"), QStringLiteral("+") + QString::number(p.rise)},
                                {QStringLiteral("time"), p.time.toString(QStringLiteral("HH:mm:ss"))}});
    return list;
}

void TFrameProfile::SpeedButton1Click()
{
    Guarded([this] {
        setVisible(false);
        Shell().Set_home_layout_visible(true);
        Set_login_indicator_rectangle_visible(false);
        Set_login_indicator_enabled(false);
    });
}

namespace {
QString login_page = QStringLiteral(STARFREIGHT_LOGIN_PAGE);
} // namespace

void TFrameProfile::Set_login_page(const QString& base)
{
    login_page = base;
}

QString TFrameProfile::Login_page()
{
    return login_page;
}

QString TFrameProfile::Login_page_address(const QString& token)
{
    QString base = login_page;
    // Trailing slashes go first, because the query text brings its own: a base of "page//" and the
    // token "a+b" give "page/?unique_id=a%2Bb".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/?unique_id=") + QString::fromLatin1(QUrl::toPercentEncoding(token));
}

QString TFrameProfile::Change_username_text(const QString& deviceID, const QString& userName)
{
    TJson data = TJson::object();
    data["DeviceID"] = Json_from_qstring(deviceID);
    data["Username"] = Json_from_qstring(userName);
    return Json_qstring(Envelope(ptChangeUsername, std::move(data)));
}

void TFrameProfile::WalletRectangleClick()
{
    Guarded([this] {
        // The server must hear of the sign-in before the page confirms it, or the
        // confirmation finds no one waiting; the browser is not opened in vain.
        if (Connection_state() != TConnectionState::Connected) {
            SF_SET(walletRefusedVisible_, true, controlsChanged);
            return;
        }
        // A new attempt clears the note left by an earlier refusal.
        SF_SET(walletRefusedVisible_, false, controlsChanged);
        SendToServer(QString::fromLatin1(User_login_subscription_text));
        const QString token = Make_login_token();
        // The overlay is up before the browser opens, so "Cancel" is already there when the player
        // comes back.
        Set_login_indicator_rectangle_visible(true);
        Set_login_indicator_enabled(true);
        Shell_open(Login_page_address(token));
    });
}

void TFrameProfile::LoginCancelButtonClick()
{
    Guarded([this] {
        Set_login_indicator_rectangle_visible(false);
        Set_login_indicator_enabled(false);
        Cancel_wallet_sign_in();
    });
}

void TFrameProfile::EditProfileButtonClick()
{
    // The edit starts from the name the player has now, so that a small change is a small
    // edit; it is filled before the panel shows, so the view selects the whole name.
    Set_username_edit(usernameLabelText_);
    SF_SET(editProfileRectangleVisible_, true, controlsChanged);
    SF_SET(profileRectangleEnabled_, false, controlsChanged);
}

// Drops the typed text, closes the panel and enables the profile beneath it again, undoing
// EditProfileButtonClick().
void TFrameProfile::CancelSpeedButtonClick()
{
    Set_username_edit(QString());
    SF_SET(editProfileRectangleVisible_, false, controlsChanged);
    SF_SET(profileRectangleEnabled_, true, controlsChanged);
}

void TFrameProfile::SaveSpeedButtonClick()
{
    Guarded([this] {
        if (usernameEditText_.isEmpty())
            return;
        const QString name = usernameEditText_.trimmed();
        const QString deviceID = Cookie_device_id();
        // Without a device ID nothing is sent or changed, and the panel stays open with the typed
        // text.
        if (deviceID.isEmpty())
            return;
        SendToServer(Change_username_text(deviceID, name));
        // The name is taken over locally without waiting for an answer from the server. A later
        // Show_login_state() then shows the same name.
        if (Players)
            Players->CurrentPlayer->UserName = name;
        Set_username_label(name);
        LoggedIn.UserName = name;
        Set_logo_text(name.left(1));
        SF_SET(editProfileRectangleVisible_, false, controlsChanged);
        SF_SET(profileRectangleEnabled_, true, controlsChanged);
    });
}
