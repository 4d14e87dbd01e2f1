// The social screens as the player sees them: profile (signed out, waiting, signed in,
// rename), lounge (floor, joystick, avatars, bubble, emoji drawer) and the chat drawer.
#include "view_harness.h"
#include "contrast.h"

#include "base/error_report.h"
#include "base/game_functions.h"
#include "model/Client_Multiplayer.h"
#include "net/Sockets_Client.h"
#include "net/Sockets_Data.h"
#include "net/test_server.h"
#include "screens/Frame_Chat.h"
#include "screens/Frame_Joystick.h"
#include "screens/Frame_Lounge.h"
#include "screens/Frame_Profile.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTemporaryDir>

#include <cmath>

using namespace view_harness;

namespace {
// The lounge names a player's circle "avatar" followed by this id without its dashes. The lounge
// test writes that name out in full, so the two change together.
const QString Other_id = QStringLiteral("0F0F0F0F-1111-2222-3333-444455556666");

// Maps the origin alone and keeps the item's own size, so the result is exact for items that are
// neither scaled nor rotated.
QRectF Scene_rect(QQuickItem* item)
{
    return QRectF(item->mapToScene(QPointF(0, 0)), item->size());
}
} // namespace

// One window serves the whole run, and the test slots run in the order they are declared, each
// starting on the screen the one before it left. The profile tests go from signed out through
// waiting to signed in and end at home. The lounge test enters the floor and adds Bob, the
// joystick and emoji tests work on that floor, and the last of them logs out before the chat test.
// Moving, removing or ending a slot on another screen therefore breaks those after it.
class TestSocialViews : public QObject {
    Q_OBJECT
    TGameWindow game_;
    // Borrowed from game_ once it is open, as window_ is; null until then.
    TMainForm* form_ = nullptr;
    QQuickWindow* window_ = nullptr;
    // Created in initTestCase and deleted in cleanupTestCase; the touch rows of the joystick tests
    // send their events through it.
    QPointingDevice* touch_ = nullptr;
    // What the program asked the shell to open, one entry per request. It is not cleared between
    // tests, so the count of 1 in profileWaiting also says that nothing was opened earlier.
    QStringList opened_;
    TTestServer server_;

    // The :: is needed: inside the class this member hides the harness function of the same name,
    // which also takes the window.
    QQuickItem* Must_find(const QString& name) { return ::Must_find(window_, name); }
    void Click(QQuickItem* item)
    {
        // The event goes to the window at the item's centre, so whatever lies on top there
        // receives it, even if that is another item. profileWaiting relies on this to click on the
        // overlay.
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

private Q_SLOTS:
    // Runs once, before the tests. The port is read after the server listens, and the client is
    // started after it has been given the address, so that it connects to this process's own
    // server.
    void initTestCase()
    {
        touch_ = QTest::createTouchDevice();
        Players_startup();
        // The wallet sign-in needs a game server to hear of it: one of our own.
        QVERIFY(server_.Listen());
        Set_server_address(QStringLiteral("127.0.0.1"), server_.Port());
        Sockets_client_startup();
        QVERIFY(game_.Open());
        form_ = game_.form;
        window_ = game_.window;
        // Requests to open something end up in opened_ instead of starting a browser. The lambda
        // holds this, so cleanupTestCase takes it out again.
        Set_shell_opener([this](const QString& t) { opened_ << t; });
    }
    void cleanupTestCase()
    {
        // The parts are shut down in the reverse of the order in which initTestCase started them.
        Set_shell_opener({});
        QCOMPARE(ErrorReport()->lastMessage(), QString());
        game_.Close();
        Sockets_client_shutdown();
        Players_shutdown();
        delete touch_;
        touch_ = nullptr;
        // Checked last, so that a warning raised while the window closes or the client shuts down
        // fails the run as well.
        QVERIFY2(Warnings().isEmpty(), qPrintable(Warnings().join(QLatin1Char('\n'))));
    }

    // Must come before a UserData message is handled, because it expects the login panel. It
    // leaves the profile open for profileWaiting.
    void profileSignedOut()
    {
        Click(Must_find(QStringLiteral("ProfileSpeedButton")));
        QQuickItem* login = nullptr;
        QTRY_VERIFY((login = Find(window_, QStringLiteral("LoginRectangle"))) != nullptr && login->isVisible());
        QCOMPARE(login->size(), QSizeF(175, 152));
        // Centred in the area below the 49-high title bar.
        const QRectF r = Scene_rect(login);
        // The window is 320 by 600, so the area below the bar is 551 high and its centre is at 49
        // + 275.5 = 324.5. Half a pixel either way allows for a panel placed on whole pixels.
        QVERIFY(qAbs(r.center().x() - 160) <= 0.5 && qAbs(r.center().y() - (49 + 551 / 2.0)) <= 0.5);
        QQuickItem* wallet = Must_find(QStringLiteral("WalletRectangle"));
        QQuickItem* discord = Must_find(QStringLiteral("DiscordRectangle"));
        QVERIFY(wallet && discord);
        QCOMPARE(wallet->height(), 45.0);
        // The wallet button closes the panel: their bottom edges coincide.
        QCOMPARE(Scene_rect(wallet).bottom(), r.bottom());
        QVERIFY(!discord->isEnabled());
        QVERIFY(wallet->isEnabled());
        QVERIFY(!Find(window_, QStringLiteral("LoginIndicatorRectangle"))->isVisible());
        QTest::qWait(300);
        Save_grab(window_, QStringLiteral("profile-signed-out"));
        const QImage shot = window_->grabWindow();
        // The title bar, the gradient's blue top and its white bottom.
        QCOMPARE(shot.pixelColor(300, 5), QColor(0x3B, 0xB3, 0xFE));
        // The samples at x = 5 are clear of the panel, which spans about 72 to 248: (320 - 175) /
        // 2 = 72.5. The first lies 3 pixels below the title bar, the second 3 above the window's
        // bottom. Bounds are used instead of exact colours because a gradient is already changing
        // at both points.
        QVERIFY(shot.pixelColor(5, 52).blue() > 240 && shot.pixelColor(5, 52).red() < 80);
        QVERIFY(shot.pixelColor(5, 597).red() > 240);
        // Discord and wallet fills.
        const QPoint d = Scene_rect(discord).center().toPoint() + QPoint(-70, 0);
        // Discord's blue, faded as a disabled button.
        const QColor discordFill = shot.pixelColor(d);
        // The fade mixes the blue with what lies behind it, so only a range can be asked for. The
        // next check rules out the full, unfaded colour.
        QVERIFY(discordFill.blue() > 200 && discordFill.red() < 150 && discordFill.green() < 170);
        QVERIFY(discordFill != QColor(0x58, 0x65, 0xF2));
        const QColor walletFill = shot.pixelColor(Scene_rect(wallet).center().toPoint() + QPoint(-70, 0));
        QCOMPARE(walletFill, QColor(0x3C, 0x3C, 0x3D));
    }

    void profileWaiting()
    {
        QQuickItem* wallet = Must_find(QStringLiteral("WalletRectangle"));
        // The sign-in goes through the server, so the click waits until the connection is up.
        QTRY_VERIFY(Server_connected());
        Click(wallet);
        QTRY_COMPARE(opened_.size(), 1);
        QQuickItem* overlay = Must_find(QStringLiteral("LoginIndicatorRectangle"));
        QTRY_VERIFY(overlay->isVisible());
        QQuickItem* spinner = Must_find(QStringLiteral("LoginIndicator"));
        QCOMPARE(spinner->property("running").toBool(), true);
        QCOMPARE(spinner->height(), 50.0);
        // 40 below the 49-high title bar.
        QCOMPARE(Scene_rect(spinner).top(), 49.0 + 40.0);
        QTest::qWait(300);
        Save_grab(window_, QStringLiteral("profile-waiting"));
        // A click on the dimmed screen reaches nothing below it.
        Click(wallet);
        // Nothing should happen here, so there is no change to wait for. The pause gives a wrongly
        // delivered click time to add a second entry.
        QTest::qWait(100);
        QCOMPARE(opened_.size(), 1);
    }

    void profileSignedIn()
    {
        // The message is handed straight to the handler, as if the server had sent it, which ends
        // the waiting state. The name carries tags on purpose: a label that took it for rich text
        // would drop them and show a bold word.
        Handle_message(QStringLiteral("{\"cmdType\":\"UserData\",\"data\":{\"UserName\":\"Ann <b>Lee</b>\",\"Wallet\":\"0x52908400098527886E0F7030069857D2E4169EE7\","
                                      "\"Credit\":1500,\"DiscordName\":\"\",\"CreatedOn\":\"\",\"AvatarData\":\"\",\"Inventory\":\"\"}}"));
        QQuickItem* in = Must_find(QStringLiteral("LoggedInMainRectangle"));
        QTRY_VERIFY(in->isVisible());
        QVERIFY(!Find(window_, QStringLiteral("LoginIndicatorRectangle"))->isVisible());
        QCOMPARE(Must_find(QStringLiteral("LogoTextRectangle"))->size(), QSizeF(65, 65));
        // The logo shows the first letter of the name, here the A of "Ann".
        QCOMPARE(Must_find(QStringLiteral("LogoText"))->property("text").toString(), QStringLiteral("A"));
        QCOMPARE(Must_find(QStringLiteral("UsernameLabel"))->property("text").toString(), QStringLiteral("Ann <b>Lee</b>"));
        QCOMPARE(Must_find(QStringLiteral("UsernameLabel"))->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(Must_find(QStringLiteral("CreditLabel"))->property("text").toString(), QStringLiteral("1500"));
        for (const char* row : {"UsernameBGRectangle", "WalletBGRectangle", "CreditBGRectangle"}) {
            QQuickItem* item = Must_find(QString::fromLatin1(row));
            QCOMPARE(item->height(), 60.0);
            // With 15 on the left and a width of 290, 15 remain on the right of the 320-wide
            // window.
            QCOMPARE(Scene_rect(item).left(), 15.0);
            QCOMPARE(item->width(), 290.0);
        }
        QQuickItem* edit = Must_find(QStringLiteral("EditProfileButton"));
        QCOMPARE(edit->height(), 45.0);
        QCOMPARE(Scene_rect(edit).left(), 10.0);
        QCOMPARE(Scene_rect(edit).top() - Scene_rect(Must_find(QStringLiteral("CreditBGRectangle"))).bottom(), 30.0);
        QTest::qWait(200);
        Save_grab(window_, QStringLiteral("profile-signed-in"));

        Click(edit);
        QQuickItem* panel = Must_find(QStringLiteral("EditProfileRectangle"));
        QTRY_VERIFY(panel->isVisible());
        QCOMPARE(panel->size(), QSizeF(247, 139));
        // While the rename panel is open the profile behind it is disabled, so its buttons cannot
        // be used.
        QVERIFY(!Must_find(QStringLiteral("ProfileRectangle"))->isEnabled());
        QCOMPARE(Must_find(QStringLiteral("SaveSpeedButton"))->size(), QSizeF(64, 64));
        QTest::qWait(300);
        Save_grab(window_, QStringLiteral("profile-rename"));
        Click(Must_find(QStringLiteral("CancelSpeedButton")));
        QTRY_VERIFY(!panel->isVisible());
        // Back to the home screen, where the lounge test looks for its button.
        Click(Must_find(QStringLiteral("SpeedButton1")));
        QTRY_VERIFY(Find(window_, QStringLiteral("HomeLayout"))->isVisible());
    }

    void lounge()
    {
        Click(Must_find(QStringLiteral("Button_act_lounge")));
        QQuickItem* floor = nullptr;
        QTRY_VERIFY((floor = Find(window_, QStringLiteral("Viewport2D"))) != nullptr && floor->isVisible());
        // No tick of this timer can then fall between the steps and comparisons below.
        FrameLounge->TimerLounge.stop();
        const QString own = QStringLiteral("avatar") + Ident_without_dashes(Players->CurrentPlayer->PlayerID);
        QQuickItem* circle = nullptr;
        QTRY_VERIFY((circle = Find(window_, own)) != nullptr);
        QCOMPARE(circle->size(), QSizeF(64, 64));
        // The bounds the frame keeps must agree with the floor as it was really laid out.
        QCOMPARE(FrameLounge->Viewport_bounds.size(), floor->size());
        QCOMPARE(Must_find(QStringLiteral("Button_logout"))->size(), QSizeF(320, 43));
        QQuickItem* stickLayout = Must_find(QStringLiteral("JoystickLayout"));
        QCOMPARE(stickLayout->size(), QSizeF(180, 180));
        QCOMPARE(Scene_rect(stickLayout).left(), 20.0);
        // 20 above the window's bottom at 600, the same distance as from the left side.
        QCOMPARE(Scene_rect(stickLayout).bottom(), 580.0);
        QQuickItem* quick = Must_find(QStringLiteral("Emoji_quick_draw"));
        QCOMPARE(quick->size(), QSizeF(160, 160));
        // The centre is the window's bottom right corner, so only the upper left 80 by 80 of the
        // handle can be seen and clicked.
        QCOMPARE(Scene_rect(quick).center(), QPointF(320, 600));

        // Another player arrives and talks; its name label and bubble sit above its circle.
        TPlayerData bob;
        bob.PlayerID = TIdent(Other_id);
        bob.UserName = QStringLiteral("Bob");
        bob.Position = TPointF{150, 250};
        bob.Avatar->Color = 0xFFFFA500;
        Players->AddPlayerToLounge(bob);
        TPackedMessage said;
        said.senderID = Other_id;
        said.msg = QString::fromUtf8("\xF0\x9F\x91\x8D");
        FrameLounge->AvatarTalking(said);
        QQuickItem* bobCircle = nullptr;
        QTRY_VERIFY((bobCircle = Find(window_, QStringLiteral("avatar0F0F0F0F111122223333444455556666"))) != nullptr);
        // Positions count from the top left of the floor, which starts below the 49-high title
        // bar: y = 250 on the floor is 299 in the window.
        QTRY_COMPARE(Scene_rect(bobCircle).topLeft(), QPointF(150, 49 + 250));
        QQuickItem* bubble = Find(bobCircle, QStringLiteral("BubbleRectangle"));
        QVERIFY(bubble && bubble->isVisible());
        // The bubble starts 35 left of the circle and 85 above it, so it covers 214 to 264 in
        // height. The name starts at 299 - 22 = 277, between the bubble and the circle.
        QCOMPARE(Scene_rect(bubble), QRectF(150 - 35, 49 + 250 - 85, 120, 50));
        // The bubble's face is half-transparent; the words on it are drawn solid.
        QCOMPARE(Find(bubble, QStringLiteral("BubbleFace"))->opacity(), 0.5);
        QCOMPARE(Find(bubble, QStringLiteral("CalloutRectangle"))->opacity(), 0.5);
        QCOMPARE(bubble->opacity(), 1.0);
        QQuickItem* label = Find(bobCircle, QStringLiteral("NameLabel"));
        QCOMPARE(Scene_rect(label).topLeft(), QPointF(150 - 24, 49 + 250 - 22));
        QCOMPARE(label->width(), 100.0);
        QTest::qWait(300);
        Save_grab(window_, QStringLiteral("lounge-floor"));
        {
            // The name reads on the floor, the logout bar's words on the bar. (The bubble holds
            // a colour emoji here: no ink colour of its own to measure.)
            const QImage shot = window_->grabWindow();
            for (QQuickItem* words : {label, Must_find(QStringLiteral("Button_logout"))}) {
                QRgb bg, ink;
                const double k = contrast::Words_contrast(shot, words, &bg, &ink);
                // The masks drop the alpha byte, so that each colour prints as six hex digits.
                qInfo("contrast %s: %.2f:1 (text #%06X on #%06X)", qPrintable(words->objectName()), k, ink & 0xFFFFFF, bg & 0xFFFFFF);
                QVERIFY2(k >= 4.5, qPrintable(words->objectName()));
            }
        }
        const QImage shot = window_->grabWindow();
        // The middle of the 64-wide circle shows the avatar's colour; the leading FF of 0xFFFFA500
        // is its alpha. The point in the next check is bare floor, right of the bubble, which ends
        // at x = 235.
        QCOMPARE(shot.pixelColor(150 + 32, 49 + 250 + 32), QColor(0xFF, 0xA5, 0x00));
        QCOMPARE(shot.pixelColor(300, 200), QColor(0x87, 0xCE, 0xFA));

        // A remote move glides and ends where it was reported.
        bob.Position = TPointF{40, 300};
        // The id is already on the floor, so this call moves the existing circle, and bobCircle
        // stays valid for the check below.
        Players->AddPlayerToLounge(bob);
        QTRY_COMPARE(Scene_rect(bobCircle).topLeft(), QPointF(40, 49 + 300));
    }

    void joystickDrag_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::newRow("mouse") << false;
        QTest::newRow("touch") << true;
    }
    // Drags the knob from the ring's centre to 50 right of it, by mouse and by touch, then lets
    // go. The stick reports the distance from the centre in pixels, and a release brings both the
    // vector and the knob back to rest.
    void joystickDrag()
    {
        QFETCH(bool, touch);
        QQuickItem* ring = Must_find(QStringLiteral("Joystick_boundary"));
        QQuickItem* knob = Must_find(QStringLiteral("Joystick_handle"));
        const QPoint centre = ring->mapToScene(QPointF(90, 90)).toPoint();
        const QPoint inside = ring->mapToScene(QPointF(140, 90)).toPoint();
        TFrameJoystick* stick = FrameLounge->JoyStickFrame();
        if (touch) {
            QTest::touchEvent(window_, touch_).press(0, centre, window_);
            // Eight small moves, 16 ms apart, look like a real drag rather than a jump.
            // Multiplying before dividing makes the last step exact: 50 * 8 / 8 = 50.
            for (int i = 1; i <= 8; ++i) {
                QTest::qWait(16);
                QTest::touchEvent(window_, touch_).move(0, centre + (inside - centre) * i / 8, window_);
            }
        } else {
            QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, centre);
            for (int i = 1; i <= 8; ++i)
                QTest::mouseMove(window_, centre + (inside - centre) * i / 8, 16);
        }
        QTRY_COMPARE(stick->vector_joystick.X, 50.0f);
        // The knob is 60 wide, so a centre at (140, 90) puts its corner at (110, 60). At rest,
        // centred on (90, 90), the corner is at (60, 60).
        QCOMPARE(knob->position(), QPointF(110, 60));
        if (!touch) {
            Save_grab(window_, QStringLiteral("lounge-joystick"));
            // The knob lies in the ring and draws with both opacities: 0.5 of the ring's 0.3.
            QCOMPARE(knob->parentItem(), ring);
            // An item is drawn with the product of its own opacity and those of its ancestors. A
            // result of 0.15 also means that nothing above the ring fades it further.
            double opacity = 1;
            for (QQuickItem* i = knob; i; i = i->parentItem())
                opacity *= i->opacity();
            QVERIFY(qFuzzyCompare(opacity, 0.15));
            // In pixels: the white share that the ring adds to the floor, then the knob to that.
            const QImage shot = window_->grabWindow();
            const QColor floor = shot.pixelColor(ring->mapToScene(QPointF(-10, 90)).toPoint());
            // The knob now covers 110 to 170 of the ring's width, so x = 40 shows the ring alone,
            // and the floor sample lies 10 outside it.
            const QColor ringFill = shot.pixelColor(ring->mapToScene(QPointF(40, 90)).toPoint());
            const QColor knobFill = shot.pixelColor(knob->mapToScene(QPointF(30, 30)).toPoint());
            const auto white_share = [](const QColor& under, const QColor& over) {
                // White laid over a colour with share a gives over = under + a * (255 - under),
                // solved here for a. Red has the most room: from the floor's 135 a share of 0.3
                // adds 36, giving 171, and 0.15 of the remaining 84 adds about 13. One step of red
                // is then worth about 0.01, hence the tolerance of 0.02.
                return double(over.red() - under.red()) / (255 - under.red());
            };
            QVERIFY2(qAbs(white_share(floor, ringFill) - 0.3) < 0.02, qPrintable(ringFill.name()));
            QVERIFY2(qAbs(white_share(ringFill, knobFill) - 0.15) < 0.02, qPrintable(knobFill.name()));
        }
        if (touch)
            QTest::touchEvent(window_, touch_).release(0, inside, window_);
        else
            QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, inside, 16);
        QTRY_COMPARE(stick->vector_joystick, TVector{});
        QCOMPARE(knob->position(), QPointF(60, 60));
    }

    // A drag that starts on the left part of the ring, inside the jobs drawer's 50-wide edge
    // area, steers the joystick; the drawer stays shut.
    void joystickKeepsDragsNearTheEdge_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::newRow("mouse") << false;
        QTest::newRow("touch") << true;
    }
    void joystickKeepsDragsNearTheEdge()
    {
        QFETCH(bool, touch);
        QQuickItem* ring = Must_find(QStringLiteral("Joystick_boundary"));
        QObject* jobs = window_->findChild<QObject*>(QStringLiteral("MultiView_jobs"));
        QVERIFY(jobs);
        TFrameJoystick* stick = FrameLounge->JoyStickFrame();
        const QPoint from = ring->mapToScene(QPointF(15, 90)).toPoint();
        const QPoint to = ring->mapToScene(QPointF(75, 90)).toPoint();
        // Guards the test's own premise: if the layout moved the ring away from the edge, the drag
        // would no longer compete with the drawer and the test would prove nothing.
        QVERIFY2(from.x() > 20 && from.x() < 50, "the press lies in the drawer's edge area");
        double widest = 0;
        if (touch)
            QTest::touchEvent(window_, touch_).press(0, from, window_);
        else
            QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 12; ++i) {
            const QPoint p = from + (to - from) * i / 12;
            if (touch) {
                QTest::qWait(16);
                QTest::touchEvent(window_, touch_).move(0, p, window_);
            } else {
                QTest::mouseMove(window_, p, 16);
            }
            // The greatest opening during the whole drag is kept, because a drawer that slid out a
            // little and back would look shut at the end.
            widest = std::max(widest, jobs->property("position").toDouble());
        }
        // The drag ends at x = 75 in the ring, 15 left of its centre at 90. The press began 75
        // left of it, so the vector follows the current point and not the distance dragged.
        QTRY_COMPARE(stick->vector_joystick.X, -15.0f);
        QCOMPARE(stick->vector_joystick.Y, 0.0f);
        if (touch)
            QTest::touchEvent(window_, touch_).release(0, to, window_);
        else
            QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, to, 16);
        QTRY_COMPARE(stick->vector_joystick, TVector{});
        QTest::qWait(400); // a drawer let go of half-way would still be sliding
        QCOMPARE(widest, 0.0);
        QCOMPARE(jobs->property("position").toDouble(), 0.0);
        QVERIFY(!form_->jobsDrawerOpen());
    }

    // The open emoji drawer is a circle: a press in a corner of its square, outside the
    // circle, reaches the joystick below it.
    void emojiDrawerTakesOnlyItsCircle()
    {
        QQuickItem* handle = Must_find(QStringLiteral("Emoji_quick_draw"));
        // (45, 45) lies in the quarter of the handle that is inside the window, at about (285,
        // 565). The handle's own centre is the window's corner, so Click would not do here.
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, handle->mapToScene(QPointF(45, 45)).toPoint());
        QQuickItem* drawer = Must_find(QStringLiteral("Emoji_drawer"));
        QTRY_VERIFY(drawer->isVisible());
        QQuickItem* ring = Must_find(QStringLiteral("Joystick_boundary"));
        TFrameJoystick* stick = FrameLounge->JoyStickFrame();
        // (90, 39) in the ring, (10, 59) in the drawer's square: 51 from the ring's centre,
        // 280 from the drawer's.
        const QPoint corner = ring->mapToScene(QPointF(90, 39)).toPoint();
        const QPointF inDrawer = drawer->mapFromScene(QPointF(corner));
        QVERIFY(QRectF(QPointF(0, 0), drawer->size()).contains(inDrawer));
        // The drawer is 440 wide, so its centre is at (220, 220) and its radius is 220. The point
        // is 210 left of the centre and 161 above it, about 265 away.
        QVERIFY(std::hypot(inDrawer.x() - 220, inDrawer.y() - 220) > 220);
        QList<QQuickItem*> all;
        Collect_items(window_->contentItem(), all);
        // A circle under the point could take the press in place of the joystick, so the spot must
        // be free, with 2 pixels to spare.
        for (QQuickItem* i : std::as_const(all))
            if (i->isVisible() && i->objectName().startsWith(QLatin1String("avatar")))
                QVERIFY2(!Scene_rect(i).adjusted(-2, -2, 2, 2).contains(corner), "no circle stands on the point");
        QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, corner);
        for (int i = 1; i <= 5; ++i)
            QTest::mouseMove(window_, corner + QPoint(2 * i, 0), 16);
        // Five moves of 2 pixels give X = 10. Y is 39 - 90 = -51: it grows downwards, so a point
        // above the centre is negative.
        QTRY_COMPARE(stick->vector_joystick.X, 10.0f);
        QCOMPARE(stick->vector_joystick.Y, -51.0f);
        QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, corner + QPoint(10, 0), 16);
        QTRY_COMPARE(stick->vector_joystick, TVector{});
        // The drag passed the drawer by without closing it. It is closed next, since emojiDrawer
        // starts by opening it from the handle.
        QVERIFY(drawer->isVisible());
        Click(Find(drawer, QStringLiteral("emoji_return")));
        QTRY_VERIFY(!drawer->isVisible());
    }

    void emojiDrawer()
    {
        // The handle shows its upper-left quarter in the corner.
        QQuickItem* handle = Must_find(QStringLiteral("Emoji_quick_draw"));
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, handle->mapToScene(QPointF(45, 45)).toPoint());
        QQuickItem* drawer = Must_find(QStringLiteral("Emoji_drawer"));
        QTRY_VERIFY(drawer->isVisible());
        QCOMPARE(drawer->size(), QSizeF(440, 440));
        // Like the handle, the drawer is centred on the window's corner, so its upper left 220 by
        // 220 is what the player sees.
        QCOMPARE(Scene_rect(drawer).center(), QPointF(320, 600));
        const QStringList texts{QString::fromUtf8("\xF0\x9F\x91\x8D"), QString::fromUtf8("\xF0\x9F\x99\x82"),
                                QString::fromUtf8("\xE2\x9D\xA4\xEF\xB8\x8F"), QString::fromUtf8("\xF0\x9F\x9A\x80")};
        for (int i = 0; i < 4; ++i) {
            QQuickItem* e = Find(drawer, QStringLiteral("emoji%1").arg(i + 1));
            QVERIFY(e);
            QCOMPARE(e->size(), QSizeF(48, 48));
            QCOMPARE(e->property("text").toString(), texts[i]);
        }
        QQuickItem* image = Find(drawer, QStringLiteral("Image_vexmoor"));
        QCOMPARE(image->position(), QPointF(16, 152));
        // The picture may finish loading after the drawer has appeared, so its status is waited
        // for before the grab.
        QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready
        QTest::qWait(200);
        Save_grab(window_, QStringLiteral("lounge-emoji"));
        Click(Find(drawer, QStringLiteral("emoji_return")));
        QTRY_VERIFY(!drawer->isVisible());
        // Leaves the lounge, as chatDrawer works from the main screen.
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, Visible_point(window_, Must_find(QStringLiteral("Button_logout"))));
        QTRY_VERIFY(Find(window_, QStringLiteral("MainRectangle"))->isVisible());
    }

    void chatDrawer()
    {
        // Added before the drawer is first opened, so that the log has a line to show.
        FrameChat->Append_line(QStringLiteral("12:00:00 Bob <i>hello</i>"));
        // Starts 3 pixels inside the right edge and pulls left, which brings the chat drawer in.
        Mouse_drag(window_, QPoint(317, 300), QPoint(20, 300));
        QTRY_VERIFY(form_->chatDrawerOpen());
        QQuickItem* send = nullptr;
        // The button that leads from the profile back home has this name too, so being visible is
        // part of the condition.
        QTRY_VERIFY((send = Find(window_, QStringLiteral("SpeedButton1"))) != nullptr && send->isVisible());
        QCOMPARE(send->size(), QSizeF(48, 50));
        QQuickItem* row = Must_find(QStringLiteral("BottomRectangle"));
        QCOMPARE(row->height(), 50.0);
        QCOMPARE(Scene_rect(row).bottom(), 600.0);
        QCOMPARE(Scene_rect(send).right(), Scene_rect(row).right());
        QTest::qWait(300);
        Save_grab(window_, QStringLiteral("chat"));
        // Typing and Return in the edit.
        QQuickItem* edit = Must_find(QStringLiteral("ChatMessage"));
        Click(edit);
        for (char c : {'h', 'e', 'y'})
            QTest::keyClick(window_, c);
        QTRY_COMPARE(FrameChat->chatMessageText(), QStringLiteral("hey"));
        QTest::keyClick(window_, Qt::Key_Return); // sent; the test server echoes nothing
        // A right swipe over the log closes the drawer.
        QPointer<QQuickItem> log = Must_find(QStringLiteral("Memo_chat"));
        QTRY_COMPARE(log->property("count").toLongLong(), FrameChat->Memo_chat.size());
        Mouse_drag(window_, QPoint(60, 300), QPoint(300, 300));
        QTRY_VERIFY(!form_->chatDrawerOpen());
        // Lines arriving while the drawer is closed give its log no rows to lay out; opened
        // again, it shows them all.
        QVERIFY(log);
        FrameChat->Append_line(QStringLiteral("12:00:01 Bob while closed"));
        QTRY_COMPARE(log->property("count").toInt(), 0);
        Mouse_drag(window_, QPoint(317, 300), QPoint(20, 300));
        QTRY_VERIFY(form_->chatDrawerOpen());
        QTRY_COMPARE(log->property("count").toLongLong(), FrameChat->Memo_chat.size());
        // Counts the line items really created, not just the count the log reports: one for each
        // stored line.
        QTRY_COMPARE(Count(window_, QStringLiteral("ChatLine")), FrameChat->Memo_chat.size());
        Mouse_drag(window_, QPoint(60, 300), QPoint(300, 300));
        QTRY_VERIFY(!form_->chatDrawerOpen());
    }
};

// Supplies main() and runs the class's private slots. The moc file is included after it because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestSocialViews)
#include "tst_social_views.moc"
