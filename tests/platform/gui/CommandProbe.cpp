// Starts as the program does (TProgramStart: only the raw-socket right kept, permitted), writes
// its own capability sets to FOLDER/probe-caps, and runs COMMAND once as an alert command,
// waiting until it has ended.
//   pingarnya_command_probe COMMAND FOLDER
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/gui/AlertCommand.h"
#include "platform/gui/ProgramStart.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string command = argv[1], folder = argv[2];
    pingarnya::TProgramStart start(argv[0]);
    QCoreApplication application(start.Argc(), start.Argv());
    {
        std::ifstream status("/proc/self/status");
        std::ofstream caps(folder + "/probe-caps");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("CapPrm:", 0) == 0 || line.rfind("CapEff:", 0) == 0)
                caps << line << "\n";
    }
    int reports = 0;
    pingarnya::TAlertCommand alert(command, folder, [&](const std::string& ALine) {
        std::fprintf(stderr, "%s\n", ALine.c_str());
        ++reports;
    });
    alert.Run("drops", "198.18.2.2", "Error", "26.12.2026 3:04:05");
    QElapsedTimer clock;
    clock.start();
    while (alert.Running() > 0 && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return alert.Running() == 0 && reports == 0 ? 0 : 1;
}
