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
#include "net/Sockets_Data.h"
#include "app/startup.h"
#include "screens/Frame_Profile.h"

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

private Q_SLOTS:
    void initTestCase() { Job_lists_startup(); }
    void cleanupTestCase()
    {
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
        QTest::qWait(400);
        Mouse_drag(window, QPoint(634, 600), QPoint(60, 600));
        QTRY_VERIFY(game.form->chatDrawerOpen());
        QTest::qWait(400);
        QCOMPARE(Scene_rect(Find(window, QStringLiteral("ChatMainRectangle"))), QRectF(24, 0, 616, 1200));
    }

    // Every screen at 1x and at 2x, written to the grabs folder as zoom<N>x-<screen>.png: the
    // home screen, the profile, a message box, the job board and each of its games, the chat
    // drawer and the lounge.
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

        grab("home");
        click(Find(window, QStringLiteral("ProfileSpeedButton")));
        QTRY_VERIFY(FrameProfile && FrameProfile->visible());
        grab("profile");
        click(shown("SpeedButton1"));
        QTRY_VERIFY(Find(window, QStringLiteral("HomeLayout"))->isVisible());

        Show_message(QStringLiteral("Job complete! Reward: 150 credits"));
        QTRY_VERIFY(MessageBox()->visible());
        grab("message-box");
        click(shown("MessageBoxOk"));
        QTRY_VERIFY(!MessageBox()->visible());

        Mouse_drag(window, QPoint(3, 300 * z), QPoint(290 * z, 300 * z));
        QTRY_VERIFY(game.form->jobsDrawerOpen());
        QTRY_VERIFY(FrameJobs);
        struct Game {
            const char* type;
            const char* grab;
            const char* ready; // a control of the game that shows once it is ready
        };
        const Game games[] = {{"TMG_PushTheButton", "game-push-the-button", "Button1"},
                              {"TMG_TelescopeImage", "game-telescope", "StartRectangle"},
                              {"TMG_ShipLanding", "game-landing", "Joystick_boundary"},
                              {"TMG_Delivery", "game-delivery", "CloseRectangle"}};
        int id = 200;
        for (const Game& g : games) {
            Handle_message(QStringLiteral("{\"cmdType\":\"JobList\",\"data\":[%1,%2]}")
                               .arg(Entry(id + 1, g.type, 100), Entry(id + 2, "TMG_PushTheButton", 50)));
            id += 2;
            QTRY_COMPARE(Count(window, QStringLiteral("JobCard")), 2);
            if (g.type == games[0].type)
                grab("jobs-drawer");
            QQuickItem* accept = shown("Accept");
            QTest::qWait(300);
            click(accept);
            QTRY_VERIFY(FrameJobs->gameLayoutVisible());
            QVERIFY2(shown(g.ready), g.ready);
            QTest::qWait(1000);
            grab(g.grab);
            click(shown("CloseRectangle"));
            QTRY_VERIFY(FrameJobs->mainLayoutVisible());
            QTRY_VERIFY(!FrameJobs->gameFrame());
        }

        Mouse_drag(window, QPoint(300 * z, 300 * z), QPoint(10, 300 * z));
        QTRY_VERIFY(!game.form->jobsDrawerOpen());
        QTest::qWait(400);
        Mouse_drag(window, QPoint(318 * z, 300 * z), QPoint(30 * z, 300 * z));
        QTRY_VERIFY(game.form->chatDrawerOpen());
        grab("chat-drawer");
        Mouse_drag(window, QPoint(30 * z, 300 * z), QPoint(316 * z, 300 * z));
        QTRY_VERIFY(!game.form->chatDrawerOpen());
        QTest::qWait(400);

        click(shown("Button_act_lounge"));
        QTRY_VERIFY(Find(window, QStringLiteral("ActivityRectangle"))->isVisible());
        grab("lounge");
    }
};

QTEST_MAIN(TestZoomViews)
#include "tst_zoom_views.moc"
