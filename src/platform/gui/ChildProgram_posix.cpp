#include <signal.h>
#include <unistd.h>

#include <QProcess>

#include "platform/gui/ChildProgram.h"

namespace pingarnya {

void PrepareChildProgram(QProcess& AProcess) {
    // Runs in the child between fork and exec: only async-signal-safe calls.
    AProcess.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void EndChildProgram(QProcess& AProcess, bool AHard) {
    const qint64 pid = AProcess.processId();
    if (pid <= 0) return;
    ::kill(-static_cast<pid_t>(pid), AHard ? SIGKILL : SIGTERM);
}

}  // namespace pingarnya
