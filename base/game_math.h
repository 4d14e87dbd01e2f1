// Geometry of the round controls: the joystick's ring and knob.
#pragma once

#include <QRectF>

// A circle shape as laid out: its bounds in its parent's coordinates and its outline width
// (0 for none).
struct TCircleShape {
    QRectF bounds;
    double stroke = 1.0;
};

// Half of the smaller side of the shape rectangle, shrunk on every side by half the outline.
double Circle_radius(const TCircleShape& circle);

enum TCircleRelation { crApart = 0, crTouching = 1, crOverlapping = 2, crInside = 3 };

// How circle b lies relative to circle a; raises "Collision error: How did you do this?!"
// for geometry that is not a number.
int Circle_relation(const TCircleShape& a, const TCircleShape& b);
