#include <QProcess>

#include "platform/gui/ChildProgram.h"

namespace pingarnya {

void PrepareChildProgram(QProcess&) {}

// Windows has no process groups to signal; the command's process itself is ended (a window
// program is asked to close first).
void EndChildProgram(QProcess& AProcess, bool AHard) {
    if (AHard) AProcess.kill();
    else AProcess.terminate();
}

}  // namespace pingarnya
