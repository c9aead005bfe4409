#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ProgramVersion.h"
#include "monitor/window/Unit1.h"
#include "platform/gui/ProgramStart.h"

namespace {

const char* const MonitorUsage =
    "Usage: pingarnya [--help | --version]\n"
    "Watches whether the hosts of config.ini answer ping: beside the program, or for an installed\n"
    "copy in ~/.config/pingarnya (Windows: %APPDATA%\\Pingarnya); see pingarnya(1).\n";

}  // namespace

int main(int argc, char** argv) {
    // An operator's or a packager's question, answered before any window or right is touched.
    // Nothing else on the command line is taken (see TProgramStart).
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(MonitorUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("pingarnya %s\n", pingarnya::ProgramVersion);
        return 0;
    }
    // The rights kept, the environment, and no Qt option from the command line.
    pingarnya::TProgramStart start(argc > 0 ? argv[0] : nullptr);
    QApplication application(start.Argc(), start.Argv());
    return pingarnya::RunProgram([] { return std::make_unique<pingarnya::TForm1>(); });
}
