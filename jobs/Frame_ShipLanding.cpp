/*
 * Runs the landing mini-game: a timer lowers the ship by 0.05 units a tick while wind and joystick
 * push it sideways, until its lower edge passes the pad and the job is completed. The ship's
 * texture is loaded first, and the start button does nothing before AssetsLoaded is set. Within a
 * tick the wind is updated before the ship moves, because Move_ship uses the DriftVector that
 * Update_wind has just worked out. The wind, joystick and drift vectors are globals, not members
 * of the frame.
 */
#include "jobs/Frame_ShipLanding.h"

#include "base/error_report.h"
#include "base/loading_task.h"
#include "base/game_functions.h"
#include "jobs/Frame_Jobs.h"
#include "jobs/game_image_provider.h"
#include "base/game_math.h"

#include <QCoreApplication>
#include <QLocale>

#include <charconv>
#include <cmath>

TLandingVector WindVector;
TLandingVector JoystickVector;
TLandingVector DriftVector;

// Called, when set, after the texture has been read and before it is handed to the frame.
std::function<void()> TFrameShipLand::Loading_pause;

namespace {
QString Decimal_point_fixed(QString text)
{
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
}
} // namespace

QString Wind_text(double wx, double wy)
{
    auto two = [](double v) {
        QString t = QString::number(v, 'f', 2);
        if (t == QLatin1String("-0.00"))
            t = QStringLiteral("0.00"); // no negative zero for a wind that rounds to nothing
        return Decimal_point_fixed(t);
    };
    return QStringLiteral("Wind.X:") + two(wx) + QStringLiteral(",Y:") + two(wy);
}

QString Shortest_number(float value)
{
    char buffer[64];
    // Gives the fewest digits that read back as the same float, so 0.1f becomes "0.1". to_chars
    // ignores the locale and writes no terminator, hence the length taken from ptr and the
    // separator swapped afterwards.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return Decimal_point_fixed(QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer)));
}

TFrameShipLand::TFrameShipLand(QObject* parent)
    : TMiniGameFrame(QStringLiteral("Frame_ShipLanding.qml"), parent), prefix_(Game_image_prefix(QStringLiteral("landing")))
{
    Timer1.setInterval(33);
    Timer1.setTimerType(Qt::PreciseTimer);
    connect(&Timer1, &QTimer::timeout, this, &TFrameShipLand::Timer1Timer);
    Load_assets();
}

TFrameShipLand::~TFrameShipLand()
{
    Timer1.stop();
    Game_image_remove_prefix(prefix_);
}

void TFrameShipLand::Load_assets()
{
    AssetsLoaded = false;
    TLoadingTask::Start(
        this,
        [] {
            QImage texture;
            Load_texture_asset(QStringLiteral("starfreight\\spaceship"), texture, ikPNG);
            if (Loading_pause)
                Loading_pause();
            return texture;
        },
        [](TFrameShipLand& frame, QImage texture) {
            // The ground and pad colours live in the view; the ship's texture goes in now.
            Game_image_put(frame.prefix_ + QStringLiteral("spaceship"), texture);
            // Set after the picture is stored and before changed() is sent, so the view finds the
            // picture when it asks for the address.
            frame.textureSource_ = Game_image_url(frame.prefix_ + QStringLiteral("spaceship"));
            frame.AssetsLoaded = true;
            Q_EMIT frame.changed();
            Q_EMIT frame.loadingFinished(true);
        },
        [](TFrameShipLand& frame) { Q_EMIT frame.loadingFinished(false); });
}

void TFrameShipLand::Button1Click()
{
    Guarded([this] {
        if (AssetsLoaded)
            Game_start();
    });
}

void TFrameShipLand::Game_start()
{
    cameraX_ = 0;
    cameraZ_ = 0;
    Timer1.start();
    Q_EMIT changed();
}

void TFrameShipLand::CloseRectangleClick()
{
    Guarded([this] {
        Timer1.stop();
        Return_to_job_list();
    });
}

void TFrameShipLand::Timer1Timer()
{
    Guarded([this] {
        if (finishing_)
            return;
        ++ticks_;
        // Heights in ten-thousandths of a unit, rounded half to even, so that the 0.05 steps
        // do not drift.
        const double next = std::nearbyint(double(shipY_) * 10000.0 + 500.0);
        // Half the height is added to get the lower edge. Landing is tested before shipY_ is
        // stored, so the ship stays at its last height above or level with the pad.
        const double bottom = std::nearbyint(next + (double(Ship_height) / 2.0) * 10000.0);
        if (bottom > double(Pad_y) * 10000.0) {
            Finish_job();
            return;
        }
        shipY_ = float(next / 10000.0);
        if (++windAngle_ > 360)
            windAngle_ = 0;
        Update_wind();
        Move_ship();
        Q_EMIT shipMoved();
    });
}

void TFrameShipLand::Update_wind()
{
    // Degrees to radians. windAngle_ runs from 0 to 360 and the remainder makes 360 equal 0, so
    // that direction lasts two ticks. At 90 the wind is 50 in X and about 0 in Y.
    const double theta = double(windAngle_ % 360) * 0.017453292519943295;
    const double wx = 50.0 * std::sin(theta);
    const double wy = 50.0 * std::cos(theta);
    text1_ = Wind_text(wx, wy);
    WindVector = {float(wx), float(wy)};
    DriftVector = {WindVector.X + JoystickVector.X, WindVector.Y + JoystickVector.Y};
    Q_EMIT changed();
}

void TFrameShipLand::Move_ship()
{
    // A drift of 50 moves the ship 0.1 units a tick; a positive Y lowers shipZ_.
    shipX_ = shipX_ + DriftVector.X / 500.0f;
    shipZ_ = shipZ_ - DriftVector.Y / 500.0f;
}

void TFrameShipLand::Joystick_boundaryMouseMove(bool pressed, float x, float y)
{
    Guarded([&] {
        text1_ = QStringLiteral("Mouse.X:") + Shortest_number(x) + QStringLiteral(", Y:") + Shortest_number(y) +
                 QStringLiteral("\r\nJoystick.X") + Shortest_number(knobX_) + QStringLiteral(", Y:") +
                 Shortest_number(knobY_) + QStringLiteral("\r\n");
        if (!pressed) {
            knobX_ = Knob_rest_x;
            knobY_ = Knob_rest_y;
            Q_EMIT changed();
            return; // the steering stays as last set
        }
        const float oldX = knobX_, oldY = knobY_;
        // Turns the pointer position into the knob's top left corner. At (90, 90) the knob lies at
        // (80, 60), its centre falls on the ring's centre (110, 90), and the steering below is
        // zero.
        knobX_ = x - 10;
        knobY_ = y - 30;
        // Ring at (20, 0), 180 across; knob 60 across; both with a one-unit outline.
        const TCircleShape ring{QRectF(20, 0, 180, 180), 1.0};
        const TCircleShape knob{QRectF(knobX_, knobY_, 60, 60), 1.0};
        // A knob that would leave the ring goes back to its old place, while the steering still
        // follows the pointer.
        if (Circle_relation(ring, knob) != crInside) {
            knobX_ = oldX;
            knobY_ = oldY;
        }
        JoystickVector = {x - 90, y - 90};
        Q_EMIT changed();
    });
}

void TFrameShipLand::Key_steer(int dx, int dy)
{
    // As far from the centre as a drag can take the knob (a diagonal no farther).
    const float reach = (dx != 0 && dy != 0) ? 40.0f : 56.0f;
    // With dx = 1 and dy = 0 the pointer is placed at (146, 90), which steers by (56, 0). A
    // diagonal uses 40 each way, about 56.6 in all.
    if (dx == 0 && dy == 0)
        Joystick_boundaryMouseMove(false, 90, 90);
    else
        Joystick_boundaryMouseMove(true, 90 + dx * reach, 90 + dy * reach);
}

void TFrameShipLand::Finish_job()
{
    Timer1.stop();
    if (finishing_)
        return;
    // Set before Complete_job, so that a further tick or a second call cannot complete the job
    // twice.
    finishing_ = true;
    Q_EMIT changed();
    Complete_job(Accepted_job_reward(), [this] { Return_to_job_list(); });
}
