// Errors of the game carry a fixed English message. They travel up to the entry point that
// the event loop called (a click, a tick, a server message, a loading task), where the
// default error report shows them to the player; only that one event is abandoned.
#pragma once

#include <QString>

#include <stdexcept>

class TGameError : public std::runtime_error {
public:
    explicit TGameError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message)
    {
    }
    const QString& Message() const { return message_; }

private:
    QString message_;
};

// The message of any exception, as the player sees it.
inline QString Error_message(const std::exception& e)
{
    if (auto* g = dynamic_cast<const TGameError*>(&e))
        return g->Message();
    return QString::fromUtf8(e.what());
}
