// The job board and its three small mini-games as the player sees them: cards in the jobs
// drawer, accepting with a click, playing each game with the mouse, and the 3D landing scene.
#include "view_harness.h"
#include "contrast.h"

#include "base/error_report.h"
#include "base/game_functions.h"
#include "base/message_box.h"
#include "jobs/Frame_Jobs.h"
#include "jobs/Frame_ShipLanding.h"
#include "jobs/Frame_TelescopeImage.h"
#include "net/Sockets_Data.h"
#include "screens/Frame_Chat.h"
#include "app/startup.h"
#include "shmup/Frame_ShipDelivery2.h"
#include "shmup/game_locations.h"
#include "shmup/game_shmup.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

using namespace view_harness;

namespace {
QString Entry(int id, const char* type, int reward)
{
    return QStringLiteral("{\"jobID\":%1,\"gameType\":\"%2\",\"currency\":\"TGC_credits\",\"reward\":%3}")
        .arg(id)
        .arg(QLatin1String(type))
        .arg(reward);
}

QPoint Centre(QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }

// Share of the pixels in a rectangle of the picture whose colour is close to the given one.
double Share_of(const QImage& image, const QRect& area, QColor colour, int tolerance = 40)
{
    int near = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            ++all;
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) <= tolerance)
                ++near;
        }
    return all ? double(near) / all : 0;
}
} // namespace

class TestJobsViews : public QObject {
    Q_OBJECT
    TGameWindow game_;
    TMainForm* form_ = nullptr;
    QQuickWindow* window_ = nullptr;
    QPointingDevice* touch_ = nullptr;

    QQuickItem* Card_accept(int row) { return ::Card_accept(window_, row); }
    void Click(QQuickItem* item) { QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, Centre(item)); }
    // Each named item's words read on what is behind them (4.5:1 at least) in a grab.
    void Check_words(std::initializer_list<const char*> names)
    {
        const QImage shot = window_->grabWindow();
        for (const char* name : names) {
            QRgb bg, ink;
            QQuickItem* item = Find(window_, QLatin1String(name));
            QVERIFY2(item && item->isVisible(), name);
            const double k = contrast::Words_contrast(shot, item, &bg, &ink);
            qInfo("contrast %s: %.2f:1 (text #%06X on #%06X)", name, k, ink & 0xFFFFFF, bg & 0xFFFFFF);
            QVERIFY2(k >= 4.5, name);
        }
    }
    // The player's OK on the message box, clicked where it is drawn: over the open drawer.
    void Click_ok()
    {
        QQuickItem* ok = Find(window_, QStringLiteral("MessageBoxOk"));
        QVERIFY(ok);
        QTRY_VERIFY(ok->isVisible() && ok->hasActiveFocus());
        QTest::qWait(250); // the box has faded in
        Click(ok);
        QTRY_VERIFY(!MessageBox()->visible());
    }
    void Open_board()
    {
        // A swipe from the left edge, as a player opens the board.
        Mouse_drag(window_, QPoint(3, 300), QPoint(290, 300));
        QTRY_VERIFY(form_->jobsDrawerOpen());
        QTRY_VERIFY(FrameJobs);
        Handle_message(QStringLiteral("{\"cmdType\":\"JobList\",\"data\":[%1,%2,%3]}")
                           .arg(Entry(101, "TMG_PushTheButton", 150), Entry(102, "TMG_TelescopeImage", 300),
                                Entry(103, "TMG_ShipLanding", 450)));
        QTRY_COMPARE(Count(window_, QStringLiteral("JobCard")), 3);
        QTest::qWait(400); // the drawer has finished sliding in
    }

private Q_SLOTS:
    void initTestCase()
    {
        touch_ = QTest::createTouchDevice();
        Job_lists_startup();
        QVERIFY(game_.Open());
        form_ = game_.form;
        window_ = game_.window;
        QVERIFY(!AssetsPath.isEmpty());
        Open_board();
    }
    void cleanupTestCase()
    {
        // No server runs here: the requests end as "Cannot connect to server" lines only.
        QCOMPARE(ErrorReport()->count(), 0);
        QThreadPool::globalInstance()->waitForDone();
        game_.Close();
        Job_lists_shutdown();
        delete touch_;
        touch_ = nullptr;
        QVERIFY2(Warnings().isEmpty(), qPrintable(Warnings().join(QLatin1Char('\n'))));
    }

    void boardLayout()
    {
        QQuickItem* top = Find(window_, QStringLiteral("Label_frame"));
        QVERIFY(top);
        QCOMPARE(top->property("text").toString(), QStringLiteral("Job list"));
        QQuickItem* first = Card_accept(0);
        QVERIFY(first);
        QCOMPARE(first->size(), QSizeF(80, 30));
        QList<QQuickItem*> all;
        Collect_items(window_->contentItem(), all);
        QStringList names;
        for (QQuickItem* i : std::as_const(all))
            if (i->objectName() == QLatin1String("JobName"))
                names << i->property("text").toString();
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("TMG_PushTheButton 101"), QStringLiteral("TMG_ShipLanding 103"),
                                     QStringLiteral("TMG_TelescopeImage 102")}));
        // Right edge of Accept 30 from the card's right edge; cards 10 apart.
        QQuickItem* list = Find(window_, QStringLiteral("VertScrollBox1"));
        QCOMPARE(first->mapToScene(QPointF(80, 0)).x(), list->mapToScene(QPointF(list->width(), 0)).x() - 30);
        QCOMPARE(Card_accept(1)->mapToScene(QPointF()).y() - first->mapToScene(QPointF()).y(), 50.0);
        Save_grab(window_, QStringLiteral("jobs-board"));
    }

    // The open board covers the window's top bar, so its own title bar shows the balance the
    // top bar shows: signed out, and then each new balance as it arrives.
    void titleBarShowsBalance()
    {
        QVERIFY(form_->jobsDrawerOpen());
        QQuickItem* shown = Find(window_, QStringLiteral("JobsCreditsLabel"));
        QQuickItem* top = Find(window_, QStringLiteral("MainCreditsLabel"));
        QQuickItem* title = Find(window_, QStringLiteral("Label_frame"));
        QVERIFY(shown && top && title);
        QCOMPARE(shown->property("text").toString(), QStringLiteral("Not logged in"));
        QCOMPARE(shown->property("text").toString(), top->property("text").toString());
        for (const int credit : {1500, 1820}) {
            Handle_message(QStringLiteral("{\"cmdType\":\"UpdateUserCredit\",\"data\":{\"Credit\":%1}}").arg(credit));
            const QString expected = QStringLiteral("Credit: %1").arg(credit);
            QTRY_COMPARE(shown->property("text").toString(), expected);
            QCOMPARE(top->property("text").toString(), expected);
        }
        // In the bar, on screen, whole, and clear of the title.
        QVERIFY(shown->isVisible());
        const QRectF box(shown->mapToScene(QPointF()), shown->size());
        QVERIFY2(box.left() >= 0 && box.top() >= 0 && box.bottom() <= 49, qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                                     .arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
        QVERIFY(!shown->property("truncated").toBool());
        const double title_left = title->mapToScene(QPointF((title->width() - title->property("contentWidth").toDouble()) / 2, 0)).x();
        QVERIFY(box.left() + shown->property("contentWidth").toDouble() < title_left);
        QTest::qWait(50);
        const QImage shot = window_->grabWindow();
        shot.save(QStringLiteral(STARFREIGHT_GRAB_DIR "/jobs-board-balance.png"));
        // Dark text drawn on the bar's blue where the label lies.
        const QRect text_area = QRectF(box.left(), box.top() + 15, shown->property("contentWidth").toDouble(), 19).toRect();
        QVERIFY(Share_of(shot, text_area, QColor(0x11, 0x14, 0x22), 120) > 0.05);
        QVERIFY(Share_of(shot, text_area, QColor(0x3B, 0xB3, 0xFE), 30) > 0.4);
    }

    // The box over the open board takes every way a person closes it, and nothing behind it
    // takes input meanwhile. Each way runs the continuation exactly once.
    void messageBoxTakesInputOverTheDrawer_data()
    {
        QTest::addColumn<QString>("how");
        for (const char* how : {"click", "tap", "return", "enter", "space", "escape"})
            QTest::newRow(how) << QString::fromLatin1(how);
    }
    void messageBoxTakesInputOverTheDrawer()
    {
        QFETCH(QString, how);
        QVERIFY(form_->jobsDrawerOpen());
        QQuickItem* accept = Card_accept(0);
        QVERIFY(accept);
        const QPoint behind = Centre(accept);
        int ran = 0;
        Show_message(QStringLiteral("First"), [&] { ++ran; });
        Show_message(QStringLiteral("Second"), [&] { ran += 10; });
        QQuickItem* ok = Find(window_, QStringLiteral("MessageBoxOk"));
        QVERIFY(ok);
        QTRY_VERIFY(ok->isVisible() && ok->hasActiveFocus());
        QTest::qWait(250);

        // Presses behind the box, beside its panel, and keys other than the closing ones do nothing.
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, behind);
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, QPoint(10, 590));
        QTest::keyClick(window_, Qt::Key_A);
        QTest::qWait(50);
        QVERIFY(FrameJobs->mainLayoutVisible());
        QVERIFY(!FrameJobs->gameLayoutVisible());
        QCOMPARE(ran, 0);
        QCOMPARE(MessageBox()->text(), QStringLiteral("First"));

        const auto close = [&] {
            if (how == QLatin1String("click"))
                Click(ok);
            else if (how == QLatin1String("tap")) {
                QTest::touchEvent(window_, touch_).press(0, Centre(ok), window_);
                QTest::touchEvent(window_, touch_).release(0, Centre(ok), window_);
            } else if (how == QLatin1String("return"))
                QTest::keyClick(window_, Qt::Key_Return);
            else if (how == QLatin1String("enter"))
                QTest::keyClick(window_, Qt::Key_Enter);
            else if (how == QLatin1String("space"))
                QTest::keyClick(window_, Qt::Key_Space);
            else
                QTest::keyClick(window_, Qt::Key_Escape);
        };
        close();
        QTRY_COMPARE(ran, 1);
        // The next box takes the focus and the same input closes it too.
        QTRY_COMPARE(MessageBox()->text(), QStringLiteral("Second"));
        QTRY_VERIFY(ok->hasActiveFocus());
        close();
        QTRY_VERIFY(!MessageBox()->visible());
        QCOMPARE(ran, 11);
        QTRY_VERIFY(!ok->isVisible());
        // Once closed, the board takes input again.
        QVERIFY(form_->jobsDrawerOpen());
        QVERIFY(Card_accept(0)->isVisible());
    }

    // The error strip shows over the open board and a tap or click on it dismisses it, while
    // presses beside it still reach the board.
    void errorStripOverTheDrawer_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::newRow("click") << false;
        QTest::newRow("tap") << true;
    }
    void errorStripOverTheDrawer()
    {
        QFETCH(bool, touch);
        Report_error(QStringLiteral("Something went wrong"));
        QQuickItem* text = nullptr;
        QTRY_VERIFY((text = Find(window_, QStringLiteral("ErrorStripText"))) && text->isVisible());
        QTRY_COMPARE(text->property("text").toString(), QStringLiteral("Something went wrong"));
        const QRectF strip(text->mapToScene(QPointF()), text->size());
        QVERIFY(strip.bottom() <= 600 && strip.top() > 500);
        QTest::qWait(250);
        const QPoint on = strip.center().toPoint();
        if (touch) {
            QTest::touchEvent(window_, touch_).press(0, on, window_);
            QTest::touchEvent(window_, touch_).release(0, on, window_);
        } else {
            Click(text);
        }
        QTRY_VERIFY(!text->isVisible());
        QVERIFY(form_->jobsDrawerOpen());
        ErrorReport()->Clear();
    }

    // The red X of a game leaves it for the board, with no box and nothing won. (The landing's
    // X is pressed at the end of shipLandingSteersUp: a landing scene closed and another game
    // opened right after it has crashed Qt Quick 3D's render thread here, once in about ten runs.)
    void closeButtonLeavesTheGame_data()
    {
        QTest::addColumn<int>("row");
        QTest::newRow("push the button") << 0;
    }
    void closeButtonLeavesTheGame()
    {
        QFETCH(int, row);
        Click(Card_accept(row));
        QTRY_VERIFY(FrameJobs->gameLayoutVisible());
        QQuickItem* close = nullptr;
        QTRY_VERIFY((close = Find(window_, QStringLiteral("CloseRectangle"))) && close->isVisible());
        QTest::qWait(100);
        Click(close);
        QTRY_VERIFY(FrameJobs->mainLayoutVisible());
        QTRY_VERIFY(!FrameJobs->gameFrame());
        QVERIFY(!MessageBox()->visible());
        QTRY_VERIFY(Card_accept(0) && Card_accept(0)->isVisible());
    }

    void pushTheButton()
    {
        Click(Card_accept(0));
        QTRY_VERIFY(FrameJobs->gameLayoutVisible());
        QCOMPARE(AcceptedJob->ID, 101);
        QTRY_VERIFY(Find(window_, QStringLiteral("Button1")) && Find(window_, QStringLiteral("Button1"))->isVisible());
        QVERIFY(!Find(window_, QStringLiteral("VertScrollBox1"))->isVisible());
        Click(Find(window_, QStringLiteral("Button1")));
        QTRY_VERIFY(MessageBox()->visible());
        QCOMPARE(MessageBox()->text(), QStringLiteral("Job complete! Reward: 150 credits"));
        Save_grab(window_, QStringLiteral("jobs-push-the-button-won"));
        Click_ok();
        QTRY_VERIFY(FrameJobs->mainLayoutVisible());
        QTRY_VERIFY(Find(window_, QStringLiteral("VertScrollBox1"))->isVisible());
    }

    void telescope()
    {
        Click(Card_accept(1));
        QTRY_VERIFY(FrameJobs->gameLayoutVisible());
        auto* t = qobject_cast<TFrameTelescopeImage*>(FrameJobs->gameFrame());
        QVERIFY(t);
        QTRY_VERIFY_WITH_TIMEOUT(t->startEnabled(), 5000);
        QTest::qWait(100);
        Save_grab(window_, QStringLiteral("jobs-telescope-loading"));
        Check_words({"Text1", "StartRectangle"});
        Click(Find(window_, QStringLiteral("StartRectangle")));
        QTRY_COMPARE(t->tabIndex(), 1);
        QQuickItem* img = Find(window_, QStringLiteral("Img1"));
        QVERIFY(img);
        QTRY_COMPARE(img->property("status").toInt(), 1); // Image.Ready
        QCOMPARE(img->property("sourceSize").toSize(), QSize(99, 99));
        QTest::qWait(100);
        Save_grab(window_, QStringLiteral("jobs-telescope-scrambled"));
        Check_words({"MovesText"});
        // Swap the scrambled pairs back with the mouse.
        for (int i = 0; i < 16; ++i) {
            const int other = t->Cells()->At(i).tag - 1;
            if (other == i)
                continue;
            Click(Find(window_, QStringLiteral("Rectangle%1").arg(i + 2)));
            Click(Find(window_, QStringLiteral("Rectangle%1").arg(other + 2)));
        }
        QTRY_VERIFY(MessageBox()->visible());
        QCOMPARE(t->movesText(), QStringLiteral("Moves : 8"));
        QCOMPARE(Find(window_, QStringLiteral("MovesText"))->property("text").toString(), QStringLiteral("Moves : 8"));
        QCOMPARE(MessageBox()->text(), QStringLiteral("Job complete! Reward: 300 credits"));
        Click_ok();
        QTest::qWait(600); // the fades have run
        Save_grab(window_, QStringLiteral("jobs-telescope-solved"));
        Click(Find(window_, QStringLiteral("BackRectangle")));
        QTRY_VERIFY(FrameJobs->mainLayoutVisible());
    }

    // Without its picture the telescope game cannot be played: it goes back to the board at
    // once, the error strip names the job as its card does (and no file), and the board takes
    // the next job.
    void telescopePictureMissing()
    {
        QVERIFY(FrameJobs->mainLayoutVisible());
        ErrorReport()->Clear();
        const QString assets = AssetsPath;
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        AssetsPath = empty.path() + QLatin1Char('/');
        const auto restore = qScopeGuard([&] { AssetsPath = assets; });
        Click(Card_accept(1));
        QCOMPARE(AcceptedJob->ID, 102);
        QTRY_VERIFY_WITH_TIMEOUT(FrameJobs->mainLayoutVisible() && !FrameJobs->gameLayoutVisible(), 5000);
        QTRY_VERIFY(!FrameJobs->gameFrame());
        QThreadPool::globalInstance()->waitForDone();
        AssetsPath = assets;

        const QString message = ErrorReport()->lastMessage();
        QCOMPARE(ErrorReport()->count(), 1);
        QVERIFY2(message.contains(QStringLiteral("TMG_TelescopeImage 102")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("Reward: 300 credits")), qPrintable(message));
        for (const QString& path : {QStringLiteral("/"), QStringLiteral("\\"), empty.path(), QStringLiteral("telescope.png")})
            QVERIFY2(!message.contains(path), qPrintable(message));
        QQuickItem* strip = nullptr;
        QTRY_VERIFY((strip = Find(window_, QStringLiteral("ErrorStripText"))) && strip->isVisible());
        QCOMPARE(strip->property("text").toString(), message);
        QTest::qWait(250);
        Save_grab(window_, QStringLiteral("jobs-telescope-missing"));

        // The board is usable: the cards are back and the next one opens its game.
        QQuickItem* next = Card_accept(0);
        QVERIFY(next && next->isVisible());
        Click(next);
        QTRY_VERIFY(FrameJobs->gameLayoutVisible());
        QCOMPARE(AcceptedJob->ID, 101);
        QQuickItem* close = nullptr;
        QTRY_VERIFY((close = Find(window_, QStringLiteral("CloseRectangle"))) && close->isVisible());
        QTest::qWait(100);
        Click(close);
        QTRY_VERIFY(FrameJobs->mainLayoutVisible());
        Click(strip);
        QTRY_VERIFY(!strip->isVisible());
        ErrorReport()->Clear();
    }

    void shipLanding()
    {
        Click(Card_accept(2));
        QTRY_VERIFY(FrameJobs->gameLayoutVisible());
        auto* land = qobject_cast<TFrameShipLand*>(FrameJobs->gameFrame());
        QVERIFY(land);
        QTRY_VERIFY_WITH_TIMEOUT(land->assetsLoaded(), 5000);
        Click(Find(window_, QStringLiteral("Button1")));
        QTRY_VERIFY(land->timerActive());
        land->Timer1.stop(); // the test steps the game itself
        QTest::qWait(300);
        QImage start = window_->grabWindow();
        start.save(QStringLiteral(STARFREIGHT_GRAB_DIR "/jobs-landing-start.png"));
        Check_words({"Button1", "CloseText"});
        // Seen from 5 above the ship at 30 up: the dark red ground around a grey pad, the ship
        // in the middle, the sea-green background beyond the ground's edges.
        const QRect view(0, 57, 320, 543);
        QVERIFY2(Share_of(start, view, QColor(0x8B, 0, 0), 60) > 0.2, "ground");
        QVERIFY2(Share_of(start, view, QColor(0x00, 0x8B, 0x8B), 60) > 0.02, "background");

        // A drag on the joystick steers.
        QQuickItem* ring = Find(window_, QStringLiteral("Joystick_boundary"));
        const QPoint c = Centre(ring);
        Mouse_drag(window_, c, c + QPoint(50, 0));
        QCOMPARE(JoystickVector.X, 50.0f);
        QCOMPARE(JoystickVector.Y, 0.0f);
        QTest::mouseMove(window_, c + QPoint(20, 0));
        QTRY_COMPARE(land->knobX(), 80.0f); // back to rest on a move without the button
        JoystickVector = {};

        for (int tick = 1; tick <= 580; ++tick)
            land->Timer1Timer();
        QCOMPARE(land->shipY(), -1.0f);
        QTest::qWait(300);
        QImage down = window_->grabWindow();
        down.save(QStringLiteral(STARFREIGHT_GRAB_DIR "/jobs-landing-touchdown.png"));
        Check_words({"Text1"}); // the wind and the height, written as the ship sank
        // 6 above the ground now: the ship fills more of the view than from 35 up, and the
        // ground still shows beside it (the wind has carried it, unsteered, off the pad to just
        // past the ground's edge, so how much of the ground shows depends on a few pixels).
        QVERIFY(land->shipX() != 0.0f || land->shipZ() != 0.0f);
        const double ship_start = 1.0 - Share_of(start, view, QColor(0x8B, 0, 0), 60) - Share_of(start, view, QColor(0, 0x8B, 0x8B), 60);
        QVERIFY2(Share_of(down, view, QColor(0x8B, 0, 0), 60) > 0.02, "ground at touch-down");
        QVERIFY(ship_start > 0.05);
        land->Timer1Timer();
        QTRY_VERIFY(MessageBox()->visible());
        QCOMPARE(MessageBox()->text(), QStringLiteral("Job complete! Reward: 450 credits"));
        Click_ok();
        QTRY_VERIFY(FrameJobs->mainLayoutVisible());
        QCOMPARE(Count(window_, QStringLiteral("Viewport3D1")), 0);
    }

    // The landing scene seen through the game's camera: it hangs 5 above and 5 behind the ship
    // and looks straight down with the game's +Z at the top of the view. Before Start the pad
    // under the ship's starting point shows above the middle and the ship itself further up,
    // beyond the top edge; from Start on the camera is right above the ship, which then stays
    // in the middle. Steering "up" (the knob dragged upwards) carries the ship towards the top
    // of the view over the ground, so the ground slides down under it.
    void shipLandingSteersUp()
    {
        const QRect view(0, 57, 320, 543);
        const int middle = view.center().y();
        const auto near = [](QColor c, QColor to) {
            return qAbs(c.red() - to.red()) + qAbs(c.green() - to.green()) + qAbs(c.blue() - to.blue()) <= 60;
        };
        const QColor ground(0x8B, 0, 0), sea(0, 0x8B, 0x8B), pad(0xA9, 0xA9, 0xA9);
        // Rows of the ground in a column right of the joystick: its top and bottom edges.
        const auto ground_rows = [&](const QImage& shot) {
            int top = -1, bottom = -1;
            for (int y = view.top(); y <= view.bottom(); ++y)
                if (near(shot.pixelColor(305, y), ground)) {
                    if (top < 0)
                        top = y;
                    bottom = y;
                }
            return std::pair{top, bottom};
        };
        // The first row from the top of the view, in the middle column, that is neither ground
        // nor background: the top of the ship (or of the pad, when no ship is in view).
        const auto first_object_row = [&](const QImage& shot) {
            for (int y = view.top(); y < view.bottom() - 200; ++y) {
                const QColor c = shot.pixelColor(160, y);
                if (!near(c, ground) && !near(c, sea))
                    return y;
            }
            return -1;
        };

        Click(Card_accept(2));
        QTRY_VERIFY(FrameJobs->gameLayoutVisible());
        auto* land = qobject_cast<TFrameShipLand*>(FrameJobs->gameFrame());
        QVERIFY(land);
        QTRY_VERIFY_WITH_TIMEOUT(land->assetsLoaded(), 5000);
        QTest::qWait(300);
        const QImage start = window_->grabWindow();
        QVERIFY(start.save(QStringLiteral(STARFREIGHT_GRAB_DIR "/landing-start.png")));
        // Above the joystick only ground, background and the pad show, and the pad's middle
        // lies about 94 pixels above the view's (8 degrees off a 45-degree view).
        int pad_rows = 0, pad_row_sum = 0, other = 0;
        for (int y = view.top(); y < view.bottom() - 200; ++y)
            for (int x = 0; x < 320; ++x) {
                const QColor c = start.pixelColor(x, y);
                if (near(c, pad)) {
                    ++pad_rows;
                    pad_row_sum += y;
                } else if (!near(c, ground) && !near(c, sea)) {
                    ++other;
                }
            }
        QVERIFY2(pad_rows > 2000, qPrintable(QString::number(pad_rows)));
        const double pad_middle = double(pad_row_sum) / pad_rows;
        QVERIFY2(qAbs(middle - 94 - pad_middle) < 12, qPrintable(QString::number(pad_middle)));
        QVERIFY2(other < 1000, qPrintable(QString::number(other))); // the pad's blended rim; a ship is 20 times that

        Click(Find(window_, QStringLiteral("Button1")));
        QTRY_VERIFY(land->timerActive());
        QTest::qWait(100);
        const QImage running = window_->grabWindow();
        // The ship (its nose fin, about 125 above the middle) now in the middle of the view.
        const int ship_top = first_object_row(running);
        QVERIFY2(qAbs(middle - 125 - ship_top) < 20, qPrintable(QString::number(ship_top)));
        const auto [ground_top, ground_bottom] = ground_rows(running);
        QVERIFY(ground_top > view.top() && ground_bottom < view.bottom());

        // Hold the knob up for about a second.
        QQuickItem* ring = Find(window_, QStringLiteral("Joystick_boundary"));
        const QPoint centre = Centre(ring);
        const QPoint up = ring->mapToScene(QPointF(90, 5)).toPoint();
        QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, centre);
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(window_, centre + (up - centre) * i / 10, 16);
        QCOMPARE(JoystickVector.Y, -85.0f);
        const int ticks = land->ticks();
        QTRY_VERIFY_WITH_TIMEOUT(land->ticks() >= ticks + 30, 10000);
        const QImage steered = window_->grabWindow();
        QVERIFY(steered.save(QStringLiteral(STARFREIGHT_GRAB_DIR "/landing-up.png")));
        QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, up, 16);
        // The ship stays in the middle (it sinks a little, so it grows a little), while the
        // ground's middle slides down: against the ground, the ship went up the screen.
        const int steered_ship_top = first_object_row(steered);
        QVERIFY2(qAbs(steered_ship_top - ship_top) < 10, qPrintable(QString::number(steered_ship_top)));
        const auto [steered_top, steered_bottom] = ground_rows(steered);
        const double before = (ground_top + ground_bottom) / 2.0 - ship_top;
        const double after = (steered_top + steered_bottom) / 2.0 - steered_ship_top;
        QVERIFY2(after - before > 25, qPrintable(QStringLiteral("ship over the ground's middle: %1 -> %2").arg(before).arg(after)));

        Click(Find(window_, QStringLiteral("CloseRectangle")));
        QTRY_VERIFY(FrameJobs->mainLayoutVisible());
        JoystickVector = {}; // the steering outlives the game; the next game starts unsteered
    }

    void swipeLeftClosesDrawer()
    {
        QQuickItem* top = Find(window_, QStringLiteral("Label_frame"));
        const QPoint from = Centre(top);
        Mouse_drag(window_, from, from - QPoint(150, 0));
        QTRY_VERIFY(!form_->jobsDrawerOpen());
        QVERIFY(FrameJobs);
        QTRY_COMPARE(Count(window_, QStringLiteral("JobCard")), 0);
    }
};

QTEST_MAIN(TestJobsViews)
#include "tst_jobs_views.moc"
