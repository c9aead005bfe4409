#pragma once

// The real window over a program folder of the test's own, for the tests of the window's
// start, close and session end.
// First: its code names a local "forever", which Qt defines as a macro.
#include "FakeSocketOs.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <string>

#include "QtTestApp.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/ProgramFolder.h"
#include "platform/rtl/Regional.h"

namespace pingarnya {
namespace testing {

// The real window, built offscreen over a program folder of the test's own, with the clock
// standing at 12:00:00 on 1 February 2024.
class FormStartUp : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        SetFormatSettings(DefaultFormatSettings());
        // The start-up ends with the sweep's first ping: answered by the scripted socket
        // layer, which takes no real time and sends nothing.
        Os.AnswerEchoRequests("", 1);
    }

    std::string Log() const { return ReadBytes(Folder.Path() / "log" / "l_240201.log"); }
    static std::string Line(const std::string& AText) { return "2/1/24 12:00:00" + AText + "\r\n"; }

    // Runs the main loop until the window's quit request; gives false when it had to be cut off.
    static bool RunLoop(int ATimeoutMs = 5000) {
        bool cutOff = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            cutOff = true;
            QCoreApplication::exit(2);
        });
        guard.start(ATimeoutMs);
        QCoreApplication::exec();
        return !cutOff;
    }

    TTempFolder Folder{"form"};
    TScopedProgramFolder ProgramFolder{Folder.Folder()};
    // Where the window reads and writes when the test puts no config.ini beside the program
    // (an installed copy): inside the test's folder, never the user's own.
    TScopedUserFolders User{(Folder.Path() / "user").string()};
    const std::string& UserFolder = User.Folder;
    TScopedLocalClock Clock{[] { return TLocalTime{2024, 2, 1, 12, 0, 0, 0}; }};
    fake::TFakeSocketOs Os;
};

}  // namespace testing
}  // namespace pingarnya
