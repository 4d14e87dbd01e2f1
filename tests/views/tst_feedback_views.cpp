// What the game tells the player as it happens: the unread count of the closed chat, chat
// lines naming the player, the receipt of each credit rise and the payments of the run in the
// profile, and text that reads against what is behind it on every screen.
#include "view_harness.h"
#include "contrast.h"

#include "base/error_report.h"
#include "base/game_functions.h"
#include "jobs/Frame_Jobs.h"
#include "model/Client_Multiplayer.h"
#include "net/Sockets_Client.h"
#include "net/Sockets_Data.h"
#include "net/test_server.h"
#include "screens/Frame_Chat.h"
#include "screens/Frame_Profile.h"

#include <QGuiApplication>
#include <QImage>

#include <limits>

#include <algorithm>

using namespace view_harness;

namespace {
// The sender of every chat line here that should count as unread; it has to differ from the id of
// the signed-in player, whose own lines are not counted.
const QString Other_id = QStringLiteral("0F0F0F0F-1111-2222-3333-444455556666");
// signIn() gives the player this name, while the rows of mentionHighlight_data() spell it out in
// their messages, so a change here needs those rows changed too.
const QString Player_name = QStringLiteral("Kim");

// Builds the chat line as the server would send it. The three strings go into the JSON unescaped,
// so a quote or backslash in them would break the message. They are filled in by one arg() call,
// so a "%1" inside the text is not replaced in turn.
QString Chat_from(const QString& senderID, const QString& sender, const QString& text)
{
    return QStringLiteral("{\"cmdType\":\"NewChatMessage\",\"data\":{\"senderID\":\"%1\",\"senderName\":\"%2\",\"msg\":\"%3\",\"stamp\":1700000000}}")
        .arg(senderID, sender, text);
}

// The value is the whole new balance, not the change: a rise of 40 from 1675 is sent as 1715. It
// is written as a bare number and takes the full signed 64-bit range, which creditReceipt() uses.
QString Credit(qint64 value)
{
    return QStringLiteral("{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":%1}}").arg(value);
}

// One element of a JobList array; the caller supplies the brackets and the commas between entries.
QString Job_entry(int id, int reward)
{
    return QStringLiteral("{\"jobID\":%1,\"gameType\":\"TMG_PushTheButton\",\"currency\":\"TGC_credits\",\"reward\":%2}").arg(id).arg(reward);
}

// The item's box in window coordinates, widened to whole pixels so that no edge of it is cut off:
// an item from x 10.4 to 30.6 covers columns 10 up to 31.
QRect Scene_rect(QQuickItem* item)
{
    return QRectF(item->mapToScene(QPointF(0, 0)), item->size()).toAlignedRect();
}

using contrast::Text_contrast;
} // namespace

// The slots run in the order they are declared, on one window and one connection, and build on
// each other: the first ones need a signed-out player, signIn() sets the balance to 1000,
// creditReceipt() leaves it at 1200 for paymentsOfTheSession(), and the last contrast rows read
// the chat lines and payments made before. Moving a slot or a data row can therefore break a later
// one.
class TestFeedbackViews : public QObject {
    Q_OBJECT
    TGameWindow game_;
    // Taken from game_ once it is open, like window_ below; both are null before initTestCase()
    // and are not to be used after game_.Close().
    TMainForm* form_ = nullptr;
    QQuickWindow* window_ = nullptr;
    // The local server the client connects to: tests push messages with Send_all() and read what
    // the client sent from received.
    TTestServer server_;
    // What the client asked the system to open, collected by the opener set in initTestCase() and
    // counted at the end.
    QStringList opened_;

    // The leading :: is needed because this member hides the harness function of the same name,
    // and the call would otherwise look for a matching overload here.
    QQuickItem* Must_find(const QString& name) { return ::Must_find(window_, name); }
    void Click(QQuickItem* item)
    {
        // A real mouse event at the middle of the item, delivered through the window, so an item
        // lying on top at that point would get it instead. That is why callers wait for slides and
        // fades to end first.
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    void Open_chat()
    {
        // Lets callers ask for the open chat without knowing its state; a second drag would act on
        // the open drawer.
        if (form_->chatDrawerOpen())
            return;
        // Starts 3 pixels inside the right edge of the 320 pixel wide window and pulls left.
        Mouse_drag(window_, QPoint(317, 300), QPoint(20, 300));
        QTRY_VERIFY(form_->chatDrawerOpen());
        QTest::qWait(300); // slid in
    }
    void Close_chat()
    {
        if (!form_->chatDrawerOpen())
            return;
        Mouse_drag(window_, QPoint(60, 300), QPoint(300, 300));
        QTRY_VERIFY(!form_->chatDrawerOpen());
        // The drawer reports itself closed separately from the end of its slide. Without this
        // second wait the next click or grab could still meet the moving panel.
        QTRY_VERIFY(Slid_out(window_, "MultiView_chat"));
    }
    // The badge's number as the player reads it; empty while it does not show.
    QString Badge_text()
    {
        // A hidden badge may still hold an old number, so visibility is tested before the text is
        // read.
        QQuickItem* badge = Find(window_, QStringLiteral("ChatUnreadBadge"));
        if (!badge || !badge->isVisible())
            return {};
        return Find(badge, QStringLiteral("ChatUnreadText"))->property("text").toString();
    }
    // Matches the end of the line, so whatever the view puts before the message does not matter.
    // The first match in item order is returned, so callers use texts that differ; null while none
    // has arrived, which lets a QTRY_ macro poll it.
    QQuickItem* Chat_line_ending(const QString& text)
    {
        QList<QQuickItem*> all;
        Collect_items(window_->contentItem(), all);
        for (QQuickItem* i : std::as_const(all))
            if (i->objectName() == QLatin1String("ChatLine") && i->property("text").toString().endsWith(text))
                return i;
        return nullptr;
    }
    void Report(const char* what, double ratio, QRgb bg, QRgb ink)
    {
        // The mask drops the alpha byte, which would otherwise make eight digits: 0xFF1A2B3C is
        // printed as #1A2B3C.
        qInfo("contrast %s: %.2f:1 (text #%06X on #%06X)", what, ratio, ink & 0xFFFFFF, bg & 0xFFFFFF);
    }


    // ---- Text contrast on every screen ----------------------------------------------------
    // The screen a contrast row is read on: each is reached from the home screen, as a player
    // goes there, and left back to it when the next row needs another.
    QString screen_ = QStringLiteral("home");

    // Pulls the board in from the left edge. With a job, the list is sent after the board exists
    // and the wait is for exactly one card, so callers can rely on a single "Accept".
    void Open_board(bool with_job)
    {
        Mouse_drag(window_, QPoint(3, 300), QPoint(290, 300));
        QTRY_VERIFY(form_->jobsDrawerOpen());
        QTRY_VERIFY(FrameJobs);
        if (with_job) {
            server_.Send_all(QStringLiteral("{\"cmdType\":\"JobList\",\"data\":[%1]}").arg(Job_entry(301, 120)));
            QTRY_COMPARE(Count(window_, QStringLiteral("JobCard")), 1);
        }
        QTest::qWait(400);
    }
    void Close_board()
    {
        // After a job the board first has to return from the game to its list; the closing drag is
        // made on that list.
        QTRY_VERIFY(FrameJobs->mainLayoutVisible());
        Mouse_drag(window_, QPoint(300, 300), QPoint(10, 300));
        QTRY_VERIFY(!form_->jobsDrawerOpen());
        QTRY_VERIFY(Slid_out(window_, "MultiView_jobs"));
    }
    // Expects to start from the home screen, where Leave() ends. The name is recorded in screen_
    // as the last step, so a way that fails midway leaves "home" there and the next row tries the
    // whole way again.
    void Enter(const QString& screen)
    {
        if (screen == QLatin1String("home")) {
            QTRY_VERIFY(Find(window_, QStringLiteral("HomeLayout"))->isVisible());
        } else if (screen == QLatin1String("profile") || screen == QLatin1String("rename")) {
            Click(Must_find(QStringLiteral("ProfileSpeedButton")));
            // The same button leads to different pages depending on the sign-in state, so the
            // awaited page is chosen from LoggedIn.Status. This lets the signed-out and the
            // signed-in rows share the name "profile".
            QTRY_VERIFY(Find(window_, QString::fromLatin1(LoggedIn.Status ? "LoggedInMainRectangle" : "LoggedOutMainRectangle"))->isVisible());
            if (screen == QLatin1String("rename")) {
                Click(Must_find(QStringLiteral("EditProfileButton")));
                QTRY_VERIFY(Find(window_, QStringLiteral("EditProfileRectangle"))->isVisible());
            }
        } else if (screen == QLatin1String("chat")) {
            Open_chat();
        } else if (screen == QLatin1String("board")) {
            Open_board(true);
        } else if (screen == QLatin1String("push the button") || screen == QLatin1String("message box")) {
            // Both screens lie behind an accepted job: the first stops at the game's button, the
            // second presses it and stops at the message box that follows.
            Open_board(true);
            Click(Must_find(QStringLiteral("Accept")));
            QQuickItem* button = nullptr;
            // The lookup sits inside the polled condition, so it is repeated until the item exists
            // and is visible; the pointer then holds the item that passed.
            QTRY_VERIFY((button = Find(window_, QStringLiteral("Button1"))) && button->isVisible());
            if (screen == QLatin1String("message box")) {
                Click(button);
                QQuickItem* ok = nullptr;
                QTRY_VERIFY((ok = Find(window_, QStringLiteral("MessageBoxOk"))) && ok->isVisible());
            }
        } else if (screen == QLatin1String("receipt")) {
            // Reads the balance back from the label so that the message is a rise whatever came
            // before: "Credit: 1675" splits at the space into "1675", and 1715 is sent. An equal
            // or lower value would bring no receipt.
            const qint64 balance = form_->mainCreditsText().section(QLatin1Char(' '), 1).toLongLong();
            server_.Send_all(Credit(balance + 40));
            QTRY_VERIFY(Must_find(QStringLiteral("CreditReceipt"))->isVisible());
        } else if (screen == QLatin1String("unread")) {
            // The chat is closed here, as the way starts from home, so a line from somebody else
            // raises the badge.
            server_.Send_all(Chat_from(Other_id, QStringLiteral("Bob"), QStringLiteral("are you there")));
            QTRY_VERIFY(!Badge_text().isEmpty());
        } else if (screen == QLatin1String("error")) {
            // Raised directly in the client, without the server. Leave() has to clear it again,
            // because cleanupTestCase() requires an empty last message.
            Report_error(QStringLiteral("The hold is full"));
            QTRY_VERIFY(Shown(QStringLiteral("ErrorStripText")));
        } else {
            QFAIL(qPrintable(QStringLiteral("no way to %1").arg(screen)));
        }
        QTest::qWait(450); // faded and slid in
        screen_ = screen;
    }
    // Undoes what Enter() did for the recorded screen and checks that the home screen is back.
    // Called on "home" it just makes that check.
    void Leave()
    {
        const QString screen = screen_;
        // Reset before the way back is walked, so the record does not keep naming a screen that
        // has been partly left.
        screen_ = QStringLiteral("home");
        if (screen == QLatin1String("profile") || screen == QLatin1String("rename")) {
            if (screen == QLatin1String("rename")) {
                // The rename form lies over the profile, so it is closed first and the profile is
                // then left by the shared click below.
                QTest::keyClick(window_, Qt::Key_Escape);
                QTRY_VERIFY(!Find(window_, QStringLiteral("EditProfileRectangle"))->isVisible());
            }
            Click(Must_find(QStringLiteral("SpeedButton1")));
        } else if (screen == QLatin1String("chat")) {
            Close_chat();
        } else if (screen == QLatin1String("board")) {
            Close_board();
        } else if (screen == QLatin1String("push the button")) {
            Click(Must_find(QStringLiteral("CloseRectangle")));
            Close_board();
        } else if (screen == QLatin1String("message box")) {
            Click(Must_find(QStringLiteral("MessageBoxOk")));
            QTRY_VERIFY(!Shown(QStringLiteral("MessageBoxOk")));
            Close_board();
        } else if (screen == QLatin1String("receipt")) {
            // A receipt has no button here; it is waited out, with two seconds beyond its display
            // time for the fade and a slow machine.
            QTRY_VERIFY_WITH_TIMEOUT(!Must_find(QStringLiteral("CreditReceipt"))->isVisible(), TMainForm::Credit_receipt_ms + 2000);
        } else if (screen == QLatin1String("unread")) {
            // Opening the chat marks its lines as read, which removes the badge; it is closed
            // again to get back to the home screen.
            Open_chat();
            Close_chat();
        } else if (screen == QLatin1String("error")) {
            Click(Must_find(QStringLiteral("ErrorStripText")));
            QTRY_VERIFY(!Shown(QStringLiteral("ErrorStripText")));
            // Clicking the strip hides it; the stored message is emptied separately for the check
            // at the end of the run.
            ErrorReport()->Clear();
        }
        QTRY_VERIFY(Find(window_, QStringLiteral("HomeLayout"))->isVisible());
    }
    // The item a row names, as the player sees it: "Name" or "Name!flag" (one whose flag
    // property is true); of several shown, the lowest in the window (a list's newest line).
    QQuickItem* Shown(const QString& row_name)
    {
        // "ChatLine!mentioned" gives the name "ChatLine" and the flag "mentioned". Without an
        // exclamation mark the flag is empty and the property test below is skipped.
        const QString name = row_name.section(QLatin1Char('!'), 0, 0);
        const QString flag = row_name.section(QLatin1Char('!'), 1);
        QList<QQuickItem*> all;
        Collect_items(window_->contentItem(), all);
        QQuickItem* lowest = nullptr;
        for (QQuickItem* i : std::as_const(all)) {
            if (i->objectName() != name || !i->isVisible() || (!flag.isEmpty() && !i->property(qPrintable(flag)).toBool()))
                continue;
            const QRect r = Scene_rect(i);
            // Items scrolled away or lying in a closed drawer can count as visible to Qt while
            // outside the 320 by 600 window. An item is taken when its centre is inside, so one
            // partly cut off may still pass.
            if (!QRect(0, 0, 320, 600).contains(r.center()))
                continue;
            // Strictly lower, so of two items with the same top the first one found is kept.
            if (!lowest || r.top() > Scene_rect(lowest).top())
                lowest = i;
        }
        return lowest;
    }
    // Every row: the words of the named item (its own text, or the label or placeholder
    // inside it) against the colour most of their box shows, from a grab of the window.
    static void Text_rows_columns()
    {
        // The order of these columns has to match the order in which Row() streams its values.
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("hovered");
    }
    // The body shared by both contrast tests. It moves to the row's screen if needed, finds the
    // item and its words, grabs the window and measures them. The screen stays open afterwards for
    // the next row, so a separate slot calls Leave() after the last one.
    void Check_text_row()
    {
        QFETCH(QString, screen);
        QFETCH(QString, item);
        QFETCH(bool, hovered);
        // Rows that follow each other on the same screen reuse it, which is why the data functions
        // group them by screen; mixing them would still work but would walk back and forth. The
        // picture is likewise saved once per visit.
        if (screen != screen_) {
            Leave();
            Enter(screen);
            Save_grab(window_, QStringLiteral("contrast-") + QString(screen).replace(QLatin1Char(' '), QLatin1Char('-')));
        }
        QQuickItem* shown = Shown(item);
        QVERIFY2(shown, qPrintable(QStringLiteral("%1 is not shown").arg(item)));
        QQuickItem* words = contrast::Words_of(shown);
        QVERIFY2(words, qPrintable(QStringLiteral("%1 shows no words").arg(item)));
        if (hovered) {
            // The pointer goes to the named item, not to the words inside it, as the item is what
            // reacts to hovering.
            QTest::mouseMove(window_, Scene_rect(shown).center());
            QTest::qWait(450); // the hover colour has faded in
        }
        const QImage shot = window_->grabWindow();
        if (hovered) {
            Save_grab(window_, QStringLiteral("contrast-%1-%2-hovered").arg(screen, item).replace(QLatin1Char(' '), QLatin1Char('-')));
            // The grab is already taken; the pointer is moved to the bottom of the window so that
            // the hover colour does not carry over into the next row.
            QTest::mouseMove(window_, QPoint(160, 595));
        }
        QRgb bg, ink;
        const double k = contrast::Words_contrast(shot, shown, &bg, &ink);
        Report(QTest::currentDataTag(), k, bg, ink);
        // 4.5:1 is the lowest ratio accepted, the same limit as in the tests below. The message
        // gives both colours as six hex digits, padded with zeros.
        QVERIFY2(k >= 4.5, qPrintable(QStringLiteral("%1: %2:1, #%3 on #%4").arg(item).arg(k, 0, 'f', 2)
                                          .arg(ink & 0xFFFFFF, 6, 16, QLatin1Char('0')).arg(bg & 0xFFFFFF, 6, 16, QLatin1Char('0'))));
    }
    static void Row(const char* screen, const char* item, bool hovered = false)
    {
        // The suffix keeps the tags apart when an item is read both plain and hovered, as in
        // "profile: WalletRectangle" and "profile: WalletRectangle (hovered)". The tag is also
        // what Report() prints.
        QTest::addRow("%s: %s%s", screen, item, hovered ? " (hovered)" : "") << QString::fromLatin1(screen) << QString::fromLatin1(item) << hovered;
    }
private Q_SLOTS:
    // The order matters: the server listens first because its port is needed for the address, and
    // the address is set before the client starts. The final wait for one client is needed because
    // a message sent earlier would have nobody to reach.
    void initTestCase()
    {
        Players_startup();
        QVERIFY(server_.Listen());
        Set_server_address(QStringLiteral("127.0.0.1"), server_.Port());
        Sockets_client_startup();
        QVERIFY(game_.Open());
        form_ = game_.form;
        window_ = game_.window;
        QTRY_COMPARE(server_.Client_count(), 1);
        // The opener captures this object, so cleanupTestCase() replaces it with an empty one
        // before the object goes away.
        Set_shell_opener([this](const QString& t) { opened_ << t; }); // no browser here
    }
    void cleanupTestCase()
    {
        Set_shell_opener({});
        QCOMPARE(ErrorReport()->lastMessage(), QString());
        // Exactly one page, from the click on the wallet in contrastOfProfileControls(); the count
        // therefore expects that test to be part of the run, and fails if another test opens a
        // page.
        QCOMPARE(opened_.size(), 1); // the wallet sign-in's page
        // Torn down in the reverse order of the start. The warnings are checked last, so those
        // raised while closing count as well.
        game_.Close();
        Sockets_client_shutdown();
        Players_shutdown();
        QVERIFY2(Warnings().isEmpty(), qPrintable(Warnings().join(QLatin1Char('\n'))));
    }

    // Signed out, the sign-in screen: the hovered "Wallet" and the waiting spinner.
    void contrastOfProfileControls()
    {
        // Runs while nobody is signed in, since the sign-in page with the wallet button is what
        // this click leads to then.
        Click(Must_find(QStringLiteral("ProfileSpeedButton")));
        QQuickItem* wallet = nullptr;
        QTRY_VERIFY((wallet = Find(window_, QStringLiteral("WalletRectangle"))) && wallet->isVisible());
        QTest::mouseMove(window_, Scene_rect(wallet).center() + QPoint(40, 0));
        QTest::qWait(500); // the hover colour has faded in
        QImage shot = window_->grabWindow();
        Save_grab(window_, QStringLiteral("feedback-wallet-hovered"));
        QRgb bg, ink;
        // The caption's area, inside the rounded face.
        const QRect face = Scene_rect(wallet);
        // Cuts 30 pixels off the sides and 8 off the top and bottom, so that what shows around the
        // rounded corners is not measured: a face of 200 by 50 is read as 140 by 34.
        double k = Text_contrast(shot, face.adjusted(30, 8, -30, -8), &bg, &ink);
        Report("hovered Wallet", k, bg, ink);
        QVERIFY2(k >= 4.5, qPrintable(QString::number(k)));

        // The waiting overlay of the wallet sign-in.
        Click(wallet);
        QQuickItem* spinner = nullptr;
        QTRY_VERIFY((spinner = Find(window_, QStringLiteral("LoginIndicator"))) && spinner->isVisible());
        // Takes the pointer off the page's controls, so that no hover colour is mixed into the
        // grab.
        QTest::mouseMove(window_, QPoint(5, 590));
        QTest::qWait(400);
        shot = window_->grabWindow();
        Save_grab(window_, QStringLiteral("feedback-spinner"));
        // The spinner has no words; its drawn shape is measured as the ink against the overlay
        // behind it.
        k = Text_contrast(shot, Scene_rect(spinner), &bg, &ink);
        Report("sign-in spinner", k, bg, ink);
        QVERIFY2(k >= 4.5, qPrintable(QString::number(k)));
        // The sign-in is called off, because the following tests still expect a signed-out player.
        Click(Must_find(QStringLiteral("LoginCancelButton")));
        QTRY_VERIFY(!Find(window_, QStringLiteral("LoginIndicatorRectangle"))->isVisible());
        Click(Must_find(QStringLiteral("SpeedButton1")));
        QTRY_VERIFY(Find(window_, QStringLiteral("HomeLayout"))->isVisible());
    }

    // The text of the window's top bar and of the job board's title bar.
    void contrastOfBars()
    {
        QTest::qWait(300);
        QImage shot = window_->grabWindow();
        Save_grab(window_, QStringLiteral("feedback-top-bar"));
        QRgb bg, ink;
        for (const char* name : {"MainCreditsLabel", "ProfileSpeedButton"}) {
            const double k = Text_contrast(shot, Scene_rect(Must_find(QString::fromLatin1(name))), &bg, &ink);
            Report(name, k, bg, ink);
            QVERIFY2(k >= 4.5, name);
        }
        // The board is opened without a job list here, as its title bar is all that is read.
        Mouse_drag(window_, QPoint(3, 300), QPoint(290, 300));
        QTRY_VERIFY(form_->jobsDrawerOpen());
        QTest::qWait(500);
        shot = window_->grabWindow();
        Save_grab(window_, QStringLiteral("feedback-job-board-bar"));
        for (const char* name : {"JobsCreditsLabel", "Label_frame"}) {
            QQuickItem* label = Must_find(QString::fromLatin1(name));
            // The words only: the centred title's box spans the bar.
            const QRect r = Scene_rect(label);
            // For a title box of 320 pixels from x 0 and words 80 wide, the centre is column 159,
            // so the strip starts at 159 - 40 - 2 = 117 and is 84 wide: the words with 2 pixels to
            // spare on either side.
            const QRect words(r.center().x() - int(label->property("contentWidth").toDouble() / 2) - 2, r.top(),
                              int(label->property("contentWidth").toDouble()) + 4, r.height());
            // The narrowed strip is used for the title alone; the credit label is measured over
            // its whole box.
            const double k = Text_contrast(shot, QLatin1String(name) == QLatin1String("Label_frame") ? words : r, &bg, &ink);
            Report(name, k, bg, ink);
            QVERIFY2(k >= 4.5, name);
        }
        Mouse_drag(window_, QPoint(300, 300), QPoint(10, 300));
        QTRY_VERIFY(!form_->jobsDrawerOpen());
        QTRY_VERIFY(Slid_out(window_, "MultiView_jobs"));
    }

    // Signed out: every words on the home screen and the sign-in offer.
    void textContrastSignedOut_data()
    {
        // "Memo1" and the sign-in rows are read here and not in textContrast_data(), which runs
        // after the sign-in. The hovered wallet row follows the plain one on the same open page.
        Text_rows_columns();
        Row("home", "MainCreditsLabel");
        Row("home", "ConnectionText");
        Row("home", "ProfileSpeedButton");
        Row("home", "Memo1");
        Row("home", "Button_act_lounge");
        Row("profile", "Label1");
        Row("profile", "SpeedButton1");
        Row("profile", "SignInText");
        Row("profile", "DiscordRectangle");
        Row("profile", "WalletRectangle");
        Row("profile", "WalletRectangle", true);
    }
    void textContrastSignedOut() { Check_text_row(); }
    void textContrastSignedOutLeft()
    {
        // Leaves the page the last row had open, so that the next test starts from the home
        // screen.
        Leave();
        QVERIFY(!LoggedIn.Status);
    }

    void signIn()
    {
        Write_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"),
                      QStringLiteral("0123456789") + QString::fromLatin1(QByteArray("device-feedback").toBase64()));
        // The sign-in answer sets the balance to 1000, which is also where the first row of
        // creditReceipt() starts.
        server_.Send_all(QStringLiteral("{\"cmdType\":\"UserData\",\"data\":{\"UserName\":\"%1\",\"Wallet\":\"0xABC\",\"Credit\":1000,"
                                        "\"DiscordName\":\"\",\"CreatedOn\":\"\",\"AvatarData\":\"\",\"Inventory\":\"\"}}")
                             .arg(Player_name));
        QTRY_VERIFY(LoggedIn.Status);
        QTRY_COMPARE(form_->mainCreditsText(), QStringLiteral("Credit: 1000"));
        // A sign-in is no payment.
        QTest::qWait(200);
        QVERIFY(!Must_find(QStringLiteral("CreditReceipt"))->isVisible());
    }

    void unreadCount()
    {
        // The count grows for lines that arrive while the chat is closed, so the test makes sure
        // of that state first.
        Close_chat();
        QCOMPARE(Badge_text(), QString());
        for (int i = 1; i <= 3; ++i)
            server_.Send_all(Chat_from(Other_id, QStringLiteral("Bob"), QStringLiteral("line %1").arg(i)));
        QTRY_COMPARE(Badge_text(), QStringLiteral("3"));
        // The player's own words come back from the server: not unread.
        server_.Send_all(Chat_from(Players->CurrentPlayer->PlayerID.Text(), Player_name, QStringLiteral("mine")));
        // Three lines from Bob, one of the player's own and one more from Bob make 4; had the
        // player's own line counted, it would come to 5.
        server_.Send_all(Chat_from(Other_id, QStringLiteral("Bob"), QStringLiteral("line 4")));
        QTRY_COMPARE(Badge_text(), QStringLiteral("4"));
        QQuickItem* badge = Must_find(QStringLiteral("ChatUnreadBadge"));
        const QRect r = Scene_rect(badge);
        // QRect::right() is the last column inside the box, so 319 means the badge reaches the
        // edge of a window 320 wide.
        QVERIFY2(r.right() >= 319 && r.left() > 260, "the badge sits on the right edge");
        Save_grab(window_, QStringLiteral("feedback-chat-unread"));

        // Opened, everything is read; lines arriving while it is open stay read.
        Open_chat();
        QCOMPARE(FrameChat->unreadCount(), 0);
        QCOMPARE(Badge_text(), QString());
        server_.Send_all(Chat_from(Other_id, QStringLiteral("Bob"), QStringLiteral("seen at once")));
        // Waits until the line is in the list before the chat is closed. Otherwise it could arrive
        // after the closing and rightly count as unread.
        QTRY_VERIFY(Chat_line_ending(QStringLiteral("seen at once")));
        Close_chat();
        QCOMPARE(Badge_text(), QString());
        server_.Send_all(Chat_from(Other_id, QStringLiteral("Bob"), QStringLiteral("after")));
        QTRY_COMPARE(Badge_text(), QStringLiteral("1"));
        Open_chat();
        QTRY_COMPARE(Badge_text(), QString());
    }

    // The rule the rows pin down: the name counts as a whole word in any letter case. Punctuation,
    // an at sign or an apostrophe may touch it, while a letter, a digit or an underscore next to
    // it makes it part of another word.
    void mentionHighlight_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("named");
        QTest::newRow("alone") << "Kim" << true;
        QTest::newRow("at the start") << "Kim, dock 3 is free" << true;
        QTest::newRow("other case") << "where is KIM going" << true;
        QTest::newRow("after an at sign") << "thanks @kim!" << true;
        QTest::newRow("possessive") << "that's kim's ship" << true;
        QTest::newRow("at the end") << "see you kim" << true;
        QTest::newRow("start of a word") << "kimchi for all" << false;
        QTest::newRow("end of a word") << "ask Akim" << false;
        QTest::newRow("with digits") << "Kim2 is someone else" << false;
        QTest::newRow("with underscore") << "Kim_pilot joined" << false;
        QTest::newRow("no name") << "hello everyone" << false;
        QTest::newRow("sender only") << "hi" << false; // the sender is Kimberly: not in the words
    }
    void mentionHighlight()
    {
        QFETCH(QString, message);
        QFETCH(bool, named);
        Open_chat();
        // Each line ends with the row's tag, so that it is found again.
        const QString text = message + QStringLiteral(" #") + QString::fromLatin1(QTest::currentDataTag());
        // The sender's name begins with the player's, which checks that the start of a longer name
        // in front of the message does not light up the line.
        server_.Send_all(Chat_from(Other_id, QStringLiteral("Kimberly"), text));
        QQuickItem* line = nullptr;
        QTRY_VERIFY((line = Chat_line_ending(text)) != nullptr);
        QTRY_COMPARE(line->property("mentioned").toBool(), named);
        // The property and the visible highlight are checked separately, as one could be right
        // without the other.
        QCOMPARE(Find(line, QStringLiteral("ChatLineHighlight"))->isVisible(), named);
        if (QByteArray(QTest::currentDataTag()) == "at the start") {
            QTest::qWait(200);
            Save_grab(window_, QStringLiteral("feedback-chat-mention"));
        }
    }

    // In this order no starting balance is a rise over the balance the row before left, so setting
    // up a row brings no receipt of its own: for example 1501 after the largest value is a fall.
    // The last row ends at 1200, where paymentsOfTheSession() begins.
    void creditReceipt_data()
    {
        QTest::addColumn<qint64>("before");
        QTest::addColumn<qint64>("after");
        QTest::addColumn<QString>("receipt"); // empty: none
        QTest::newRow("rise") << qint64(1000) << qint64(1500) << "+500 credits";
        QTest::newRow("small rise") << qint64(1500) << qint64(1501) << "+1 credits";
        // The widest rise two balances allow does not fit in a signed count.
        QTest::newRow("whole range") << std::numeric_limits<qint64>::min() << std::numeric_limits<qint64>::max()
                                     << "+18446744073709551615 credits";
        QTest::newRow("fall") << qint64(1501) << qint64(1200) << "";
        QTest::newRow("equal") << qint64(1200) << qint64(1200) << "";
    }
    void creditReceipt()
    {
        QFETCH(qint64, before);
        QFETCH(qint64, after);
        QFETCH(QString, receipt);
        Close_chat();
        // The receipt item exists while hidden, so it is looked up once and its visibility is
        // followed through the steps.
        QQuickItem* shown = Must_find(QStringLiteral("CreditReceipt"));
        // The balance the step starts from, with no receipt showing.
        server_.Send_all(Credit(before));
        // The label proves that the starting balance has arrived; the receipt under test is then
        // measured from it.
        QTRY_COMPARE(form_->mainCreditsText(), QStringLiteral("Credit: %1").arg(before));
        QTRY_VERIFY_WITH_TIMEOUT(!shown->isVisible(), TMainForm::Credit_receipt_ms + 2000);

        server_.Send_all(Credit(after));
        QTRY_COMPARE(form_->mainCreditsText(), QStringLiteral("Credit: %1").arg(after));
        if (receipt.isEmpty()) {
            // An absence cannot be polled for, so the test gives a receipt time to appear before
            // it checks that there is none.
            QTest::qWait(600);
            QVERIFY(!shown->isVisible());
            return;
        }
        QTRY_VERIFY(shown->isVisible());
        QCOMPARE(Find(shown, QStringLiteral("CreditReceiptText"))->property("text").toString(), receipt);
        QTest::qWait(450);
        if (receipt == QLatin1String("+500 credits"))
            Save_grab(window_, QStringLiteral("feedback-credit-receipt"));
        // It fades after a few seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!shown->isVisible(), TMainForm::Credit_receipt_ms + 2000);
    }

    // Two jobs won on the board and a rise that no job explains, listed in the profile in
    // the order they were paid.
    void paymentsOfTheSession()
    {
        // Payments of earlier tests may already be listed, so the result is compared with this
        // count and not with a fixed number.
        const int paid_before = int(FrameProfile->payments().size());
        Mouse_drag(window_, QPoint(3, 300), QPoint(290, 300));
        QTRY_VERIFY(form_->jobsDrawerOpen());
        QTRY_VERIFY(FrameJobs);
        server_.Send_all(QStringLiteral("{\"cmdType\":\"JobList\",\"data\":[%1,%2]}").arg(Job_entry(201, 150), Job_entry(202, 250)));
        QTRY_COMPARE(Count(window_, QStringLiteral("JobCard")), 2);
        QTest::qWait(400);
        // The balance creditReceipt() ended on. From here it goes to 1350, 1600 and, with the last
        // rise, 1675; a wrong start would change the amounts checked at the end.
        qint64 balance = 1200;
        for (int id : {201, 202}) {
            QList<QQuickItem*> all;
            Collect_items(window_->contentItem(), all);
            QQuickItem* accept = nullptr;
            // Item order need not follow the screen, so the topmost visible "Accept" is picked by
            // its position. The check on AcceptedJob below confirms that it belonged to the
            // expected job.
            for (QQuickItem* i : std::as_const(all))
                if (i->objectName() == QLatin1String("Accept") && i->isVisible()
                    && (!accept || i->mapToScene(QPointF()).y() < accept->mapToScene(QPointF()).y()))
                    accept = i;
            QVERIFY(accept);
            // Emptied before the job is accepted, so the report of completion found below belongs
            // to this round and not to the one before.
            server_.received.clear();
            Click(accept);
            QTRY_VERIFY(FrameJobs->gameLayoutVisible());
            QCOMPARE(AcceptedJob->ID, id);
            QQuickItem* button = nullptr;
            QTRY_VERIFY((button = Find(window_, QStringLiteral("Button1"))) && button->isVisible());
            Click(button);
            QQuickItem* ok = nullptr;
            QTRY_VERIFY((ok = Find(window_, QStringLiteral("MessageBoxOk"))) && ok->isVisible());
            QTest::qWait(250);
            Click(ok);
            // The server hears of the win and pays it.
            QTRY_VERIFY(std::any_of(server_.received.begin(), server_.received.end(), [id](const QString& t) {
                return t.contains(QLatin1String("JobCompleted")) && t.contains(QStringLiteral("%1").arg(id));
            }));
            balance += id == 201 ? 150 : 250;
            server_.Send_all(Credit(balance));
            QTRY_COMPARE(form_->mainCreditsText(), QStringLiteral("Credit: %1").arg(balance));
            // The board has to be back on its list before the next round can accept a job or the
            // drawer can be dragged shut.
            QTRY_VERIFY(FrameJobs->mainLayoutVisible());
            // The board's next list has the second job alone.
            if (id == 201) {
                // With the first job gone from the list, the topmost "Accept" in the second round
                // is that of job 202.
                server_.Send_all(QStringLiteral("{\"cmdType\":\"JobList\",\"data\":[%1]}").arg(Job_entry(202, 250)));
                QTRY_COMPARE(Count(window_, QStringLiteral("JobCard")), 1);
                QTest::qWait(200);
            }
        }
        // A rise with no finished job behind it, which is to be listed as "No known job".
        server_.Send_all(Credit(balance + 75));
        QTRY_COMPARE(form_->mainCreditsText(), QStringLiteral("Credit: %1").arg(balance + 75));
        Mouse_drag(window_, QPoint(300, 300), QPoint(10, 300));
        QTRY_VERIFY(!form_->jobsDrawerOpen());
        QTRY_VERIFY(Slid_out(window_, "MultiView_jobs"));

        Click(Must_find(QStringLiteral("ProfileSpeedButton")));
        QTRY_VERIFY(Find(window_, QStringLiteral("LoggedInMainRectangle"))->isVisible());
        QList<QQuickItem*> all;
        Collect_items(window_->contentItem(), all);
        QList<QQuickItem*> rows;
        for (QQuickItem* i : std::as_const(all))
            if (i->objectName() == QLatin1String("PaymentRow"))
                rows << i;
        // Sorted from top to bottom, so the last three rows are the lowest on the page, where the
        // newest payments are expected.
        std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) { return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y(); });
        QCOMPARE(FrameProfile->payments().size(), paid_before + 3);
        QVERIFY(rows.size() >= 3);
        QStringList jobs, amounts;
        for (QQuickItem* r : rows.mid(rows.size() - 3)) {
            jobs << r->property("job").toString();
            amounts << r->property("amount").toString();
            // fromString() gives an invalid time for anything not in this form, so the check
            // covers the format and not the actual hour.
            QVERIFY2(QTime::fromString(r->property("time").toString(), QStringLiteral("HH:mm:ss")).isValid(), qPrintable(r->property("time").toString()));
        }
        QCOMPARE(jobs, (QStringList{QStringLiteral("TMG_PushTheButton 201"), QStringLiteral("TMG_PushTheButton 202"), QStringLiteral("No known job")}));
        QCOMPARE(amounts, (QStringList{QStringLiteral("+150"), QStringLiteral("+250"), QStringLiteral("+75")}));
        QTest::qWait(300);
        Save_grab(window_, QStringLiteral("feedback-profile-payments"));
        Click(Must_find(QStringLiteral("SpeedButton1")));
        QTRY_VERIFY(Find(window_, QStringLiteral("HomeLayout"))->isVisible());
    }

    // Signed in, after the payments: every screen's words, a row each.
    void textContrast_data()
    {
        // These rows use what earlier tests left behind: "PaymentRow" needs the payments, and
        // "ChatLine!mentioned" needs a line naming the player near enough to the end of the chat
        // to be in the window. "Accept" is hovered as a whole while its plain row names the label
        // inside it.
        Text_rows_columns();
        Row("home", "MainCreditsLabel");
        Row("home", "ConnectionText");
        Row("home", "ProfileSpeedButton");
        Row("home", "Button_act_lounge");
        Row("profile", "Label1");
        Row("profile", "LogoTextRectangle");
        Row("profile", "UsernameCaption");
        Row("profile", "UsernameLabel");
        Row("profile", "WalletCaption");
        Row("profile", "WalletAddressLabel");
        Row("profile", "CreditCaption");
        Row("profile", "CreditLabel");
        Row("profile", "EditProfileButton");
        Row("profile", "EditProfileButton", true);
        Row("profile", "PaymentsTitle");
        Row("profile", "PaymentRow");
        Row("rename", "UsernameEdit");
        Row("rename", "CancelSpeedButton");
        Row("rename", "SaveSpeedButton");
        Row("chat", "Label1");
        Row("chat", "ChatLine");
        Row("chat", "ChatLine!mentioned");
        Row("chat", "ChatMessage");
        Row("chat", "SpeedButton1");
        Row("board", "JobsCreditsLabel");
        Row("board", "Label_frame");
        Row("board", "JobName");
        Row("board", "JobReward");
        Row("board", "AcceptLabel");
        Row("board", "Accept", true);
        Row("push the button", "CloseText");
        Row("push the button", "Button1");
        Row("message box", "MessageBoxText");
        Row("message box", "MessageBoxOk");
        Row("receipt", "CreditReceiptText");
        Row("unread", "ChatUnreadText");
        Row("error", "ErrorStripText");
    }
    void textContrast() { Check_text_row(); }
    // The last row leaves the error strip open. Leaving it also clears the error, without which
    // cleanupTestCase() would find a last message.
    void textContrastLeft() { Leave(); }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so its generated
// meta-object code has to be included after it.
QTEST_MAIN(TestFeedbackViews)
#include "tst_feedback_views.moc"
