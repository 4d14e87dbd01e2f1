// Start-up and shutdown of the process-wide modules, in the order the game relies on.
#pragma once

// Before the first window is made: the scene is drawn on the UI thread, between events. Qt's
// render thread can still be building a 3D scene's shaders or uploading a planet's picture
// when the landing or delivery game closes, and then reads what the closing freed. A render
// loop named in QSG_RENDER_LOOP is kept.
void Choose_render_loop();

// Before the main window exists: the connection, the players registry, the job lists (with
// the makers of the games the board does not make itself).
void Module_startup();
// Installs the makers of those games (part of Module_startup; tests of the board call it).
void Register_mini_games();
// After the main window is gone, in reverse order.
void Module_shutdown();

// Step 5 of the first show: loads the chemical element table and then the celestial
// catalogue on a worker of the shared thread pool. Returns at once.
void Start_loading_task();
// Step 6 of the first show: signs in with the stored cookie, if any; errors are swallowed.
void Start_cookie_login();
// Frees the two tables loaded at start (waiting for the task first).
void Free_loaded_tables();
