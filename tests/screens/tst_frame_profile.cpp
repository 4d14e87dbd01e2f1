// The profile screen: wallet sign-in, the signed-in view, rename and the credit display.
#include "screen_fixture.h"

#include "net/Session.h"

#include <QJsonArray>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

namespace {
// Builds a "UserData" message as the server would send it. The texts go in without JSON escaping,
// so a name or wallet must hold no quotes or backslashes. They are also filled in before the
// credit, so a percent marker such as "%1" inside a name would be taken for the credit's place.
// The credit is a bare JSON number.
QString User_data(const QString& name, const QString& wallet, qint64 credit)
{
    return QStringLiteral("{\"cmdType\":\"UserData\",\"data\":{\"UserName\":\"%1\",\"Wallet\":\"%2\",\"Credit\":%3,"
                          "\"DiscordName\":\"\",\"CreatedOn\":\"2026-01-01\",\"AvatarData\":\"\",\"Inventory\":\"\"}}")
        .arg(name, wallet)
        .arg(credit);
}

// The device identifier a login token carries: 15 random characters, then the Base64 of
// "WINDOWS@" and the identifier.
QString Device_id_of_token(const QString& token)
{
    // Drops the 15 random characters first; decoding with them in front would shift the Base64
    // groups and give garbage.
    const QString decoded = QString::fromUtf8(QByteArray::fromBase64(token.mid(15).toLatin1()));
    // "WINDOWS@" is 8 characters long, hence mid(8). Without that prefix the result is empty, so a
    // caller must also check that the identifier it compares with is not empty.
    return decoded.startsWith(QStringLiteral("WINDOWS@")) ? decoded.mid(8) : QString();
}

// Reads the token back out of the opened address. FullyDecoded turns percent codes back into
// characters, so "%2B" comes out as "+".
QString Token_of_address(const QString& address)
{
    return QUrlQuery(QUrl(address)).queryItemValue(QStringLiteral("unique_id"), QUrl::FullyDecoded);
}
} // namespace

// Each private slot is a test that drives the frame through its click methods and reads it back
// through its accessors. Server replies are either fed straight to Handle_message or come over the
// fixture's connection. A slot whose name ends in _data supplies the rows for the test of the same
// name.
class TestFrameProfile : public QObject {
    Q_OBJECT
    TScreenFixture fx_;
    // The targets handed to the shell opener, in order. A test reads this list instead of having a
    // browser start.
    QStringList opened_;

private Q_SLOTS:
    // Qt Test runs this before each test and again before each data row, so no row sees addresses
    // opened by an earlier one.
    void init()
    {
        fx_.Up();
        opened_.clear();
        Set_shell_opener([this](const QString& target) { opened_ << target; });
    }
    void cleanup() { fx_.Down(); }

    void signedOutAtFirst()
    {
        TFrameProfile::MakeFrame();
        QVERIFY(FrameProfile && FrameProfile->visible());
        QVERIFY(!MainForm->homeLayoutVisible());
        QVERIFY(FrameProfile->loggedOutMainRectangleVisible());
        QVERIFY(!FrameProfile->loggedInMainRectangleVisible());
        QVERIFY(!FrameProfile->loginIndicatorRectangleVisible());
        QVERIFY(!FrameProfile->editProfileRectangleVisible());
    }

    // The rows hold the Base64 characters that have a meaning of their own in a query: "+", "/"
    // and "=".
    void loginAddressKeepsTheToken_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("plus, slash, star, equals") << "Ab+c/d*e_f-g=h+==";
        QTest::newRow("plain") << "abcDEF0123";
        QTest::newRow("only signs") << "+/*=+";
    }
    void loginAddressKeepsTheToken()
    {
        QFETCH(QString, token);
        const QString address = TFrameProfile::Login_page_address(token);
        QVERIFY(address.startsWith(QStringLiteral(STARFREIGHT_LOGIN_PAGE "/?unique_id=")));
        // Looks only at the part after the first "=", which ends "unique_id". A bare "+" there
        // would be read as a blank by a page that decodes the query as form data, so it has to be
        // percent-coded.
        QVERIFY(!address.mid(address.indexOf(QLatin1Char('=')) + 1).contains(QLatin1Char('+')));
        QCOMPARE(Token_of_address(address), token);
    }

    void walletSignIn()
    {
        // The connection comes up through the event loop, so the test waits for it; a click before
        // that would be refused.
        QTRY_VERIFY(Server_connected());
        TFrameProfile::MakeFrame();
        FrameProfile->WalletRectangleClick();
        QCOMPARE(opened_.size(), 1);
        QVERIFY(FrameProfile->loginIndicatorRectangleVisible());
        QVERIFY(FrameProfile->loginIndicatorEnabled());
        const QString token = Token_of_address(opened_.first());
        // Needed before the comparison: a token that can't be decoded gives an empty identifier,
        // which would equal an empty DeviceUniqueID.
        QVERIFY(!DeviceUniqueID.isEmpty());
        QCOMPARE(Device_id_of_token(token), DeviceUniqueID);
        QCOMPARE(fx_.Take_received(), QStringList{QStringLiteral("{\"cmdType\":\"UserLoginSubscription\"}")});

        // A second click: a new token; only the second identifier is kept.
        const QString first = DeviceUniqueID;
        FrameProfile->WalletRectangleClick();
        QCOMPARE(opened_.size(), 2);
        QVERIFY(DeviceUniqueID != first);
        QCOMPARE(Device_id_of_token(Token_of_address(opened_.last())), DeviceUniqueID);

        // The server confirms; the user data turns the screen to signed in.
        Handle_message(QStringLiteral("{\"cmdType\":\"UserLogin\",\"data\":{\"DeviceID\":\"%1\",\"Wallet\":\"0xW\"}}").arg(DeviceUniqueID));
        // The login reply alone stores the device cookie, before any user data has arrived.
        QVERIFY(!Cookie_device_id().isEmpty());
        // The wallet here differs from the "0xW" of the login reply, so the label check below
        // shows that the screen takes its wallet from the user data.
        Handle_message(User_data(QStringLiteral("Zed"), QStringLiteral("0xWALLET"), 75));
        QVERIFY(LoggedIn.Status);
        QVERIFY(!FrameProfile->loginIndicatorRectangleVisible());
        QVERIFY(!FrameProfile->loginIndicatorEnabled());
        QVERIFY(FrameProfile->loggedInMainRectangleVisible());
        QVERIFY(!FrameProfile->loggedOutMainRectangleVisible());
        QCOMPARE(FrameProfile->usernameLabelText(), QStringLiteral("Zed"));
        QCOMPARE(FrameProfile->walletAddressLabelText(), QStringLiteral("0xWALLET"));
        QCOMPARE(FrameProfile->logoText(), QStringLiteral("Z"));
        QCOMPARE(FrameProfile->creditLabelText(), QStringLiteral("75"));
    }

    // Without a connection the sign-in does not start: nothing is sent or remembered, no
    // token is made, no browser opens and the frame says why. The note goes once the
    // connection is back, and then the sign-in starts.
    void signInRefusedWithoutConnection_data()
    {
        QTest::addColumn<bool>("noClient");
        QTest::newRow("server gone") << false;
        QTest::newRow("no client") << true;
    }
    void signInRefusedWithoutConnection()
    {
        QFETCH(bool, noClient);
        QTRY_VERIFY(Server_connected());
        // Kept before the server stops, so that it can later listen on the same port, where the
        // client looks for it.
        const quint16 port = fx_.server->Port();
        if (noClient) {
            Sockets_client_shutdown();
        } else {
            fx_.server->Stop();
            // The client notices the lost server only while events run. Clicking sooner could
            // still find the state Connected.
            QTRY_VERIFY(Connection_state() != TConnectionState::Connected);
        }
        TFrameProfile::MakeFrame();
        // Taken before the click, to show that a refused sign-in leaves the identifier as it was.
        const QString before = DeviceUniqueID;
        FrameProfile->WalletRectangleClick();
        QVERIFY(FrameProfile->walletRefusedVisible());
        QVERIFY(opened_.isEmpty());
        QVERIFY(!FrameProfile->loginIndicatorRectangleVisible());
        QVERIFY(!FrameProfile->loginIndicatorEnabled());
        QVERIFY(!Wallet_sign_in_waiting());
        QCOMPARE(DeviceUniqueID, before);
        QCOMPARE(Chat_lines(), QStringList());

        // Back: the note goes; nothing of the refused sign-in was kept to send.
        fx_.server->received.clear();
        if (noClient) {
            Sockets_client_startup();
        } else {
            QVERIFY(fx_.server->Listen(port));
            Connection_retry_now();
        }
        QTRY_VERIFY(Server_connected());
        // Waited for, since the note goes in response to the connection coming back and not to a
        // call made by this test.
        QTRY_VERIFY(!FrameProfile->walletRefusedVisible());
        QCOMPARE(fx_.Take_received(), QStringList());
        FrameProfile->WalletRectangleClick();
        QCOMPARE(opened_.size(), 1);
        QVERIFY(FrameProfile->loginIndicatorRectangleVisible());
        QCOMPARE(fx_.Take_received(), QStringList{QStringLiteral("{\"cmdType\":\"UserLoginSubscription\"}")});
    }

    // "Cancel" on the overlay: it goes, the spinner stops and the game no longer waits.
    void cancelWhileWaiting()
    {
        QTRY_VERIFY(Server_connected());
        TFrameProfile::MakeFrame();
        FrameProfile->WalletRectangleClick();
        // Shows that the wait really began; otherwise the check after "Cancel" would pass without
        // proving anything.
        QVERIFY(Wallet_sign_in_waiting());
        FrameProfile->LoginCancelButtonClick();
        QVERIFY(!FrameProfile->loginIndicatorRectangleVisible());
        QVERIFY(!FrameProfile->loginIndicatorEnabled());
        QVERIFY(!Wallet_sign_in_waiting());
        QVERIFY(FrameProfile->loggedOutMainRectangleVisible());
    }

    // Going back hides the frame and ends the overlay but does not destroy the frame. User data
    // that arrives afterwards still signs the player in and updates the hidden frame.
    void backDuringSignIn()
    {
        QTRY_VERIFY(Server_connected());
        TFrameProfile::MakeFrame();
        FrameProfile->WalletRectangleClick();
        FrameProfile->SpeedButton1Click();
        QVERIFY(!FrameProfile->visible());
        QVERIFY(MainForm->homeLayoutVisible());
        QVERIFY(!FrameProfile->loginIndicatorRectangleVisible());
        QVERIFY(!FrameProfile->loginIndicatorEnabled());
        Handle_message(User_data(QStringLiteral("Ann"), QStringLiteral("0xA"), 1));
        QVERIFY(LoggedIn.Status);
        QVERIFY(FrameProfile->loggedInMainRectangleVisible());
    }

    void signedInViewOnOpen()
    {
        Handle_message(User_data(QStringLiteral("Mia"), QStringLiteral("0xM"), 1500));
        // Makes sure that MakeFrame builds a new frame, which must fill its labels from the stored
        // login state and not from a message it received itself.
        TFrameProfile::ReleaseFrame();
        LoggedIn.UserName = QStringLiteral("Mia");
        TFrameProfile::MakeFrame();
        QVERIFY(FrameProfile->loggedInMainRectangleVisible());
        QVERIFY(!FrameProfile->loggedOutMainRectangleVisible());
        QCOMPARE(FrameProfile->walletAddressLabelText(), QStringLiteral("0xM"));
        QCOMPARE(FrameProfile->usernameLabelText(), QStringLiteral("Mia"));
        QCOMPARE(FrameProfile->logoText(), QStringLiteral("M"));
        QCOMPARE(FrameProfile->creditLabelText(), QStringLiteral("1500"));
    }

    // "typed" goes into the edit and "name" is what must be sent and shown: blanks and tabs at the
    // ends go, inner ones stay. Text of blanks only counts as typed and is sent as an empty name,
    // unlike the untouched empty edit in renameDoesNothing.
    void rename_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::newRow("blanks around") << "  Ann " << "Ann";
        QTest::newRow("only blanks") << "   " << "";
        QTest::newRow("inner blanks kept") << " Jo Ann\t" << "Jo Ann";
        QTest::newRow("non-latin") << QString::fromUtf8("Ærøskøbing") << QString::fromUtf8("Ærøskøbing");
    }
    void rename()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        const QString device = QStringLiteral("11111111-2222-3333-4444-555555555555");
        // The cookie holds the device identifier as Base64 behind a 10-character random prefix.
        // The rename reads the identifier from here, as the DeviceID check below shows.
        Write_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), Random_prefixed_base64(device, true, 10));
        Handle_message(User_data(QStringLiteral("Old"), QStringLiteral("0xO"), 3));
        TFrameProfile::MakeFrame();
        // Empties the list of received messages, so that what is taken after saving comes from the
        // rename alone.
        fx_.Take_received();
        FrameProfile->EditProfileButtonClick();
        QVERIFY(FrameProfile->editProfileRectangleVisible());
        QVERIFY(!FrameProfile->profileRectangleEnabled());
        FrameProfile->Set_username_edit(typed);
        FrameProfile->SaveSpeedButtonClick();

        const QStringList sent = fx_.Take_received();
        // Also guards the calls to first() below, which need a list that isn't empty.
        QCOMPARE(sent.size(), 1);
        const QJsonObject m = QJsonDocument::fromJson(sent.first().toUtf8()).object();
        QCOMPARE(m.value(QStringLiteral("cmdType")).toString(), QStringLiteral("ChangeUsername"));
        const QJsonObject data = m.value(QStringLiteral("data")).toObject();
        QCOMPARE(data.value(QStringLiteral("DeviceID")).toString(), device);
        QCOMPARE(data.value(QStringLiteral("Username")).toString(), name);
        // Compares positions in the raw text because QJsonObject sorts its keys, so the parsed
        // object can't tell the order in which they were sent.
        QVERIFY(sent.first().indexOf(QStringLiteral("\"DeviceID\"")) < sent.first().indexOf(QStringLiteral("\"Username\"")));

        QCOMPARE(FrameProfile->usernameLabelText(), name);
        QCOMPARE(LoggedIn.UserName, name);
        QCOMPARE(Players->CurrentPlayer->UserName, name);
        // left(1) of an empty name is empty, so the "only blanks" row expects a logo without a
        // letter.
        QCOMPARE(FrameProfile->logoText(), name.left(1));
        QVERIFY(!FrameProfile->editProfileRectangleVisible());
        QVERIFY(FrameProfile->profileRectangleEnabled());
        QCOMPARE(FrameProfile->usernameEditText(), typed); // the edit keeps its text
    }

    // Each row blocks the rename in one way. Ten characters are all prefix and leave no
    // identifier; the last row has a complete cookie for "dev-1", so only the empty edit can stop
    // it.
    void renameDoesNothing_data()
    {
        QTest::addColumn<QString>("cookie");
        QTest::addColumn<QString>("typed");
        QTest::newRow("no cookie") << "" << "Ann";
        QTest::newRow("cookie of ten characters") << "0123456789" << "Ann";
        QTest::newRow("empty edit") << QString("0123456789" + QString::fromLatin1(QByteArray("dev-1").toBase64())) << "";
    }
    void renameDoesNothing()
    {
        QFETCH(QString, cookie);
        QFETCH(QString, typed);
        // For the "no cookie" row the setting is not written at all, rather than written as an
        // empty text.
        if (!cookie.isEmpty())
            Write_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), cookie);
        Handle_message(User_data(QStringLiteral("Old"), QStringLiteral("0xO"), 3));
        TFrameProfile::MakeFrame();
        fx_.Take_received();
        FrameProfile->EditProfileButtonClick();
        FrameProfile->Set_username_edit(typed);
        FrameProfile->SaveSpeedButtonClick();
        QCOMPARE(fx_.Take_received(), QStringList());
        // The panel stays open and the profile behind it disabled, so the player can correct the
        // text or cancel.
        QVERIFY(FrameProfile->editProfileRectangleVisible());
        QVERIFY(!FrameProfile->profileRectangleEnabled());
        QCOMPARE(FrameProfile->usernameLabelText(), QStringLiteral("Old"));
        QCOMPARE(LoggedIn.UserName, QStringLiteral("Old"));

        // Cancel clears the edit and closes the panel.
        FrameProfile->CancelSpeedButtonClick();
        QVERIFY(!FrameProfile->editProfileRectangleVisible());
        QVERIFY(FrameProfile->profileRectangleEnabled());
        QCOMPARE(FrameProfile->usernameEditText(), QString());
    }

    void credits_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("digits");
        QTest::newRow("1500") << qint64(1500) << "1500";
        QTest::newRow("negative") << qint64(-5) << "-5";
        QTest::newRow("zero") << qint64(0) << "0";
        // 2^63 - 1 fits neither 32 bits nor a double exactly, so a detour through either type on
        // the way to the label would change the digits.
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "9223372036854775807";
    }
    void credits()
    {
        QFETCH(qint64, value);
        QFETCH(QString, digits);
        // Without a profile only the top bar changes.
        TFrameProfile::Update_credits_display(value);
        QCOMPARE(MainForm->mainCreditsText(), QStringLiteral("Credit: ") + digits);
        TFrameProfile::MakeFrame();
        // A new frame shows no credit while nobody is signed in, even though the top bar already
        // has a value. The next update is therefore what fills the label.
        QCOMPARE(FrameProfile->creditLabelText(), QString());
        TFrameProfile::Update_credits_display(value);
        QCOMPARE(FrameProfile->creditLabelText(), digits);
        QCOMPARE(MainForm->mainCreditsText(), QStringLiteral("Credit: ") + digits);
    }
};

// Runs the tests under a QCoreApplication, without a GUI application or a display.
QTEST_GUILESS_MAIN(TestFrameProfile)
#include "tst_frame_profile.moc"
