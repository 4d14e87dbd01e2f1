// What the screens ask of the window that hosts them. The main window installs itself as the
// shell while it exists; without one (a screen made alone, as its tests do) every call does
// nothing, so the screens never test for a window.
#pragma once

#include <QString>

class QObject;

class TShell {
public:
    virtual ~TShell() = default;

    // The owner of the screens' objects (none without a window).
    virtual QObject* Frame_owner() { return nullptr; }
    // A screen appeared or went: the hosts look again.
    virtual void Frames_changed() {}
    virtual void Set_home_layout_visible(bool) {}
    virtual void Set_activity_rectangle_visible(bool) {}
    virtual void Set_main_rectangle_visible(bool) {}
    virtual void Set_main_credits_text(const QString&) {}
    // The control the two drawers open over.
    virtual void Set_drawer_target(const QString&) {}
    virtual void Hide_jobs_drawer() {}
    virtual void Hide_chat_drawer() {}
    // The home screen again in front, the drawers over it.
    virtual void Restore_multiviews() {}
    // The chat's edit field was touched (the on-screen keyboard then lifts the chat).
    virtual void Chat_edit_touched() {}
};

// The installed shell, or one that does nothing.
TShell& Shell();
// Installs a shell (none: back to the one that does nothing). The shell is not owned.
void Set_shell(TShell* shell);
