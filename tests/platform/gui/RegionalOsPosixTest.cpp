/*
 * Checks which environment variable supplies the POSIX locale name, then that loading the settings
 * turns that name into a format. The variables and the format settings belong to the whole
 * process, so the test ends by restoring the former and resetting the latter.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

#include "platform/gui/RegionalQt.h"
#include "platform/rtl/Regional.h"

namespace pingarnya {

TEST(RegionalSettings, LocaleNameComesFromLcAllThenLcTimeThenLang) {
    const char* saved[3] = {std::getenv("LC_ALL"), std::getenv("LC_TIME"), std::getenv("LANG")};
    // Copied because setenv and unsetenv may invalidate what getenv returned; afterwards the
    // pointers only tell set from unset.
    const std::string keep[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "",
                                 saved[2] ? saved[2] : ""};
    ::setenv("LANG", "de_DE", 1);
    ::setenv("LC_TIME", "ru_RU", 1);
    ::setenv("LC_ALL", "", 1);  // set but empty: skipped
    EXPECT_EQ(RegionalLocaleName(), "ru_RU");
    ::unsetenv("LC_TIME");
    EXPECT_EQ(RegionalLocaleName(), "de_DE");
    ::setenv("LC_ALL", "en_US", 1);
    EXPECT_EQ(RegionalLocaleName(), "en_US");
    LoadRegionalSettings();
    EXPECT_TRUE(FormatSettings().TwelveHourClock);
    const char* names[3] = {"LC_ALL", "LC_TIME", "LANG"};
    for (int i = 0; i < 3; ++i) {
        if (saved[i]) ::setenv(names[i], keep[i].c_str(), 1);
        else ::unsetenv(names[i]);
    }
    SetFormatSettings(DefaultFormatSettings());
}

}  // namespace pingarnya
