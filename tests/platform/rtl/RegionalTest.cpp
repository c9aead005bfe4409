/*
 * Pins the text DateTimeText makes of a date and time, under settings built by hand, settings read
 * from regional pictures, and settings with month and day names. Those cases pass both the
 * settings and the time in, so their results don't depend on when they run. NowText takes neither,
 * so its test first installs a scoped clock and the settings. The last test covers the day
 * arithmetic on the same TLocalTime values.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Clock.h"
#include "platform/rtl/Regional.h"

#include <utility>

namespace pingarnya {
namespace {

// Milliseconds default to 0, so a case that leaves them out and gives 0, 0, 0 is exactly midnight.
TLocalTime At(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond, int AMs = 0) {
    return {AYear, AMonth, ADay, AHour, AMinute, ASecond, AMs};
}

// Begins with a plain TFormatSettings rather than DefaultFormatSettings(), so whatever isn't set
// here keeps the type's own initial value. The AM and PM texts are not set; a test that uses the
// 12-hour clock has to fill them in.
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

// The time is dropped when hour, minute and second are all 0, even with 999 milliseconds; one
// second later it is back as 0:00:01. On the 12-hour clock 0:30 shows as 12:30 AM, 12:00:05 stays
// 12 PM and 13:01:01 becomes 1:01:01 PM. A "/" in the pattern stands for the date separator, so
// "dd/MM/yyyy" with "." gives 05.03.2024.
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
        // Several cases point at the same const settings, so the marker texts go into a copy.
        TFormatSettings format = *c.Format;
        if (format.TwelveHourClock) format.AmText = "AM", format.PmText = "PM";
        EXPECT_EQ(DateTimeText(format, c.Time), c.Text);
    }
}

TEST(NowTextFormat, QuotedTextAndOtherCharactersAreKept) {
    TFormatSettings format = Settings("d/MM/yy 'г'.", ".", false, false);
    // The quotes go and the quoted letter stays. Midnight keeps the time out, so the text ends
    // with the pattern's own last dot.
    EXPECT_EQ(DateTimeText(format, At(2024, 3, 5, 0, 0, 0)), "5.03.24 г.");
}

// Windows' pictures and Qt's patterns read by the one reading, each with its own letters:
// the same clock, leading zero, marker place and separators from either.
TEST(RegionalPictures, BothLetterSetsGiveTheSameReading) {
    // The time picture gives only the clock, leading zero, marker place and separator, not which
    // parts are shown: "H:mm" names no seconds, yet the text still ends in :07.
    const struct {
        const char* What;
        const TPictureLetters* Letters;
        const char* Date;
        const char* Time;
        const char* Morning;  // 2024-03-05 09:05:07 and 21:05:07
        const char* Evening;
    } cases[] = {
        {"24 hours, Windows", &WindowsPictureLetters, "dd.MM.yyyy", "H:mm:ss", "05.03.2024 9:05:07",
         "05.03.2024 21:05:07"},
        {"24 hours, Qt", &QtPictureLetters, "dd.MM.yyyy", "H:mm", "05.03.2024 9:05:07",
         "05.03.2024 21:05:07"},
        {"leading zero, Windows", &WindowsPictureLetters, "dd.MM.yy", "HH:mm:ss",
         "05.03.24 09:05:07", "05.03.24 21:05:07"},
        {"12 hours after, Windows", &WindowsPictureLetters, "M/d/yyyy", "h:mm:ss tt",
         "3/5/2024 9:05:07 AM", "3/5/2024 9:05:07 PM"},
        {"12 hours after a narrow blank, Qt", &QtPictureLetters, "M/d/yy", "h:mm\u202FAP",
         "3/5/24 9:05:07 AM", "3/5/24 9:05:07 PM"},
        {"12 hours before, Windows", &WindowsPictureLetters, "yyyy-MM-dd", "tt h:mm:ss",
         "2024-03-05 AM 9:05:07", "2024-03-05 PM 9:05:07"},
        {"12 hours before, Qt", &QtPictureLetters, "yy. M. d.", "a h:mm", "24. 3. 5. AM 9:05:07",
         "24. 3. 5. PM 9:05:07"},
        // A 12-hour letter without a marker: 1 to 12 alone would be ambiguous in the log.
        {"h without marker, Windows", &WindowsPictureLetters, "d/M/yyyy", "h:mm:ss",
         "5/3/2024 9:05:07", "5/3/2024 21:05:07"},
        {"h without marker, Qt", &QtPictureLetters, "d/M/yyyy", "h:mm", "5/3/2024 9:05:07",
         "5/3/2024 21:05:07"},
        // A 24-hour letter with a marker: the hour already says it.
        {"H with marker, Windows", &WindowsPictureLetters, "d/M/yyyy", "HH:mm:ss tt",
         "5/3/2024 09:05:07", "5/3/2024 21:05:07"},
        // A right-to-left mark before each "/": the "/" is the separator, the marks stay.
        {"direction marks, Windows", &WindowsPictureLetters, "dd\u200F/MM\u200F/yyyy",
         "hh:mm:ss tt", "05\u200F/03\u200F/2024 09:05:07 AM", "05\u200F/03\u200F/2024 09:05:07 PM"},
        {"direction marks, Qt", &QtPictureLetters, "d\u200F/M\u200F/yyyy", "h:mm AP",
         "5\u200F/3\u200F/2024 9:05:07 AM", "5\u200F/3\u200F/2024 9:05:07 PM"},
        // Quoted text is neither a separator nor a marker.
        {"quoted text, Windows", &WindowsPictureLetters, "d.M.yyyy' г.'", "H'ч 'mm':'ss",
         "5.3.2024 г. 9:05:07", "5.3.2024 г. 21:05:07"},
    };
    for (const auto& c : cases) {
        TRegionalPictures pictures;
        pictures.ShortDate = c.Date;
        pictures.Time = c.Time;
        pictures.AmText = "AM";
        pictures.PmText = "PM";
        // DateSeparator and TimeSeparator are left unset, so both have to be found in the pictures
        // themselves.
        const TFormatSettings format = FormatSettingsFromPictures(pictures, *c.Letters);
        EXPECT_EQ(DateTimeText(format, At(2024, 3, 5, 9, 5, 7)), c.Morning) << c.What;
        // The evening time tells the clocks apart: 21 on a 24-hour clock, 9 with PM on a 12-hour
        // one. The morning hour is 9 on both.
        EXPECT_EQ(DateTimeText(format, At(2024, 3, 5, 21, 5, 7)), c.Evening) << c.What;
    }
}

// The "-" takes the place of each "/" in the date, and the "." that of both colons in the time:
// 05-03-2024 9.05.07.
TEST(RegionalPictures, SeparatorsGivenApartWinOverThePictures) {
    TRegionalPictures pictures;
    pictures.ShortDate = "dd/MM/yyyy";
    pictures.DateSeparator = "-";
    pictures.Time = "H:mm:ss";
    pictures.TimeSeparator = ".";
    const TFormatSettings format = FormatSettingsFromPictures(pictures, WindowsPictureLetters);
    EXPECT_EQ(DateTimeText(format, At(2024, 3, 5, 9, 5, 7)), "05-03-2024 9.05.07");
}

// Month and day names as the pattern asks for them: three letters the short name, four the
// long one; a month beside a day's number in its genitive form.
TEST(NowTextFormat, MonthAndDayNames) {
    // Index 2 is March in the month arrays, which count from January as 0, and Tuesday in the day
    // arrays, which count from Sunday as 0. The one date used below needs no other entries.
    TFormatSettings russian = DefaultFormatSettings();
    russian.ShortMonthNames[2] = "мар";
    russian.LongMonthNames[2] = "март";
    russian.ShortGenitiveMonthNames[2] = "мар";
    // Only the long forms differ, so the choice of case shows in "d MMMM yyyy" (марта) against
    // "MMMM yyyy" (март); the short forms are equal and can't show it.
    russian.LongGenitiveMonthNames[2] = "марта";
    russian.ShortDayNames[2] = "Вт";
    russian.LongDayNames[2] = "вторник";
    // A lower-case "mmm" in a date pattern is read as the month too. The day's name has to be
    // worked out from the date, as At is given no day of the week.
    const struct {
        const TFormatSettings Format;
        const char* Pattern;
        const char* Text;  // Tuesday 2024-03-05
    } cases[] = {
        {DefaultFormatSettings(), "dd-MMM-yy", "05-Mar-24"},
        {DefaultFormatSettings(), "ddd d/M/yyyy", "Tue 5-3-2024"},
        {DefaultFormatSettings(), "dddd, MMMM d, yyyy", "Tuesday, March 5, 2024"},
        {DefaultFormatSettings(), "mmm yyyy", "Mar 2024"},
        {russian, "dd-MMM-yy", "05-мар-24"},
        {russian, "d MMMM yyyy", "5 марта 2024"},
        {russian, "MMMM yyyy", "март 2024"},
        {russian, "ddd dd.MM.yyyy", "Вт 05.03.2024"},
        {russian, "dddd", "вторник"},
    };
    for (const auto& c : cases) {
        TFormatSettings format = c.Format;
        format.ShortDateFormat = c.Pattern;
        // With "-" as separator "d/M/yyyy" gives 5-3-2024, while the dashes, commas and dots
        // written in a pattern are copied as they are.
        format.DateSeparator = "-";
        EXPECT_EQ(DateTimeText(format, At(2024, 3, 5, 0, 0, 0)), c.Text) << c.Pattern;
    }
}

TEST(LocalClock, NowTextReadsTheInjectedClockAfresh) {
    // Declared outside the block because the clock's lambda holds it by reference and must not
    // outlive it.
    int calls = 0;
    {
        // Each reading advances the second by one, so a NowText that kept an earlier time would
        // show :01 twice.
        TScopedLocalClock clock([&] { return At(2024, 2, 2, 3, 0, ++calls); });
        SetFormatSettings(DefaultFormatSettings());
        EXPECT_EQ(NowText(), "2/2/24 3:00:01");
        EXPECT_EQ(NowText(), "2/2/24 3:00:02");
    }
    // The scoped clock ended with its block, so this reads real time again, of which only a lower
    // bound can be checked.
    EXPECT_GE(LocalNow().Year, 2024);
}

// The time of day passes through unchanged. A day before 1 March is the 29th in leap year 2024 and
// the 28th in 2023; from 1 January 2000 the month and the year both step back.
TEST(LocalClock, AddDaysCrossesMonthsYearsAndLeapDays) {
    EXPECT_EQ(AddDays(At(2024, 3, 1, 7, 0, 0), -1), At(2024, 2, 29, 7, 0, 0));
    EXPECT_EQ(AddDays(At(2023, 3, 1, 7, 0, 0), -1), At(2023, 2, 28, 7, 0, 0));
    EXPECT_EQ(AddDays(At(2000, 1, 1, 1, 2, 3), -1), At(1999, 12, 31, 1, 2, 3));
}

}  // namespace
}  // namespace pingarnya
