#include <gtest/gtest.h>

#include "platform/rtl/Clock.h"
#include "platform/rtl/Regional.h"

#include <utility>

namespace pingarnya {
namespace {

TLocalTime At(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond, int AMs = 0) {
    return {AYear, AMonth, ADay, AHour, AMinute, ASecond, AMs};
}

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
    const TFormatSettings dotted = Settings("dd/MM/yyyy", ".", false, false);
    const TFormatSettings twelve = Settings("M/d/yy", "/", true, false);
    const TFormatSettings twelveBefore = Settings("yyyy/M/d", "/", true, true, true);
    const struct {
        const TFormatSettings* Format;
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
        TFormatSettings format = *c.Format;
        if (format.TwelveHourClock) format.AmText = "AM", format.PmText = "PM";
        EXPECT_EQ(DateTimeText(format, c.Time), c.Text);
    }
}

TEST(NowTextFormat, QuotedTextAndOtherCharactersAreKept) {
    TFormatSettings format = Settings("d/MM/yy 'г'.", ".", false, false);
    EXPECT_EQ(DateTimeText(format, At(2024, 3, 5, 0, 0, 0)), "5.03.24 г.");
}

TEST(NowTextFormat, TheTimeStampATextBeginsWithIsRecognised) {
    TFormatSettings korean = Settings("yy/ M/ d/", ".", true, false, true);
    korean.AmText = "오전", korean.PmText = "오후";
    TFormatSettings arabic = Settings("d\u200F/M\u200F/yyyy", "/", true, false);
    arabic.AmText = "ص", arabic.PmText = "م";
    const TFormatSettings dotted = Settings("dd/MM/yyyy", ".", false, true);
    const TFormatSettings defaults = DefaultFormatSettings();
    const struct {
        const TFormatSettings* Format;
        std::string Text;
        std::size_t Length;
    } cases[] = {
        {&korean, "24. 2. 1. 오후 3:04:05 rest", std::string("24. 2. 1. 오후 3:04:05").size()},
        {&korean, "24. 12. 31. 오전 12:00:01", std::string("24. 12. 31. 오전 12:00:01").size()},
        {&korean, "24. 2. 1. 127.0.0.1 Error", std::string("24. 2. 1.").size()},  // midnight
        {&arabic, "1\u200F/2\u200F/2024 3:04:05 م x", std::string("1\u200F/2\u200F/2024 3:04:05 م").size()},
        {&arabic, "1/2/2024 3:04:05 م", 0},  // no direction marks: not this pattern
        {&dotted, "01.02.2024 09:04:05 \xC7", 19},
        {&dotted, "01.02.2024 9:04:05", 10},  // the hour lacks its leading zero: the date alone
        {&defaults, "2/1/24 15:04:05 lo", 15},
        {&defaults, "12/31/99 0:00:01", 16},
        {&defaults, "", 0},
        {&defaults, "\xD1\xE5\xF0\xE2\xE5\xF0", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(DateTimeTextLength(*c.Format, c.Text), c.Length) << c.Text;
    // Whatever DateTimeText writes is recognised whole.
    for (const TFormatSettings* format : {&std::as_const(korean), &std::as_const(arabic), &dotted, &defaults}) {
        for (const TLocalTime& time : {At(2024, 2, 1, 15, 4, 5), At(2009, 11, 30, 0, 0, 0), At(2024, 7, 4, 0, 30, 0)}) {
            const std::string text = DateTimeText(*format, time);
            EXPECT_EQ(DateTimeTextLength(*format, text + " 127.0.0.1"), text.size()) << text;
        }
    }
}

TEST(LocalClock, NowTextReadsTheInjectedClockAfresh) {
    int calls = 0;
    SetLocalClock([&] { return At(2024, 2, 2, 3, 0, ++calls); });
    SetFormatSettings(DefaultFormatSettings());
    EXPECT_EQ(NowText(), "2/2/24 3:00:01");
    EXPECT_EQ(NowText(), "2/2/24 3:00:02");
    SetLocalClock({});
    EXPECT_GE(LocalNow().Year, 2024);
}

TEST(LocalClock, AddDaysCrossesMonthsYearsAndLeapDays) {
    EXPECT_EQ(AddDays(At(2024, 3, 1, 7, 0, 0), -1), At(2024, 2, 29, 7, 0, 0));
    EXPECT_EQ(AddDays(At(2023, 3, 1, 7, 0, 0), -1), At(2023, 2, 28, 7, 0, 0));
    EXPECT_EQ(AddDays(At(2000, 1, 1, 1, 2, 3), -1), At(1999, 12, 31, 1, 2, 3));
}

}  // namespace
}  // namespace pingarnya
