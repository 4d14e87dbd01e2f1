// The game's window against a server that floods it: 20,000 chat lines with the chat drawer
// open, and crowds of made-up players with huge names joining the lounge one report at a
// time. The log and the floor stay bounded, the game's memory too, and the window still
// answers the player's input.
#include "view_harness.h"
#include "peak_memory.h"

#include "base/error_report.h"
#include "base/game_functions.h"
#include "model/Client_Multiplayer.h"
#include "net/Sockets_Client.h"
#include "net/Sockets_Data.h"
#include "net/test_server.h"
#include "screens/Frame_Chat.h"
#include "screens/Frame_Lounge.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QUuid>

using namespace view_harness;

namespace {
QRectF Scene_rect(QQuickItem* item)
{
    return QRectF(item->mapToScene(QPointF(0, 0)), item->size());
}

QString Accessible_name(QQuickItem* item)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// Players' circles the window draws.
int Drawn_circles(QQuickWindow* window)
{
    QList<QQuickItem*> all;
    Collect_items(window->contentItem(), all);
    return int(std::count_if(all.begin(), all.end(), [](QQuickItem* i) {
        return i->isVisible() && i->objectName().startsWith(QLatin1String("avatar"));
    }));
}

QString Chat_message(int n)
{
    return QStringLiteral("{\"cmdType\":\"NewChatMessage\",\"data\":{\"senderID\":\"0F0F0F0F-1111-2222-3333-444455556666\","
                          "\"senderName\":\"Bea\",\"msg\":\"flood line %1\",\"stamp\":%1}}")
        .arg(n);
}

// A made-up player, its name `name` characters long, and its report.
QString Made_up_object(const QString& id, int n, int name)
{
    TPlayerData p;
    p.PlayerID = TIdent(id);
    p.UserName = QStringLiteral("Fake %1 ").arg(n).leftJustified(name, QLatin1Char('x'));
    p.Avatar->Color = 0xFF000000u | quint32(n * 2654435761u >> 8);
    p.Position = TPointF{float(n * 37 % 256), float(43 + n * 53 % 440)};
    return p.SaveIntoJSON();
}
QString Made_up_player(const QString& id, int n, int name)
{
    return QStringLiteral("{\"cmdType\":\"LoungePlayerPosition\",\"data\":%1}").arg(Made_up_object(id, n, name));
}
} // namespace

class TestHostileViews : public QObject {
    Q_OBJECT
    TGameWindow game_;
    QQuickWindow* window_ = nullptr;
    TMainForm* form_ = nullptr;
    TTestServer server_;
    QStringList fake_ids_;

    QQuickItem* Must_find(const QString& name) { return ::Must_find(window_, name); }
    void Click(QQuickItem* item)
    {
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, Visible_point(window_, item));
    }
    // More made-up players, each in a report of its own, as fast as the server can write them.
    void Crowd_joins(int more, int name)
    {
        for (int i = 0; i < more; ++i) {
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            fake_ids_ << id;
            server_.Send_all(Made_up_player(id, int(fake_ids_.size()), name));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        Players_startup();
        QVERIFY(server_.Listen());
        Set_server_address(QStringLiteral("127.0.0.1"), server_.Port());
        Sockets_client_startup();
        QVERIFY(game_.Open());
        window_ = game_.window;
        form_ = game_.form;
        window_->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window_));
        QTRY_VERIFY(Server_connected());
        QTRY_COMPARE(server_.Client_count(), 1);
    }
    void cleanupTestCase()
    {
        QCOMPARE(ErrorReport()->lastMessage(), QString());
        game_.Close();
        Sockets_client_shutdown();
        Players_shutdown();
        QVERIFY2(Warnings().isEmpty(), qPrintable(Warnings().join(QLatin1Char('\n'))));
    }

    // 20,000 lines with the drawer open: the log keeps the newest 1,000, the view shows them,
    // the credit the server sends next is shown, and a swipe still closes the drawer.
    void chatFlood()
    {
        Mouse_drag(window_, QPoint(317, 300), QPoint(20, 300));
        QTRY_VERIFY(form_->chatDrawerOpen());
        QPointer<QQuickItem> log = Must_find(QStringLiteral("Memo_chat"));
        QVERIFY(log);
        TPeakMeter meter;
        QElapsedTimer clock;
        clock.start();
        constexpr int Lines = 20000;
        for (int n = 1; n <= Lines; ++n)
            server_.Send_all(Chat_message(n));
        server_.Send_all(QStringLiteral("{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":4242}}"));
        QTRY_COMPARE_WITH_TIMEOUT(form_->mainCreditsText(), QStringLiteral("Credit: 4242"), 60000);
        const qint64 handledMs = clock.elapsed();

        QCOMPARE(FrameChat->Memo_chat.size(), TFrameChat::Max_log_lines);
        QCOMPARE(FrameChat->Memo_chat.first(), QStringLiteral("%1 Bea flood line %2").arg(Chat_time_text(Lines - 999)).arg(Lines - 999));
        QCOMPARE(FrameChat->Memo_chat.last(), QStringLiteral("%1 Bea flood line %2").arg(Chat_time_text(Lines)).arg(Lines));
        QTRY_COMPARE(log->property("count").toLongLong(), FrameChat->Memo_chat.size());
        // The player's input is still taken.
        clock.restart();
        Mouse_drag(window_, QPoint(60, 300), QPoint(300, 300));
        QTRY_VERIFY(!form_->chatDrawerOpen());
        qInfo("20,000 lines and a credit handled in %lld ms; the drawer closed %lld ms after the swipe; memory grew by %ld MiB",
              handledMs, clock.elapsed(), meter.Growth_mib());
        QVERIFY2(meter.Growth_mib() < 300 + Sanitizer_allowance_mib, qPrintable(QStringLiteral("%1 MiB").arg(meter.Growth_mib())));
    }

    // 726 made-up players with 64 KiB names, then a few thousand more: everyone is listed (up
    // to the registry's bound), the floor draws at most its bound of circles and shows the
    // count of the rest, a leaving drawn player's place goes to one that waited, and the
    // logout button still works.
    void crowdInLounge()
    {
        QTRY_VERIFY(Must_find(QStringLiteral("HomeLayout"))->isVisible());
        QTest::qWait(500); // the drawer's closing slide
        Click(Must_find(QStringLiteral("Button_act_lounge")));
        QTRY_VERIFY(FrameLounge && Find(window_, QStringLiteral("Viewport2D"))->isVisible());
        FrameLounge->TimerLounge.stop();
        TPeakMeter meter;

        Crowd_joins(726, 65536);
        QTRY_COMPARE_WITH_TIMEOUT(int(Players->GetLoungePlayers().size()), 726, 60000);
        QTRY_COMPARE(Drawn_circles(window_), TFrameLounge::Max_shown_avatars);
        const int notShown = 726 + 1 - TFrameLounge::Max_shown_avatars;
        QCOMPARE(FrameLounge->notShownCount(), notShown);
        QQuickItem* label = Must_find(QStringLiteral("Lounge_not_shown"));
        QQuickItem* text = Must_find(QStringLiteral("Lounge_not_shown_text"));
        QTRY_VERIFY(label->isVisible());
        QCOMPARE(text->property("text").toString(), QStringLiteral("+%1 more").arg(notShown));
        QCOMPARE(Accessible_name(label), QStringLiteral("%1 more players in the lounge, not shown").arg(notShown));
        // On the floor below the logout bar, above every circle.
        QVERIFY(Scene_rect(label).top() >= Scene_rect(Must_find(QStringLiteral("Button_logout"))).bottom());
        QTest::qWait(200);
        Save_grab(window_, QStringLiteral("lounge-crowd"));
        const long crowdMib = meter.Growth_mib();

        // The first drawn made-up player leaves: the next one waiting is drawn instead.
        const QString leaving = fake_ids_.first();
        QVERIFY(FrameLounge->Shown(leaving));
        const QString waited = fake_ids_[TFrameLounge::Max_shown_avatars - 1];
        QVERIFY(!FrameLounge->Shown(waited));
        server_.Send_all(QStringLiteral("{\"cmdType\":\"PlayerMovingToArea\",\"destination\":\"Activity\",\"data\":%1}")
                             .arg(Made_up_object(leaving, 1, 8)));
        QTRY_COMPARE(FrameLounge->notShownCount(), notShown - 1);
        QVERIFY(FrameLounge->Shown(waited));
        QTRY_COMPARE(Drawn_circles(window_), TFrameLounge::Max_shown_avatars);
        QTRY_COMPARE(text->property("text").toString(), QStringLiteral("+%1 more").arg(notShown - 1));

        // A few thousand more, with short names, past the registry's bound.
        Crowd_joins(TPlayers::Max_lounge_players + 300 - 726, 12);
        QTRY_COMPARE_WITH_TIMEOUT(int(Players->GetLoungePlayers().size()), TPlayers::Max_lounge_players, 60000);
        QTest::qWait(500); // the rest of the reports, which add nobody
        QCOMPARE(int(Players->GetLoungePlayers().size()), TPlayers::Max_lounge_players);
        QTRY_COMPARE(Drawn_circles(window_), TFrameLounge::Max_shown_avatars);
        QCOMPARE(FrameLounge->notShownCount(), TPlayers::Max_lounge_players + 1 - TFrameLounge::Max_shown_avatars);
        QTRY_COMPARE(text->property("text").toString(), QStringLiteral("+%1 more").arg(FrameLounge->notShownCount()));
        Save_grab(window_, QStringLiteral("lounge-crowd-bound"));

        // The player's input is still taken.
        QElapsedTimer clock;
        clock.start();
        Click(Must_find(QStringLiteral("Button_logout")));
        QTRY_VERIFY(Find(window_, QStringLiteral("MainRectangle"))->isVisible());
        qInfo("726 players with 64 KiB names: memory grew by %ld MiB; %d players: by %ld MiB; logout answered in %lld ms",
              crowdMib, TPlayers::Max_lounge_players, meter.Growth_mib(), clock.elapsed());
        QVERIFY2(meter.Growth_mib() < 600 + Sanitizer_allowance_mib, qPrintable(QStringLiteral("%1 MiB").arg(meter.Growth_mib())));
    }
};

QTEST_MAIN(TestHostileViews)
#include "tst_hostile_views.moc"
