// The screens as the lower layers see them: the protocol's events and the lounge registry's
// view, forwarded to whichever screens exist. The main window installs them while it exists.
#pragma once

void Install_screen_sinks();
void Remove_screen_sinks();
