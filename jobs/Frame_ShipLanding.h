// The ship landing game: a ship sinks towards a landing pad in a small 3D scene while a
// turning wind pushes it sideways and the player steers with an on-screen joystick. The scene
// uses Y pointing down (the ship starts at Y = -30 above the ground at Y = 0); the view turns
// it round.
#pragma once

#include "jobs/mini_game_frame.h"
#include "base/game_classes.h"

#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>

// Process-wide steering state of the landing game (one game runs at a time). The steering is
// zero at program start and changes only by dragging on the joystick.
struct TLandingVector {
    float X = 0, Y = 0;
};
extern TLandingVector WindVector;
extern TLandingVector JoystickVector;
extern TLandingVector DriftVector;

// "Wind.X:<x>,Y:<y>" with two decimals.
QString Wind_text(double wx, double wy);
// A number in the shortest general form that reads back as the same single-precision value.
QString Shortest_number(float value);

class TFrameShipLand : public TMiniGameFrame {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Mini-games are opened by the job board")
    Q_PROPERTY(bool assetsLoaded READ assetsLoaded NOTIFY changed)
    Q_PROPERTY(QString text1 READ text1 NOTIFY changed)
    Q_PROPERTY(float shipX READ shipX NOTIFY shipMoved)
    Q_PROPERTY(float shipY READ shipY NOTIFY shipMoved)
    Q_PROPERTY(float shipZ READ shipZ NOTIFY shipMoved)
    Q_PROPERTY(float cameraX READ cameraX NOTIFY changed)
    Q_PROPERTY(float cameraY READ cameraY NOTIFY changed)
    Q_PROPERTY(float cameraZ READ cameraZ NOTIFY changed)
    Q_PROPERTY(float knobX READ knobX NOTIFY changed)
    Q_PROPERTY(float knobY READ knobY NOTIFY changed)
    Q_PROPERTY(bool timerActive READ timerActive NOTIFY changed)
    Q_PROPERTY(QString textureSource READ textureSource NOTIFY changed)
    Q_PROPERTY(int ticks READ ticks NOTIFY shipMoved)
public:
    explicit TFrameShipLand(QObject* parent = nullptr);
    ~TFrameShipLand() override;

    // Scene constants.
    static constexpr float Ship_height = 2.0f;
    static constexpr float Pad_y = 0.0f;
    static constexpr float Knob_rest_x = 80, Knob_rest_y = 60;

    bool assetsLoaded() const { return AssetsLoaded; }
    QString text1() const { return text1_; }
    float shipX() const { return shipX_; }
    float shipY() const { return shipY_; }
    float shipZ() const { return shipZ_; }
    float cameraX() const { return cameraX_; }
    float cameraY() const { return cameraY_; }
    float cameraZ() const { return cameraZ_; }
    float knobX() const { return knobX_; }
    float knobY() const { return knobY_; }
    bool timerActive() const { return Timer1.isActive(); }
    QString textureSource() const { return textureSource_; }
    int ticks() const { return ticks_; }
    int Wind_angle() const { return windAngle_; }

    bool AssetsLoaded = false;
    QTimer Timer1;

    Q_INVOKABLE void Button1Click();
    Q_INVOKABLE void CloseRectangleClick();
    // Pointer moves over the joystick area, in its own coordinates (0 to 180); pressed: the
    // left button or a touch is down.
    Q_INVOKABLE void Joystick_boundaryMouseMove(bool pressed, float x, float y);
    // One tick of the game (the timer's handler).
    Q_INVOKABLE void Timer1Timer();
    bool Key_back() override
    {
        CloseRectangleClick();
        return true;
    }
    // The direction keys push the knob as a drag would, towards the ring's edge; letting go
    // is the pointer let go: the knob rests and the steering stays as last set.
    void Key_steer(int dx, int dy) override;

    void Game_start();

    // Tests: runs on the loading task's thread after the texture is read, before the hand-over.
    static std::function<void()> Loading_pause;

Q_SIGNALS:
    void changed();
    void shipMoved();
    void loadingFinished(bool ready);

private:
    void Load_assets();
    void Update_wind();
    void Move_ship();
    void Finish_job();

    QString prefix_;
    QString text1_;
    QString textureSource_;
    float shipX_ = 0, shipY_ = -30, shipZ_ = 0;
    float cameraX_ = 0, cameraY_ = 5, cameraZ_ = -5;
    float knobX_ = Knob_rest_x, knobY_ = Knob_rest_y;
    int windAngle_ = 0; // whole degrees, 0 to 360
    int ticks_ = 0;
    bool finishing_ = false;
};
