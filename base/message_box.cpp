/*
 * Keeps messages in a queue whose front entry is the visible box, and speaks each text when it
 * reaches the front.
 */
#include "base/message_box.h"

#include "base/announcer.h"
#include "base/error_report.h"

#include <QJSEngine>

void TMessageBox::Show(const QString& text, std::function<void()> afterClose)
{
    queue_.push_back({text, std::move(afterClose)});
    Q_EMIT changed();
    if (queue_.size() == 1)
        Announcer()->Say(text);
}

void TMessageBox::Close()
{
    if (queue_.empty())
        return;
    // Moved out and popped before the continuation runs, so that one may call Show or Close on a
    // consistent queue.
    Entry closed = std::move(queue_.front());
    queue_.pop_front();
    Q_EMIT changed();
    if (!queue_.empty())
        Announcer()->Say(queue_.front().text);
    if (closed.afterClose)
        Guarded(closed.afterClose);
}

void TMessageBox::Reset()
{
    queue_.clear();
    Q_EMIT changed();
}

TMessageBox* TMessageBoxSingleton::create(QQmlEngine*, QJSEngine*)
{
    TMessageBox* box = MessageBox();
    // Keeps the QML engine from deleting the shared static box.
    QJSEngine::setObjectOwnership(box, QJSEngine::CppOwnership);
    return box;
}

TMessageBox* MessageBox()
{
    static TMessageBox* box = new TMessageBox();
    return box;
}

void Show_message(const QString& text, std::function<void()> afterClose)
{
    MessageBox()->Show(text, std::move(afterClose));
}
