#include "app/keyboard_play.h"

#include "app/Frame_Dialogs.h"
#include "app/MainUnit.h"
#include "base/error_report.h"
#include "base/message_box.h"
#include "jobs/Frame_Jobs.h"
#include "jobs/mini_game_frame.h"
#include "screens/Frame_Joystick.h"
#include "screens/Frame_Lounge.h"
#include "screens/Frame_Profile.h"

#include <QKeyEvent>
#include <QQuickItem>

TKeyboardPlay::TKeyboardPlay(QObject* parent) : QObject(parent) {}

void TKeyboardPlay::Set_window(QQuickWindow* window)
{
    if (window_ == window)
        return;
    if (window_)
        window_->removeEventFilter(this);
    window_ = window;
    if (window_)
        window_->installEventFilter(this);
    // A drawer that opens or closes, or a screen that comes or goes, under held keys hands
    // the steering over at once.
    if (MainForm && !shellWatch_)
        shellWatch_ = connect(MainForm, &TMainForm::changed, this, [this] {
            if (!held_.isEmpty() || steered_)
                Steer();
        });
    Q_EMIT windowChanged();
}

int TKeyboardPlay::Direction_of(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_A:
        return dLeft;
    case Qt::Key_Right:
    case Qt::Key_D:
        return dRight;
    case Qt::Key_Up:
    case Qt::Key_W:
        return dUp;
    case Qt::Key_Down:
    case Qt::Key_S:
        return dDown;
    default:
        return 0;
    }
}

int TKeyboardPlay::Held_dx() const
{
    int held = 0;
    for (int d : held_)
        held |= d;
    return ((held & dRight) ? 1 : 0) - ((held & dLeft) ? 1 : 0);
}

int TKeyboardPlay::Held_dy() const
{
    int held = 0;
    for (int d : held_)
        held |= d;
    return ((held & dDown) ? 1 : 0) - ((held & dUp) ? 1 : 0);
}

bool TKeyboardPlay::Typing() const
{
    const QQuickItem* focus = window_ ? window_->activeFocusItem() : nullptr;
    if (!focus || !(focus->inherits("QQuickTextInput") || focus->inherits("QQuickTextEdit")))
        return false;
    return focus->isVisible() && focus->isEnabled() && !focus->property("readOnly").toBool();
}

bool TKeyboardPlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        return Key_pressed(static_cast<QKeyEvent*>(event));
    case QEvent::KeyRelease:
        Key_released(static_cast<QKeyEvent*>(event));
        return false;
    case QEvent::FocusOut:
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        Release_all();
        return false;
    default:
        return false;
    }
}

bool TKeyboardPlay::Key_pressed(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // The drawers' keys are no text: they work from a text field too.
    if (mods == Qt::ControlModifier && (event->key() == Qt::Key_J || event->key() == Qt::Key_K)) {
        if (!event->isAutoRepeat()) {
            if (event->key() == Qt::Key_J)
                Toggle_jobs();
            else
                Toggle_chat();
        }
        return true;
    }
    if (Typing())
        return false; // letters, arrows and Escape are the field's
    if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        if (!event->isAutoRepeat())
            Back_out();
        return true;
    }
    const int direction = Direction_of(event->key());
    if (!direction || (mods & ~Qt::ShiftModifier))
        return false;
    if (event->isAutoRepeat())
        return held_.contains(event->key());
    held_.insert(event->key(), direction);
    if (Steer())
        return true;
    held_.remove(event->key()); // nothing to steer here: the key is someone else's
    return false;
}

void TKeyboardPlay::Key_released(QKeyEvent* event)
{
    if (event->isAutoRepeat() || !held_.remove(event->key()))
        return;
    Steer();
}

void TKeyboardPlay::Release_all()
{
    if (held_.isEmpty())
        return;
    held_.clear();
    Steer();
}

bool TKeyboardPlay::Steer()
{
    Guarded([this] {
        // What the player sees: a mini-game on the open job board, else the lounge with nothing
        // over it.
        QObject* target = nullptr;
        const bool boxShown = MessageBox()->visible() || (MainForm && MainForm->dialogsLayoutVisible());
        if (MainForm && !boxShown) {
            if (MainForm->jobsDrawerOpen()) {
                if (FrameJobs && FrameJobs->gameLayoutVisible() && FrameJobs->GameFrame() &&
                    !FrameJobs->GameFrame()->Returned())
                    target = FrameJobs->GameFrame();
            } else if (!MainForm->chatDrawerOpen() && MainForm->activityRectangleVisible() &&
                       MainForm->homeLayoutVisible() && FrameLounge && FrameLounge->JoyStickFrame()) {
                target = FrameLounge->JoyStickFrame();
            }
        }
        const int dx = target ? Held_dx() : 0;
        const int dy = target ? Held_dy() : 0;
        if (steered_ && steered_ != target) {
            if (auto* game = qobject_cast<TMiniGameFrame*>(steered_.data()))
                game->Key_steer(0, 0);
            else if (auto* joystick = qobject_cast<TFrameJoystick*>(steered_.data()))
                joystick->Key_steer(0, 0);
        }
        steered_ = target;
        if (auto* game = qobject_cast<TMiniGameFrame*>(target))
            game->Key_steer(dx, dy);
        else if (auto* joystick = qobject_cast<TFrameJoystick*>(target))
            joystick->Key_steer(dx, dy);
    });
    return steered_ != nullptr;
}

bool TKeyboardPlay::Back_out()
{
    bool done = false;
    Guarded([&] {
        if (!MainForm)
            return;
        done = true;
        // The topmost first: the box, the drawers (popups over every screen), the dialog, the
        // profile, the lounge's emoji drawer.
        if (MessageBox()->visible()) {
            MessageBox()->Close();
        } else if (MainForm->chatDrawerOpen()) {
            MainForm->Hide_chat_drawer();
        } else if (MainForm->jobsDrawerOpen()) {
            if (FrameJobs && FrameJobs->gameLayoutVisible() && FrameJobs->GameFrame())
                done = FrameJobs->GameFrame()->Key_back();
            else
                MainForm->Hide_jobs_drawer();
        } else if (MainForm->dialogsLayoutVisible() && FrameDialogs) {
            FrameDialogs->HideDialog();
        } else if (FrameProfile && FrameProfile->visible()) {
            if (FrameProfile->loginIndicatorRectangleVisible())
                FrameProfile->LoginCancelButtonClick();
            else if (FrameProfile->editProfileRectangleVisible())
                FrameProfile->CancelSpeedButtonClick();
            else
                FrameProfile->SpeedButton1Click();
        } else if (FrameLounge && MainForm->activityRectangleVisible() && FrameLounge->emojiDrawerVisible()) {
            FrameLounge->emoji_returnClick();
        } else {
            done = false;
        }
    });
    Steer(); // the screen below may be one to steer (or not), with the keys still held
    return done;
}

void TKeyboardPlay::Toggle_jobs()
{
    Guarded([this] {
        if (!MainForm || MessageBox()->visible())
            return;
        if (MainForm->jobsDrawerOpen()) {
            // A running mini-game keeps the board: the drawer does not slide away under it.
            if (!(FrameJobs && FrameJobs->gameLayoutVisible()))
                MainForm->Hide_jobs_drawer();
            return;
        }
        if (MainForm->chatDrawerOpen())
            MainForm->Hide_chat_drawer();
        Q_EMIT openJobsDrawer();
    });
    Steer();
}

void TKeyboardPlay::Toggle_chat()
{
    Guarded([this] {
        if (!MainForm || MessageBox()->visible())
            return;
        if (MainForm->chatDrawerOpen()) {
            MainForm->Hide_chat_drawer();
            return;
        }
        if (MainForm->jobsDrawerOpen()) {
            if (FrameJobs && FrameJobs->gameLayoutVisible())
                return; // a running mini-game is left by its own close, not covered by the chat
            MainForm->Hide_jobs_drawer();
        }
        Q_EMIT openChatDrawer();
        // Opened from the keyboard, the chat takes the keys in its message field: the player
        // types the line at once.
        if (window_)
            if (auto* field = window_->findChild<QQuickItem*>(QStringLiteral("ChatMessage")))
                field->forceActiveFocus(Qt::ShortcutFocusReason);
    });
    Steer();
}
