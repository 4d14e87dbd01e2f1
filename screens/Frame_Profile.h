// The profile screen, covering the whole window, and the signed-in state of the client.
#pragma once

#include "base/frame.h"
#include "model/game_login.h"

#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

class TFrameProfile : public TFrame {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are made by the game, not by the views")
    Q_PROPERTY(QString walletAddressLabelText READ walletAddressLabelText NOTIFY controlsChanged)
    Q_PROPERTY(QString usernameLabelText READ usernameLabelText NOTIFY controlsChanged)
    Q_PROPERTY(QString creditLabelText READ creditLabelText NOTIFY controlsChanged)
    Q_PROPERTY(QString logoText READ logoText NOTIFY controlsChanged)
    Q_PROPERTY(bool loginIndicatorRectangleVisible READ loginIndicatorRectangleVisible NOTIFY controlsChanged)
    Q_PROPERTY(bool loginIndicatorEnabled READ loginIndicatorEnabled NOTIFY controlsChanged)
    // The one state the view draws the two bodies from: the signed-in body or the sign-in one.
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY controlsChanged)
    // The wallet sign-in was refused because the game server cannot be reached; the note
    // stays until the connection is back or the player tries again.
    Q_PROPERTY(bool walletRefusedVisible READ walletRefusedVisible NOTIFY controlsChanged)
    Q_PROPERTY(bool editProfileRectangleVisible READ editProfileRectangleVisible NOTIFY controlsChanged)
    Q_PROPERTY(bool profileRectangleEnabled READ profileRectangleEnabled NOTIFY controlsChanged)
    // The payments of this run, oldest first: each a map of "job" (the job's card name, or
    // "No known job"), "amount" ("+N") and "time" (hours, minutes, seconds).
    Q_PROPERTY(QVariantList payments READ payments NOTIFY paymentsChanged)
    Q_PROPERTY(QString usernameEditText READ usernameEditText WRITE Set_username_edit NOTIFY usernameEditChanged)
public:
    explicit TFrameProfile(QObject* parent = nullptr);

    // Shows the profile screen, creating the frame if needed.
    static void MakeFrame();
    static void ReleaseFrame();
    // Shows a credit balance: on the profile screen when one exists, and as "Credit: " and
    // the number in the main window's top bar.
    static void Update_credits_display(std::int64_t value);
    // A credit rise: listed with its job (empty when no job is known to have paid it) and the
    // time it arrived.
    static void Record_payment(std::uint64_t rise, const QString& job);
    QVariantList payments() const;
    // Shows the player as LoggedIn has it: signed out, or signed in with wallet, name, logo
    // letter and balance (the waiting overlay goes).
    void Show_login_state();

    QString walletAddressLabelText() const { return walletAddressLabelText_; }
    QString usernameLabelText() const { return usernameLabelText_; }
    QString creditLabelText() const { return creditLabelText_; }
    QString logoText() const { return logoText_; }
    bool loginIndicatorRectangleVisible() const { return loginIndicatorRectangleVisible_; }
    bool loginIndicatorEnabled() const { return loginIndicatorEnabled_; }
    bool signedIn() const { return signedIn_; }
    bool walletRefusedVisible() const { return walletRefusedVisible_; }
    bool loggedInMainRectangleVisible() const { return signedIn_; }
    bool loggedOutMainRectangleVisible() const { return !signedIn_; }
    bool editProfileRectangleVisible() const { return editProfileRectangleVisible_; }
    bool profileRectangleEnabled() const { return profileRectangleEnabled_; }
    QString usernameEditText() const { return usernameEditText_; }

    void Set_wallet_address_label(const QString& text) { SF_SET(walletAddressLabelText_, text, controlsChanged); }
    void Set_username_label(const QString& text) { SF_SET(usernameLabelText_, text, controlsChanged); }
    void Set_credit_label(const QString& text) { SF_SET(creditLabelText_, text, controlsChanged); }
    void Set_logo_text(const QString& text) { SF_SET(logoText_, text, controlsChanged); }
    void Set_login_indicator_rectangle_visible(bool v) { SF_SET(loginIndicatorRectangleVisible_, v, controlsChanged); }
    void Set_login_indicator_enabled(bool v) { SF_SET(loginIndicatorEnabled_, v, controlsChanged); }
    void Set_signed_in(bool v) { SF_SET(signedIn_, v, controlsChanged); }
    void Set_username_edit(const QString& text) { SF_SET(usernameEditText_, text, usernameEditChanged); }

    // The wallet login page's address for a login token: the page's base address (a build
    // setting, or the one given with --login-page), "/?unique_id=" and the token,
    // percent-encoded so that its "+", "/", "*" and "=" reach the page unchanged.
    static QString Login_page_address(const QString& token);
    static void Set_login_page(const QString& base);
    static QString Login_page();
    // The text of the rename request.
    static QString Change_username_text(const QString& deviceID, const QString& userName);

    // Sign-in with the wallet: subscribes to the login notice, makes a new login token, shows
    // the waiting overlay and opens the login page in the browser. Without a connection it
    // does none of these and tells the player why: the server could not hear of the sign-in.
    Q_INVOKABLE void WalletRectangleClick();
    // The waiting overlay's "Cancel": the overlay goes and the game stops waiting for the
    // sign-in (it is no longer asked for again on a new connection).
    Q_INVOKABLE void LoginCancelButtonClick();
    // The rename panel: opening it fills the edit with the current name; Enter in the edit
    // saves and Escape cancels, as the two buttons do.
    Q_INVOKABLE void EditProfileButtonClick();
    Q_INVOKABLE void CancelSpeedButtonClick();
    Q_INVOKABLE void SaveSpeedButtonClick();

    // Back to the home screen; the frame stays.
    Q_INVOKABLE void SpeedButton1Click();

Q_SIGNALS:
    void controlsChanged();
    void usernameEditChanged();
    void paymentsChanged();

private:
    QString walletAddressLabelText_;
    QString usernameLabelText_;
    QString creditLabelText_;
    QString logoText_;
    bool loginIndicatorRectangleVisible_ = false;
    bool loginIndicatorEnabled_ = false;
    bool signedIn_ = false;
    bool walletRefusedVisible_ = false;
    bool editProfileRectangleVisible_ = false;
    bool profileRectangleEnabled_ = true;
    QString usernameEditText_;
};

extern TFrameProfile* FrameProfile;
