// The global chat in the right-hand drawer. Its log is the client's chat log.
#pragma once

#include "app/frame.h"

#include <QStringList>

class TFrameChat : public TFrame {
    Q_OBJECT
    Q_PROPERTY(QStringList memoLines READ memoLines NOTIFY memoChanged)
public:
    explicit TFrameChat(QObject* parent = nullptr);

    static void MakeFrame();
    static void ReleaseFrame();

    // The chat log: one line per entry, growing for the whole run.
    void Append_line(const QString& line);
    QStringList memoLines() const { return Memo_chat; }
    QStringList Memo_chat;

Q_SIGNALS:
    void memoChanged();
};

extern TFrameChat* FrameChat;
