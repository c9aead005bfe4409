// Windows' shutdown and log-off messages as the session end sees them.
#include <gtest/gtest.h>

#include "QtTestApp.h"
#include "WinNative.h"
#include "platform/gui/SessionEnd.h"

namespace pingarnya {
namespace {

using testing::FilterWindowMessage;

TEST(SessionEndWin, EndSessionEndsAndTheQueryOrARefusedEndDoesNot) {
    testing::TestApplication();
    int ends = 0;
    InstallSessionEndHandler([&] { ++ends; });

    // The query is agreed to at once, and taken from Qt, which would start its own shutdown.
    qintptr result = 0;
    EXPECT_TRUE(FilterWindowMessage(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, &result));
    EXPECT_EQ(result, TRUE);
    EXPECT_EQ(ends, 0);
    // Another program refused: the session goes on.
    EXPECT_TRUE(FilterWindowMessage(WM_ENDSESSION, FALSE, 0));
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(FilterWindowMessage(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, &result));
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(result, 0);
    // Other messages go on to Qt.
    EXPECT_FALSE(FilterWindowMessage(WM_SETTINGCHANGE, 0, 0));
    InstallSessionEndHandler({});
}

}  // namespace
}  // namespace pingarnya
