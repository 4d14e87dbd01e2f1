// Start-up and shutdown of the process-wide modules, in the order the game relies on.
#pragma once

// Before the main window exists: the connection, the players registry, the job lists.
void Module_startup();
// After the main window is gone, in reverse order.
void Module_shutdown();

// Step 5 of the first show: loads the chemical element table and then the celestial
// catalogue on a worker of the shared thread pool. Returns at once.
void Start_loading_task();
// Blocks until the start-up loading task has finished (at once when none runs). Readers of
// the two tables call it before their first read.
void Wait_for_loaded_tables();
// Step 6 of the first show: signs in with the stored cookie, if any; errors are swallowed.
void Start_cookie_login();
// Frees the two tables loaded at start (waiting for the task first).
void Free_loaded_tables();
