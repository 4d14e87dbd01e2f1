// The global chat in the right-hand drawer. Its log is the client's chat log.
#pragma once

#include "base/frame.h"
#include "net/Sockets_Data.h"

#include <QStringList>
#include <QtQml/qqmlregistration.h>

class TFrameChat : public TFrame, public TChatLog {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are made by the game, not by the views")
    Q_PROPERTY(QStringList memoLines READ memoLines NOTIFY memoChanged)
    Q_PROPERTY(QString chatMessageText READ chatMessageText WRITE Set_chat_message NOTIFY chatMessageChanged)
public:
    explicit TFrameChat(QObject* parent = nullptr);
    ~TFrameChat() override;

    static void MakeFrame();
    static void ReleaseFrame();

    // The chat log: one line per entry, growing for the whole run.
    void Append_line(const QString& line) override;
    QStringList memoLines() const { return Memo_chat; }
    QStringList Memo_chat;

    QString chatMessageText() const { return chatMessage_; }
    void Set_chat_message(const QString& text);

    // "Send": the edit's text goes out unchanged; the edit keeps it.
    Q_INVOKABLE void SpeedButton1Click();
    // A key released in the edit: Return sends.
    Q_INVOKABLE void ChatMessageKeyUp(int key);
    // The edit pressed: the on-screen keyboard lifts the input row.
    Q_INVOKABLE void ChatMessageMouseDown();
    // The right swipe over the title bar or the log: the drawer closes.
    Q_INVOKABLE void CloseChatFrameActionExecute();

Q_SIGNALS:
    void memoChanged();
    void chatMessageChanged();

private:
    void Send_typed_message();
    QString chatMessage_;
};

extern TFrameChat* FrameChat;
