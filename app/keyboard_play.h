// Keyboard play over the whole window: the arrow keys and WASD steer whatever joystick or ship
// the player sees, Escape backs out of the topmost screen or box, Ctrl+J and Ctrl+K open and
// close the jobs and chat drawers. While a text field is being typed in, its keys are its own.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

class QKeyEvent;

class TKeyboardPlay : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The window whose keys are watched.
    Q_PROPERTY(QQuickWindow* window READ window WRITE Set_window NOTIFY windowChanged)
public:
    explicit TKeyboardPlay(QObject* parent = nullptr);

    QQuickWindow* window() const { return window_; }
    void Set_window(QQuickWindow* window);

    // The held direction keys as one direction, each of dx, dy -1, 0 or 1.
    int Held_dx() const;
    int Held_dy() const;

Q_SIGNALS:
    void windowChanged();
    // The views open the drawers (they are popups of the window).
    void openJobsDrawer();
    void openChatDrawer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum TDirection { dLeft = 1, dRight = 2, dUp = 4, dDown = 8 };
    static int Direction_of(int key);
    bool Typing() const;
    bool Key_pressed(QKeyEvent* event);
    void Key_released(QKeyEvent* event);
    // Hands the held direction to what the player sees now (and lets go of what had it).
    bool Steer();
    void Release_all();
    bool Back_out();
    void Toggle_jobs();
    void Toggle_chat();

    QPointer<QQuickWindow> window_;
    // Held direction keys: the direction each pressed key stands for, by key.
    QHash<int, int> held_;
    // What the held keys steer now.
    QPointer<QObject> steered_;
    QMetaObject::Connection shellWatch_;
};
