#include "platform/ProcessGroup.h"

#include <signal.h>
#include <unistd.h>

#include <QProcess>

void StartInOwnGroup(QProcess& process) {
    // Runs in the child between fork and exec: setpgid is async-signal-safe.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void KillGroup(qint64 leader) {
    if (leader > 0)
        ::kill(-static_cast<pid_t>(leader), SIGKILL);
}
