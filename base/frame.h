// Base of every screen object. A frame holds a screen's state and behaviour; its QML view
// (drawn by a host in the main window while the frame exists) only binds to it.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Sets a member and emits its change signal when the value really changed.
#define SF_SET(member, value, signal)      \
    do {                                   \
        if ((member) == (value))           \
            break;                         \
        (member) = (value);                \
        Q_EMIT signal();                   \
    } while (false)

class TFrame : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are made by the game, not by the views")
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
public:
    explicit TFrame(QObject* parent = nullptr);
    ~TFrame() override;

    bool visible() const { return visible_; }
    void setVisible(bool v) { SF_SET(visible_, v, visibleChanged); }

    // Frames alive in the process, for tests that count them.
    static int Live_count();

Q_SIGNALS:
    void visibleChanged();

private:
    bool visible_ = true;
};
