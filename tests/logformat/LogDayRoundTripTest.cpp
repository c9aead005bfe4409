#include <gtest/gtest.h>

#include "TempFolder.h"
#include "logformat/FixedTexts.h"
#include "logformat/LogDay.h"
#include "logformat/LogFileLines.h"
#include "logformat/LogLine.h"
#include "monitor/EventLog.h"
#include "platform/rtl/Regional.h"
#include "report/Report.h"

namespace pingarnya {
namespace {

// The monitor writes an entry at a moment near a log day's edge; the report finds the file it
// went into, takes the log day from the file's name, and reads the entry's moment back inside
// that day. The name's two-digit year is read as 2000 to 2099, so the rows stay in those
// years.
TEST(LogDayRoundTrip, FilesWrittenAtTheEdgesAreReadIntoTheirLogDay) {
    const struct {
        TLocalTime Now;
        const char* File;
    } cases[] = {
        {{2024, 1, 31, 7, 59, 59, 0}, "l_240130.log"},
        {{2024, 1, 31, 8, 0, 0, 0}, "l_240131.log"},
        {{2024, 2, 1, 0, 0, 0, 0}, "l_240131.log"},
        {{2024, 2, 1, 7, 59, 59, 0}, "l_240131.log"},
        {{2024, 3, 1, 7, 59, 59, 0}, "l_240229.log"},
        {{2023, 3, 1, 7, 59, 59, 0}, "l_230228.log"},
        {{2000, 1, 2, 7, 59, 59, 0}, "l_000101.log"},
        {{2000, 1, 1, 8, 0, 0, 0}, "l_000101.log"},
        {{2099, 12, 31, 8, 0, 0, 0}, "l_991231.log"},
        {{2024, 12, 31, 23, 59, 59, 0}, "l_241231.log"},
        {{2025, 1, 1, 7, 59, 59, 0}, "l_241231.log"},
        {{2025, 1, 1, 8, 0, 1, 0}, "l_250101.log"},
    };
    const TFormatSettings settings = DefaultFormatSettings();
    const TLogLineParser parser(settings);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        testing::TTempFolder folder("log-edges");
        const TLocalTime now = c.Now;
        WriteLogEntry(folder.Folder(), DateTimeText(settings, now) + StartLineText(),
                      [now] { return now; });

        const std::vector<TLogFile> files = ListLogFiles(folder.Folder() + "log");
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].Name, c.File);
        EXPECT_EQ(LogFileNameOfDay(files[0].Day), c.File);
        const TWallSeconds moment = ToWallSeconds(now);
        EXPECT_LE(LogDayBegin(files[0].Day), moment);
        EXPECT_LT(moment, LogDayBegin(files[0].Day + 1));
        EXPECT_EQ(LogDayOf(moment), files[0].Day);

        TLogFileLines lines;
        lines.Load(folder.Folder() + "log/" + files[0].Name);
        const TLogDay day(files[0].Day);
        std::string_view text;
        std::vector<TLogLine> read;
        while (lines.Next(text)) {
            TLogLine line;
            ASSERT_TRUE(parser.Parse(text, day, line)) << text;
            read.push_back(line);
        }
        ASSERT_EQ(read.size(), 2u);
        EXPECT_EQ(read[0].Kind, TLogLineKind::Creation);
        EXPECT_EQ(read[1].Kind, TLogLineKind::Start);
        EXPECT_EQ(read[1].Moment, moment);
    }
}

}  // namespace
}  // namespace pingarnya
