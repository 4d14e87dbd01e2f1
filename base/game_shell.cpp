/*
 * Looks the shell up on every call; null restores the fallback.
 */
#include "base/game_shell.h"

namespace {
TShell No_window;
TShell* installed = nullptr;
} // namespace

TShell& Shell()
{
    return installed ? *installed : No_window;
}

void Set_shell(TShell* shell)
{
    installed = shell;
}
