/*
 * Holds the task's future in one static; a default-constructed future is invalid and skipped.
 */
#include "base/game_tables.h"

namespace {
QFuture<void> loading_task;
} // namespace

void Set_tables_loading(QFuture<void> task)
{
    loading_task = std::move(task);
}

void Wait_for_loaded_tables()
{
    if (loading_task.isValid())
        loading_task.waitForFinished();
}
