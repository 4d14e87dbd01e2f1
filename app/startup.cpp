#include "app/startup.h"

#include "app/error_report.h"
#include "jobs/Frame_Jobs.h"
#include "model/Client_Multiplayer.h"
#include "model/game_items.h"
#include "net/Sockets_Client.h"
#include "net/Sockets_Data.h"
#include "screens/Frame_Profile.h"
#include "shmup/game_locations.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace {
QFuture<void> loading_task;

// The tables the game reads later: the element table first, then the catalogue.
void Load_startup_tables()
{
    Load_periodic_table();
    Load_solar_system();
}
} // namespace

void Module_startup()
{
    Sockets_client_startup(); // connects, synchronously but for a few seconds at most
    Players_startup();
    // The job board's process-wide lists are made here.
    Job_lists_startup();
}

void Module_shutdown()
{
    // The job board's process-wide lists are freed here.
    Job_lists_shutdown();
    Players_shutdown();
    Sockets_client_shutdown();
    LoggedIn = TLoggedIn{};
}

void Start_loading_task()
{
    loading_task = QtConcurrent::run([] {
        // An error inside the task only ends the task.
        try {
            Load_startup_tables();
        } catch (...) {
        }
    });
}

void Wait_for_loaded_tables()
{
    if (loading_task.isValid())
        loading_task.waitForFinished();
}

void Start_cookie_login()
{
    try {
        Cookie_login();
    } catch (...) {
        // the player simply stays signed out
    }
}

void Free_loaded_tables()
{
    Wait_for_loaded_tables();
    Free_periodic_table();
    Free_solar_system();
}
