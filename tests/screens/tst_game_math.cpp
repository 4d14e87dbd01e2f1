// Circle geometry of the joysticks.
#include "base/game_errors.h"
#include "base/game_math.h"

#include <QTest>

#include <limits>

namespace {
// A circle of the given radius (outline included in the shape) centred at (x, y).
TCircleShape Circle_at(double x, double y, double size, double stroke = 1.0)
{
    // QRectF takes the top-left corner, so half of size comes off each centre coordinate: centre
    // (100, 100) with size 60 gives bounds from 70 to 130.
    return TCircleShape{QRectF(x - size / 2, y - size / 2, size, size), stroke};
}
} // namespace

// Qt Test calls each slot once per row of its `_data` namesake; QFETCH finds a column by name and
// type, so both must match.
class TestGameMath : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void radius_data()
    {
        QTest::addColumn<QRectF>("bounds");
        QTest::addColumn<double>("stroke");
        QTest::addColumn<double>("radius");
        // Half the side less half the stroke: 180 / 2 - 1 / 2 = 89.5.
        QTest::newRow("ring") << QRectF(0, 0, 180, 180) << 1.0 << 89.5;
        QTest::newRow("knob") << QRectF(60, 60, 60, 60) << 1.0 << 29.5;
        QTest::newRow("no outline") << QRectF(0, 0, 60, 60) << 0.0 << 30.0;
        // In bounds that are not square the shorter side counts: 40 / 2 - 2 / 2 = 19.
        QTest::newRow("smaller side") << QRectF(0, 0, 100, 40) << 2.0 << 19.0;
    }
    void radius()
    {
        QFETCH(QRectF, bounds);
        QFETCH(double, stroke);
        QFETCH(double, radius);
        QCOMPARE(Circle_radius(TCircleShape{bounds, stroke}), radius);
    }

    void relation_data()
    {
        QTest::addColumn<double>("distance");
        QTest::addColumn<double>("sizeA");
        QTest::addColumn<double>("sizeB");
        QTest::addColumn<int>("relation");
        // Shapes without outline, so the sizes are the diameters.
        QTest::newRow("touching") << 60.0 << 60.0 << 60.0 << int(crTouching);
        // The radii add up to 60, so 59 overlaps and 61 is apart.
        QTest::newRow("overlapping") << 59.0 << 60.0 << 60.0 << int(crOverlapping);
        QTest::newRow("apart") << 61.0 << 60.0 << 60.0 << int(crApart);
        QTest::newRow("small inside big") << 10.0 << 180.0 << 60.0 << int(crInside);
        // The row above with the sizes swapped: the order of the arguments must not matter.
        QTest::newRow("big around small") << 10.0 << 60.0 << 180.0 << int(crInside);
        // Here the distance equals the difference of the radii, 90 - 30 = 60; touching the edge
        // from within no longer counts as inside.
        QTest::newRow("inner edge") << 60.0 << 180.0 << 60.0 << int(crOverlapping);
    }
    void relation()
    {
        QFETCH(double, distance);
        QFETCH(double, sizeA);
        QFETCH(double, sizeB);
        QFETCH(int, relation);
        QCOMPARE(Circle_relation(Circle_at(100, 100, sizeA, 0), Circle_at(100 + distance, 100, sizeB, 0)), relation);
    }

    void joystickKnobLimit()
    {
        // Ring 180 with its one-unit outline, knob 60: the knob may go while its centre stays
        // less than 60 from the ring's centre.
        const TCircleShape ring{QRectF(0, 0, 180, 180), 1.0};
        // Knob centre 139.5 against ring centre 90: distance 49.5, under the limit 89.5 - 29.5 =
        // 60.
        QCOMPARE(Circle_relation(ring, TCircleShape{QRectF(110 - 0.5, 60, 60, 60), 1.0}), int(crInside));
        // Centre 150, distance exactly 60: the limit itself is already outside the allowed range.
        QCOMPARE(Circle_relation(ring, TCircleShape{QRectF(120, 60, 60, 60), 1.0}), int(crOverlapping));
    }

    void notANumber()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        try {
            // A NaN coordinate makes the distance NaN, which compares false with every number.
            Circle_relation(Circle_at(0, 0, 60), TCircleShape{QRectF(nan, 0, 60, 60), 1.0});
            QFAIL("no error raised");
        } catch (const TGameError& e) {
            QCOMPARE(e.Message(), QStringLiteral("Collision error: How did you do this?!"));
        }
    }
};

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestGameMath)
#include "tst_game_math.moc"
