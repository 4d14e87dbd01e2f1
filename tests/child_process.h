// Processes a test starts (the dev game server, the simulated crowd, a browser script) end with
// the test: when the test process dies, killed by a time-out or by a crash, the kernel kills
// them too, so none is left running and holding a port or a core.
#pragma once

#include <QProcess>

#if defined(Q_OS_LINUX)
#include <csignal>
#include <sys/prctl.h>
#endif

inline void End_with_test(QProcess& process)
{
#if defined(Q_OS_LINUX)
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
#else
    Q_UNUSED(process);
#endif
}
