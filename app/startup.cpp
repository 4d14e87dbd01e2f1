#include "app/startup.h"

#include "base/error_report.h"
#include "base/game_tables.h"
#include "base/loading_task.h"
#include "jobs/Frame_Jobs.h"
#include "model/Client_Multiplayer.h"
#include "model/game_items.h"
#include "net/Sockets_Client.h"
#include "net/Sockets_Data.h"
#include "screens/Frame_Profile.h"
#include "shmup/Frame_ShipDelivery2.h"
#include "shmup/game_locations.h"

#include <QCoreApplication>

namespace {
// The tables the game reads later: the element table first, then the catalogue.
void Load_startup_tables()
{
    Load_periodic_table();
    Load_solar_system();
}
} // namespace

void Module_startup()
{
    Sockets_client_startup(); // starts connecting in the background
    Players_startup();
    // The job board's process-wide lists are made here.
    Job_lists_startup();
    Register_mini_games();
}

void Register_mini_games()
{
    Set_mini_game_maker(TMG_Delivery, [] { return new TFrame_ShipDelivery(); });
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
    // The tables are filled on the worker and read from there on; nothing comes back but a
    // failure, which is reported (the delivery game could not start without them).
    const TLoadingTask task = TLoadingTask::Start(
        QCoreApplication::instance(),
        [] {
            Load_startup_tables();
            return true;
        },
        [](QCoreApplication&, bool) {});
    Set_tables_loading(task.finished);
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

void Choose_render_loop()
{
    if (!qEnvironmentVariableIsSet("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
}
