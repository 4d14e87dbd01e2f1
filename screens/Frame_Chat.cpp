#include "screens/Frame_Chat.h"

#include "base/announcer.h"
#include "base/game_shell.h"
#include "base/error_report.h"
#include "net/Sockets_Data.h"

TFrameChat* FrameChat = nullptr;

int TChatLinesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(lines_.size());
}

QVariant TChatLinesModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || role != LineRole)
        return {};
    return lines_[index.row()];
}

QHash<int, QByteArray> TChatLinesModel::roleNames() const
{
    return {{LineRole, "line"}};
}

void TChatLinesModel::Append(const QString& line)
{
    if (lines_.size() >= Max_lines) {
        beginRemoveRows(QModelIndex(), 0, 0);
        lines_.removeFirst();
        endRemoveRows();
    }
    const int row = int(lines_.size());
    beginInsertRows(QModelIndex(), row, row);
    lines_.append(line);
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

void TFrameChat::Append_line(const QString& line)
{
    Memo_chat.append(line);
    lines_->Append(line);
    Announcer()->Say(line);
}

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
