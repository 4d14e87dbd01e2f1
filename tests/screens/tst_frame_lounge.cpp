// The lounge: the own avatar's movement and reports, the other players' circles, bubbles,
// the emoji drawer and leaving the lounge.
#include "screen_fixture.h"

#include "screens/Frame_Joystick.h"
#include "screens/lounge_circles.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Runs the lounge frame together with the players registry, a connected client and an in-process
// server. The own player is driven through the joystick, and other players arrive as protocol
// messages given to Handle_message. Most movement tests stop the clock and call its tick by hand,
// so that each step can be computed exactly; a few let the real timer run to check when it wakes
// and sleeps. Results are read from the circles, from the view's row model and from the reports
// that reached the server. Taking the server's messages empties its list, so tests do it just
// before the part they want to measure.
const QString Other_id = QStringLiteral("0F0F0F0F-1111-2222-3333-444455556666");
const QString Third_id = QStringLiteral("ABCDEF01-1111-2222-3333-444455556666");

QString Position_message(const QString& id, const QString& name, float x, float y)
{
    return QStringLiteral("{\"cmdType\":\"LoungePlayerPosition\",\"data\":%1}").arg(Player_json(id, name, x, y));
}

// The X and Y of the own player in each position report.
QList<QPointF> Reported_positions(const QStringList& messages)
{
    // Element 0 of the position array is passed over, since X and Y stand at 1 and 2. The order of
    // the reports is kept, so entry i belongs to the i-th step.
    QList<QPointF> out;
    for (const QJsonObject& m : TScreenFixture::Of_type(messages, QStringLiteral("LoungePlayerPosition"))) {
        const QJsonArray p = m.value(QStringLiteral("data")).toObject().value(QStringLiteral("position")).toArray();
        out << QPointF(p.at(1).toDouble(), p.at(2).toDouble());
    }
    return out;
}
} // namespace

class TestFrameLounge : public QObject {
    Q_OBJECT
    TScreenFixture fx_;

    // Looked up by id on each call, so it still finds the right circle after a lounge has been
    // released and made again.
    TLoungeAvatar* Own() const { return FrameLounge->Avatar_of(Players->CurrentPlayer->PlayerID.Text()); }
    TFrameJoystick* Stick() const { return FrameLounge->JoyStickFrame(); }
    // Enters the lounge with the clock stopped (the test ticks it) and the own player at p.
    void Enter(QPointF p)
    {
        TFrameLounge::MakeFrame();
        // From here no tick comes by itself, even if a later wait runs the event loop.
        FrameLounge->TimerLounge.stop();
        FrameLounge->Set_viewport_size(320, 551);
        // The registry's position and the circle's are separate, so both are set; otherwise the
        // first step would start from two different places.
        Players->CurrentPlayer->Position = TPointF{float(p.x()), float(p.y())};
        FrameLounge->MovePlayer(*Players->CurrentPlayer);
        // Entering sends a message of its own, which is thrown away here so that a test counts
        // only what it causes.
        fx_.Take_received();
    }
    // Holds the joystick at the offset (dx, dy) from its centre.
    void Hold(double dx, double dy) { Stick()->Joystick_boundaryMouseMove(true, 90 + dx, 90 + dy); }
    // With no button down, the frame returns the joystick to its centre, so the held vector
    // becomes zero. The velocity already gained stays and fades over the following ticks.
    void Release() { Stick()->Joystick_boundaryMouseUp(false, 90, 90); }

private Q_SLOTS:
    void init() { fx_.Up(); }
    void cleanup() { fx_.Down(); }

    void enteringTheLounge()
    {
        TFrameLounge::MakeFrame();
        QVERIFY(FrameLounge->TimerLounge.isActive());
        // 33 ms is about 30 ticks a second.
        QCOMPARE(FrameLounge->TimerLounge.interval(), 33);
        QVERIFY(Stick()->return_to_center_on_release);
        QVERIFY(Own());
        QCOMPARE(Own()->objectName(), QStringLiteral("avatar") + Ident_without_dashes(Players->CurrentPlayer->PlayerID));
        QVERIFY(Own()->own());
        QCOMPARE(FrameLounge->avatarList().size(), 1);
        QVERIFY(MainForm->activityRectangleVisible());
        QVERIFY(!MainForm->mainRectangleVisible());
        QCOMPARE(MainForm->drawerTarget(), QStringLiteral("Viewport2D"));
        QCOMPARE(FrameLounge->logoutWidth(), 320.0);
        QVERIFY(FrameLounge->emojiQuickDrawVisible());
        QVERIFY(!FrameLounge->emojiDrawerVisible());
        // Both drawer circles are centred on the floor's bottom-right corner.
        FrameLounge->Set_viewport_size(320, 551);
        // The quick-draw circle starts 80 before the corner on both axes (320 - 80, 551 - 80) and
        // the drawer 220 before it (320 - 220, 551 - 220). Being centred there, they are 160 and
        // 440 across.
        QCOMPARE(FrameLounge->emojiQuickDrawPosition(), QPointF(240, 471));
        QCOMPARE(FrameLounge->emojiDrawerPosition(), QPointF(100, 331));
        const QList<QJsonObject> moves = TScreenFixture::Of_type(fx_.Take_received(), QStringLiteral("PlayerMovingToArea"));
        // Entering must be announced exactly once; a second announcement would show up here.
        QCOMPARE(moves.size(), 1);
        QCOMPARE(moves.first().value(QStringLiteral("destination")).toString(), QStringLiteral("Lounge"));
    }

    void heldJoystickAccelerates()
    {
        Enter(QPointF(100, 100));
        Hold(90, 0);
        QList<double> xs;
        for (int tick = 0; tick < 3; ++tick) {
            FrameLounge->TimerLoungeTimer();
            xs << Own()->x();
        }
        // Each tick adds the held vector to the velocity and moves the circle by a hundredth of
        // the result. Velocities of 90, 180 and 270 give steps of 0.9, 1.8 and 2.7, so x becomes
        // 100.9, 102.7 and 105.4. The comparison is in float because the registry's position holds
        // floats.
        QCOMPARE(float(xs[0]), 100.9f);
        QCOMPARE(float(xs[1]), 100.9f + 1.8f);
        QCOMPARE(float(xs[2]), 100.9f + 1.8f + 2.7f);
        QCOMPARE(Own()->y(), 100.0);
        QCOMPARE(Players->CurrentPlayer->Position.X, float(xs[2]));
        const QList<QPointF> reports = Reported_positions(fx_.Take_received());
        // One report for each tick that moved, carrying the place reached in that tick and not
        // just the last one.
        QCOMPARE(reports.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(float(reports[i].x()), float(xs[i]));
        QCOMPARE(ErrorReport()->count(), 0);
    }

    void frictionAfterRelease()
    {
        // Starting far to the left leaves room to coast: three held ticks reach 25.4 and the
        // fading steps add roughly 24 more, well short of the right edge. An edge would stop the
        // circle and spoil the ratio between steps.
        Enter(QPointF(20, 100));
        Hold(90, 0);
        for (int tick = 0; tick < 3; ++tick)
            FrameLounge->TimerLoungeTimer();
        Release();
        // Drops the three reports of the held ticks, so that the number of reports can be compared
        // with the coasting steps alone.
        fx_.Take_received();
        QList<double> steps;
        double last = Own()->x();
        // 200 is only an upper bound. The loop ends at the first tick that leaves x unchanged,
        // after about 53 steps: 270 shrinks by a tenth per tick and 270 * 0.9^54 is below 1.
        for (int tick = 0; tick < 200; ++tick) {
            FrameLounge->TimerLoungeTimer();
            const double x = Own()->x();
            if (x == last)
                break;
            steps << x - last;
            last = x;
        }
        QVERIFY(steps.size() > 10);
        // Each step is nine tenths of the one before, the first one of the held velocity.
        QVERIFY(qAbs(steps.first() - 2.7 * 0.9) < 1e-3);
        for (int i = 1; i < steps.size(); ++i)
            QVERIFY2(qAbs(steps[i] - steps[i - 1] * 0.9) < 1e-3, qPrintable(QString::number(i)));
        // The last step came from a velocity of length at least 1; the next would be below 1.
        QVERIFY(steps.last() >= 0.01 - 1e-4);
        QVERIFY(steps.last() * 0.9 < 0.01);
        // Below length 1 the velocity is set to exactly zero and not left to shrink further,
        // otherwise tiny moves and their reports would go on.
        QCOMPARE(Own()->Movement.vector_final, TVector{});
        QCOMPARE(Reported_positions(fx_.Take_received()).size(), steps.size());
        // At rest: further ticks neither move nor report.
        for (int tick = 0; tick < 5; ++tick)
            FrameLounge->TimerLoungeTimer();
        QCOMPARE(Own()->x(), last);
        QCOMPARE(fx_.Take_received(), QStringList());
    }

    void restSendsNothing()
    {
        Enter(QPointF(50, 50));
        Hold(0, 0); // pressed exactly at the centre
        // A pressed joystick with a zero vector must act like a released one: no velocity builds
        // up, so there is neither a step nor a report.
        FrameLounge->TimerLoungeTimer();
        Release();
        FrameLounge->TimerLoungeTimer();
        QCOMPARE(Own()->x(), 50.0);
        QCOMPARE(fx_.Take_received(), QStringList());
    }

    void floorEdges_data()
    {
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("push");
        QTest::addColumn<bool>("moves");
        // The floor is 320 by 551; the circle 64 by 64.
        QTest::newRow("right edge 1 away, step 1 with a vertical part") << QPointF(255, 100) << QPointF(100, 50) << false;
        // The last place to the right is 320 - 64 = 256, and it is itself refused: 255 + 1 fails
        // while 255 + 0.99 passes. The same holds below, where 551 - 64 = 487 refuses 486 + 1.
        QTest::newRow("right edge 1 away, step 0.99") << QPointF(255, 100) << QPointF(99, 50) << true;
        QTest::newRow("bottom edge 1 away, step 1") << QPointF(100, 486) << QPointF(30, 100) << false;
        QTest::newRow("bottom edge 1 away, step 0.5") << QPointF(100, 486) << QPointF(0, 50) << true;
        // Left and top include the edge: 0.5 - 0.5 = 0 is allowed, while 0.5 - 0.51 = -0.01 is
        // refused.
        QTest::newRow("onto the left edge") << QPointF(0.5, 100) << QPointF(-50, 0) << true;
        QTest::newRow("past the left edge") << QPointF(0.5, 100) << QPointF(-51, 0) << false;
        QTest::newRow("onto the top edge") << QPointF(100, 0.25) << QPointF(0, -25) << true;
        QTest::newRow("past the top edge") << QPointF(100, 0.25) << QPointF(0, -26) << false;
    }
    void floorEdges()
    {
        QFETCH(QPointF, start);
        QFETCH(QPointF, push);
        QFETCH(bool, moves);
        Enter(start);
        Hold(push.x(), push.y());
        FrameLounge->TimerLoungeTimer();
        const QPointF at(Own()->x(), Own()->y());
        const QList<QPointF> reports = Reported_positions(fx_.Take_received());
        if (moves) {
            // One tick from rest moves by a hundredth of the push, so a push of (99, 50) moves the
            // circle by 0.99 and 0.5.
            QCOMPARE(float(at.x()), float(start.x() + push.x() / 100));
            QCOMPARE(float(at.y()), float(start.y() + push.y() / 100));
            QCOMPARE(reports.size(), 1);
        } else {
            QCOMPARE(at, start); // neither axis moves
            QCOMPARE(reports.size(), 0);
            // Held against the edge, the velocity keeps building.
            FrameLounge->TimerLoungeTimer();
            // A refused step does not reset the velocity, so after two ticks it is twice the push.
            // A step is refused as a whole, but both components go on growing.
            QCOMPARE(Own()->Movement.vector_final.X, float(2 * push.x()));
            QCOMPARE(Own()->Movement.vector_final.Y, float(2 * push.y()));
        }
    }

    void reversingLeavesTheEdge()
    {
        // The velocity gathered against the edge has to be used up before the direction turns, so
        // the first tick after the reversal still goes right: 100 - 90 = 10. The next gives 10 -
        // 90 = -80, a step of 0.8 to the left.
        Enter(QPointF(255, 100));
        Hold(100, 0);
        FrameLounge->TimerLoungeTimer(); // refused: v = 100
        Hold(-90, 0);
        FrameLounge->TimerLoungeTimer(); // v = 10: 0.1 to the right, still inside
        QCOMPARE(float(Own()->x()), 255.1f);
        FrameLounge->TimerLoungeTimer(); // v = -80
        QCOMPARE(float(Own()->x()), 255.1f - 0.8f);
    }

    void otherPlayers()
    {
        TFrameLounge::MakeFrame();
        // Created after the lounge, so the own circle's arrival is not counted.
        QSignalSpy listChanged(FrameLounge, &TFrameLounge::avatarsChanged);
        Handle_message(Position_message(Other_id, QStringLiteral("Bob"), 10, 20));
        Handle_message(Position_message(Other_id, QStringLiteral("Renamed"), 30, 40.5f));
        TLoungeAvatar* bob = FrameLounge->Avatar_of(Other_id);
        QVERIFY(bob);
        // The first message adds a circle and the second only moves it. The list of circles
        // therefore changes once for the two.
        QCOMPARE(listChanged.count(), 1);
        QCOMPARE(bob->objectName(), QStringLiteral("avatar0F0F0F0F1111222233334444") + QStringLiteral("55556666"));
        QCOMPARE(bob->userName(), QStringLiteral("Bob")); // name and colour only from the first report
        QCOMPARE(bob->color(), 0xFF0000FFu);
        QCOMPARE(QPointF(bob->x(), bob->y()), QPointF(30, 40.5));
        QVERIFY(!bob->own());
        QCOMPARE(FrameLounge->avatarList().size(), 2);
        QCOMPARE(FrameLounge->avatarList().last(), bob); // the newest is drawn on top

        // Errors of the table.
        QCOMPARE(Error_of([&] { FrameLounge->Create_new_avatar(*Players->CurrentPlayer); }), QStringLiteral("Duplicates not allowed"));
        TPlayerData stranger;
        stranger.PlayerID = TIdent(Third_id);
        QCOMPARE(Error_of([&] { FrameLounge->MovePlayer(stranger); }), QStringLiteral("Item not found"));

        // Unknown IDs change nothing.
        TPackedMessage said;
        said.senderID = Third_id;
        said.msg = QStringLiteral("hi");
        // Unlike MovePlayer, speech and removal take an unknown id quietly, so a late message
        // about a player who has left does no harm.
        FrameLounge->AvatarTalking(said);
        FrameLounge->RemovePlayer(Third_id);
        QCOMPARE(FrameLounge->avatarList().size(), 2);
        QVERIFY(!bob->bubbleVisible());

        // Leaving for another area removes the circle.
        Handle_message(QStringLiteral("{\"cmdType\":\"PlayerMovingToArea\",\"destination\":\"Activity\",\"data\":%1}")
                           .arg(Player_json(Other_id, QStringLiteral("Bob"), 0, 0)));
        QVERIFY(!FrameLounge->Has_avatar(Other_id));
        QCOMPARE(FrameLounge->avatarList().size(), 1);
        QCOMPARE(ErrorReport()->count(), 0);
    }

    // The view's list changes by single rows: a join appends one (drawn on top), a move
    // touches none, a leave removes exactly that player's row.
    void joinMoveLeaveRows()
    {
        Enter(QPointF(100, 100));
        TLoungeAvatarsModel* model = FrameLounge->Avatars_model();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        const auto avatar_at = [model](int row) {
            return model->data(model->index(row), TLoungeAvatarsModel::AvatarRole).value<TLoungeAvatar*>();
        };

        Handle_message(Position_message(Other_id, QStringLiteral("Bob"), 10, 20));
        Handle_message(Position_message(Third_id, QStringLiteral("Cid"), 50, 60));
        QCOMPARE(inserted.count(), 2);
        // Arguments 1 and 2 of rowsInserted are the first and last new row. The own circle holds
        // row 0, so the joins land at 1 and then 2.
        QCOMPARE(inserted.at(0).at(1).toInt(), 1);
        QCOMPARE(inserted.at(0).at(2).toInt(), 1);
        QCOMPARE(inserted.at(1).at(1).toInt(), 2);
        QCOMPARE(inserted.at(1).at(2).toInt(), 2);
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(avatar_at(0), Own());
        QCOMPARE(avatar_at(1), FrameLounge->Avatar_of(Other_id));
        QCOMPARE(avatar_at(2), FrameLounge->Avatar_of(Third_id)); // the newest last: on top
        QCOMPARE(model->roleNames().value(TLoungeAvatarsModel::AvatarRole), QByteArray("avatar"));

        Handle_message(Position_message(Other_id, QStringLiteral("Bob"), 30, 40));
        QCOMPARE(FrameLounge->Avatar_of(Other_id)->x(), 30.0);
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(removed.count(), 0);
        // A row's data is the avatar object itself. A move changes that object and not the row, so
        // the model has nothing to announce.
        QCOMPARE(changed.count(), 0);

        Players->RemovePlayerFromLounge(Other_id);
        QCOMPARE(removed.count(), 1);
        // Only row 1 goes, and the third player slides from row 2 to row 1 without being removed
        // and inserted again.
        QCOMPARE(removed.at(0).at(1).toInt(), 1);
        QCOMPARE(removed.at(0).at(2).toInt(), 1);
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(avatar_at(1), FrameLounge->Avatar_of(Third_id));
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(FrameLounge->avatarList(), (QList<QObject*>{Own(), FrameLounge->Avatar_of(Third_id)}));
    }

    // A "PlayersInLounge" adds its new players in one insertion, in list order; a player
    // already on the floor is moved, and one named twice appears once, where last reported.
    void crowdArrivesInOneInsertion()
    {
        Enter(QPointF(100, 100));
        Handle_message(Position_message(Other_id, QStringLiteral("Bob"), 10, 20));
        TLoungeAvatarsModel* model = FrameLounge->Avatars_model();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        // The list mixes the cases on purpose: a new player, one already on the floor, and the own
        // player, who must not get a second circle.
        QStringList entries{Player_json(Third_id, QStringLiteral("Cy"), 1, 2), Player_json(Other_id, QStringLiteral("Bob"), 30, 40),
                            Player_json(Players->CurrentPlayer->PlayerID, QStringLiteral("Me"), 0, 0)};
        QStringList ids;
        for (int i = 0; i < 20; ++i) {
            // The number is padded with zeros to twelve digits, so 7 becomes 000000000007 and each
            // id has the full length of its last group.
            ids << QStringLiteral("00000000-0000-0000-0000-%1").arg(i, 12, 10, QLatin1Char('0'));
            entries << Player_json(ids.last(), QStringLiteral("P%1").arg(i), float(i), float(i));
        }
        // Names the third player again at another place. The first mention decides the row and the
        // last one the position.
        entries << Player_json(Third_id, QStringLiteral("Cy"), 7, 8);
        Handle_message(QStringLiteral("{\"cmdType\":\"PlayersInLounge\",\"data\":[%1]}").arg(entries.join(QLatin1Char(','))));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 2);
        // Twenty-one players are new, the third one and the twenty numbered ones, so they fill
        // rows 2 to 22 behind the own circle and Bob.
        QCOMPARE(inserted.at(0).at(2).toInt(), 22);
        QCOMPARE(model->rowCount(), 23);
        QCOMPARE(FrameLounge->avatarList().at(2), FrameLounge->Avatar_of(Third_id));
        QCOMPARE(FrameLounge->avatarList().last(), FrameLounge->Avatar_of(ids.last()));
        QCOMPARE(QPointF(FrameLounge->Avatar_of(Third_id)->x(), FrameLounge->Avatar_of(Third_id)->y()), QPointF(7, 8));
        QCOMPARE(FrameLounge->Avatar_of(Other_id)->x(), 30.0);
        // The registry's list leaves out the own player: Bob, the third player and the twenty make
        // 22, against 23 circles on the floor.
        QCOMPARE(Players->GetLoungePlayers().size(), 22);
        QCOMPARE(ErrorReport()->count(), 0);
    }

    // Another player's circle glides to a reported position over three ticks of the clock,
    // while its position is the reported one at once. A report during a glide turns it from
    // where the circle is drawn, never back to where it started.
    void remoteCirclesGlide()
    {
        Enter(QPointF(100, 100));
        Handle_message(Position_message(Other_id, QStringLiteral("Bob"), 0, 0));
        // Nothing below enters the event loop, so the timer adds no ticks to those called by hand.
        FrameLounge->Start_clock(); // ticked by hand below
        TLoungeAvatar* bob = FrameLounge->Avatar_of(Other_id);
        const auto shown = [bob] { return QPointF(bob->shownX(), bob->shownY()); };
        QCOMPARE(shown(), QPointF(0, 0)); // a new circle appears where reported

        Handle_message(Position_message(Other_id, QStringLiteral("Bob"), 30, 60));
        QCOMPARE(QPointF(bob->x(), bob->y()), QPointF(30, 60));
        // The report alone does not move the picture; that is left to the ticks. A third of the
        // way from (0, 0) to (30, 60) is (10, 20) for each.
        QCOMPARE(shown(), QPointF(0, 0));
        FrameLounge->TimerLoungeTimer();
        QCOMPARE(shown(), QPointF(10, 20));
        FrameLounge->TimerLoungeTimer();
        QCOMPARE(shown(), QPointF(20, 40));

        Handle_message(Position_message(Other_id, QStringLiteral("Bob"), 50, 40));
        QCOMPARE(shown(), QPointF(20, 40));
        QList<QPointF> steps;
        for (int tick = 0; tick < 4; ++tick) {
            FrameLounge->TimerLoungeTimer();
            steps << shown();
        }
        // The new report came with the circle drawn at (20, 40), which leaves (30, 0) to go, again
        // spread over three ticks of 10. The fourth tick changes nothing, which shows the glide
        // ends exactly on its target.
        QCOMPARE(steps, (QList<QPointF>{{30, 40}, {40, 40}, {50, 40}, {50, 40}}));
        QVERIFY(!bob->Gliding());

        // The own circle is drawn where it stands, always.
        Hold(90, 0);
        FrameLounge->TimerLoungeTimer();
        QCOMPARE(Own()->shownX(), Own()->x());
        QCOMPARE(ErrorReport()->count(), 0);
    }

    // The clock dozes off while nothing moves and wakes when the joystick is pushed or another
    // circle starts to glide; after the logout nothing wakes it and reported circles jump.
    void clockSleepsWhileNothingMoves()
    {
        // The real timer is wanted here, so the lounge is made directly and not through Enter,
        // which would stop it.
        TFrameLounge::MakeFrame();
        QVERIFY(FrameLounge->TimerLounge.isActive());
        QTRY_VERIFY(!FrameLounge->TimerLounge.isActive()); // nobody moves
        // A sleeping clock is still on: Clock_on tells whether it may wake, the timer whether it
        // is ticking now.
        QVERIFY(FrameLounge->Clock_on());

        Hold(0, 90);
        QVERIFY(FrameLounge->TimerLounge.isActive());
        const double y = Own()->y();
        QTRY_VERIFY(Own()->y() > y + 1);
        Release();
        // The own circle coasts to a stop, then the clock sleeps again.
        QTRY_VERIFY_WITH_TIMEOUT(!FrameLounge->TimerLounge.isActive(), 10000);
        const double rest = Own()->y();
        fx_.Take_received();
        // About three timer intervals, enough for a clock that had not really stopped to move the
        // circle or send a report.
        QTest::qWait(100);
        QCOMPARE(Own()->y(), rest);
        QVERIFY(Reported_positions(fx_.Take_received()).isEmpty());

        Handle_message(Position_message(Other_id, QStringLiteral("Bob"), 0, 0));
        // A new circle is drawn at its reported place at once, so there is no glide to wake the
        // clock for.
        QVERIFY(!FrameLounge->TimerLounge.isActive()); // appearing is not moving
        Handle_message(Position_message(Other_id, QStringLiteral("Bob"), 90, 30));
        QVERIFY(FrameLounge->TimerLounge.isActive());
        TLoungeAvatar* bob = FrameLounge->Avatar_of(Other_id);
        QTRY_COMPARE(QPointF(bob->shownX(), bob->shownY()), QPointF(90, 30));
        QTRY_VERIFY(!FrameLounge->TimerLounge.isActive());

        FrameLounge->Button_logoutClick();
        QVERIFY(!FrameLounge->Clock_on());
        Handle_message(Position_message(Other_id, QStringLiteral("Bob"), 10, 10));
        // With the clock off no tick would carry a glide to its end, so the drawn place has to
        // follow the report immediately.
        QCOMPARE(QPointF(bob->shownX(), bob->shownY()), QPointF(10, 10));
        Hold(90, 0);
        QVERIFY(!FrameLounge->TimerLounge.isActive());
        QCOMPARE(ErrorReport()->count(), 0);
    }

    // The circle pictures: the colour inside, a dark rim at the edge, nothing outside the
    // disc; one address per colour, which the provider turns back into that picture.
    void circlePictures_data()
    {
        QTest::addColumn<quint32>("argb");
        QTest::newRow("opaque orange") << 0xFFFFA500u;
        QTest::newRow("half-transparent blue") << 0x800000FFu;
        QTest::newRow("black") << 0xFF000000u;
    }
    void circlePictures()
    {
        QFETCH(quint32, argb);
        TLoungeCircleProvider provider;
        const QString url = Lounge_circle_url(argb);
        QVERIFY(url.startsWith(QStringLiteral("image://lounge/")));
        QSize size;
        // Qt hands an image provider only the part after the scheme and provider name, so the test
        // cuts the prefix off in the same way.
        const QImage image = provider.requestImage(url.mid(QStringLiteral("image://lounge/").size()), &size, QSize(64, 64));
        QCOMPARE(size, QSize(64, 64));
        QCOMPARE(image, Lounge_circle_image(argb, 64));
        const QColor inside = image.pixelColor(32, 32);
        QCOMPARE(inside.rgba(), QColor::fromRgba(argb).rgba());
        // Pixel (0, 32) is the leftmost point of the disc, where smoothing may leave the rim
        // partly transparent. Hence the loose bounds on alpha and darkness and not an exact
        // colour.
        const QColor rim = image.pixelColor(0, 32);
        QVERIFY2(rim.alpha() > 128 && rim.red() < 40 && rim.green() < 40 && rim.blue() < 40, qPrintable(rim.name(QColor::HexArgb)));
        // The corner pixel is about 43 from the middle of a picture whose radius is 32, so it must
        // stay fully transparent.
        QCOMPARE(image.pixelColor(1, 1).alpha(), 0);
        QCOMPARE(image.pixelColor(63, 63).alpha(), 0);
        // Not a colour: nothing.
        QVERIFY(provider.requestImage(QStringLiteral("circle/notacolour"), &size, QSize()).isNull());
    }

    void listedPlayersShownOnEntry()
    {
        // Reported before the lounge exists: the registry keeps them and the lounge shows them.
        Handle_message(Position_message(Other_id, QStringLiteral("Bob"), 10, 20));
        Handle_message(Position_message(Third_id, QStringLiteral("Cy"), 50, 60));
        TFrameLounge::MakeFrame();
        QVERIFY(FrameLounge->Has_avatar(Other_id) && FrameLounge->Has_avatar(Third_id));
        QCOMPARE(FrameLounge->Avatar_of(Third_id)->x(), 50.0);
        // A new lounge starts from the registry again; reports never fail for lack of a circle.
        TFrameLounge::ReleaseFrame();
        // The new frame has none of the old one's circles and has to build them from the registry.
        // Without that, the next report for a player the registry already lists would find nothing
        // to move.
        TFrameLounge::MakeFrame();
        Handle_message(Position_message(Other_id, QStringLiteral("Bob"), 70, 80));
        QCOMPARE(FrameLounge->Avatar_of(Other_id)->x(), 70.0);
        QCOMPARE(ErrorReport()->count(), 0);
    }

    void bubble_data()
    {
        QTest::addColumn<QString>("msg");
        QTest::addColumn<double>("points");
        QTest::newRow("two characters") << "ok" << 36.0;
        QTest::newRow("three characters") << "hey" << 12.0;
        QTest::newRow("one character") << "!" << 36.0;
        // The large size goes to texts of at most two UTF-16 units. One thumbs up takes two units
        // and so does the heart with its selector, while two thumbs up take four and get the small
        // size.
        QTest::newRow("thumbs up, two code units") << QString::fromUtf8("\xF0\x9F\x91\x8D") << 36.0;
        QTest::newRow("heart with selector") << QString::fromUtf8("\xE2\x9D\xA4\xEF\xB8\x8F") << 36.0;
        QTest::newRow("two emoji") << QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x91\x8D") << 12.0;
        QTest::newRow("brand sign") << ":vexmoor:" << 12.0;
    }
    void bubble()
    {
        QFETCH(QString, msg);
        QFETCH(double, points);
        TFrameLounge::MakeFrame();
        Handle_message(Position_message(Other_id, QStringLiteral("Bob"), 10, 20));
        TLoungeAvatar* bob = FrameLounge->Avatar_of(Other_id);
        // The bubble does not exist until the player first says something.
        QVERIFY(!bob->ChatBubble);
        QSignalSpy spy(bob, &TLoungeAvatar::bubbleChanged);
        // The text goes into the JSON unescaped, so the rows must not contain quotes or
        // backslashes.
        Handle_message(QStringLiteral("{\"cmdType\":\"NewChatMessage\",\"data\":{\"senderID\":\"%1\",\"senderName\":\"Bob\",\"msg\":\"%2\",\"stamp\":0}}")
                           .arg(Other_id, msg));
        QVERIFY(bob->ChatBubble);
        QVERIFY(bob->bubbleVisible());
        QCOMPARE(bob->bubbleText(), msg);
        QCOMPARE(bob->bubbleFontSize(), points);
        // Text, size and visibility change together under a single signal.
        QCOMPARE(spy.count(), 1);
        // The bubble stays with its last text until the next one.
        bob->SaySomething(QStringLiteral("a longer line"));
        QCOMPARE(bob->bubbleFontSize(), 12.0);
        QCOMPARE(bob->bubbleText(), QStringLiteral("a longer line"));
    }

    void emoji_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::newRow("thumbs up") << 0 << QString::fromUtf8("\xF0\x9F\x91\x8D");
        QTest::newRow("smile") << 1 << QString::fromUtf8("\xF0\x9F\x99\x82");
        QTest::newRow("heart") << 2 << QString::fromUtf8("\xE2\x9D\xA4\xEF\xB8\x8F");
        QTest::newRow("rocket") << 3 << QString::fromUtf8("\xF0\x9F\x9A\x80");
        // This entry is sent as a text sign between colons, not as an emoji character.
        QTest::newRow("brand picture") << 4 << ":vexmoor:";
    }
    void emoji()
    {
        QFETCH(int, index);
        QFETCH(QString, text);
        LoggedIn.UserName = QStringLiteral("Ann");
        TFrameLounge::MakeFrame();
        // Clears the message sent on entering, so the batch read below starts with the drawer.
        fx_.Take_received();
        FrameLounge->Emoji_quick_drawClick();
        QVERIFY(FrameLounge->emojiDrawerVisible() && !FrameLounge->emojiQuickDrawVisible());
        FrameLounge->Send_emoji(index);
        QVERIFY(!FrameLounge->emojiDrawerVisible() && FrameLounge->emojiQuickDrawVisible());
        const QList<QJsonObject> sent = TScreenFixture::Of_type(fx_.Take_received(), QStringLiteral("NewChatMessage"));
        QCOMPARE(sent.size(), 1);
        const QJsonObject data = sent.first().value(QStringLiteral("data")).toObject();
        QCOMPARE(data.value(QStringLiteral("msg")).toString(), text);
        QCOMPARE(data.value(QStringLiteral("senderName")).toString(), QStringLiteral("Ann"));
        // The name comes from LoggedIn but the id from the registry's own player, so both must be
        // in place before an emoji is sent.
        QCOMPARE(data.value(QStringLiteral("senderID")).toString(), Players->CurrentPlayer->PlayerID.Text());
    }

    void emojiOnlyClosesTheDrawer_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("connected");
        QTest::newRow("not signed in") << false << true;
        QTest::newRow("connection down") << true << false;
    }
    void emojiOnlyClosesTheDrawer()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, connected);
        if (signedIn)
            LoggedIn.UserName = QStringLiteral("Ann");
        TFrameLounge::MakeFrame();
        // Done while the client is still connected: the marker that closes a batch can only travel
        // over a live connection.
        fx_.Take_received();
        const int connections = fx_.server->connections;
        if (!connected)
            Sockets_client_shutdown();
        FrameLounge->Emoji_quick_drawClick();
        FrameLounge->Send_emoji(0);
        // The drawer closes whether or not anything could be sent, so a failed send does not leave
        // it open.
        QVERIFY(FrameLounge->emojiQuickDrawVisible());
        QTest::qWait(50);
        QCOMPARE(fx_.server->received, QStringList());
        QCOMPARE(fx_.server->connections, connections);
        if (connected) {
            QCOMPARE(Chat_lines(), QStringList());
        } else {
            // One attempt leaves one line marked as not sent. Without a sign-in, the other row
            // leaves no line at all.
            QCOMPARE(Chat_lines().size(), 1);
            QVERIFY2(Chat_lines().first().endsWith(QStringLiteral(" (not sent)")), qPrintable(Chat_lines().first()));
        }
        // The return arrow closes the drawer too.
        FrameLounge->Emoji_quick_drawClick();
        FrameLounge->emoji_returnClick();
        QVERIFY(FrameLounge->emojiQuickDrawVisible() && !FrameLounge->emojiDrawerVisible());
    }

    void logout()
    {
        TFrameLounge::MakeFrame();
        Handle_message(Position_message(Other_id, QStringLiteral("Bob"), 10, 20));
        const QString own = Players->CurrentPlayer->PlayerID.Text();
        fx_.Take_received();
        // The joystick is still held during the logout, so a clock that went on ticking would move
        // the player and give itself away by its reports.
        Hold(90, 0);
        FrameLounge->Button_logoutClick();
        QVERIFY(!FrameLounge->TimerLounge.isActive());
        QVERIFY(!FrameLounge->Has_avatar(own));
        // Only the own circle goes; the other players stay in the hidden frame.
        QVERIFY(FrameLounge->Has_avatar(Other_id));
        QVERIFY(MainForm->mainRectangleVisible());
        QVERIFY(!MainForm->activityRectangleVisible());
        QCOMPARE(MainForm->drawerTarget(), QStringLiteral("MainRectangle"));
        const QStringList sent = fx_.Take_received();
        const QList<QJsonObject> moves = TScreenFixture::Of_type(sent, QStringLiteral("PlayerMovingToArea"));
        QCOMPARE(moves.size(), 1);
        QCOMPARE(moves.first().value(QStringLiteral("destination")).toString(), QStringLiteral("Activity"));
        QTest::qWait(100); // the clock is stopped: no reports follow
        QCOMPARE(Reported_positions(fx_.Take_received()).size(), 0);
        QVERIFY(FrameLounge); // the frame stays, hidden
    }

    void timerDrivesTheAvatar()
    {
        Enter(QPointF(100, 100));
        // Enter stopped the timer, and this test is about the timer itself.
        FrameLounge->TimerLounge.start();
        Hold(0, 90);
        // One tick brings y only to 100.9 and the second to 102.7, so passing 101 takes at least
        // two ticks. That is why two reports can be demanded next.
        QTRY_VERIFY_WITH_TIMEOUT(Own()->y() > 101, 3000);
        QVERIFY(Reported_positions(fx_.Take_received()).size() >= 2);
    }

    void ownAvatarClickChangesColour()
    {
        TFrameLounge::MakeFrame();
        Handle_message(Position_message(Other_id, QStringLiteral("Bob"), 10, 20));
        // The own player has to start with something in the inventory, because the click below
        // uses it up to change the colour.
        QVERIFY(!Players->CurrentPlayer->Inventory->Has_no_items());
        FrameLounge->Avatar_of(Other_id)->Click(); // someone else's: nothing
        QVERIFY(!Players->CurrentPlayer->Inventory->Has_no_items());
        QSignalSpy recoloured(Own(), &TLoungeAvatar::colorChanged);
        Own()->Click();
        QVERIFY(Players->CurrentPlayer->Inventory->Has_no_items());
        // The circle and the registry's player each hold a colour, and the click has to change
        // both alike.
        QCOMPARE(Own()->color(), Players->CurrentPlayer->Avatar->Color);
        QVERIFY(std::find(std::begin(TAvatar::Random_colors), std::end(TAvatar::Random_colors), Own()->color())
                != std::end(TAvatar::Random_colors));
        const quint32 colour = Own()->color();
        // With the inventory empty, a click must neither change the colour nor report an error.
        Own()->Click(); // nothing left to use
        QCOMPARE(Own()->color(), colour);
        QCOMPARE(ErrorReport()->count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestFrameLounge)
#include "tst_frame_lounge.moc"
