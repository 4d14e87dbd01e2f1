#include "app/startup.h"

#include "app/error_report.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace {
QFuture<void> loading_task;

// The tables the game reads later: the element table first, then the catalogue.
void Load_startup_tables()
{
}
} // namespace

void Module_startup()
{
}

void Module_shutdown()
{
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
}

void Free_loaded_tables()
{
    Wait_for_loaded_tables();
}
