/*
 * Turns drags and direction keys over the ring into a knob position and a steering vector. Moves
 * and keys share one path, which sets the two values separately; release, leaving the ring and
 * letting go of the keys all end in the same centring step. Change signals go out only when a
 * value really changes.
 */
#include "screens/Frame_Joystick.h"

#include "base/error_report.h"

TFrameJoystick::TFrameJoystick(QObject* parent) : QObject(parent) {}

TCircleShape TFrameJoystick::Boundary_shape() const
{
    return TCircleShape{QRectF(0, 0, Boundary_size, Boundary_size), 1.0};
}

TCircleShape TFrameJoystick::Handle_shape() const
{
    return TCircleShape{QRectF(handle_, QSizeF(Handle_size, Handle_size)), 1.0};
}

void TFrameJoystick::Set_handle(QPointF p)
{
    if (handle_ == p)
        return;
    handle_ = p;
    Q_EMIT handleChanged();
}

void TFrameJoystick::Set_vector(float x, float y)
{
    const TVector v{x, y, 0.0f};
    if (vector_joystick == v)
        return;
    vector_joystick = v;
    Q_EMIT vectorChanged();
}

void TFrameJoystick::Joystick_boundaryMouseMove(bool pressed, double X, double Y)
{
    Guarded([&] {
        if (pressed) {
            // The knob only moves while it stays wholly inside the ring.
            const QPointF candidate(X - Half_handle, Y - Half_handle);
            const TCircleShape knob{QRectF(candidate, QSizeF(Handle_size, Handle_size)), 1.0};
            if (Circle_relation(Boundary_shape(), knob) == crInside)
                Set_handle(candidate);
            // The vector follows the pointer even where the knob is refused: at X = 170 the knob
            // stays put but vx is 80.
            float vx = static_cast<float>(X - Half_boundary);
            float vy = static_cast<float>(Y - Half_boundary);
            if (vx > Vector_cap)
                vx = static_cast<float>(Vector_cap);
            if (vy > Vector_cap)
                vy = static_cast<float>(Vector_cap);
            Set_vector(vx, vy);
        } else if (return_to_center_on_release) {
            Center_handle();
        }
    });
}

void TFrameJoystick::Joystick_boundaryMouseUp(bool stillPressed, double, double)
{
    if (!stillPressed && return_to_center_on_release)
        Center_handle();
}

void TFrameJoystick::Joystick_boundaryMouseLeave()
{
    if (return_to_center_on_release)
        Center_handle();
}

void TFrameJoystick::Key_steer(int dx, int dy)
{
    if (dx == 0 && dy == 0) {
        Joystick_boundaryMouseUp(false, Half_boundary, Half_boundary);
        return;
    }
    // The knob's farthest reach inside the ring, the same along a diagonal.
    const double reach = (dx != 0 && dy != 0) ? 40.0 : 56.0;
    Joystick_boundaryMouseMove(true, Half_boundary + dx * reach, Half_boundary + dy * reach);
}

void TFrameJoystick::Center_handle()
{
    Set_vector(0.0f, 0.0f);
    // The knob's top-left corner, not its centre: 90 - 30 = 60, which is also where handle_
    // starts.
    const double offset = 0.0 + Circle_radius(Boundary_shape()) - Circle_radius(Handle_shape());
    Set_handle(QPointF(offset, offset));
}
