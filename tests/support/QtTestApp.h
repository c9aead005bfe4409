#pragma once

#include <QApplication>

namespace pingarnya::testing {

// The one QApplication of a test process (offscreen, as CTest sets QT_QPA_PLATFORM), made on
// first use and kept to the end of the process. Wine does not hand the Unix environment's
// QT_QPA_PLATFORM to a Windows program, so a test process without it sets it itself.
inline QApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "pingarnya-test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* app = new QApplication(argc, argv);
        app->setQuitOnLastWindowClosed(false);
        return app;
    }();
    return *application;
}

}  // namespace pingarnya::testing
