// Two players meet through the dev game server: this game signs in with its wallet on the
// login page in headless Chromium, renames itself, enters the lounge, moves and chats; the
// other player (a second connection speaking the game's protocol with the game's own player
// records) sees it, and this game sees the other player move and talk.
#include "child_process.h"
#include "net/game_fixture.h"

#include "net/Sockets_Client.h"
#include "screens/Frame_Joystick.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebSocket>
#include <QtTest>

namespace {
// The same identifier goes into the other player's record, into its chat message and into the
// avatar lookups, so the circle found in the lounge is the one these messages drive.
const QString Other_id = QStringLiteral("7E57E57E-0000-4000-8000-000000000002");

// Text that is not a JSON object gives an empty object here. Its "cmdType" then reads as an empty
// string, so Other_got passes over it instead of failing.
QJsonObject Parse(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
} // namespace

// Qt Test runs the slots in the order they are declared, and they build on each other:
// signInWithTheWallet leaves LoggedIn filled and the name set, meetInTheLounge makes the lounge
// frame, and chat uses both. Keep that order when adding a slot. Without a sign-in the two later
// slots skip themselves.
class TestSocialE2E : public QObject {
    Q_OBJECT
    QTemporaryDir data_;
    // Declared after data_ and therefore destroyed before it: QProcess ends a process still
    // running in its destructor, so the server is gone before its data folder is removed.
    QProcess server_;
    // Zero means the server has not announced this port yet; the loop in initTestCase waits until
    // both ports differ from zero.
    int wsPort_ = 0;
    int httpPort_ = 0;
    QWebSocket other_;
    // Raw messages in order of arrival, kept over all slots. A check for something new must
    // therefore look at the last entry or at the count, since older messages still match.
    QStringList otherReceived_;
    TPlayerData otherPlayer_;

    // The messages of one type the other player has received.
    QList<QJsonObject> Other_got(const QString& type) const
    {
        QList<QJsonObject> out;
        for (const QString& t : otherReceived_) {
            const QJsonObject o = Parse(t);
            if (o.value(QStringLiteral("cmdType")).toString() == type)
                out << o;
        }
        return out;
    }
    void Other_send(const QString& cmd, const QString& extra = QString())
    {
        // A non-empty extra must bring its own leading comma: ",\"destination\":\"Lounge\"" gives
        // {"cmdType":"PlayerMovingToArea","destination":"Lounge","data":{...}}. The three values
        // go in with one arg call, so a percent sign inside the player's JSON is not taken for a
        // placeholder. The record is serialized at the call, so change otherPlayer_ first and send
        // afterwards.
        other_.sendTextMessage(QStringLiteral("{\"cmdType\":\"%1\"%2,\"data\":%3}").arg(cmd, extra, otherPlayer_.SaveIntoJSON()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        server_.setProcessChannelMode(QProcess::MergedChannels);
        End_with_test(server_);
        // Port 0 lets the system pick free ports, so runs side by side do not collide; the real
        // numbers are known once the server prints them.
        server_.start(QStringLiteral(STARFREIGHT_SERVER_EXE),
                      {QStringLiteral("--data"), data_.path(), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                       QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--http-port"), QStringLiteral("0"),
                       QStringLiteral("--dev-wallets")});
        QVERIFY(server_.waitForStarted(10000));
        QString out;
        QElapsedTimer clock;
        clock.start();
        const QRegularExpression ws(QStringLiteral("game on ws://[^:]+:(\\d+)/"));
        const QRegularExpression http(QStringLiteral("login page on http://[^:]+:(\\d+)/"));
        while ((!wsPort_ || !httpPort_) && clock.elapsed() < 20000) {
            server_.waitForReadyRead(500);
            out += QString::fromUtf8(server_.readAll());
            if (auto m = ws.match(out); m.hasMatch())
                wsPort_ = m.captured(1).toInt();
            if (auto m = http.match(out); m.hasMatch())
                httpPort_ = m.captured(1).toInt();
        }
        QVERIFY2(wsPort_ && httpPort_, qPrintable(out));

        Game_state_up();
        // The address has to be set before the client starts, and it can't be set earlier because
        // the port comes from the server's output.
        Set_server_address(QStringLiteral("127.0.0.1"), wsPort_);
        Sockets_client_startup();
        QTRY_VERIFY_WITH_TIMEOUT(Server_connected(), 10000);

        // The other player: already in the lounge.
        otherPlayer_.PlayerID = TIdent(Other_id);
        otherPlayer_.UserName = QStringLiteral("Bea");
        otherPlayer_.Avatar->Color = 0xFF800080;
        otherPlayer_.Position = TPointF{150, 150};
        // Connected before the socket is opened, so that nothing the server says right after the
        // handshake is missed.
        connect(&other_, &QWebSocket::textMessageReceived, this, [this](const QString& t) { otherReceived_ << t; });
        other_.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(wsPort_)));
        QTRY_VERIFY_WITH_TIMEOUT(other_.state() == QAbstractSocket::ConnectedState, 10000);
        Other_send(QStringLiteral("PlayerMovingToArea"), QStringLiteral(",\"destination\":\"Lounge\""));
    }
    void cleanupTestCase()
    {
        Set_shell_opener({});
        other_.close();
        // The game's connection is shut down before the server ends, so the game does not take the
        // server's exit for a drop and try to reconnect.
        Sockets_client_shutdown();
        Game_state_down();
        server_.terminate();
        // The server gets ten seconds to end by itself before it is killed.
        if (!server_.waitForFinished(10000))
            server_.kill();
    }

    void signInWithTheWallet()
    {
        QStringList opened;
        // The address is caught in a list instead of being opened. The size is compared straight
        // after the click with no event handled between, so the click itself must call the opener,
        // exactly once.
        Set_shell_opener([&](const QString& t) { opened << t; });
        TFrameProfile::MakeFrame();
        FrameProfile->WalletRectangleClick();
        QCOMPARE(opened.size(), 1);
        QVERIFY(FrameProfile->loginIndicatorRectangleVisible());
        // The page's base address is a build setting; here it is the server just started.
        QUrl page(opened.first());
        // Host and port are replaced while the path and query the game wrote stay, so the page
        // still gets what the game put in its link.
        page.setHost(QStringLiteral("127.0.0.1"));
        page.setPort(httpPort_);
        // A random 64-bit number has at most 16 hex digits; it is padded on the left with 'a' to
        // 40. For example 1f becomes 0x, 38 times 'a', then 1f. A fresh wallet for each run keeps
        // an earlier account from matching.
        const QString wallet = QStringLiteral("0x") + QString::fromLatin1(QByteArray::number(QRandomGenerator::global()->generate64(), 16)).rightJustified(40, QLatin1Char('a'));
        QProcess browser;
        browser.setProcessChannelMode(QProcess::MergedChannels);
        End_with_test(browser);
        browser.start(QStringLiteral(STARFREIGHT_PYTHON3),
                      {QStringLiteral(STARFREIGHT_SIGN_IN_SCRIPT), QStringLiteral("--url"), page.toString(QUrl::FullyEncoded),
                       QStringLiteral("--wallet"), wallet});
        QVERIFY(browser.waitForStarted(10000));
        // The game's event loop runs while the browser works: the sign-in notice arrives here.
        QTRY_VERIFY_WITH_TIMEOUT(browser.state() == QProcess::NotRunning, 90000);
        const QString said = QString::fromUtf8(browser.readAll());
        // Exit code 77 is treated as a missing browser and not as a failure. LoggedIn.Status then
        // stays false, which makes the later slots skip as well.
        if (browser.exitCode() == 77)
            QSKIP("chromium is not installed");
        QVERIFY2(browser.exitCode() == 0, qPrintable(said));
        // The script's exit does not prove that the game has heard of the sign-in: the notice
        // comes over the game's own connection and may arrive later.
        QTRY_VERIFY_WITH_TIMEOUT(LoggedIn.Status, 15000);
        QCOMPARE(LoggedIn.Wallet, wallet);
        QVERIFY(FrameProfile->loggedInMainRectangleVisible());
        QVERIFY(!FrameProfile->loginIndicatorRectangleVisible());
        QCOMPARE(FrameProfile->walletAddressLabelText(), wallet);
        QVERIFY(!Cookie_device_id().isEmpty());

        // A name to chat with.
        FrameProfile->EditProfileButtonClick();
        // The spaces around the name are deliberate: the saved name must come out trimmed, and the
        // other player later sees "Ann".
        FrameProfile->Set_username_edit(QStringLiteral(" Ann "));
        FrameProfile->SaveSpeedButtonClick();
        QCOMPARE(LoggedIn.UserName, QStringLiteral("Ann"));
        QCOMPARE(FrameProfile->logoText(), QStringLiteral("A"));
        FrameProfile->SpeedButton1Click();
    }

    void meetInTheLounge()
    {
        if (!LoggedIn.Status)
            QSKIP("not signed in");
        TFrameLounge::MakeFrame();
        const QString own = Players->CurrentPlayer->PlayerID.Text();
        // The server lists the other player; it appears on this floor.
        QTRY_VERIFY_WITH_TIMEOUT(FrameLounge->Has_avatar(Other_id), 10000);
        QCOMPARE(FrameLounge->Avatar_of(Other_id)->userName(), QStringLiteral("Bea"));
        QCOMPARE(FrameLounge->Avatar_of(Other_id)->color(), 0xFF800080u);
        // The other side hears that this player entered.
        QTRY_VERIFY_WITH_TIMEOUT(!Other_got(QStringLiteral("PlayerMovingToArea")).isEmpty(), 10000);
        const QJsonObject entered = Other_got(QStringLiteral("PlayerMovingToArea")).last();
        QCOMPARE(entered.value(QStringLiteral("destination")).toString(), QStringLiteral("Lounge"));
        QCOMPARE(entered.value(QStringLiteral("data")).toObject().value(QStringLiteral("playerID")).toString(), own);
        QCOMPARE(entered.value(QStringLiteral("data")).toObject().value(QStringLiteral("userName")).toString(), QStringLiteral("Ann"));

        // Move with the joystick: the other side receives the reports.
        const float startX = Players->CurrentPlayer->Position.X;
        // The stick is moved once and then held. Three reports must follow without another mouse
        // event, so this also checks that reports repeat until the release below.
        FrameLounge->JoyStickFrame()->Joystick_boundaryMouseMove(true, 180, 90);
        QTRY_VERIFY_WITH_TIMEOUT(Other_got(QStringLiteral("LoungePlayerPosition")).size() >= 3, 10000);
        FrameLounge->JoyStickFrame()->Joystick_boundaryMouseUp(false, 180, 90);
        const QJsonObject report = Other_got(QStringLiteral("LoungePlayerPosition")).last();
        QCOMPARE(report.value(QStringLiteral("data")).toObject().value(QStringLiteral("playerID")).toString(), own);
        QVERIFY(report.value(QStringLiteral("data")).toObject().value(QStringLiteral("position")).toArray().at(1).toDouble() > startX);

        // The other player moves: its circle follows.
        otherPlayer_.Position = TPointF{60, 70};
        Other_send(QStringLiteral("LoungePlayerPosition"));
        // Both coordinates travel in one message, so once x has reached 60, y is compared without
        // a wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(FrameLounge->Avatar_of(Other_id)->x(), 60.0, 10000);
        QCOMPARE(FrameLounge->Avatar_of(Other_id)->y(), 70.0);
    }

    void chat()
    {
        if (!LoggedIn.Status)
            QSKIP("not signed in");
        FrameChat->Set_chat_message(QStringLiteral("hello from Ann"));
        FrameChat->ChatMessageKeyUp(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!Other_got(QStringLiteral("NewChatMessage")).isEmpty(), 10000);
        const QJsonObject got = Other_got(QStringLiteral("NewChatMessage")).last().value(QStringLiteral("data")).toObject();
        QCOMPARE(got.value(QStringLiteral("msg")).toString(), QStringLiteral("hello from Ann"));
        QCOMPARE(got.value(QStringLiteral("senderName")).toString(), QStringLiteral("Ann"));
        // Relayed back: a line in the log and a bubble over the own circle.
        QTRY_VERIFY_WITH_TIMEOUT(!Chat_lines().isEmpty() && Chat_lines().last().endsWith(QStringLiteral(" Ann hello from Ann")), 10000);
        QCOMPARE(FrameLounge->Avatar_of(Players->CurrentPlayer->PlayerID.Text())->bubbleText(), QStringLiteral("hello from Ann"));

        // The other player answers with an emoji.
        other_.sendTextMessage(QStringLiteral("{\"cmdType\":\"NewChatMessage\",\"data\":{\"senderID\":\"%1\",\"senderName\":\"Bea\",\"msg\":\"%2\",\"stamp\":%3}}")
                                   .arg(Other_id, QString::fromUtf8("\xF0\x9F\x91\x8D"))
                                   .arg(Local_time_stamp()));
        QTRY_VERIFY_WITH_TIMEOUT(FrameLounge->Avatar_of(Other_id)->bubbleVisible(), 10000);
        QCOMPARE(FrameLounge->Avatar_of(Other_id)->bubbleText(), QString::fromUtf8("\xF0\x9F\x91\x8D"));
        QCOMPARE(FrameLounge->Avatar_of(Other_id)->bubbleFontSize(), 36.0);
        QVERIFY(Chat_lines().last().endsWith(QString::fromUtf8(" Bea \xF0\x9F\x91\x8D")));

        // Leaving: the other side hears "Activity".
        FrameLounge->Button_logoutClick();
        // The list already holds the "Lounge" entry from meetInTheLounge, so last() has something
        // to return, and waiting for a non-empty list would prove nothing. The wait is for the
        // newest destination to change.
        QTRY_VERIFY_WITH_TIMEOUT(Other_got(QStringLiteral("PlayerMovingToArea")).last().value(QStringLiteral("destination")).toString()
                                     == QStringLiteral("Activity"),
                                 10000);
        // Nothing in this class clears the report, so this covers errors from the earlier slots
        // too.
        QCOMPARE(ErrorReport()->count(), 0);
    }
};

// Runs on a QCoreApplication, without a window system; the event loop it provides is what the
// sockets, timers and processes here need.
QTEST_GUILESS_MAIN(TestSocialE2E)
#include "tst_social_e2e.moc"
