/*
 * Filters one window's key events and turns Enter, Return or Space into a click on the focused
 * item. The press invokes the item's clicked signal and remembers the key; the release of that key
 * is then swallowed, wherever the focus has gone.
 */
#include "app/key_activation.h"

#include <QKeyEvent>
#include <QQuickItem>

void TKeyActivation::Set_window(QQuickWindow* window)
{
    if (window_ == window)
        return;
    if (window_)
        window_->removeEventFilter(this);
    window_ = window;
    if (window_)
        window_->installEventFilter(this);
    Q_EMIT windowChanged();
}

bool TKeyActivation::Activates(const QQuickItem* item)
{
    if (!item || !item->isEnabled() || !item->isVisible() || !item->activeFocusOnTab())
        return false;
    if (item->flags() & QQuickItem::ItemAcceptsInputMethod)
        return false;
    return item->metaObject()->indexOfSignal("clicked()") >= 0;
}

bool TKeyActivation::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool activating = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
    // The keypad modifier is let through for the numeric pad's Enter; Shift, Ctrl or Alt leaves
    // the key alone.
    if (!activating || (key->modifiers() & ~Qt::KeypadModifier))
        return false;
    if (event->type() == QEvent::KeyRelease) {
        if (pressedKey_ != key->key())
            return false;
        if (!key->isAutoRepeat())
            pressedKey_ = 0;
        return true;
    }
    QQuickItem* item = window_->activeFocusItem();
    if (!Activates(item))
        return false;
    if (!key->isAutoRepeat()) {
        // Stored before the click, since the direct call runs its handlers before returning.
        pressedKey_ = key->key();
        QMetaObject::invokeMethod(item, "clicked", Qt::DirectConnection);
    }
    return true;
}
