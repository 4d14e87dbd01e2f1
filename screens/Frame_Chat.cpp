#include "screens/Frame_Chat.h"

#include "base/announcer.h"
#include "base/game_shell.h"
#include "base/error_report.h"
#include "model/Client_Multiplayer.h"
#include "net/Sockets_Data.h"

TFrameChat* FrameChat = nullptr;

int TChatLinesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(lines_.size());
}

QVariant TChatLinesModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case LineRole: return lines_[index.row()];
    case MentionRole: return mentioned_[index.row()];
    default: return {};
    }
}

QHash<int, QByteArray> TChatLinesModel::roleNames() const
{
    return {{LineRole, "line"}, {MentionRole, "mentioned"}};
}

void TChatLinesModel::Mark_last_mentioned()
{
    if (lines_.isEmpty() || mentioned_.last())
        return;
    mentioned_.last() = true;
    const QModelIndex last = index(int(lines_.size()) - 1);
    Q_EMIT dataChanged(last, last, {MentionRole});
}

bool Names_player(const QString& text, const QString& name)
{
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return false;
    // A word goes on through letters, digits and the underscore; a name ending (or starting)
    // in another sign is bounded by that sign itself.
    const auto word = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isMark(); };
    for (qsizetype at = text.indexOf(wanted, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(wanted, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + wanted.size();
        const bool startFree = at == 0 || !word(wanted.front()) || !word(text[at - 1]);
        const bool endFree = end == text.size() || !word(wanted.back()) || !word(text[end]);
        if (startFree && endFree)
            return true;
    }
    return false;
}

void TChatLinesModel::Append(const QString& line)
{
    if (lines_.size() >= Max_lines) {
        beginRemoveRows(QModelIndex(), 0, 0);
        lines_.removeFirst();
        mentioned_.removeFirst();
        endRemoveRows();
    }
    const int row = int(lines_.size());
    beginInsertRows(QModelIndex(), row, row);
    lines_.append(line);
    mentioned_.append(false);
    endInsertRows();
}

TFrameChat::TFrameChat(QObject* parent) : TFrame(parent), lines_(new TChatLinesModel(this)) {}

TFrameChat::~TFrameChat()
{
    // Gone with its owner rather than through ReleaseFrame: the protocol stops writing here.
    if (ChatMemo == this)
        Set_chat_memo(nullptr);
}

void TFrameChat::MakeFrame()
{
    FrameChat = new TFrameChat(Shell().Frame_owner());
    // From now on connection failures and chat lines are written in this log.
    Set_chat_memo(FrameChat);
    Shell().Frames_changed();
}

void TFrameChat::ReleaseFrame()
{
    TFrameChat* frame = FrameChat;
    FrameChat = nullptr;
    if (ChatMemo == frame)
        Set_chat_memo(nullptr);
    Shell().Frames_changed();
    if (frame)
        frame->deleteLater();
}

// The line, or its first Max_line_length - 1 code units (never half a surrogate pair) and an
// ellipsis.
static QString Kept_line(const QString& line)
{
    if (line.size() <= TFrameChat::Max_line_length)
        return line;
    qsizetype cut = TFrameChat::Max_line_length - 1;
    if (line[cut - 1].isHighSurrogate())
        --cut;
    return line.first(cut) + QChar(0x2026);
}

void TFrameChat::Append_line(const QString& line)
{
    const QString kept = Kept_line(line);
    // A list that owns its buffer drops its first entry without moving the rest.
    if (Memo_chat.size() >= Max_log_lines)
        Memo_chat.removeFirst();
    Memo_chat.append(kept);
    lines_->Append(kept);
    Announcer()->Say(kept);
}

void TFrameChat::Chat_message_arrived(const TPackedMessage& message, bool drawerOpen)
{
    const TPlayerData* me = Players ? Players->CurrentPlayer.get() : nullptr;
    if (me && message.senderID == me->PlayerID.Text())
        return; // the player's own words, back from the server
    if (me && Names_player(message.msg, me->UserName))
        lines_->Mark_last_mentioned();
    if (!drawerOpen) {
        ++unread_;
        Q_EMIT unreadCountChanged();
    }
}

void TFrameChat::Clear_unread() { SF_SET(unread_, 0, unreadCountChanged); }

void TFrameChat::Set_chat_message(const QString& text) { SF_SET(chatMessage_, text, chatMessageChanged); }

void TFrameChat::Send_typed_message()
{
    Send_chat_message(chatMessage_);
}

void TFrameChat::SpeedButton1Click()
{
    Guarded([this] { Send_typed_message(); });
}

void TFrameChat::ChatMessageKeyUp(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    Guarded([this] { Send_typed_message(); });
}

void TFrameChat::ChatMessageMouseDown()
{
    Shell().Chat_edit_touched();
}

void TFrameChat::CloseChatFrameActionExecute()
{
    Shell().Hide_chat_drawer();
}
