#include <QApplication>
#include <memory>

#include "monitor/Unit1.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);  // Qt's own options only; the program reads none
    return pingarnya::RunProgram([] { return std::make_unique<pingarnya::TForm1>(); });
}
