#include "base/message_box.h"

#include "base/error_report.h"

#include <QJSEngine>

void TMessageBox::Show(const QString& text, std::function<void()> afterClose)
{
    queue_.push_back({text, std::move(afterClose)});
    Q_EMIT changed();
}

void TMessageBox::Close()
{
    if (queue_.empty())
        return;
    Entry closed = std::move(queue_.front());
    queue_.pop_front();
    Q_EMIT changed();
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
