// The job board's reader: the input becomes the last "JobList" text and the board unpacks it.
#include "fuzz_common.h"

#include "app/MainUnit.h"
#include "base/error_report.h"
#include "base/game_functions.h"
#include "base/message_box.h"
#include "jobs/Frame_Jobs.h"
#include "model/Client_Multiplayer.h"

#include <QCoreApplication>
#include <QFile>

#include <exception>

// Builds the player, the job lists and one board for the whole process. Each input then replaces
// the board's text and rebuilds its cards, so the board's other state, such as Subscribed, carries
// over between inputs.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz_app_up(argc, argv);
    QFile::remove(Settings_file_path());
    MainForm = new TMainForm();
    MainForm->FormCreate(320, 600);
    Players_startup();
    Job_lists_startup();
    TFrameJobs::MakeFrame();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FrameJobs->JsonJobsList = Fuzz_text(data, size);
    try {
        FrameJobs->Unpack_job_list();
        // Each lookup has its own try, so an ID that is not found does not stop the ones after it.
        for (int id : {0, 1, 1001, -1})
            try {
                (void)TFrameJobs::Find_job(id);
            } catch (const std::exception&) {
            }
    } catch (const std::exception&) {
    }
    // No event loop runs here, so pending deleteLater calls are carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MessageBox()->Reset();
    ErrorReport()->Clear();
    return 0;
}
