// The on-screen joystick: the knob follows a drag inside the ring; release and leave return
// it to rest.
#include "base/error_report.h"
#include "screens/Frame_Joystick.h"

#include <QSignalSpy>
#include <QtTest>

#include <limits>

// Calls the joystick's mouse handlers directly with pointer coordinates and checks the knob and
// the vector that result. Each test gets a new frame, with return to centre switched on, and an
// empty error report. The vector is the pointer minus (90, 90) and follows the pointer even
// outside the ring; the knob is placed at the pointer minus (30, 30), but only while the pointer
// is less than 60 from the centre. The later tests cover what brings both back to rest and what
// leaves them alone.
class TestFrameJoystick : public QObject {
    Q_OBJECT
    TFrameJoystick* stick_ = nullptr;

private Q_SLOTS:
    void init()
    {
        ErrorReport()->Clear();
        stick_ = new TFrameJoystick();
        // Off in a new frame, as atRest checks, so the tests that expect a return to rest need it
        // set here.
        stick_->return_to_center_on_release = true;
    }
    void cleanup()
    {
        delete stick_;
        ErrorReport()->Clear();
    }

    void atRest()
    {
        TFrameJoystick fresh;
        QVERIFY(!fresh.return_to_center_on_release);
        QCOMPARE(fresh.Handle_position(), QPointF(60, 60));
        QCOMPARE(fresh.vector_joystick, TVector{});
    }

    void drag_data()
    {
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<QPointF>("knob");
        QTest::addColumn<QPointF>("vector");
        QTest::newRow("inside the ring") << QPointF(140, 90) << QPointF(110, 60) << QPointF(50, 0);
        // The limit itself is already outside: 150 - 90 = 60 leaves the knob at rest, while the
        // vector still takes the full 60.
        QTest::newRow("centre exactly 60 away: knob stays") << QPointF(150, 90) << QPointF(60, 60) << QPointF(60, 0);
        QTest::newRow("near the rim: knob stays") << QPointF(175, 90) << QPointF(60, 60) << QPointF(85, 0);
        QTest::newRow("upper left, 113 away: knob stays") << QPointF(10, 10) << QPointF(60, 60) << QPointF(-80, -80);
        // 149.5 - 90 = 59.5 is below the limit, so the knob goes to 149.5 - 30 = 119.5.
        QTest::newRow("just inside the 60 limit") << QPointF(90, 149.5) << QPointF(60, 119.5) << QPointF(0, 59.5);
        // 1500 - 90 = 1410 is cut to 1000. The cap is for positive values only: further down,
        // -2000 - 90 = -2090 passes unchanged.
        QTest::newRow("far right: capped at 1000") << QPointF(1500, 90) << QPointF(60, 60) << QPointF(1000, 0);
        QTest::newRow("far down: capped at 1000") << QPointF(90, 2000) << QPointF(60, 60) << QPointF(0, 1000);
        QTest::newRow("far left: no lower cap") << QPointF(-2000, 90) << QPointF(60, 60) << QPointF(-2090, 0);
    }
    void drag()
    {
        QFETCH(QPointF, pointer);
        QFETCH(QPointF, knob);
        QFETCH(QPointF, vector);
        QSignalSpy vectorSpy(stick_, &TFrameJoystick::vectorChanged);
        stick_->Joystick_boundaryMouseMove(true, pointer.x(), pointer.y());
        QCOMPARE(stick_->Handle_position(), knob);
        QCOMPARE(stick_->vector_joystick.X, float(vector.x()));
        QCOMPARE(stick_->vector_joystick.Y, float(vector.y()));
        QCOMPARE(stick_->vector_joystick.W, 0.0f);
        // X and Y are announced together, so one move gives one signal.
        QCOMPARE(vectorSpy.count(), 1);
        QCOMPARE(ErrorReport()->count(), 0);
    }

    void knobKeepsLastPlaceInside()
    {
        stick_->Joystick_boundaryMouseMove(true, 140, 90);
        stick_->Joystick_boundaryMouseMove(true, 175, 90); // outside the limit: stays at (110, 60)
        QCOMPARE(stick_->Handle_position(), QPointF(110, 60));
        QCOMPARE(stick_->vector_joystick.X, 85.0f);
    }

    void returnToRest_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("move without a button") << 0;
        QTest::newRow("release") << 1;
        QTest::newRow("leave the ring") << 2;
    }
    void returnToRest()
    {
        QFETCH(int, how);
        // The offset (50, 30) is about 58 long, just inside the limit, so the knob really leaves
        // its rest place before the return is tried.
        stick_->Joystick_boundaryMouseMove(true, 140, 120);
        QVERIFY(stick_->Handle_position() != QPointF(60, 60));
        // The coordinates of a move without a button do not count: (100, 100) would put a dragged
        // knob at (70, 70), but it has to be at (60, 60).
        if (how == 0)
            stick_->Joystick_boundaryMouseMove(false, 100, 100);
        else if (how == 1)
            stick_->Joystick_boundaryMouseUp(false, 140, 120);
        else
            stick_->Joystick_boundaryMouseLeave();
        QCOMPARE(stick_->Handle_position(), QPointF(60, 60));
        QCOMPARE(stick_->vector_joystick, TVector{});

        // Without return to centre, the knob and the vector stay.
        stick_->return_to_center_on_release = false;
        stick_->Joystick_boundaryMouseMove(true, 140, 120);
        stick_->Joystick_boundaryMouseUp(false, 140, 120);
        stick_->Joystick_boundaryMouseLeave();
        // With the return switched off, a move without a button is ignored altogether, so (10, 10)
        // changes neither the knob nor the vector.
        stick_->Joystick_boundaryMouseMove(false, 10, 10);
        QCOMPARE(stick_->Handle_position(), QPointF(110, 90));
        QCOMPARE(stick_->vector_joystick.X, 50.0f);
    }

    void releaseWhileAnotherPointerHolds()
    {
        stick_->Joystick_boundaryMouseMove(true, 140, 90);
        stick_->Joystick_boundaryMouseUp(true, 140, 90); // still down: nothing changes
        QCOMPARE(stick_->Handle_position(), QPointF(110, 60));
        QCOMPARE(stick_->vector_joystick.X, 50.0f);
    }

    void notANumberIsACollisionError()
    {
        // NaN fails every ordered comparison, so such a pointer is neither inside the limit nor
        // outside it. The frame must report one error and leave the knob where it was.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        stick_->Joystick_boundaryMouseMove(true, nan, 90);
        QCOMPARE(ErrorReport()->count(), 1);
        QCOMPARE(ErrorReport()->lastMessage(), QStringLiteral("Collision error: How did you do this?!"));
        QCOMPARE(stick_->Handle_position(), QPointF(60, 60));
    }
};

QTEST_GUILESS_MAIN(TestFrameJoystick)
#include "tst_frame_joystick.moc"
