#include "screens/Frame_Chat.h"

#include "app/MainUnit.h"

TFrameChat* FrameChat = nullptr;

TFrameChat::TFrameChat(QObject* parent) : TFrame(parent) {}

void TFrameChat::MakeFrame()
{
    FrameChat = new TFrameChat(MainForm);
    if (MainForm)
        MainForm->Frames_changed();
}

void TFrameChat::ReleaseFrame()
{
    TFrameChat* frame = FrameChat;
    FrameChat = nullptr;
    if (MainForm)
        MainForm->Frames_changed();
    if (frame)
        frame->deleteLater();
}

void TFrameChat::Append_line(const QString& line)
{
    Memo_chat.append(line);
    Q_EMIT memoChanged();
}
