// The window's zoom as the player uses it: Ctrl+= / Ctrl++ / Ctrl+- / Ctrl+0 resize the whole
// window in steps, the choice is kept in settings.ini and read at the next start, and the mouse
// still reaches the control drawn under it. Every screen is also drawn at 1x and 2x into the
// build's grabs folder for a person to look at.
#include "view_harness.h"

#include "app/window_zoom.h"
#include "base/error_report.h"
#include "base/game_functions.h"
#include "base/message_box.h"
#include "jobs/Frame_Jobs.h"
#include "jobs/Frame_ShipLanding.h"
#include "jobs/Frame_TelescopeImage.h"
#include "model/Client_Multiplayer.h"
#include "model/game_login.h"
#include "net/Sockets_Client.h"
#include "net/Sockets_Data.h"
#include "net/test_server.h"
#include "app/startup.h"
#include "screens/Frame_Lounge.h"
#include "screens/Frame_Profile.h"
#include "shmup/Frame_ShipDelivery2.h"

#include <QFile>
#include <QScopeGuard>

using namespace view_harness;

namespace {

QString Stored_zoom() { return Read_setting(QStringLiteral("View"), QStringLiteral("Zoom"), QString()); }

bool Write_settings_file(const QString& folder, const QByteArray& text)
{
    QFile f(folder + QStringLiteral("/settings.ini"));
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

QRectF Scene_rect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// A press, then moves in small steps, with the button kept down.
void Press_and_move(QQuickWindow* window, QPoint from, QPoint to, int steps = 12)
{
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(window, from + (to - from) * i / steps, 16);
}

// A point on an item that no avatar circle of the lounge covers (the circles take clicks).
QPoint Free_point(QQuickWindow* window, QQuickItem* item)
{
    QList<QQuickItem*> all;
    Collect_items(window->contentItem(), all);
    QList<QRectF> circles;
    for (QQuickItem* i : std::as_const(all))
        if (i->isVisible() && i->objectName().startsWith(QLatin1String("avatar")))
            circles << Scene_rect(i).adjusted(-4, -4, 4, 4);
    const QRectF r = Scene_rect(item);
    for (qreal d = 0; d <= r.width() / 2; d += 4)
        for (int side : {1, -1}) {
            const QPointF p = r.center() + QPointF(side * d, 0);
            if (std::none_of(circles.begin(), circles.end(), [&](const QRectF& c) { return c.contains(p); }))
                return p.toPoint();
        }
    return r.center().toPoint();
}

QString Entry(int id, const char* type, int reward)
{
    return QStringLiteral("{\"jobID\":%1,\"gameType\":\"%2\",\"currency\":\"TGC_credits\",\"reward\":%3}")
        .arg(id)
        .arg(QLatin1String(type))
        .arg(reward);
}

} // namespace

class TestZoomViews : public QObject {
    Q_OBJECT

    // The window shows the zoom: its size, and the scene laid out at 320 by 600 inside it.
    static bool Shows_zoom(QQuickWindow* window, double z)
    {
        // The zoom keys are the window's shortcuts: they reach it while it is the active one.
        window->requestActivate();
        if (!QTest::qWaitForWindowActive(window))
            return false;
        return QTest::qWaitFor([&] { return window->width() == qRound(320 * z) && window->height() == qRound(600 * z); });
    }

    TTestServer server_;

private Q_SLOTS:
    // A game server of our own, for the sign-in that lets a player into the lounge.
    void initTestCase()
    {
        Job_lists_startup();
        Players_startup();
        QVERIFY(server_.Listen());
        Set_server_address(QStringLiteral("127.0.0.1"), server_.Port());
        Sockets_client_startup();
    }
    // Each test starts signed out, as the game does.
    void init()
    {
        LoggedIn = TLoggedIn{};
        Players_shutdown();
        Players_startup();
    }
    void cleanupTestCase()
    {
        Sockets_client_shutdown();
        Players_shutdown();
        Job_lists_shutdown();
        QVERIFY2(Warnings().isEmpty(), qPrintable(Warnings().join(QLatin1Char('\n'))));
    }

    // Each key press steps the zoom, stops at the ends, and is kept at once.
    void keysStepTheZoom()
    {
        TGameWindow game;
        QVERIFY(game.Open());
        auto close = qScopeGuard([&] { game.Close(); });
        QQuickWindow* window = game.window;
        QVERIFY(Shows_zoom(window, 1.0));
        QCOMPARE(Stored_zoom(), QString()); // nothing chosen yet

        struct Step {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            double zoom;
        };
        const Step steps[] = {
            {Qt::Key_Equal, Qt::ControlModifier, 1.25},
            {Qt::Key_Plus, Qt::ControlModifier, 1.5},
            {Qt::Key_Equal, Qt::ControlModifier | Qt::ShiftModifier, 1.75},
            {Qt::Key_Equal, Qt::ControlModifier, 2.0},
            {Qt::Key_Equal, Qt::ControlModifier, 2.0}, // the largest
            {Qt::Key_Minus, Qt::ControlModifier, 1.75},
            {Qt::Key_Minus, Qt::ControlModifier, 1.5},
            {Qt::Key_0, Qt::ControlModifier, 1.0},
            {Qt::Key_Minus, Qt::ControlModifier, 1.0}, // the smallest
            {Qt::Key_Equal, Qt::NoModifier, 1.0},      // a plain key is no zoom
            {Qt::Key_Plus, Qt::ControlModifier, 1.25},
        };
        for (const Step& s : steps) {
            QTest::keyClick(window, s.key, s.modifiers);
            const QString what = QStringLiteral("key %1 to %2").arg(int(s.key)).arg(s.zoom);
            QVERIFY2(Shows_zoom(window, s.zoom), qPrintable(what + QStringLiteral(": window %1x%2").arg(window->width()).arg(window->height())));
            QCOMPARE(Parse_zoom(Stored_zoom()), s.zoom);
            // The screens go on working in the 320 by 600 layout.
            QCOMPARE(ScreenWidth, 320);
            QCOMPARE(ScreenHeight, 600);
            QCOMPARE(game.form->multiViewJobsWidth(), 320);
            QCOMPARE(Scene_rect(Find(window, QStringLiteral("TopRectangle"))), QRectF(0, 0, 320 * s.zoom, 49 * s.zoom));
        }
    }

    // The zoom kept in settings.ini is the window's size at the next start; a value that is
    // not one of the steps starts at 1x.
    void storedZoomAtStart_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<double>("zoom");
        QTest::newRow("1.5") << QByteArray("[View]\nZoom=1.5\n") << 1.5;
        QTest::newRow("2") << QByteArray("[View]\nZoom=2\n") << 2.0;
        QTest::newRow("1.75 among others") << QByteArray("[LoginCookie]\nID=x\n[View]\nZoom=1.75\n[CurrentPlayer]\nName=a\n") << 1.75;
        QTest::newRow("1.25 with spaces") << QByteArray("[View]\nZoom= 1.25 \n") << 1.25;
        QTest::newRow("none") << QByteArray("[LoginCookie]\nID=x\n") << 1.0;
        QTest::newRow("empty") << QByteArray("[View]\nZoom=\n") << 1.0;
        QTest::newRow("word") << QByteArray("[View]\nZoom=big\n") << 1.0;
        QTest::newRow("too large") << QByteArray("[View]\nZoom=3\n") << 1.0;
        QTest::newRow("too small") << QByteArray("[View]\nZoom=0.5\n") << 1.0;
        QTest::newRow("between steps") << QByteArray("[View]\nZoom=1.3\n") << 1.0;
        QTest::newRow("negative") << QByteArray("[View]\nZoom=-2\n") << 1.0;
        QTest::newRow("not a number") << QByteArray("[View]\nZoom=nan\n") << 1.0;
        QTest::newRow("infinite") << QByteArray("[View]\nZoom=inf\n") << 1.0;
        QTest::newRow("comma") << QByteArray("[View]\nZoom=1,5\n") << 1.0;
        QTest::newRow("other section") << QByteArray("[CurrentPlayer]\nZoom=2\n") << 1.0;
    }
    void storedZoomAtStart()
    {
        QFETCH(QByteArray, settings);
        QFETCH(double, zoom);
        TGameWindow game;
        QVERIFY(Write_settings_file(game.work.path(), settings));
        QVERIFY(game.Open());
        auto close = qScopeGuard([&] { game.Close(); });
        QVERIFY2(Shows_zoom(game.window, zoom), qPrintable(QStringLiteral("%1x%2").arg(game.window->width()).arg(game.window->height())));
        QCOMPARE(game.form->multiViewJobsWidth(), 320);
        // A step from there goes on from the zoom shown.
        QTest::keyClick(game.window, Qt::Key_Minus, Qt::ControlModifier);
        const double down = zoom > 1.0 ? zoom - 0.25 : 1.0;
        QVERIFY(Shows_zoom(game.window, down));
    }

    // The zoom chosen with the keys comes back when the game starts again.
    void chosenZoomAtRestart()
    {
        QByteArray kept;
        {
            TGameWindow game;
            QVERIFY(game.Open());
            auto close = qScopeGuard([&] { game.Close(); });
            QVERIFY(Shows_zoom(game.window, 1.0));
            QTest::keyClick(game.window, Qt::Key_Equal, Qt::ControlModifier);
            QTest::keyClick(game.window, Qt::Key_Equal, Qt::ControlModifier);
            QVERIFY(Shows_zoom(game.window, 1.5));
            QFile f(game.work.filePath(QStringLiteral("settings.ini")));
            QVERIFY(f.open(QIODevice::ReadOnly));
            kept = f.readAll();
        }
        QVERIFY(kept.contains("[View]"));
        TGameWindow again;
        QVERIFY(Write_settings_file(again.work.path(), kept));
        QVERIFY(again.Open());
        auto close = qScopeGuard([&] { again.Close(); });
        QVERIFY(Shows_zoom(again.window, 1.5));
    }

    // At 2x the top bar's "Profile" is drawn at 480..640 by 0..98: a click there opens the
    // profile, and a click where it was at 1x lands on the balance instead.
    void clickReachesControlAtZoom()
    {
        TGameWindow game;
        QVERIFY(Write_settings_file(game.work.path(), "[View]\nZoom=2\n"));
        QVERIFY(game.Open());
        auto close = qScopeGuard([&] { game.Close(); });
        QQuickWindow* window = game.window;
        QVERIFY(Shows_zoom(window, 2.0));
        QTest::qWait(100);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(280, 25));
        QTest::qWait(200);
        QVERIFY(!FrameProfile || !FrameProfile->visible());
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(600, 50));
        QTRY_VERIFY(FrameProfile && FrameProfile->visible());
        QQuickItem* back = nullptr;
        QTRY_VERIFY((back = Find(window, QStringLiteral("SpeedButton1"))) && back->isVisible());
        // The profile's back button, drawn at twice its place.
        const QRectF r = Scene_rect(back);
        QVERIFY2(r.width() >= 2 * back->width() - 0.5, "the back button is drawn at 2x");
        QTest::qWait(300);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, r.center().toPoint());
        QTRY_VERIFY(Find(window, QStringLiteral("HomeLayout"))->isVisible());
    }

    // The drawers and the message box are drawn at the zoom too, where the player reaches them
    // with the mouse.
    void drawersAndBoxAtZoom()
    {
        TGameWindow game;
        QVERIFY(Write_settings_file(game.work.path(), "[View]\nZoom=2\n"));
        QVERIFY(game.Open());
        auto close = qScopeGuard([&] { game.Close(); });
        QQuickWindow* window = game.window;
        QVERIFY(Shows_zoom(window, 2.0));

        // The jobs drawer: a swipe from the left edge, across the doubled window.
        Mouse_drag(window, QPoint(6, 600), QPoint(580, 600));
        QTRY_VERIFY(game.form->jobsDrawerOpen());
        QTest::qWait(400);
        const QRectF board = Scene_rect(Find(window, QStringLiteral("ContractMainRectangle")));
        QVERIFY2(board.left() == 0 && board.top() == 0 && board.height() == 1200 && board.width() >= 636,
                 qPrintable(QStringLiteral("board %1,%2 %3x%4").arg(board.x()).arg(board.y()).arg(board.width()).arg(board.height())));
        Handle_message(QStringLiteral("{\"cmdType\":\"JobList\",\"data\":[%1]}").arg(Entry(101, "TMG_PushTheButton", 150)));
        QTRY_COMPARE(Count(window, QStringLiteral("JobCard")), 1);
        QQuickItem* accept = nullptr;
        QTRY_VERIFY((accept = Find(window, QStringLiteral("Accept"))) && accept->isVisible());
        QCOMPARE(Scene_rect(accept).size(), QSizeF(160, 60));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, Scene_rect(accept).center().toPoint());
        QTRY_VERIFY(FrameJobs->gameLayoutVisible());
        QQuickItem* push = nullptr;
        QTRY_VERIFY((push = Find(window, QStringLiteral("Button1"))) && push->isVisible());
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, Scene_rect(push).center().toPoint());
        QTRY_VERIFY(MessageBox()->visible());

        // The box: its panel in the middle of the doubled window, at twice its width.
        QQuickItem* panel = Find(window, QStringLiteral("MessageBoxPanel"));
        QVERIFY(panel);
        QTest::qWait(300);
        const QRectF box = Scene_rect(panel);
        QCOMPARE(box.width(), 520.0);
        QVERIFY2(qAbs(box.center().x() - 320) <= 2 && qAbs(box.center().y() - 600) <= 2,
                 qPrintable(QStringLiteral("box at %1,%2").arg(box.center().x()).arg(box.center().y())));
        QQuickItem* ok = Find(window, QStringLiteral("MessageBoxOk"));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, Scene_rect(ok).center().toPoint());
        QTRY_VERIFY(!MessageBox()->visible());
        QTRY_VERIFY(FrameJobs->mainLayoutVisible());

        // The chat drawer: closed jobs first, then a swipe from the right edge.
        Mouse_drag(window, QPoint(600, 600), QPoint(20, 600));
        QTRY_VERIFY(!game.form->jobsDrawerOpen());
        QTRY_VERIFY(Slid_out(window, "MultiView_jobs"));
        Mouse_drag(window, QPoint(634, 600), QPoint(60, 600));
        QTRY_VERIFY(game.form->chatDrawerOpen());
        // 308 wide from the right edge; the style keeps a line of 1 pixel at its inner edge.
        QTRY_COMPARE(Scene_rect(Find(window, QStringLiteral("ChatMainRectangle"))), QRectF(25, 0, 615, 1200));
    }

    // At every zoom each drawer comes in from the window's own edge at the finger's speed (not
    // the zoom times as fast), ends where the scene's layout puts it, and takes clicks and keys
    // on its controls; the message box and the error strip stand where they do at 1x, scaled.
    void drawersAndBoxAtEveryZoom_data()
    {
        QTest::addColumn<double>("zoom");
        for (double z : Zoom_steps())
            QTest::newRow(qPrintable(QString::number(z))) << z;
    }
    void drawersAndBoxAtEveryZoom()
    {
        QFETCH(double, zoom);
        const double z = zoom;
        TGameWindow game;
        QVERIFY(Write_settings_file(game.work.path(), "[View]\nZoom=" + QByteArray::number(z) + "\n"));
        QVERIFY(game.Open());
        auto close = qScopeGuard([&] { game.Close(); });
        QQuickWindow* window = game.window;
        QVERIFY(Shows_zoom(window, z));
        const int W = qRound(320 * z), H = qRound(600 * z), mid = H / 2;

        // The chat drawer, from the right edge: once it moves, it moves as far as the finger.
        Press_and_move(window, QPoint(W - 3, mid), QPoint(W - qRound(100 * z), mid));
        QTest::qWait(50);
        // (The drawer's content is in the window only while the drawer shows.)
        QQuickItem* chat = Find(window, QStringLiteral("ChatMainRectangle"));
        QVERIFY(chat && chat->isVisible());
        const double chatLeft = Scene_rect(chat).left();
        for (int i = 1; i <= 8; ++i)
            QTest::mouseMove(window, QPoint(W - qRound(100 * z) - qRound(100 * z) * i / 8, mid), 16);
        QTest::qWait(50);
        const double chatMoved = chatLeft - Scene_rect(chat).left();
        QVERIFY2(qAbs(chatMoved - qRound(100 * z)) <= 2,
                 qPrintable(QStringLiteral("the finger moved %1, the drawer %2").arg(qRound(100 * z)).arg(chatMoved)));
        QTest::mouseMove(window, QPoint(qRound(20 * z), mid), 16);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, QPoint(qRound(20 * z), mid), 16);
        QTRY_VERIFY(game.form->chatDrawerOpen());
        // 308 wide, less the style's line of 1 pixel at its inner edge.
        QTRY_COMPARE(Scene_rect(chat), QRectF(12 * z + 1, 0, 308 * z - 1, 600 * z));
        // Its message field takes a click and the keys.
        QQuickItem* field = Find(window, QStringLiteral("ChatMessage"));
        QVERIFY(field && field->isVisible());
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, Scene_rect(field).center().toPoint());
        QTRY_VERIFY(field->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_H);
        QTest::keyClick(window, Qt::Key_I);
        QCOMPARE(field->property("text").toString(), QStringLiteral("hi"));
        Mouse_drag(window, QPoint(qRound(40 * z), mid), QPoint(W - 4, mid));
        QTRY_VERIFY(!game.form->chatDrawerOpen());
        QTRY_VERIFY(!Find(window, QStringLiteral("ChatMainRectangle")) || !Find(window, QStringLiteral("ChatMainRectangle"))->isVisible());

        // The jobs drawer, from the left edge, likewise.
        Press_and_move(window, QPoint(3, mid), QPoint(qRound(100 * z), mid));
        QTest::qWait(50);
        QQuickItem* board = Find(window, QStringLiteral("ContractMainRectangle"));
        QVERIFY(board && board->isVisible());
        const double boardRight = Scene_rect(board).right();
        for (int i = 1; i <= 8; ++i)
            QTest::mouseMove(window, QPoint(qRound(100 * z) + qRound(100 * z) * i / 8, mid), 16);
        QTest::qWait(50);
        const double boardMoved = Scene_rect(board).right() - boardRight;
        QVERIFY2(qAbs(boardMoved - qRound(100 * z)) <= 2,
                 qPrintable(QStringLiteral("the finger moved %1, the drawer %2").arg(qRound(100 * z)).arg(boardMoved)));
        QTest::mouseMove(window, QPoint(W - qRound(20 * z), mid), 16);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, QPoint(W - qRound(20 * z), mid), 16);
        QTRY_VERIFY(game.form->jobsDrawerOpen());
        QTRY_COMPARE(Scene_rect(board), QRectF(0, 0, 320 * z - 1, 600 * z));
        // A card's "Accept" opens its game.
        Handle_message(QStringLiteral("{\"cmdType\":\"JobList\",\"data\":[%1]}").arg(Entry(301, "TMG_PushTheButton", 150)));
        QQuickItem* accept = nullptr;
        QTRY_VERIFY((accept = Find(window, QStringLiteral("Accept"))) && accept->isVisible());
        QTest::qWait(300);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, Scene_rect(accept).center().toPoint());
        QTRY_VERIFY(FrameJobs->gameLayoutVisible());
        QQuickItem* back = nullptr;
        QTRY_VERIFY((back = Find(window, QStringLiteral("CloseRectangle"))) && back->isVisible());
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, Scene_rect(back).center().toPoint());
        QTRY_VERIFY(FrameJobs->mainLayoutVisible());

        // The box over the open drawer: in the middle of the window, at the zoom.
        Show_message(QStringLiteral("Job complete! Reward: 150 credits"));
        QTRY_VERIFY(MessageBox()->visible());
        QQuickItem* panel = Find(window, QStringLiteral("MessageBoxPanel"));
        QVERIFY(panel);
        QTest::qWait(300);
        const QRectF box = Scene_rect(panel);
        QVERIFY2(qAbs(box.width() - 260 * z) < 0.5 && qAbs(box.center().x() - W / 2.0) <= 1 && qAbs(box.center().y() - H / 2.0) <= 1,
                 qPrintable(QStringLiteral("box %1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
        QQuickItem* text = Find(window, QStringLiteral("MessageBoxText"));
        QVERIFY(box.contains(Scene_rect(text)));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, Scene_rect(Find(window, QStringLiteral("MessageBoxOk"))).center().toPoint());
        QTRY_VERIFY(!MessageBox()->visible());

        // The error strip along the bottom, at the zoom, over the drawer.
        ErrorReport()->Clear();
        Report_error(QStringLiteral("The zoom could not be saved"));
        QQuickItem* strip = nullptr;
        QTRY_VERIFY((strip = Find(window, QStringLiteral("ErrorStripText"))) && strip->isVisible());
        QTest::qWait(300);
        const QRectF line = Scene_rect(strip);
        QVERIFY2(qAbs(line.left() - 16 * z) < 1 && qAbs(line.width() - 288 * z) < 1 && line.bottom() <= H - 16 * z + 1 && line.bottom() > H - 60 * z,
                 qPrintable(QStringLiteral("strip text %1,%2 %3x%4").arg(line.x()).arg(line.y()).arg(line.width()).arg(line.height())));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, line.center().toPoint());
        QTRY_VERIFY(!strip->isVisible());
        ErrorReport()->Clear();
    }

    // Every screen at 1x and at 2x, written to the grabs folder as zoom<N>x-<screen>.png: the
    // home screen, the profile signed out and in, a message box, the chat drawer, the lounge
    // and its emoji drawer, the job board and each of its games. On the way, the games' own
    // drags work at the zoom: the landing's joystick and the delivery ship follow the mouse in
    // the scene's units.
    void grabEveryScreen_data()
    {
        QTest::addColumn<QByteArray>("zoom");
        QTest::newRow("1x") << QByteArray("1");
        QTest::newRow("2x") << QByteArray("2");
    }
    void grabEveryScreen()
    {
        QFETCH(QByteArray, zoom);
        Register_mini_games();
        TGameWindow game;
        QVERIFY(Write_settings_file(game.work.path(), "[View]\nZoom=" + zoom + "\n"));
        QVERIFY(game.Open());
        auto close = qScopeGuard([&] { game.Close(); });
        QQuickWindow* window = game.window;
        const double z = zoom.toDouble();
        QVERIFY(Shows_zoom(window, z));
        const QString prefix = QStringLiteral("zoom%1x-").arg(QString::fromLatin1(zoom));
        const auto grab = [&](const char* name) {
            QTest::qWait(500); // transitions and fades have ended
            QImage image = window->grabWindow();
            QCOMPARE(image.size(), QSize(qRound(320 * z), qRound(600 * z)));
            Save_grab(window, prefix + QLatin1String(name));
        };
        const auto click = [&](QQuickItem* item) {
            QVERIFY(item);
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, Scene_rect(item).center().toPoint());
        };
        const auto shown = [&](const char* name) {
            QQuickItem* item = nullptr;
            return QTest::qWaitFor([&] { return (item = Find(window, QLatin1String(name))) && item->isVisible(); }, 8000) ? item : nullptr;
        };
        const QPoint mid(qRound(160 * z), qRound(300 * z));

        grab("home");
        click(Find(window, QStringLiteral("ProfileSpeedButton")));
        QTRY_VERIFY(FrameProfile && FrameProfile->visible());
        QVERIFY(shown("LoginRectangle"));
        grab("profile-signed-out");
        // Signed in (the server has answered the wallet's sign-in).
        QTRY_VERIFY(Server_connected());
        Write_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), QStringLiteral("zoom-test-cookie"));
        Handle_message(QStringLiteral("{\"cmdType\":\"UserData\",\"data\":{\"UserName\":\"Ann Lee\",\"Wallet\":\"0x52908400098527886E0F7030069857D2E4169EE7\","
                                      "\"Credit\":1500,\"DiscordName\":\"\",\"CreatedOn\":\"\",\"AvatarData\":\"\",\"Inventory\":\"\"}}"));
        QTRY_VERIFY(LoggedIn.Status);
        QVERIFY(shown("LoggedInMainRectangle"));
        grab("profile-signed-in");
        click(shown("SpeedButton1"));
        QTRY_VERIFY(Find(window, QStringLiteral("HomeLayout"))->isVisible());

        Show_message(QStringLiteral("Job complete! Reward: 150 credits"));
        QTRY_VERIFY(MessageBox()->visible());
        grab("message-box");
        click(shown("MessageBoxOk"));
        QTRY_VERIFY(!MessageBox()->visible());

        FrameChat->Append_line(QStringLiteral("12:00:00 Bob hello from the lounge"));
        Mouse_drag(window, QPoint(qRound(318 * z), mid.y()), QPoint(qRound(30 * z), mid.y()));
        QTRY_VERIFY(game.form->chatDrawerOpen());
        grab("chat-drawer");
        Mouse_drag(window, QPoint(qRound(30 * z), mid.y()), QPoint(qRound(316 * z), mid.y()));
        QTRY_VERIFY(!game.form->chatDrawerOpen());
        QTRY_VERIFY(Slid_out(window, "MultiView_chat"));

        click(shown("Button_act_lounge"));
        QVERIFY(shown("Viewport2D"));
        const QString own = QStringLiteral("avatar") + Ident_without_dashes(Players->CurrentPlayer->PlayerID);
        QVERIFY(shown(qPrintable(own)));
        grab("lounge");
        QQuickItem* handle = shown("Emoji_quick_draw");
        QVERIFY(handle);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, handle->mapToScene(QPointF(45, 45)).toPoint());
        QQuickItem* emoji = shown("Emoji_drawer");
        QVERIFY(emoji);
        QCOMPARE(Scene_rect(emoji).center(), QPointF(320 * z, 600 * z));
        grab("emoji-drawer");
        click(Find(emoji, QStringLiteral("emoji_return")));
        QTRY_VERIFY(!emoji->isVisible());
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, Free_point(window, shown("Button_logout")));
        QTRY_VERIFY(Find(window, QStringLiteral("MainRectangle"))->isVisible());

        Mouse_drag(window, QPoint(3, mid.y()), QPoint(qRound(290 * z), mid.y()));
        QTRY_VERIFY(game.form->jobsDrawerOpen());
        QTRY_VERIFY(FrameJobs);
        int id = 200;
        const auto open_game = [&](const char* type) {
            Handle_message(QStringLiteral("{\"cmdType\":\"JobList\",\"data\":[%1,%2]}")
                               .arg(Entry(id + 1, type, 100), Entry(id + 2, "TMG_PushTheButton", 50)));
            id += 2;
            QTRY_COMPARE(Count(window, QStringLiteral("JobCard")), 2);
            QQuickItem* accept = shown("Accept");
            QTest::qWait(300);
            click(accept);
            QTRY_VERIFY(FrameJobs->gameLayoutVisible());
        };
        const auto back_to_board = [&](const char* control) {
            click(shown(control));
            QTRY_VERIFY(FrameJobs->mainLayoutVisible());
            QTRY_VERIFY(!FrameJobs->gameFrame());
        };

        // Push the button.
        Handle_message(QStringLiteral("{\"cmdType\":\"JobList\",\"data\":[%1,%2]}")
                           .arg(Entry(100, "TMG_TelescopeImage", 300), Entry(101, "TMG_ShipLanding", 450)));
        QTRY_COMPARE(Count(window, QStringLiteral("JobCard")), 2);
        grab("jobs-drawer");
        open_game("TMG_PushTheButton");
        QVERIFY(shown("Button1"));
        grab("game-push-the-button");
        back_to_board("CloseRectangle");

        // The telescope: its story page, then the puzzle.
        open_game("TMG_TelescopeImage");
        auto* telescope = qobject_cast<TFrameTelescopeImage*>(FrameJobs->gameFrame());
        QVERIFY(telescope);
        QTRY_VERIFY_WITH_TIMEOUT(telescope->startEnabled(), 8000);
        grab("game-telescope-story");
        click(shown("StartRectangle"));
        QTRY_COMPARE(telescope->tabIndex(), 1);
        QQuickItem* picture = shown("Img1");
        QVERIFY(picture);
        QTRY_COMPARE(picture->property("status").toInt(), 1); // Image.Ready
        grab("game-telescope");
        back_to_board("BackRectangle");

        // The landing: a drag on its joystick reads in the scene's units.
        open_game("TMG_ShipLanding");
        auto* land = qobject_cast<TFrameShipLand*>(FrameJobs->gameFrame());
        QVERIFY(land);
        QTRY_VERIFY_WITH_TIMEOUT(land->assetsLoaded(), 8000);
        click(shown("Button1"));
        QTRY_VERIFY(land->timerActive());
        land->Timer1.stop(); // the picture holds still for the grab
        QQuickItem* ring = shown("Joystick_boundary");
        QVERIFY(ring);
        const QPoint c = Scene_rect(ring).center().toPoint();
        Mouse_drag(window, c, c + QPoint(qRound(50 * z), 0));
        QCOMPARE(JoystickVector.X, 50.0f);
        QCOMPARE(JoystickVector.Y, 0.0f);
        JoystickVector = {};
        grab("game-landing");
        back_to_board("CloseRectangle");

        // The delivery: the ship dragged with the mouse moves as far as the mouse in the scene.
        // It has no way back to the board but the end of its journey, so it comes last.
        open_game("TMG_Delivery");
        QQuickItem* ship = shown("Sprite_sparrow_cyan_256");
        QVERIFY(ship);
        QTest::qWait(500);
        const QPointF before(ShipPosition.X, ShipPosition.Y);
        const QPoint from = Scene_rect(ship).center().toPoint();
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(window, from + QPoint(qRound(-5 * i * z), qRound(-10 * i * z)), 16);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, from + QPoint(qRound(-20 * z), qRound(-40 * z)), 16);
        const auto moved = [&] { return QPointF(ShipPosition.X, ShipPosition.Y) - before; };
        QTRY_VERIFY2(qAbs(moved().x() + 20) <= 2 && qAbs(moved().y() + 40) <= 2,
                     qPrintable(QStringLiteral("ship moved %1,%2").arg(moved().x()).arg(moved().y())));
        grab("game-delivery");
    }
};

QTEST_MAIN(TestZoomViews)
#include "tst_zoom_views.moc"
