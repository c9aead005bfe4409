// What a start under raised rights settles on Windows: the window's look stays the system's.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "platform/gui/ProgramStart.h"
#include "platform/rtl/Privilege.h"

namespace pingarnya {
namespace {

// An Administrator's window keeps the system's colours and fonts: ignoring the desktop's
// settings exists for Linux's theme plugins, which Windows has none of.
TEST(ProgramStartWin, RaisedRightsKeepTheSystemsColoursAndFonts) {
    if (!RunsWithRaisedRights()) GTEST_SKIP() << "the test does not run as an Administrator";
    ASSERT_TRUE(QGuiApplication::desktopSettingsAware());
    TProgramStart start("pingarnya");
    EXPECT_TRUE(QGuiApplication::desktopSettingsAware());
}

}  // namespace
}  // namespace pingarnya
