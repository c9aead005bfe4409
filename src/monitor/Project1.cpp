#include <QApplication>
#include <memory>

#include "monitor/Unit1.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"
#include "platform/RegionalQt.h"

int main(int argc, char** argv) {
    using namespace pingarnya;
    QApplication application(argc, argv);  // Qt's own options only; the program reads none
    application.setApplicationDisplayName(ApplicationTitle());
    application.setQuitOnLastWindowClosed(false);  // only the close line's quit request ends it
    LoadRegionalSettings();

    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>();
    } catch (const Exception& e) {
        ShowApplicationErrorBox(ApplicationErrorText(e.ClassName(), ProgramFileName(), nullptr, e.Message()));
        return 1;
    } catch (const std::exception& e) {
        ShowApplicationErrorBox(ApplicationErrorText("Exception", ProgramFileName(), nullptr, e.what()));
        return 1;
    }
    if (form->SessionEnding()) return 0;
    form->show();
    return application.exec();
}
