// The change lines the report reads on its short way (ParseCommonChange) against the general
// parser: whatever the short way takes, it must take as Parse does, and a whole log read with
// it must give the report the general parser alone gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MonitorLog.h"
#include "logformat/FixedTexts.h"
#include "logformat/LogFileLines.h"
#include "logformat/LogLine.h"
#include "platform/gui/RegionalQt.h"
#include "report/Report.h"
#include "report/ReportOutput.h"

namespace pingarnya {
namespace {

TLogDay Day(int AYear, int AMonth, int ADay) {
    std::int64_t days = 0;
    CivilDays(AYear, AMonth, ADay, days);
    return TLogDay(days);
}

TFormatSettings German() { return testing::DottedDateSettings(); }

TFormatSettings DottedTime() {  // a time separator of its own, "." also read by the parser
    TFormatSettings settings = German();
    settings.TimeSeparator = ".";
    return settings;
}

TFormatSettings TwelveHours() {
    TFormatSettings settings;
    settings.ShortDateFormat = "M/d/yy";
    settings.TwelveHourClock = true;
    settings.AmText = "AM";
    settings.PmText = "PM";
    return settings;
}

struct TShape {
    const char* Why;
    std::string Bytes;  // the line as the file holds it, before its LF
};

// Lines of 5 March 2024 as a German log holds them, or nearly: the short way must take the
// first ones and may leave any of the others to Parse, but never read one otherwise.
std::vector<TShape> GermanShapes() {
    const std::string date = "05.03.2024 ";
    return {
        {"the monitor's own, CR LF", date + "9:05:07 10.0.0.1 Connect\r"},
        {"the monitor's own, Error", date + "9:05:07 10.0.0.1 Error\r"},
        {"LF alone", date + "9:05:07 10.0.0.1 Connect"},
        {"a two-digit hour", date + "21:05:07 10.0.0.1 Error\r"},
        {"a name, long", date + "9:05:07 server-with-a-rather-long-name.example.org Error\r"},
        {"one byte of address", date + "9:05:07 a Connect\r"},
        {"a Cyrillic name", date + "9:05:07 \xf1\xe5\xf0\xe2\xe5\xf0 Error\r"},
        {"IPv6", date + "9:05:07 2001:db8::1 Connect\r"},
        {"after midnight: another date", "06.03.2024 0:00:01 10.0.0.1 Connect\r"},
        {"a blank in the address", date + "9:05:07 10.0.0.1 x Connect\r"},
        {"two blanks before the address", date + "9:05:07  10.0.0.1 Connect\r"},
        {"no address", date + "9:05:07  Connect\r"},
        {"a tab in the address", date + "9:05:07 10.0.\t1 Connect\r"},
        {"a CR in the address", date + "9:05:07 10.0.\r1 Connect\r"},
        {"a CR in the time", date + "9:0\r5:07 10.0.0.1 Connect\r"},
        {"two CRs at the end", date + "9:05:07 10.0.0.1 Connect\r\r"},
        {"a CR before the status", date + "9:05:07 10.0.0.1\r Connect\r"},
        {"a status in lower case", date + "9:05:07 10.0.0.1 connect\r"},
        {"a status with more after it", date + "9:05:07 10.0.0.1 Connected\r"},
        {"an AM/PM text after the time", date + "9:05:07 pm 10.0.0.1 Connect\r"},
        {"an address like an AM/PM text", date + "9:05:07 am Connect\r"},
        {"hour 24", date + "24:05:07 10.0.0.1 Connect\r"},
        {"minute 60", date + "9:60:07 10.0.0.1 Connect\r"},
        {"a three-digit hour", date + "109:05:07 10.0.0.1 Connect\r"},
        {"a one-digit minute", date + "9:5:07 10.0.0.1 Connect\r"},
        {"seconds of three digits", date + "9:05:070 10.0.0.1 Connect\r"},
        {"dots in the time", date + "9.05.07 10.0.0.1 Connect\r"},
        {"a dash in the time", date + "9-05-07 10.0.0.1 Connect\r"},
        {"the date alone", date + "10.0.0.1 Connect\r"},
        {"outside the log day", "07.03.2024 9:05:07 10.0.0.1 Connect\r"},
        {"before 08:00 of the day", date + "7:05:07 10.0.0.1 Connect\r"},
        {"another date's text", "5.3.2024 9:05:07 10.0.0.1 Connect\r"},
        {"a control byte in the address", date + "9:05:07 10.0\x01.1 Error\r"},
        {"a start line", date + "9:05:07" + StartLineText() + "\r"},
    };
}

// Runs AShape through both ways with the date of ADateLine read first (as the line before
// it in a file), in a file where more lines follow it.
void ExpectSameReading(const TLogLineParser& AParser, const TLogDay& ADay,
                       const std::string& ADateLine, const TShape& AShape, bool AMustBeTaken) {
    SCOPED_TRACE(AShape.Why);
    TLogLine before;
    ASSERT_TRUE(AParser.Parse(ADateLine, ADay, before));
    TLogFileLines lines;
    lines.Assign(AShape.Bytes + "\n" + ADateLine + "\r\n" + ADateLine + "\r\n");
    TLogLine fast;
    std::size_t length = 0;
    const bool taken = AParser.ParseCommonChange(lines.Rest(), ADay, fast, length);
    if (AMustBeTaken) {
        EXPECT_TRUE(taken);
    }
    std::string_view raw;
    ASSERT_TRUE(lines.NextRaw(raw));
    const std::string cleaned(lines.Cleaned(raw));
    TLogLine general;
    const bool understood = AParser.Parse(cleaned, ADay, general);
    if (!taken) return;
    EXPECT_EQ(length, AShape.Bytes.size() + 1);
    ASSERT_TRUE(understood);
    EXPECT_EQ(fast.Kind, general.Kind);
    EXPECT_EQ(fast.Moment, general.Moment);
    EXPECT_EQ(fast.Address, general.Address);
    EXPECT_EQ(fast.Connect, general.Connect);
}

}  // namespace

TEST(ReportCommonLine, ReadsEveryShapeAsTheGeneralParser) {
    const TLogDay day = Day(2024, 3, 5);
    const std::vector<TShape> shapes = GermanShapes();
    for (const TFormatSettings& settings : {German(), DottedTime()}) {
        const TLogLineParser parser(settings);
        for (std::size_t i = 0; i < shapes.size(); ++i)
            ExpectSameReading(parser, day, "05.03.2024 9:00:00" + CreationLineText(), shapes[i],
                              i < 8);
    }
    // A 12-hour log: its lines carry an AM/PM text, which only Parse reads.
    const TLogLineParser american(TwelveHours());
    for (const TShape& shape : {TShape{"PM after the time", "3/5/24 9:05:07 PM 10.0.0.1 Error\r"},
                                TShape{"no AM/PM text", "3/5/24 21:05:07 10.0.0.1 Error\r"},
                                TShape{"AM/PM as the address", "3/5/24 9:05:07 AM Connect\r"}})
        ExpectSameReading(american, day, "3/5/24 9:00:00 AM" + CreationLineText(), shape, false);
}

// The monitor's own change lines in every locale the parser is tested in: the short way
// reads each as Parse does, and takes every one of a 24-hour clock.
TEST(ReportCommonLine, MonitorsLinesOfEveryLocale) {
    const TLogDay day = Day(2024, 3, 5);
    const TLocalTime moments[] = {{2024, 3, 5, 8, 0, 0, 0},
                                  {2024, 3, 5, 12, 30, 1, 0},
                                  {2024, 3, 5, 23, 59, 59, 0},
                                  {2024, 3, 6, 7, 59, 59, 0}};
    for (const char* locale : {"", "ru_RU.UTF-8", "de_DE", "en_US.UTF-8", "en_GB", "hu_HU", "zh_CN",
                               "ko_KR", "ar_EG", "fi_FI", "ja_JP", "nl_NL"}) {
        SCOPED_TRACE(locale);
        const TFormatSettings settings = FormatSettingsFromLocaleName(locale);
        const TLogLineParser parser(settings);
        for (const TLocalTime& moment : moments) {
            const std::string time = DateTimeText(settings, moment);
            for (const char* address : {"198.18.0.100", "host"}) {
                ExpectSameReading(parser, day, time + CreationLineText(),
                                  {"a change line", time + " " + address + " Connect\r"},
                                  !settings.TwelveHourClock);
            }
        }
    }
}

// A day's file of all kinds of lines, read by the report as it reads every file, against the
// same file read line by line through Parse and Add alone: tables, CSV and page the same, the
// lines not understood the same.
TEST(ReportCommonLine, WholeLogAsTheGeneralPath) {
    std::string bytes = "05.03.2024 8:00:00" + CreationLineText() + "\r\n" + "05.03.2024 8:00:00" +
                        StartLineText() + "\r\n";
    int line = 0;
    for (int minute = 0; minute < 600; minute += 3) {
        const std::string time = "05.03.2024 " + std::to_string(8 + minute / 60) + ":" +
                                 (minute % 60 < 10 ? "0" : "") + std::to_string(minute % 60) + ":" +
                                 (line % 2 ? "30" : "07");
        const std::string address = "10.0.0." + std::to_string(line % 7);
        bytes += time + " " + address + (line % 3 ? " Connect" : " Error") + "\r\n";
        // Now and then a line the short way leaves to Parse.
        for (const TShape& shape : GermanShapes()) {
            if (++line % 37 == 0) bytes += shape.Bytes + "\n";
        }
        if (line % 101 == 0) bytes += time + " 10.0.0.1 Connect\n";  // LF alone
    }
    bytes += "05.03.2024 18:00:00" + CloseLineText() + "\r\n";
    bytes += "05.03.2024 18:00:01 10.0.0.9 Error";  // the last line, unended

    const TLogLineParser parser(German());
    const TLogDay day = Day(2024, 3, 5);
    const TRealSeconds begin = LogDayBegin(day.Days), end = LogDayBegin(day.Days + 1);
    TLogFileLines lines;
    lines.Assign(bytes);
    TReportBuilder fast(begin, end, true);
    AddLogFile(fast, parser, lines, "l_240305.log", day.Days);

    const TLogLineParser generalParser(German());
    TReportBuilder general(begin, end, true);
    lines.Assign(bytes);
    std::string_view text;
    std::size_t count = 0;
    while (lines.Next(text)) {
        ++count;
        TLogLine parsed;
        if (!generalParser.Parse(text, day, parsed) || !general.Add(parsed))
            general.AddUnparsed("l_240305.log", count);
    }
    general.CountFile(count);

    const TReport one = fast.Finish(), other = general.Finish();
    EXPECT_GT(one.UnparsedCount, 0u);
    EXPECT_EQ(one.UnparsedCount, other.UnparsedCount);
    ASSERT_EQ(one.Unparsed.size(), other.Unparsed.size());
    for (std::size_t i = 0; i < one.Unparsed.size(); ++i)
        EXPECT_EQ(one.Unparsed[i].Line, other.Unparsed[i].Line);
    EXPECT_EQ(one.LinesRead, other.LinesRead);
    EXPECT_EQ(ReportTable(one, "log"), ReportTable(other, "log"));
    EXPECT_EQ(OutageCsv(one), OutageCsv(other));
    EXPECT_EQ(ReportHtml(one, "log"), ReportHtml(other, "log"));
}

}  // namespace pingarnya
