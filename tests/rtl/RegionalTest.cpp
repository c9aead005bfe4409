/*
 * Checks how a local time becomes date and time text, and where the settings for that text come
 * from. The table tests pass hand-built or locale-derived settings straight to DateTimeText, so
 * they depend on no shared state. The environment and clock tests change process-wide state
 * instead: locale variables, the current format settings and the local clock. They put back the
 * variables and the default settings, and clear the injected clock, before they end.
 */
#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Regional.h"
#include "platform/RegionalQt.h"

namespace pingarnya {
namespace {

TLocalTime At(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond, int AMs = 0) {
    return {AYear, AMonth, ADay, AHour, AMinute, ASecond, AMs};
}

// Leaves AmText and PmText as constructed; a twelve-hour case has to fill them in itself.
TFormatSettings Settings(std::string ADate, std::string ADateSep, bool ATwelve, bool AZero, bool ABefore = false) {
    TFormatSettings s;
    s.ShortDateFormat = std::move(ADate);
    s.DateSeparator = std::move(ADateSep);
    s.TwelveHourClock = ATwelve;
    s.HourLeadingZero = AZero;
    s.AmPmBeforeTime = ABefore;
    return s;
}

TEST(NowTextFormat, PatternsClocksAndTheMidnightRule) {
    const TFormatSettings defaults = DefaultFormatSettings();
    // The "/" in a pattern stands for DateSeparator, so this one gives 05.03.2024.
    const TFormatSettings dotted = Settings("dd/MM/yyyy", ".", false, false);
    const TFormatSettings twelve = Settings("M/d/yy", "/", true, false);
    const TFormatSettings twelveBefore = Settings("yyyy/M/d", "/", true, true, true);
    const struct {
        const TFormatSettings* Format;
        // Only hour, minute and second decide whether the time is dropped: 0:00:00.999 still gives
        // the date alone, 0:00:01 does not.
        TLocalTime Time;
        const char* Text;
    } cases[] = {
        {&dotted, At(2024, 3, 5, 9, 5, 0), "05.03.2024 9:05:00"},  // the regional example
        {&dotted, At(2024, 3, 5, 0, 0, 0, 999), "05.03.2024"},      // midnight: the date alone
        {&dotted, At(2024, 3, 5, 0, 0, 1), "05.03.2024 0:00:01"},
        {&dotted, At(2024, 12, 31, 23, 59, 59), "31.12.2024 23:59:59"},
        {&defaults, At(2009, 1, 2, 8, 0, 0), "1/2/09 8:00:00"},
        {&defaults, At(2000, 11, 22, 17, 4, 3), "11/22/00 17:04:03"},
        {&twelve, At(2024, 7, 4, 0, 30, 0), "7/4/24 12:30:00 AM"},
        {&twelve, At(2024, 7, 4, 12, 0, 5), "7/4/24 12:00:05 PM"},
        {&twelve, At(2024, 7, 4, 13, 1, 1), "7/4/24 1:01:01 PM"},
        {&twelveBefore, At(2024, 7, 4, 9, 1, 1), "2024/7/4 AM 09:01:01"},
    };
    for (const auto& c : cases) {
        // A copy, since the settings are const and shared between rows.
        TFormatSettings format = *c.Format;
        if (format.TwelveHourClock) format.AmText = "AM", format.PmText = "PM";
        EXPECT_EQ(DateTimeText(format, c.Time), c.Text);
    }
}

TEST(NowTextFormat, QuotedTextAndOtherCharactersAreKept) {
    // The quotes go and their text stays, as does the final dot outside them. Midnight keeps the
    // time out of the result.
    TFormatSettings format = Settings("d/MM/yy 'г'.", ".", false, false);
    EXPECT_EQ(DateTimeText(format, At(2024, 3, 5, 0, 0, 0)), "5.03.24 г.");
}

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
    for (const auto& c : cases) {
        const TFormatSettings format = FormatSettingsFromLocaleName(c.Locale);
        EXPECT_EQ(DateTimeText(format, At(2024, 3, 5, 9, 5, 7)), c.Text) << c.Locale;
        // The evening hour tells the clocks apart: 21:05:07 becomes 9:05:07 PM for en_US but stays
        // 21:05:07 for en_GB.
        EXPECT_EQ(DateTimeText(format, At(2024, 3, 5, 21, 5, 7)), c.Evening) << c.Locale;
    }
}

TEST(RegionalSettings, LocaleNameComesFromLcAllThenLcTimeThenLang) {
    const char* saved[3] = {std::getenv("LC_ALL"), std::getenv("LC_TIME"), std::getenv("LANG")};
    // Copied because setenv and unsetenv may invalidate what getenv returned. Afterwards the old
    // pointers serve only to tell unset from empty.
    const std::string keep[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : ""};
    ::setenv("LANG", "de_DE", 1);
    ::setenv("LC_TIME", "ru_RU", 1);
    ::setenv("LC_ALL", "", 1);  // set but empty: skipped
    // EXPECT checks let the test run on after a failure, so the variables are still restored
    // below.
    EXPECT_EQ(RegionalLocaleName(), "ru_RU");
    ::unsetenv("LC_TIME");
    EXPECT_EQ(RegionalLocaleName(), "de_DE");
    ::setenv("LC_ALL", "en_US", 1);
    EXPECT_EQ(RegionalLocaleName(), "en_US");
    LoadRegionalSettings();
    // The defaults use a 24-hour clock, so true here shows that en_US was loaded.
    EXPECT_TRUE(FormatSettings().TwelveHourClock);
    const char* names[3] = {"LC_ALL", "LC_TIME", "LANG"};
    // The names stand in the same order as the saved values. A variable that was unset is removed
    // again, not left empty.
    for (int i = 0; i < 3; ++i) {
        if (saved[i]) ::setenv(names[i], keep[i].c_str(), 1);
        else ::unsetenv(names[i]);
    }
    SetFormatSettings(DefaultFormatSettings());
}

TEST(LocalClock, NowTextReadsTheInjectedClockAfresh) {
    int calls = 0;
    // The seconds count the readings, so the texts below show that each NowText call reads the
    // clock exactly once. The lambda refers to a local variable and must be replaced before the
    // test returns.
    SetLocalClock([&] { return At(2024, 2, 2, 3, 0, ++calls); });
    SetFormatSettings(DefaultFormatSettings());
    EXPECT_EQ(NowText(), "2/2/24 3:00:01");
    EXPECT_EQ(NowText(), "2/2/24 3:00:02");
    SetLocalClock({});
    EXPECT_GE(LocalNow().Year, 2024);
}

TEST(LocalClock, AddDaysCrossesMonthsYearsAndLeapDays) {
    // One day back from 1 March is the 29th in leap year 2024 and the 28th in 2023, with the time
    // of day kept.
    EXPECT_EQ(AddDays(At(2024, 3, 1, 7, 0, 0), -1), At(2024, 2, 29, 7, 0, 0));
    EXPECT_EQ(AddDays(At(2023, 3, 1, 7, 0, 0), -1), At(2023, 2, 28, 7, 0, 0));
    EXPECT_EQ(AddDays(At(2000, 1, 1, 1, 2, 3), -1), At(1999, 12, 31, 1, 2, 3));
}

}  // namespace
}  // namespace pingarnya
