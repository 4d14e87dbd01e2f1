// What the game tells the player as it happens: the unread count of the closed chat, chat
// lines naming the player, the receipt of each credit rise and the payments of the run in the
// profile, and text that reads against what is behind it.
#include "view_harness.h"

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

#include <algorithm>
#include <cmath>
#include <map>

using namespace view_harness;

namespace {
const QString Other_id = QStringLiteral("0F0F0F0F-1111-2222-3333-444455556666");
const QString Player_name = QStringLiteral("Kim");

QString Chat_from(const QString& senderID, const QString& sender, const QString& text)
{
    return QStringLiteral("{\"cmdType\":\"NewChatMessage\",\"data\":{\"senderID\":\"%1\",\"senderName\":\"%2\",\"msg\":\"%3\",\"stamp\":1700000000}}")
        .arg(senderID, sender, text);
}

QString Credit(qint64 value)
{
    return QStringLiteral("{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":%1}}").arg(value);
}

QString Job_entry(int id, int reward)
{
    return QStringLiteral("{\"jobID\":%1,\"gameType\":\"TMG_PushTheButton\",\"currency\":\"TGC_credits\",\"reward\":%2}").arg(id).arg(reward);
}

QRect Scene_rect(QQuickItem* item)
{
    return QRectF(item->mapToScene(QPointF(0, 0)), item->size()).toAlignedRect();
}

// WCAG relative luminance and contrast ratio.
double Luminance(QRgb c)
{
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text drawn in an area of a grab: the background is the area's most
// common colour, the text the pixel furthest from it (a glyph's solid core).
double Text_contrast(const QImage& shot, const QRect& area, QRgb* background = nullptr, QRgb* ink = nullptr)
{
    std::map<QRgb, int> counts;
    const QRect r = area.intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[shot.pixel(x, y) | 0xFF000000u];
    if (counts.empty())
        return 0;
    const QRgb bg = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    QRgb best = bg;
    double most = 1;
    for (const auto& [c, n] : counts) {
        const double k = Contrast(c, bg);
        if (k > most) {
            most = k;
            best = c;
        }
    }
    if (background)
        *background = bg;
    if (ink)
        *ink = best;
    return most;
}
} // namespace

class TestFeedbackViews : public QObject {
    Q_OBJECT
    TGameWindow game_;
    TMainForm* form_ = nullptr;
    QQuickWindow* window_ = nullptr;
    TTestServer server_;
    QStringList opened_;

    QQuickItem* Must_find(const QString& name)
    {
        QQuickItem* item = Find(window_, name);
        if (!item)
            qWarning("no item %s", qPrintable(name));
        return item;
    }
    void Click(QQuickItem* item)
    {
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    void Open_chat()
    {
        if (form_->chatDrawerOpen())
            return;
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
        QTest::qWait(300);
    }
    // The badge's number as the player reads it; empty while it does not show.
    QString Badge_text()
    {
        QQuickItem* badge = Find(window_, QStringLiteral("ChatUnreadBadge"));
        if (!badge || !badge->isVisible())
            return {};
        return Find(badge, QStringLiteral("ChatUnreadText"))->property("text").toString();
    }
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
        qInfo("contrast %s: %.2f:1 (text #%06X on #%06X)", what, ratio, ink & 0xFFFFFF, bg & 0xFFFFFF);
    }

private Q_SLOTS:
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
        Set_shell_opener([this](const QString& t) { opened_ << t; }); // no browser here
    }
    void cleanupTestCase()
    {
        Set_shell_opener({});
        QCOMPARE(ErrorReport()->lastMessage(), QString());
        QCOMPARE(opened_.size(), 1); // the wallet sign-in's page
        game_.Close();
        Sockets_client_shutdown();
        Players_shutdown();
        QVERIFY2(Warnings().isEmpty(), qPrintable(Warnings().join(QLatin1Char('\n'))));
    }

    // Signed out, the sign-in screen: the hovered "Wallet" and the waiting spinner.
    void contrastOfProfileControls()
    {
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
        double k = Text_contrast(shot, face.adjusted(30, 8, -30, -8), &bg, &ink);
        Report("hovered Wallet", k, bg, ink);
        QVERIFY2(k >= 4.5, qPrintable(QString::number(k)));

        // The waiting overlay of the wallet sign-in.
        Click(wallet);
        QQuickItem* spinner = nullptr;
        QTRY_VERIFY((spinner = Find(window_, QStringLiteral("LoginIndicator"))) && spinner->isVisible());
        QTest::mouseMove(window_, QPoint(5, 590));
        QTest::qWait(400);
        shot = window_->grabWindow();
        Save_grab(window_, QStringLiteral("feedback-spinner"));
        k = Text_contrast(shot, Scene_rect(spinner), &bg, &ink);
        Report("sign-in spinner", k, bg, ink);
        QVERIFY2(k >= 4.5, qPrintable(QString::number(k)));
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
        Mouse_drag(window_, QPoint(3, 300), QPoint(290, 300));
        QTRY_VERIFY(form_->jobsDrawerOpen());
        QTest::qWait(500);
        shot = window_->grabWindow();
        Save_grab(window_, QStringLiteral("feedback-job-board-bar"));
        for (const char* name : {"JobsCreditsLabel", "Label_frame"}) {
            QQuickItem* label = Must_find(QString::fromLatin1(name));
            // The words only: the centred title's box spans the bar.
            const QRect r = Scene_rect(label);
            const QRect words(r.center().x() - int(label->property("contentWidth").toDouble() / 2) - 2, r.top(),
                              int(label->property("contentWidth").toDouble()) + 4, r.height());
            const double k = Text_contrast(shot, QLatin1String(name) == QLatin1String("Label_frame") ? words : r, &bg, &ink);
            Report(name, k, bg, ink);
            QVERIFY2(k >= 4.5, name);
        }
        Mouse_drag(window_, QPoint(300, 300), QPoint(10, 300));
        QTRY_VERIFY(!form_->jobsDrawerOpen());
        QTest::qWait(300);
    }

    void signIn()
    {
        Write_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"),
                      QStringLiteral("0123456789") + QString::fromLatin1(QByteArray("device-feedback").toBase64()));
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
        Close_chat();
        QCOMPARE(Badge_text(), QString());
        for (int i = 1; i <= 3; ++i)
            server_.Send_all(Chat_from(Other_id, QStringLiteral("Bob"), QStringLiteral("line %1").arg(i)));
        QTRY_COMPARE(Badge_text(), QStringLiteral("3"));
        // The player's own words come back from the server: not unread.
        server_.Send_all(Chat_from(Players->CurrentPlayer->PlayerID.Text(), Player_name, QStringLiteral("mine")));
        server_.Send_all(Chat_from(Other_id, QStringLiteral("Bob"), QStringLiteral("line 4")));
        QTRY_COMPARE(Badge_text(), QStringLiteral("4"));
        QQuickItem* badge = Must_find(QStringLiteral("ChatUnreadBadge"));
        const QRect r = Scene_rect(badge);
        QVERIFY2(r.right() >= 319 && r.left() > 260, "the badge sits on the right edge");
        Save_grab(window_, QStringLiteral("feedback-chat-unread"));

        // Opened, everything is read; lines arriving while it is open stay read.
        Open_chat();
        QCOMPARE(FrameChat->unreadCount(), 0);
        QCOMPARE(Badge_text(), QString());
        server_.Send_all(Chat_from(Other_id, QStringLiteral("Bob"), QStringLiteral("seen at once")));
        QTRY_VERIFY(Chat_line_ending(QStringLiteral("seen at once")));
        Close_chat();
        QCOMPARE(Badge_text(), QString());
        server_.Send_all(Chat_from(Other_id, QStringLiteral("Bob"), QStringLiteral("after")));
        QTRY_COMPARE(Badge_text(), QStringLiteral("1"));
        Open_chat();
        QTRY_COMPARE(Badge_text(), QString());
    }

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
        server_.Send_all(Chat_from(Other_id, QStringLiteral("Kimberly"), text));
        QQuickItem* line = nullptr;
        QTRY_VERIFY((line = Chat_line_ending(text)) != nullptr);
        QTRY_COMPARE(line->property("mentioned").toBool(), named);
        QCOMPARE(Find(line, QStringLiteral("ChatLineHighlight"))->isVisible(), named);
        if (QByteArray(QTest::currentDataTag()) == "at the start") {
            QTest::qWait(200);
            Save_grab(window_, QStringLiteral("feedback-chat-mention"));
        }
    }

    void creditReceipt_data()
    {
        QTest::addColumn<qint64>("before");
        QTest::addColumn<qint64>("after");
        QTest::addColumn<QString>("receipt"); // empty: none
        QTest::newRow("rise") << qint64(1000) << qint64(1500) << "+500 credits";
        QTest::newRow("small rise") << qint64(1500) << qint64(1501) << "+1 credits";
        QTest::newRow("fall") << qint64(1501) << qint64(1200) << "";
        QTest::newRow("equal") << qint64(1200) << qint64(1200) << "";
    }
    void creditReceipt()
    {
        QFETCH(qint64, before);
        QFETCH(qint64, after);
        QFETCH(QString, receipt);
        Close_chat();
        QQuickItem* shown = Must_find(QStringLiteral("CreditReceipt"));
        // The balance the step starts from, with no receipt showing.
        server_.Send_all(Credit(before));
        QTRY_COMPARE(form_->mainCreditsText(), QStringLiteral("Credit: %1").arg(before));
        QTRY_VERIFY_WITH_TIMEOUT(!shown->isVisible(), TMainForm::Credit_receipt_ms + 2000);

        server_.Send_all(Credit(after));
        QTRY_COMPARE(form_->mainCreditsText(), QStringLiteral("Credit: %1").arg(after));
        if (receipt.isEmpty()) {
            QTest::qWait(600);
            QVERIFY(!shown->isVisible());
            return;
        }
        QTRY_VERIFY(shown->isVisible());
        QCOMPARE(Find(shown, QStringLiteral("CreditReceiptText"))->property("text").toString(), receipt);
        QTest::qWait(450);
        if (after - before == 500)
            Save_grab(window_, QStringLiteral("feedback-credit-receipt"));
        // It fades after a few seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!shown->isVisible(), TMainForm::Credit_receipt_ms + 2000);
    }

    // Two jobs won on the board and a rise that no job explains, listed in the profile in
    // the order they were paid.
    void paymentsOfTheSession()
    {
        const int paid_before = int(FrameProfile->payments().size());
        Mouse_drag(window_, QPoint(3, 300), QPoint(290, 300));
        QTRY_VERIFY(form_->jobsDrawerOpen());
        QTRY_VERIFY(FrameJobs);
        server_.Send_all(QStringLiteral("{\"cmdType\":\"JobList\",\"data\":[%1,%2]}").arg(Job_entry(201, 150), Job_entry(202, 250)));
        QTRY_COMPARE(Count(window_, QStringLiteral("JobCard")), 2);
        QTest::qWait(400);
        qint64 balance = 1200;
        for (int id : {201, 202}) {
            QList<QQuickItem*> all;
            Collect_items(window_->contentItem(), all);
            QQuickItem* accept = nullptr;
            for (QQuickItem* i : std::as_const(all))
                if (i->objectName() == QLatin1String("Accept") && i->isVisible()
                    && (!accept || i->mapToScene(QPointF()).y() < accept->mapToScene(QPointF()).y()))
                    accept = i;
            QVERIFY(accept);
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
            QTRY_VERIFY(FrameJobs->mainLayoutVisible());
            // The board's next list has the second job alone.
            if (id == 201) {
                server_.Send_all(QStringLiteral("{\"cmdType\":\"JobList\",\"data\":[%1]}").arg(Job_entry(202, 250)));
                QTRY_COMPARE(Count(window_, QStringLiteral("JobCard")), 1);
                QTest::qWait(200);
            }
        }
        server_.Send_all(Credit(balance + 75));
        QTRY_COMPARE(form_->mainCreditsText(), QStringLiteral("Credit: %1").arg(balance + 75));
        Mouse_drag(window_, QPoint(300, 300), QPoint(10, 300));
        QTRY_VERIFY(!form_->jobsDrawerOpen());
        QTest::qWait(300);

        Click(Must_find(QStringLiteral("ProfileSpeedButton")));
        QTRY_VERIFY(Find(window_, QStringLiteral("LoggedInMainRectangle"))->isVisible());
        QList<QQuickItem*> all;
        Collect_items(window_->contentItem(), all);
        QList<QQuickItem*> rows;
        for (QQuickItem* i : std::as_const(all))
            if (i->objectName() == QLatin1String("PaymentRow"))
                rows << i;
        std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) { return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y(); });
        QCOMPARE(FrameProfile->payments().size(), paid_before + 3);
        QVERIFY(rows.size() >= 3);
        QStringList jobs, amounts;
        for (QQuickItem* r : rows.mid(rows.size() - 3)) {
            jobs << r->property("job").toString();
            amounts << r->property("amount").toString();
            QVERIFY2(QTime::fromString(r->property("time").toString(), QStringLiteral("HH:mm:ss")).isValid(), qPrintable(r->property("time").toString()));
        }
        QCOMPARE(jobs, (QStringList{QStringLiteral("TMG_PushTheButton 201"), QStringLiteral("TMG_PushTheButton 202"), QStringLiteral("No known job")}));
        QCOMPARE(amounts, (QStringList{QStringLiteral("+150"), QStringLiteral("+250"), QStringLiteral("+75")}));
        QTest::qWait(300);
        Save_grab(window_, QStringLiteral("feedback-profile-payments"));
        Click(Must_find(QStringLiteral("SpeedButton1")));
        QTRY_VERIFY(Find(window_, QStringLiteral("HomeLayout"))->isVisible());
    }
};

QTEST_MAIN(TestFeedbackViews)
#include "tst_feedback_views.moc"
