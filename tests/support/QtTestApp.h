#pragma once

#include <QApplication>

namespace pingarnya::testing {

// The one QApplication of a test process (offscreen, as CTest sets QT_QPA_PLATFORM), made on
// first use and kept to the end of the process.
inline QApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "pingarnya-test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        auto* app = new QApplication(argc, argv);
        app->setQuitOnLastWindowClosed(false);
        return app;
    }();
    return *application;
}

}  // namespace pingarnya::testing
