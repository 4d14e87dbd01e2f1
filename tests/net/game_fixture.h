// The process-wide state the protocol works on, made and released the way the game does it:
// main window object, players registry, chat log. Every test function starts clean.
#pragma once

#include "app/MainUnit.h"
#include "base/error_report.h"
#include "base/game_functions.h"
#include "jobs/Frame_Jobs.h"
#include "model/Client_Multiplayer.h"
#include "net/Sockets_Data.h"
#include "screens/Frame_Chat.h"
#include "screens/Frame_Lounge.h"
#include "screens/Frame_Profile.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <functional>

inline void Game_state_up(bool withChat = true)
{
    QFile::remove(Settings_file_path());
    MainForm = new TMainForm();
    MainForm->FormCreate(320, 600);
    Players_startup();
    if (withChat)
        TFrameChat::MakeFrame();
    ErrorReport()->Clear();
}

inline void Game_state_down()
{
    MainForm->Release_frames();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Players_shutdown();
    delete MainForm;
    MainForm = nullptr;
    LoggedIn = TLoggedIn{};
    DeviceUniqueID.clear();
    QFile::remove(Settings_file_path());
}

// The message of the error a piece of work raises; empty when it raises none.
inline QString Error_of(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        return Error_message(e);
    }
    return QString();
}

inline QStringList Chat_lines() { return FrameChat ? FrameChat->Memo_chat : QStringList(); }

// A player object as another client writes it.
inline QString Player_json(const QString& id, const QString& name, float x, float y, TAlphaColor color = 0xFF0000FF)
{
    TPlayerData p;
    p.PlayerID = TIdent(id);
    p.UserName = name;
    p.Position = TPointF{x, y};
    p.Avatar->Color = color;
    return p.SaveIntoJSON();
}
