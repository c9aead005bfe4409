#include <gtest/gtest.h>

#include "platform/rtl/Clock.h"
#include "platform/rtl/Regional.h"

#include <utility>

namespace pingarnya {
namespace {

TLocalTime At(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond, int AMs = 0) {
    return {AYear, AMonth, ADay, AHour, AMinute, ASecond, AMs};
}

TFormatSettings Settings(std::string ADate, std::string ADateSep, bool ATwelve, bool AZero,
                         bool ABefore = false) {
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
    const TFormatSettings dotted = Settings("dd/MM/yyyy", ".", false, false);
    const TFormatSettings twelve = Settings("M/d/yy", "/", true, false);
    const TFormatSettings twelveBefore = Settings("yyyy/M/d", "/", true, true, true);
    const struct {
        const TFormatSettings* Format;
        TLocalTime Time;
        const char* Text;
    } cases[] = {
        {&dotted, At(2024, 3, 5, 9, 5, 0), "05.03.2024 9:05:00"},  // the regional example
        {&dotted, At(2024, 3, 5, 0, 0, 0, 999), "05.03.2024"},     // midnight: the date alone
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
        TFormatSettings format = *c.Format;
        if (format.TwelveHourClock) format.AmText = "AM", format.PmText = "PM";
        EXPECT_EQ(DateTimeText(format, c.Time), c.Text);
    }
}

TEST(NowTextFormat, QuotedTextAndOtherCharactersAreKept) {
    TFormatSettings format = Settings("d/MM/yy 'г'.", ".", false, false);
    EXPECT_EQ(DateTimeText(format, At(2024, 3, 5, 0, 0, 0)), "5.03.24 г.");
}

TEST(LocalClock, NowTextReadsTheInjectedClockAfresh) {
    int calls = 0;
    {
        TScopedLocalClock clock([&] { return At(2024, 2, 2, 3, 0, ++calls); });
        SetFormatSettings(DefaultFormatSettings());
        EXPECT_EQ(NowText(), "2/2/24 3:00:01");
        EXPECT_EQ(NowText(), "2/2/24 3:00:02");
    }
    EXPECT_GE(LocalNow().Year, 2024);
}

TEST(LocalClock, AddDaysCrossesMonthsYearsAndLeapDays) {
    EXPECT_EQ(AddDays(At(2024, 3, 1, 7, 0, 0), -1), At(2024, 2, 29, 7, 0, 0));
    EXPECT_EQ(AddDays(At(2023, 3, 1, 7, 0, 0), -1), At(2023, 2, 28, 7, 0, 0));
    EXPECT_EQ(AddDays(At(2000, 1, 1, 1, 2, 3), -1), At(1999, 12, 31, 1, 2, 3));
}

}  // namespace
}  // namespace pingarnya
