// The two tables read after start-up (the chemical element table and the celestial
// catalogue) are loaded by a task on the shared pool. Their readers, in lower layers than the
// start-up code, wait for that task here before their first read.
#pragma once

#include <QFuture>

// The start-up sequence hands over its loading task (an empty future: nothing to wait for).
void Set_tables_loading(QFuture<void> task);
// Blocks until the loading task has finished (at once when none runs).
void Wait_for_loaded_tables();
