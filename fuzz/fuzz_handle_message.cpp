// Handle_message with every frame alive: main window, players, chat, profile, lounge with a
// few avatars and the job board. The state is rebuilt now and then so that chat lines and
// avatars do not pile up without end.
#include "fuzz_common.h"

#include "app/MainUnit.h"
#include "base/error_report.h"
#include "base/game_errors.h"
#include "base/game_functions.h"
#include "base/message_box.h"
#include "jobs/Frame_Jobs.h"
#include "model/Client_Multiplayer.h"
#include "model/game_playerdata.h"
#include "net/Sockets_Data.h"
#include "screens/Frame_Chat.h"
#include "screens/Frame_Lounge.h"
#include "screens/Frame_Profile.h"

#include <QCoreApplication>
#include <QFile>

#include <exception>

namespace {

QString Player_json(const QString& id, const QString& name, float x, float y, TAlphaColor color)
{
    TPlayerData p;
    p.PlayerID = TIdent(id);
    p.UserName = name;
    p.Position = TPointF{x, y};
    p.Avatar->Color = color;
    return p.SaveIntoJSON();
}

// Exceptions of these two kinds count as a refused message and the run goes on; any other type
// leaves this function uncaught.
void Feed(const QString& text)
{
    try {
        Handle_message(text);
    } catch (const TGameError&) {
    } catch (const std::exception&) {
    }
}

// Removes the settings file before the main form is made, so that nothing saved during earlier
// inputs carries over.
void State_up()
{
    QFile::remove(Settings_file_path());
    MainForm = new TMainForm();
    MainForm->FormCreate(320, 600);
    Players_startup();
    Job_lists_startup();
    TFrameChat::MakeFrame();
    TFrameProfile::MakeFrame();
    TFrameLounge::MakeFrame();
    TFrameJobs::MakeFrame();
    const char* ids[] = {"0F0F0F0F-1111-2222-3333-444455556666", "ABCDEF01-1111-2222-3333-444455556666",
                         "12345678-1111-2222-3333-444455556666"};
    const char* names[] = {"Bob", "Cy", "Dee"};
    QStringList all;
    // Gives positions (10, 20), (50, 50) and (90, 80), with colours 0xFF0000FF, 0xFF0001FF and
    // 0xFF0002FF.
    for (int i = 0; i < 3; ++i)
        all << Player_json(QLatin1String(ids[i]), QLatin1String(names[i]), 10.0f + 40 * i, 20.0f + 30 * i,
                           0xFF0000FFu + 0x100u * i);
    // Seeding takes the same path as fuzzed input, so a seed message that throws is swallowed and
    // set-up carries on without it.
    Feed(QStringLiteral("{\"cmdType\":\"PlayersInLounge\",\"data\":[%1]}").arg(all.join(QLatin1Char(','))));
    Feed(QStringLiteral("{\"cmdType\":\"JobList\",\"data\":[{\"jobID\":1001,\"gameType\":\"PushButton\",\"currency\":"
                        "\"TGC_credits\",\"reward\":5}]}"));
    ErrorReport()->Clear();
}

// Undoes State_up. Deferred deletions are flushed while the players registry and MainForm still
// exist, and only then are those two torn down.
void State_down()
{
    MainForm->Release_frames();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Players_shutdown();
    delete MainForm;
    MainForm = nullptr;
    // These globals are not owned by MainForm, so deleting it would leave their values for the
    // next state.
    LoggedIn = TLoggedIn{};
    DeviceUniqueID.clear();
    QFile::remove(Settings_file_path());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz_app_up(argc, argv);
    State_up();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static unsigned runs = 0;
    // Several messages in one input, one a line, so that handlers meet each other's state.
    const QString text = Fuzz_text(data, size);
    // Empty parts are kept: "a\n\nb" makes three calls, the second with an empty string.
    for (const QString& line : text.split(QLatin1Char('\n')))
        Feed(line);
    // No event loop runs between inputs, so objects waiting for deferred deletion must be flushed
    // here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MessageBox()->Reset();
    ErrorReport()->Clear();
    // State carries over between inputs until each 1000th, so a failure can depend on earlier
    // ones.
    if (++runs % 1000 == 0) {
        State_down();
        State_up();
    }
    return 0;
}
