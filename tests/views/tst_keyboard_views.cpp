// Playing from the keyboard: the direction keys (arrows and WASD) drive the lounge's joystick
// and the landing's, Escape backs out of the topmost screen or box, Ctrl+J and Ctrl+K open and
// close the drawers, and a text field being typed in keeps its keys.
#include "view_harness.h"

#include "app/startup.h"
#include "base/error_report.h"
#include "base/game_functions.h"
#include "base/message_box.h"
#include "jobs/Frame_Jobs.h"
#include "jobs/Frame_ShipLanding.h"
#include "shmup/Frame_ShipDelivery2.h"
#include "shmup/game_locations.h"
#include "model/Client_Multiplayer.h"
#include "model/game_login.h"
#include "net/Sockets_Client.h"
#include "net/Sockets_Data.h"
#include "net/test_server.h"
#include "screens/Frame_Chat.h"
#include "screens/Frame_Joystick.h"
#include "screens/Frame_Lounge.h"
#include "screens/Frame_Profile.h"

#include <QThreadPool>

#include <cmath>
#include <functional>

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
} // namespace

class TestKeyboardViews : public QObject {
    Q_OBJECT
    TGameWindow game_;
    TMainForm* form_ = nullptr;
    QQuickWindow* window_ = nullptr;
    TTestServer server_;

    void Click(QQuickItem* item) { QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, Centre(item)); }
    QQuickItem* Visible(const QString& name)
    {
        QQuickItem* item = Find(window_, name);
        return item && item->isVisible() ? item : nullptr;
    }
    TPlayerData& Own() { return *Players->CurrentPlayer; }
    int Position_reports() const
    {
        int n = 0;
        for (const QString& m : server_.received)
            n += m.contains(QLatin1String("\"LoungePlayerPosition\""));
        return n;
    }
    // The own circle back in the middle of the floor, at rest.
    void Centre_own()
    {
        Own().Position = TPointF{128, 200};
        FrameLounge->MovePlayer(Own());
        FrameLounge->Avatars.value(Own().PlayerID.Text())->Movement = TMovement{};
    }
    void Settle_drawers()
    {
        QTRY_VERIFY(!form_->jobsDrawerOpen() && !form_->chatDrawerOpen());
        QTRY_VERIFY(Slid_out(window_, "MultiView_jobs") && Slid_out(window_, "MultiView_chat"));
    }
    void Open_board_with_cards()
    {
        QTest::keyClick(window_, Qt::Key_J, Qt::ControlModifier);
        QTRY_VERIFY(form_->jobsDrawerOpen());
        QTRY_VERIFY(FrameJobs);
        Handle_message(QStringLiteral("{\"cmdType\":\"JobList\",\"data\":[%1,%2]}")
                           .arg(Entry(201, "TMG_PushTheButton", 150), Entry(203, "TMG_ShipLanding", 450)));
        QTRY_COMPARE(Count(window_, QStringLiteral("JobCard")), 2);
        QTest::qWait(400);
    }
    QQuickItem* Card_accept(int row) { return ::Card_accept(window_, row); }

private Q_SLOTS:
    void initTestCase()
    {
        Players_startup();
        Job_lists_startup();
        Register_mini_games();
        // A known journey: the same stages on every run.
        TFrame_ShipDelivery::Set_journey_maker(
            [] { return std::make_unique<TJourney>(QStringList{QStringLiteral("Venus"), QStringLiteral("Mars")}); });
        QVERIFY(server_.Listen());
        Set_server_address(QStringLiteral("127.0.0.1"), server_.Port());
        Sockets_client_startup();
        QVERIFY(game_.Open());
        form_ = game_.form;
        window_ = game_.window;
        window_->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window_));
        QTRY_VERIFY(Server_connected());
        Handle_message(QStringLiteral("{\"cmdType\":\"UserData\",\"data\":{\"UserName\":\"Kay Bee\",\"Wallet\":\"\","
                                      "\"Credit\":100,\"DiscordName\":\"\",\"CreatedOn\":\"\",\"AvatarData\":\"\",\"Inventory\":\"\"}}"));
        Click(Find(window_, QStringLiteral("Button_act_lounge")));
        QTRY_VERIFY(Visible(QStringLiteral("Viewport2D")));
        const QString own = QStringLiteral("avatar") + Ident_without_dashes(Players->CurrentPlayer->PlayerID);
        QTRY_VERIFY(Find(window_, own) != nullptr);
    }
    void cleanupTestCase()
    {
        QThreadPool::globalInstance()->waitForDone();
        game_.Close();
        Sockets_client_shutdown();
        Job_lists_shutdown();
        Players_shutdown();
        QVERIFY2(Warnings().isEmpty(), qPrintable(Warnings().join(QLatin1Char('\n'))));
    }

    // Each direction key, held, pushes the lounge's knob its way and walks the own circle that
    // way, reporting the moves to the server; let go, the knob comes back to the middle.
    void loungeDirectionKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::newRow("Left") << int(Qt::Key_Left) << -1 << 0;
        QTest::newRow("Right") << int(Qt::Key_Right) << 1 << 0;
        QTest::newRow("Up") << int(Qt::Key_Up) << 0 << -1;
        QTest::newRow("Down") << int(Qt::Key_Down) << 0 << 1;
        QTest::newRow("A") << int(Qt::Key_A) << -1 << 0;
        QTest::newRow("D") << int(Qt::Key_D) << 1 << 0;
        QTest::newRow("W") << int(Qt::Key_W) << 0 << -1;
        QTest::newRow("S") << int(Qt::Key_S) << 0 << 1;
    }
    void loungeDirectionKeys()
    {
        QFETCH(int, key);
        QFETCH(int, dx);
        QFETCH(int, dy);
        Centre_own();
        TFrameJoystick* joystick = FrameLounge->JoyStickFrame();
        const QPointF rest = joystick->Handle_position();
        const TPointF from = Own().Position;
        const int reports = Position_reports();
        QTest::keyPress(window_, Qt::Key(key));
        QCOMPARE(joystick->vectorX() > 0 ? 1 : joystick->vectorX() < 0 ? -1 : 0, dx);
        QCOMPARE(joystick->vectorY() > 0 ? 1 : joystick->vectorY() < 0 ? -1 : 0, dy);
        QVERIFY(joystick->Handle_position() != rest);
        // Held until the circle has walked a few steps (however slowly the machine ticks).
        QTRY_VERIFY((Own().Position.X - from.X) * dx + (Own().Position.Y - from.Y) * dy > 5);
        QTest::keyRelease(window_, Qt::Key(key));
        QCOMPARE(joystick->Handle_position(), rest);
        QCOMPARE(joystick->vectorX(), 0.0);
        QCOMPARE(joystick->vectorY(), 0.0);
        const double movedX = Own().Position.X - from.X, movedY = Own().Position.Y - from.Y;
        QVERIFY2(dx == 0 ? movedX == 0 : movedX * dx > 5, qPrintable(QString::number(movedX)));
        QVERIFY2(dy == 0 ? movedY == 0 : movedY * dy > 5, qPrintable(QString::number(movedY)));
        QTRY_VERIFY(Position_reports() > reports);
    }

    // Two keys at once steer along the diagonal, and the knob stays inside the ring.
    void loungeDiagonal()
    {
        Centre_own();
        TFrameJoystick* joystick = FrameLounge->JoyStickFrame();
        QTest::keyPress(window_, Qt::Key_Up);
        QTest::keyPress(window_, Qt::Key_D);
        QVERIFY(joystick->vectorX() > 0 && joystick->vectorY() < 0);
        QCOMPARE(joystick->vectorX(), -joystick->vectorY());
        const QPointF knob = joystick->Handle_position() + QPointF(30, 30) - QPointF(90, 90);
        QVERIFY(std::hypot(knob.x(), knob.y()) < 60);
        QTest::keyRelease(window_, Qt::Key_Up);
        QVERIFY(joystick->vectorX() > 0 && joystick->vectorY() == 0);
        QTest::keyRelease(window_, Qt::Key_D);
        QCOMPARE(joystick->vectorX(), 0.0);
    }

    // Ctrl+K and Ctrl+J open and close the drawers; each opens over the other.
    void drawerKeys()
    {
        QTest::keyClick(window_, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(form_->chatDrawerOpen());
        QTest::qWait(300);
        // Opened by its key, the chat has the keys in its message field: a line is typed at once.
        QQuickItem* field = Visible(QStringLiteral("ChatMessage"));
        QVERIFY(field);
        QTRY_VERIFY(field->hasActiveFocus());
        QTest::keyClick(window_, Qt::Key_H);
        QTest::keyClick(window_, Qt::Key_I);
        QCOMPARE(field->property("text").toString(), QStringLiteral("hi"));
        QTest::keyClick(window_, Qt::Key_Backspace);
        QTest::keyClick(window_, Qt::Key_Backspace);
        QCOMPARE(field->property("text").toString(), QString());
        QTest::keyClick(window_, Qt::Key_J, Qt::ControlModifier);
        QTRY_VERIFY(form_->jobsDrawerOpen());
        QTRY_VERIFY(!form_->chatDrawerOpen());
        QTRY_VERIFY(Slid_out(window_, "MultiView_chat"));
        QTest::keyClick(window_, Qt::Key_J, Qt::ControlModifier);
        QTRY_VERIFY(!form_->jobsDrawerOpen());
        QTest::keyClick(window_, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(form_->chatDrawerOpen());
        QTest::qWait(300);
        QTest::keyClick(window_, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(!form_->chatDrawerOpen());
        Settle_drawers();
    }

    // Typing in the chat input: WASD and the arrows are the field's (letters typed, the cursor
    // moved); nothing in the lounge moves. Escape leaves the field's drawer.
    void typingKeepsTheKeys()
    {
        Centre_own();
        QTest::keyClick(window_, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(form_->chatDrawerOpen());
        QTest::qWait(300);
        QQuickItem* input = Visible(QStringLiteral("ChatMessage"));
        QVERIFY(input);
        Click(input);
        QTRY_VERIFY(input->hasActiveFocus());
        const TPointF from = Own().Position;
        for (Qt::Key key : {Qt::Key_W, Qt::Key_A, Qt::Key_S, Qt::Key_D})
            QTest::keyClick(window_, key);
        QTest::keyPress(window_, Qt::Key_Left);
        QTest::qWait(100);
        QTest::keyRelease(window_, Qt::Key_Left);
        QTest::keyClick(window_, Qt::Key_X);
        QCOMPARE(FrameChat->chatMessageText(), QStringLiteral("wasxd"));
        QCOMPARE(FrameLounge->JoyStickFrame()->vectorX(), 0.0);
        QCOMPARE(Own().Position.X, from.X);
        QCOMPARE(Own().Position.Y, from.Y);
        QTest::keyClick(window_, Qt::Key_Escape);
        QTRY_VERIFY(!form_->chatDrawerOpen());
        FrameChat->Set_chat_message(QString());
        Settle_drawers();
    }

    // Escape backs out of each screen or box to the one below it.
    void escapeBacksOut_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("profile -> lounge") << QStringLiteral("profile");
        QTest::newRow("rename panel -> profile") << QStringLiteral("rename panel");
        QTest::newRow("emoji drawer -> closed") << QStringLiteral("emoji");
        QTest::newRow("chat drawer -> closed") << QStringLiteral("chat");
        QTest::newRow("job board -> closed") << QStringLiteral("jobs");
        QTest::newRow("message box -> closed") << QStringLiteral("box");
    }
    void escapeBacksOut()
    {
        QFETCH(QString, screen);
        std::function<bool()> shown, below;
        if (screen == QLatin1String("profile") || screen == QLatin1String("rename panel")) {
            Click(Find(window_, QStringLiteral("ProfileSpeedButton")));
            QTRY_VERIFY(FrameProfile && FrameProfile->visible());
            if (screen == QLatin1String("profile")) {
                shown = [] { return FrameProfile->visible(); };
                below = [this] { return !FrameProfile->visible() && Visible(QStringLiteral("Viewport2D")); };
            } else {
                Click(Find(window_, QStringLiteral("EditProfileButton")));
                QTRY_VERIFY(FrameProfile->editProfileRectangleVisible());
                // Focus away from the field: Escape here is the screen's, not the field's.
                window_->contentItem()->forceActiveFocus();
                shown = [] { return FrameProfile->editProfileRectangleVisible(); };
                below = [] { return FrameProfile->visible() && !FrameProfile->editProfileRectangleVisible(); };
            }
        } else if (screen == QLatin1String("emoji")) {
            // The handle's part inside the window (its circle reaches past the corner).
            QQuickItem* handle = Find(window_, QStringLiteral("Emoji_quick_draw"));
            const QRectF inside = QRectF(handle->mapToScene(QPointF(0, 0)), handle->size()) & QRectF(0, 0, 320, 600);
            QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, inside.center().toPoint() + QPoint(8, 8));
            shown = [] { return FrameLounge->emojiDrawerVisible(); };
            below = [] { return !FrameLounge->emojiDrawerVisible(); };
        } else if (screen == QLatin1String("chat")) {
            Mouse_drag(window_, QPoint(316, 300), QPoint(20, 300));
            shown = [this] { return form_->chatDrawerOpen(); };
            below = [this] { return !form_->chatDrawerOpen(); };
        } else if (screen == QLatin1String("jobs")) {
            Mouse_drag(window_, QPoint(3, 150), QPoint(290, 150));
            shown = [this] { return form_->jobsDrawerOpen(); };
            below = [this] { return !form_->jobsDrawerOpen(); };
        } else {
            Show_message(QStringLiteral("Hello"));
            shown = [] { return MessageBox()->visible(); };
            below = [] { return !MessageBox()->visible(); };
        }
        QTRY_VERIFY(shown());
        QTest::qWait(300);
        QTest::keyClick(window_, Qt::Key_Escape);
        QTRY_VERIFY(below());
        if (screen == QLatin1String("rename panel")) {
            QTest::keyClick(window_, Qt::Key_Escape);
            QTRY_VERIFY(!FrameProfile->visible());
        }
        QTRY_VERIFY(Visible(QStringLiteral("Viewport2D")));
        Settle_drawers();
    }

    // In the rename field Escape is the field's: it cancels the rename and the profile stays;
    // the letters typed before it went into the field, not to the lounge.
    void escapeInTheRenameField()
    {
        Click(Find(window_, QStringLiteral("ProfileSpeedButton")));
        QTRY_VERIFY(FrameProfile && FrameProfile->visible());
        Click(Find(window_, QStringLiteral("EditProfileButton")));
        QTRY_VERIFY(FrameProfile->editProfileRectangleVisible());
        QQuickItem* field = Visible(QStringLiteral("UsernameEdit"));
        QVERIFY(field);
        QTRY_VERIFY(field->hasActiveFocus());
        QTest::keyClick(window_, Qt::Key_End);
        QTest::keyClick(window_, Qt::Key_S);
        QVERIFY(FrameProfile->usernameEditText().endsWith(QLatin1Char('s')));
        QTest::keyClick(window_, Qt::Key_Escape);
        QTRY_VERIFY(!FrameProfile->editProfileRectangleVisible());
        QVERIFY(FrameProfile->visible());
        QTest::keyClick(window_, Qt::Key_Escape);
        QTRY_VERIFY(!FrameProfile->visible());
    }

    // A mini-game with a close control is left with Escape, back to the board, which stays
    // open; there Escape closes the board. Ctrl+J does not take the board away from the game.
    void escapeLeavesTheGame()
    {
        Open_board_with_cards();
        Click(Card_accept(0));
        QTRY_VERIFY(FrameJobs->gameLayoutVisible());
        QTest::keyClick(window_, Qt::Key_J, Qt::ControlModifier);
        QTest::keyClick(window_, Qt::Key_K, Qt::ControlModifier);
        QTest::qWait(300);
        QVERIFY(form_->jobsDrawerOpen());
        QVERIFY(!form_->chatDrawerOpen());
        QVERIFY(FrameJobs->gameLayoutVisible());
        QTest::keyClick(window_, Qt::Key_Escape);
        QTRY_VERIFY(FrameJobs->mainLayoutVisible());
        QTRY_VERIFY(!FrameJobs->gameFrame());
        QVERIFY(form_->jobsDrawerOpen());
        QTest::keyClick(window_, Qt::Key_Escape);
        QTRY_VERIFY(!form_->jobsDrawerOpen());
        Settle_drawers();
    }

    // The landing's joystick from the keys: held, the knob leans the key's way and the
    // steering follows; let go, the knob rests and the steering stays, as after a drag. The
    // lounge under the board does not move meanwhile.
    void landingDirectionKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::newRow("Left") << int(Qt::Key_Left) << -1 << 0;
        QTest::newRow("D") << int(Qt::Key_D) << 1 << 0;
        QTest::newRow("W") << int(Qt::Key_W) << 0 << -1;
        QTest::newRow("Down") << int(Qt::Key_Down) << 0 << 1;
    }
    void landingDirectionKeys()
    {
        QFETCH(int, key);
        QFETCH(int, dx);
        QFETCH(int, dy);
        Centre_own();
        const TPointF from = Own().Position;
        Open_board_with_cards();
        Click(Card_accept(1));
        QTRY_VERIFY(FrameJobs->gameLayoutVisible());
        auto* land = qobject_cast<TFrameShipLand*>(FrameJobs->gameFrame());
        QVERIFY(land);
        JoystickVector = {};
        QTest::keyPress(window_, Qt::Key(key));
        QCOMPARE(JoystickVector.X > 0 ? 1 : JoystickVector.X < 0 ? -1 : 0, dx);
        QCOMPARE(JoystickVector.Y > 0 ? 1 : JoystickVector.Y < 0 ? -1 : 0, dy);
        QCOMPARE(land->knobX() - TFrameShipLand::Knob_rest_x > 0 ? 1 : land->knobX() < TFrameShipLand::Knob_rest_x ? -1 : 0, dx);
        QCOMPARE(land->knobY() - TFrameShipLand::Knob_rest_y > 0 ? 1 : land->knobY() < TFrameShipLand::Knob_rest_y ? -1 : 0, dy);
        QTest::qWait(100);
        QTest::keyRelease(window_, Qt::Key(key));
        QCOMPARE(land->knobX(), TFrameShipLand::Knob_rest_x);
        QCOMPARE(land->knobY(), TFrameShipLand::Knob_rest_y);
        QCOMPARE(JoystickVector.X > 0 ? 1 : JoystickVector.X < 0 ? -1 : 0, dx);
        QCOMPARE(FrameLounge->JoyStickFrame()->vectorX(), 0.0);
        QCOMPARE(Own().Position.X, from.X);
        QCOMPARE(Own().Position.Y, from.Y);
        JoystickVector = {};
        QTest::keyClick(window_, Qt::Key_Escape);
        QTRY_VERIFY(!FrameJobs->gameFrame());
        QTest::keyClick(window_, Qt::Key_Escape);
        Settle_drawers();
    }

    // The delivery ship from the keys: held, it flies a steady step a tick the key's way, and
    // no farther than a drag may take it (the top eighth of the area is out of reach); let go,
    // it stays. A running delivery cannot be left: Escape does nothing until its end dialog.
    void deliveryDirectionKeys()
    {
        QTest::keyClick(window_, Qt::Key_J, Qt::ControlModifier);
        QTRY_VERIFY(form_->jobsDrawerOpen());
        QTRY_VERIFY(FrameJobs);
        Handle_message(QStringLiteral("{\"cmdType\":\"JobList\",\"data\":[%1]}").arg(Entry(204, "TMG_Delivery", 250)));
        QTRY_COMPARE(Count(window_, QStringLiteral("JobCard")), 1);
        QTest::qWait(400);
        Click(Card_accept(0));
        QTRY_VERIFY(FrameJobs->gameLayoutVisible());
        auto* delivery = qobject_cast<TFrame_ShipDelivery*>(FrameJobs->gameFrame());
        QVERIFY(delivery);
        QTRY_VERIFY_WITH_TIMEOUT(delivery->timerEnabled(), 10000);
        delivery->Timer.stop(); // the test steps the game itself
        QCOMPARE(delivery->Manager()->game_state, tgsRunning);
        const float h = float(delivery->Manager()->Viewport_height());

        const TFloatPoint start = ShipPosition;
        QTest::keyPress(window_, Qt::Key_Right);
        for (int tick = 1; tick <= 5; ++tick) {
            delivery->TimerTimer();
            QCOMPARE(ShipPosition.X, start.X + tick * TFrame_ShipDelivery::Key_step);
            QCOMPARE(ShipPosition.Y, start.Y);
        }
        QTest::keyRelease(window_, Qt::Key_Right);
        delivery->TimerTimer();
        QCOMPARE(ShipPosition.X, start.X + 5 * TFrame_ShipDelivery::Key_step);
        QTest::keyClick(window_, Qt::Key_Escape);
        QTest::qWait(100);
        QVERIFY(FrameJobs->gameLayoutVisible());
        QVERIFY(form_->jobsDrawerOpen());

        QTest::keyPress(window_, Qt::Key_W);
        const auto running = [delivery] { return delivery->Manager()->game_state == tgsRunning; };
        for (int tick = 0; tick < 200 && running() && ShipPosition.Y > h / 8; ++tick)
            delivery->TimerTimer();
        if (running()) {
            delivery->TimerTimer();
            QCOMPARE(ShipPosition.Y, h / 8);
        }
        QTest::keyRelease(window_, Qt::Key_W);

        if (delivery->gameOverVisible()) {
            // The ship met something on its way up: Escape closes the end dialog.
            QTest::keyClick(window_, Qt::Key_Escape);
        } else {
            delivery->Return_to_job_list(); // a test's way out of a running game
        }
        QTRY_VERIFY(!FrameJobs->gameFrame());
        QTest::keyClick(window_, Qt::Key_Escape);
        Settle_drawers();
    }
};

QTEST_MAIN(TestKeyboardViews)
#include "tst_keyboard_views.moc"
