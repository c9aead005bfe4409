/*
 * Checks the formats that come from a locale name alone, with no environment variable involved.
 * Each row's name goes straight to FormatSettingsFromLocaleName, and the settings it returns are
 * judged by the date and time text they produce.
 */
#include <gtest/gtest.h>

#include "platform/gui/RegionalQt.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Regional.h"

namespace pingarnya {
namespace {

// Milliseconds default to 0 because the expected texts end at the seconds.
TLocalTime At(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond, int AMs = 0) {
    return {AYear, AMonth, ADay, AHour, AMinute, ASecond, AMs};
}

}  // namespace

// Two times are needed to pin a clock down: 09:05:07 shows the leading zero, and 21:05:07 becomes
// "9:05:07 PM" for en_US but stays "21:05:07" for ru_RU.
TEST(RegionalSettings, LocalesGiveTheirPatternsClockAndTexts) {
    const struct {
        const char* Locale;
        const char* Text;  // 2024-03-05 09:05:07 and 21:05:07
        const char* Evening;
    } cases[] = {
        {"", "3/5/24 9:05:07", "3/5/24 21:05:07"},  // nothing set: the defaults
        {"C", "3/5/24 9:05:07", "3/5/24 21:05:07"},
        {"POSIX", "3/5/24 9:05:07", "3/5/24 21:05:07"},
        {"C.UTF-8", "3/5/24 9:05:07", "3/5/24 21:05:07"},
        {"ru_RU.UTF-8", "05.03.2024 09:05:07", "05.03.2024 21:05:07"},
        {"de_DE", "05.03.24 09:05:07", "05.03.24 21:05:07"},
        {"en_US.UTF-8", "3/5/24 9:05:07 AM", "3/5/24 9:05:07 PM"},
        {"en_GB", "05/03/2024 09:05:07", "05/03/2024 21:05:07"},
        {"hu_HU", "2024. 03. 05. 9:05:07", "2024. 03. 05. 21:05:07"},
        {"zh_CN", "2024/3/5 09:05:07", "2024/3/5 21:05:07"},
        {"ko_KR", "24. 3. 5. 오전 9:05:07", "24. 3. 5. 오후 9:05:07"},  // AM/PM before the time
        // A right-to-left mark before each "/": the "/" stays the separator, the marks stay.
        {"ar_EG", "5\u200F/3\u200F/2024 9:05:07 \u0635", "5\u200F/3\u200F/2024 9:05:07 \u0645"},
    };
    // The settings are passed to DateTimeText directly instead of being installed, so the rows
    // cannot influence one another.
    for (const auto& c : cases) {
        const TFormatSettings format = FormatSettingsFromLocaleName(c.Locale);
        EXPECT_EQ(DateTimeText(format, At(2024, 3, 5, 9, 5, 7)), c.Text) << c.Locale;
        EXPECT_EQ(DateTimeText(format, At(2024, 3, 5, 21, 5, 7)), c.Evening) << c.Locale;
    }
}

}  // namespace pingarnya
