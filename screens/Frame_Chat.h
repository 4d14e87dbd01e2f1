// The global chat in the right-hand drawer. Its log is the client's chat log.
#pragma once

#include "base/frame.h"
#include "net/Sockets_Data.h"

#include <QAbstractListModel>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The newest lines of the log, for the view: a line arriving appends one row, and past
// Max_lines the oldest row goes, so the view's work per line stays the same however long the
// game runs.
class TChatLinesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The chat owns its lines")
public:
    static constexpr int Max_lines = 1000;
    enum TRole { LineRole = Qt::UserRole + 1, MentionRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void Append(const QString& line);
    const QStringList& Lines() const { return lines_; }
    // The newest line names the player: the view highlights it.
    void Mark_last_mentioned();
    bool Mentioned(int row) const { return mentioned_.value(row); }

private:
    QStringList lines_;
    QList<bool> mentioned_; // one per line
};

// True when text names the player: name, in any case, as a whole word (not inside a longer
// word or number). An empty name names nobody.
bool Names_player(const QString& text, const QString& name);

class TFrameChat : public TFrame, public TChatLog {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are made by the game, not by the views")
    Q_PROPERTY(QAbstractItemModel* lines READ lines CONSTANT)
    Q_PROPERTY(QString chatMessageText READ chatMessageText WRITE Set_chat_message NOTIFY chatMessageChanged)
    // Chat messages from other players that arrived while the drawer was closed.
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY unreadCountChanged)
public:
    explicit TFrameChat(QObject* parent = nullptr);
    ~TFrameChat() override;

    static void MakeFrame();
    static void ReleaseFrame();

    // The chat log: one line per entry, the newest Max_log_lines of them; each line arriving
    // past that drops the oldest. A line longer than Max_line_length is cut there and ends in
    // an ellipsis, so that the log's memory stays bounded whatever the server sends.
    static constexpr int Max_log_lines = TChatLinesModel::Max_lines;
    static constexpr int Max_line_length = 4000;
    void Append_line(const QString& line) override;
    QStringList Memo_chat;
    QAbstractItemModel* lines() const { return lines_; }
    TChatLinesModel* Lines_model() const { return lines_; }

    QString chatMessageText() const { return chatMessage_; }
    void Set_chat_message(const QString& text);

    // A chat message arrived and its line is the newest of the log: a line of another player
    // naming this one is highlighted, and counted as unread while the drawer is closed.
    void Chat_message_arrived(const TPackedMessage& message, bool drawerOpen);
    // The drawer opened: everything has been seen.
    void Clear_unread();
    int unreadCount() const { return unread_; }

    // "Send": the edit's text goes out unchanged; the edit keeps it.
    Q_INVOKABLE void SpeedButton1Click();
    // A key released in the edit: Return sends.
    Q_INVOKABLE void ChatMessageKeyUp(int key);
    // The edit pressed: the on-screen keyboard lifts the input row.
    Q_INVOKABLE void ChatMessageMouseDown();
    // The right swipe over the title bar or the log: the drawer closes.
    Q_INVOKABLE void CloseChatFrameActionExecute();

Q_SIGNALS:
    void chatMessageChanged();
    void unreadCountChanged();

private:
    void Send_typed_message();
    QString chatMessage_;
    TChatLinesModel* lines_ = nullptr;
    int unread_ = 0;
};

extern TFrameChat* FrameChat;
