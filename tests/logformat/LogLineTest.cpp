#include <gtest/gtest.h>

#include "MonitorLog.h"
#include "logformat/FixedTexts.h"
#include "logformat/LogLine.h"
#include "platform/locale/RegionalLocale.h"
#include "platform/rtl/Text.h"

namespace pingarnya {
namespace {

TWallSeconds Moment(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond) {
    return ToWallSeconds({AYear, AMonth, ADay, AHour, AMinute, ASecond, 0});
}

TLogDay Day(int AYear, int AMonth, int ADay) {
    std::int64_t days = 0;
    CivilDays(AYear, AMonth, ADay, days);
    return TLogDay(days);
}

TFormatSettings German() { return testing::DottedDateSettings(); }

TFormatSettings American() {  // M/d/yy, 12 hours after the time
    TFormatSettings settings;
    settings.ShortDateFormat = "M/d/yy";
    settings.TwelveHourClock = true;
    settings.AmText = "AM";
    settings.PmText = "PM";
    return settings;
}

const char* const Locales[] = {"",      "ru_RU.UTF-8", "de_DE", "en_US.UTF-8", "en_GB", "hu_HU",
                               "zh_CN", "ko_KR",       "ar_EG", "fi_FI",       "ja_JP", "nl_NL"};

}  // namespace

// Every moment of a log day, written by NowText in a locale, reads back as that moment: 12-
// and 24-hour clocks, AM/PM before and after, with and without leading zeros, the date alone
// at midnight.
TEST(LogLine, TimeTextsOfEveryLocaleReadBack) {
    const TLocalTime moments[] = {
        {2024, 3, 5, 8, 0, 0, 0},   {2024, 3, 5, 9, 5, 7, 0},  {2024, 3, 5, 12, 0, 0, 0},
        {2024, 3, 5, 12, 30, 1, 0}, {2024, 3, 5, 21, 5, 7, 0}, {2024, 3, 5, 23, 59, 59, 0},
        {2024, 3, 6, 0, 0, 0, 0},   {2024, 3, 6, 0, 0, 1, 0},  {2024, 3, 6, 7, 59, 59, 0},
    };
    for (const char* locale : Locales) {
        const TFormatSettings settings = FormatSettingsFromLocaleName(locale);
        const TLogLineParser parser(settings);
        for (const TLocalTime& moment : moments) {
            const std::string time = DateTimeText(settings, moment);
            const TWallSeconds expected = ToWallSeconds(moment);
            TLogLine line;
            ASSERT_TRUE(parser.Parse(time + StartLineText(), Day(2024, 3, 5), line))
                << locale << ": " << time;
            EXPECT_EQ(line.Kind, TLogLineKind::Start);
            EXPECT_EQ(line.Moment, expected) << locale << ": " << time;
            const std::string change = time + " 10.0.0.1 Error";
            ASSERT_TRUE(parser.Parse(change, Day(2024, 3, 5), line)) << locale << ": " << time;
            EXPECT_EQ(line.Kind, TLogLineKind::Change);
            EXPECT_EQ(line.Moment, expected) << locale << ": " << time;
            EXPECT_EQ(line.Address, "10.0.0.1") << locale << ": " << time;
            EXPECT_FALSE(line.Connect);
        }
    }
}

TEST(LogLine, KindsAddressesAndStatuses) {
    const std::string cyrillic = "\xf1\xe5\xf0\xe2\xe5\xf0";  // "сервер" in Windows-1251
    const struct {
        std::string Text;
        TLogLineKind Kind;
        TWallSeconds Moment;
        std::string Address;
        bool Connect;
    } cases[] = {
        {"05.03.2024 9:00:00" + CreationLineText(), TLogLineKind::Creation,
         Moment(2024, 3, 5, 9, 0, 0), "", false},
        {"05.03.2024 9:00:00" + StartLineText(), TLogLineKind::Start, Moment(2024, 3, 5, 9, 0, 0),
         "", false},
        {"05.03.2024 23:10:09" + CloseLineText(), TLogLineKind::Close,
         Moment(2024, 3, 5, 23, 10, 9), "", false},
        {"06.03.2024" + CloseLineText(), TLogLineKind::Close, Moment(2024, 3, 6, 0, 0, 0), "",
         false},
        {"05.03.2024 9:05:00 10.0.0.1 Connect", TLogLineKind::Change, Moment(2024, 3, 5, 9, 5, 0),
         "10.0.0.1", true},
        // Addresses are any bytes of config.ini: Cyrillic, blanks, ";" and status words in them.
        {"05.03.2024 9:05:00 " + cyrillic + " Error", TLogLineKind::Change,
         Moment(2024, 3, 5, 9, 5, 0), cyrillic, false},
        {"05.03.2024 9:05:00  10.0.0.1  Error", TLogLineKind::Change, Moment(2024, 3, 5, 9, 5, 0),
         " 10.0.0.1 ", false},
        {"05.03.2024 9:05:00 a;b Connect Error", TLogLineKind::Change, Moment(2024, 3, 5, 9, 5, 0),
         "a;b Connect", false},
        // The empty address of an empty config.ini row.
        {"05.03.2024 9:05:00  Connect", TLogLineKind::Change, Moment(2024, 3, 5, 9, 5, 0), "",
         true},
        // The first second after midnight: the date alone, then the address.
        {"06.03.2024 10.0.0.1 Connect", TLogLineKind::Change, Moment(2024, 3, 6, 0, 0, 0),
         "10.0.0.1", true},
        {"06.03.2024 10.00.00.1 Connect", TLogLineKind::Change, Moment(2024, 3, 6, 0, 0, 0),
         "10.00.00.1", true},
        {"06.03.2024  Error", TLogLineKind::Change, Moment(2024, 3, 6, 0, 0, 0), "", false},
        // Leading zeros where the settings have none, and none where they have them.
        {"5.3.2024 09:05:00 10.0.0.1 Connect", TLogLineKind::Change, Moment(2024, 3, 5, 9, 5, 0),
         "10.0.0.1", true},
        // IPv6 addresses as the list writes them, colons, brackets and zones included; at
        // midnight one that begins like a time is still the address.
        {"05.03.2024 9:05:00 2001:2::2 Connect", TLogLineKind::Change, Moment(2024, 3, 5, 9, 5, 0),
         "2001:2::2", true},
        {"05.03.2024 9:05:00 [2001:DB8:0:0::1] Error", TLogLineKind::Change,
         Moment(2024, 3, 5, 9, 5, 0), "[2001:DB8:0:0::1]", false},
        {"05.03.2024 9:05:00 fe80::2%v0 Connect", TLogLineKind::Change, Moment(2024, 3, 5, 9, 5, 0),
         "fe80::2%v0", true},
        {"06.03.2024 12:34:56::1 Error", TLogLineKind::Change, Moment(2024, 3, 6, 0, 0, 0),
         "12:34:56::1", false},
        {"06.03.2024 ::1 Connect", TLogLineKind::Change, Moment(2024, 3, 6, 0, 0, 0), "::1", true},
        // A two-digit year under a four-digit pattern: the log day's century.
        {"05.03.24 9:05:00 10.0.0.1 Connect", TLogLineKind::Change, Moment(2024, 3, 5, 9, 5, 0),
         "10.0.0.1", true},
    };
    const TLogLineParser parser(German());
    for (const auto& c : cases) {
        TLogLine line;
        ASSERT_TRUE(parser.Parse(c.Text, Day(2024, 3, 5), line)) << c.Text;
        EXPECT_EQ(line.Kind, c.Kind) << c.Text;
        EXPECT_EQ(line.Moment, c.Moment) << c.Text;
        EXPECT_EQ(std::string(line.Address), c.Address) << c.Text;
        if (c.Kind == TLogLineKind::Change) {
            EXPECT_EQ(line.Connect, c.Connect) << c.Text;
        }
    }
}

TEST(LogLine, LinesOfNoKindAreNotUnderstood) {
    const std::string lines[] = {
        "",
        "garbage",
        "05.03.2024 9:05:00 10.0.0.1 Connected",
        "05.03.2024 9:05:00 10.0.0.1 connect",
        "05.03.2024 9:05:00 10.0.0.1",
        "05.03.2024 9:05:00 Connect",  // the time, but no blank and address before the status
        "05.03.2024 25:05:00 10.0.0.1 Error",  // a time no clock shows, so no address starts here
        "31.02.2024 9:05:00 10.0.0.1 Error",   // no such date either way
        "05.03.2024 9:05" + StartLineText(),   // no seconds
        "05.03.2024 9:05:00 extra" + StartLineText(),
        "x05.03.2024 9:05:00" + StartLineText(),
        "05.03.2024 13:05:00 PM" + StartLineText(),      // 13 o'clock on a 12-hour clock
        "05.03.2024 9:05:00 Запуск сканера Соединений",  // the fixed text in UTF-8, not
                                                         // Windows-1251
        // A midnight date alone outside the file's log day is no midnight text.
        "05.03.2024 10.0.0.1 Error",
        "05.03.2024" + StartLineText(),
    };
    const TLogLineParser parser(German());
    for (const std::string& text : lines) {
        TLogLine line;
        EXPECT_FALSE(parser.Parse(text, Day(2024, 3, 5), line)) << text;
    }
}

// Both readings of 03/05 and 05/03 are dates; the one inside the file's log day is taken, and
// when neither is, the line is not guessed at.
TEST(LogLine, DayMonthOrderComesFromTheLogDay) {
    TFormatSettings british;
    british.ShortDateFormat = "dd/MM/yyyy";
    british.HourLeadingZero = true;
    const TLogLineParser parser(british);
    TLogLine line;
    ASSERT_TRUE(parser.Parse("05/03/2024 09:05:00 10.0.0.1 Error", Day(2024, 3, 5), line));
    EXPECT_EQ(line.Moment, Moment(2024, 3, 5, 9, 5, 0));
    ASSERT_TRUE(parser.Parse("05/03/2024 09:05:00 10.0.0.1 Error", Day(2024, 5, 3), line));
    EXPECT_EQ(line.Moment, Moment(2024, 5, 3, 9, 5, 0));
    EXPECT_FALSE(parser.Parse("05/03/2024 09:05:00 10.0.0.1 Error", Day(2024, 7, 1), line));
    // Only one reading is a date, but it lies outside the file's log day: not placed, since a
    // far-off moment would bend every total after it.
    EXPECT_FALSE(parser.Parse("25/03/2024 09:05:00 10.0.0.1 Error", Day(2024, 7, 1), line));
    ASSERT_TRUE(parser.Parse("25/03/2024 09:05:00 10.0.0.1 Error", Day(2024, 3, 25), line));
    EXPECT_EQ(line.Moment, Moment(2024, 3, 25, 9, 5, 0));
    // The creation line of a file begun between midnight and 08:00 carries the next date.
    ASSERT_TRUE(parser.Parse("06/03/2024 03:00:00" + CreationLineText(), Day(2024, 3, 5), line));
    EXPECT_EQ(line.Moment, Moment(2024, 3, 6, 3, 0, 0));
}

// A date pattern with month or day names, as Windows lets a user choose one: the names the
// writer put there read back, in the log's code page, the genitive ones beside a day too.
TEST(LogLine, DatesWithMonthAndDayNamesReadBack) {
    const char* const patterns[] = {"dd-MMM-yy", "ddd dd.MM.yyyy", "d MMMM yyyy",
                                    "dddd, MMMM d, yyyy", "MMMM/yyyy/dd"};
    for (const char* locale : {"", "ru_RU.UTF-8", "de_DE"}) {
        for (const char* pattern : patterns) {
            TFormatSettings settings = FormatSettingsFromLocaleName(locale);
            settings.ShortDateFormat = pattern;
            const TLogLineParser parser(settings);
            for (int month = 1; month <= 12; ++month) {
                const TLocalTime moment{2024, month, 5, 9, 5, 7, 0};
                const std::string time = Utf8ToCp1251(DateTimeText(settings, moment));
                TLogLine line;
                ASSERT_TRUE(parser.Parse(time + " 10.0.0.1 Error", Day(2024, month, 5), line))
                    << locale << ": " << Cp1251ToUtf8(time);
                EXPECT_EQ(line.Moment, ToWallSeconds(moment)) << locale << ": " << pattern;
            }
        }
    }
}

// The user changed the regional settings between two days: lines of the earlier days are in
// the other settings' text, and still read, with the log day settling the order of the fields.
TEST(LogLine, LinesOfOtherRegionalSettingsRead) {
    const struct {
        TFormatSettings Written;
        TFormatSettings Read;
    } pairs[] = {{German(), American()}, {American(), German()}};
    const TLocalTime moments[] = {{2024, 3, 5, 9, 5, 7, 0},
                                  {2024, 3, 5, 21, 5, 7, 0},
                                  {2024, 3, 6, 0, 0, 0, 0},
                                  {2024, 3, 6, 0, 30, 0, 0},
                                  {2024, 3, 5, 12, 0, 1, 0}};
    for (const auto& pair : pairs) {
        const TLogLineParser parser(pair.Read);
        for (const TLocalTime& moment : moments) {
            const std::string text = DateTimeText(pair.Written, moment) + " 10.0.0.7 Connect";
            TLogLine line;
            ASSERT_TRUE(parser.Parse(text, Day(2024, 3, 5), line)) << text;
            EXPECT_EQ(line.Moment, ToWallSeconds(moment)) << text;
            EXPECT_EQ(line.Address, "10.0.0.7") << text;
        }
    }
}

}  // namespace pingarnya
