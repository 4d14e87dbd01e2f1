/*
 * Classifies two circles by comparing the distance of their centres with the sum and the
 * difference of their radii.
 */
#include "base/game_math.h"

#include "base/game_errors.h"

#include <algorithm>
#include <cmath>

double Circle_radius(const TCircleShape& circle)
{
    const double inset = circle.stroke > 0 ? circle.stroke : 0.0;
    const double w = circle.bounds.width() - inset;
    const double h = circle.bounds.height() - inset;
    return std::min(w, h) / 2.0;
}

int Circle_relation(const TCircleShape& a, const TCircleShape& b)
{
    const QPointF ca = a.bounds.center();
    const QPointF cb = b.bounds.center();
    const double d = std::hypot(ca.x() - cb.x(), ca.y() - cb.y());
    const double r1 = Circle_radius(a);
    const double r2 = Circle_radius(b);
    if (d > r1 + r2)
        return crApart;
    if (d == r1 + r2)
        return crTouching;
    // This holds whichever circle is the larger. With radii 50 and 10, distance 39 is inside,
    // while exactly 40 fails the strict test and counts as overlapping.
    if (r1 - r2 > d || r2 - r1 > d)
        return crInside;
    if (r1 + r2 > d)
        return crOverlapping;
    throw TGameError(QStringLiteral("Collision error: How did you do this?!"));
}
