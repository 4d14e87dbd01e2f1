// Enter, Return and Space activate the control that has the keyboard focus, as a click would:
// a button of the controls (which by itself answers only Space), or any item of the game's own
// that takes the focus from the Tab key and has a clicked() signal (the job cards' Accept, the
// profile's buttons, the emoji senders, the mini-games' buttons). Text fields keep their keys.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

class TKeyActivation : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(KeyActivation)
    // The window whose keys are watched.
    Q_PROPERTY(QQuickWindow* window READ window WRITE Set_window NOTIFY windowChanged)
public:
    using QObject::QObject;
    QQuickWindow* window() const { return window_; }
    void Set_window(QQuickWindow* window);

    // Whether a key press on the item clicks it.
    static bool Activates(const QQuickItem* item);

Q_SIGNALS:
    void windowChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickWindow> window_;
    // The key whose press clicked: its release is the click's too.
    int pressedKey_ = 0;
};
