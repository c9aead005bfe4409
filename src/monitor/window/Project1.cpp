#include <QApplication>
#include <memory>

#include "monitor/window/Unit1.h"
#include "platform/gui/ProgramStart.h"

int main(int argc, char** argv) {
    // The rights kept, the environment, and no Qt option from the command line: the program
    // has none.
    pingarnya::TProgramStart start(argc > 0 ? argv[0] : nullptr);
    QApplication application(start.Argc(), start.Argv());
    return pingarnya::RunProgram([] { return std::make_unique<pingarnya::TForm1>(); });
}
