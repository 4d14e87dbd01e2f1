// The on-screen joystick: a translucent ring with a knob that follows the pointer inside it.
// The owner reads vector_joystick whenever it likes; nothing is pushed to it.
#pragma once

#include "base/frame.h" // SF_SET
#include "base/game_classes.h"
#include "base/game_math.h"

#include <QPoint>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

class TFrameJoystick : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The joystick belongs to the lounge")
    Q_PROPERTY(double handleX READ handleX NOTIFY handleChanged)
    Q_PROPERTY(double handleY READ handleY NOTIFY handleChanged)
    Q_PROPERTY(double vectorX READ vectorX NOTIFY vectorChanged)
    Q_PROPERTY(double vectorY READ vectorY NOTIFY vectorChanged)
public:
    // The fixed numbers of the drag: half the knob's size and half the ring's size.
    static constexpr double Half_handle = 30.0;
    static constexpr double Half_boundary = 90.0;
    static constexpr double Boundary_size = 180.0;
    static constexpr double Handle_size = 60.0;
    static constexpr double Vector_cap = 1000.0;

    explicit TFrameJoystick(QObject* parent = nullptr);

    TVector vector_joystick;  // the pointer's offset from the ring's centre while dragging
    QPoint absolute_position; // kept for the layout; not used
    bool return_to_center_on_release = false;

    double handleX() const { return handle_.x(); }
    double handleY() const { return handle_.y(); }
    QPointF Handle_position() const { return handle_; }
    double vectorX() const { return vector_joystick.X; }
    double vectorY() const { return vector_joystick.Y; }

    // The two circles as laid out, in the ring's coordinates.
    TCircleShape Boundary_shape() const;
    TCircleShape Handle_shape() const;

    // Pointer moved over the ring (X, Y in the ring's coordinates); pressed is true when the
    // left button is down or the input is a touch.
    Q_INVOKABLE void Joystick_boundaryMouseMove(bool pressed, double X, double Y);
    // Pointer released; stillPressed is true when the left button or a touch is still down.
    Q_INVOKABLE void Joystick_boundaryMouseUp(bool stillPressed, double X, double Y);
    Q_INVOKABLE void Joystick_boundaryMouseLeave();
    // The direction keys held (each of dx, dy -1, 0 or 1): the knob is pushed towards the
    // ring's edge as a held drag would push it; none held is the drag let go.
    void Key_steer(int dx, int dy);

Q_SIGNALS:
    void handleChanged();
    void vectorChanged();

private:
    void Center_handle();
    void Set_handle(QPointF p);
    void Set_vector(float x, float y);

    QPointF handle_{60.0, 60.0};
};
