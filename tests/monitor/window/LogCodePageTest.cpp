// The log is Windows-1251 throughout: the date and time texts of a locale are written as that
// code page writes them ("?" for what it cannot hold), everything else byte for byte; a
// 12-hour time whose text the code page cannot hold is written on the 24-hour clock, so that
// morning and evening stay apart.
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "logformat/FixedTexts.h"
#include "logformat/LogLine.h"
#include "monitor/EventLog.h"
#include "platform/gui/RegionalQt.h"
#include "platform/rtl/Regional.h"

namespace pingarnya {
namespace {

TLocalTime At(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond) {
    return {AYear, AMonth, ADay, AHour, AMinute, ASecond, 0};
}

const std::string kCreation =
    " \xD1\xEE\xE7\xE4\xE0\xED\xE8\xE5 \xEB\xEE\xE3\xE0!";  // " Создание лога!"

class RegionalTextsInTheLog : public ::testing::Test {
protected:
    void TearDown() override { SetFormatSettings(DefaultFormatSettings()); }

    // The bytes of a new log file after the start line and a status change of AAddress,
    // written at ATime in the settings of ALocale, as the window composes them.
    static std::string LogAfter(const std::string& ALocale, const TLocalTime& ATime,
                                const std::string& AAddress) {
        const testing::TTempFolder folder{"log"};
        SetFormatSettings(FormatSettingsFromLocaleName(ALocale));
        const std::string now = LogTimeText(DateTimeText(FormatSettings(), ATime));
        const TClock clock = [ATime] { return ATime; };
        WriteLogEntry(folder.Folder(), now + StartLineText(), clock);
        WriteLogEntry(folder.Folder(), now + " " + AAddress + " Error", clock);
        return testing::ReadBytes(folder.Path() / "log" / LogFileName(ATime));
    }

    static std::string Expected(const std::string& AStamp, const std::string& AAddress) {
        return AStamp + kCreation + "\r\n" + AStamp + StartLineText() + "\r\n" + AStamp + " " +
               AAddress + " Error\r\n";
    }
};

TEST_F(RegionalTextsInTheLog, AreWrittenInWindows1251) {
    const TLocalTime afternoon = At(2024, 2, 1, 15, 4, 5);
    const TLocalTime morning = At(2024, 2, 1, 9, 4, 5);
    const TLocalTime midnight = At(2024, 2, 1, 0, 0, 0);  // the date alone
    const struct {
        const char* Locale;
        TLocalTime Time;
        std::string Stamp;  // as the log holds it
    } cases[] = {
        // 오후 3:04:05 and 오전 9:04:05 would both be "??".
        {"ko_KR", afternoon, "24. 2. 1. 15:04:05"},
        {"ko_KR", morning, "24. 2. 1. 9:04:05"},
        {"ko_KR", At(2024, 2, 1, 0, 30, 0), "24. 2. 1. 0:30:00"},    // 오전 12:30:00
        {"ko_KR", At(2024, 2, 1, 12, 30, 0), "24. 2. 1. 12:30:00"},  // 오후 12:30:00
        {"ko_KR", midnight, "24. 2. 1."},
        {"zh_TW", afternoon, "2024/2/1 15:04:05"},    // 下午 3:04:05
        {"zh_TW", morning, "2024/2/1 9:04:05"},       // 上午 9:04:05
        {"ar_EG", afternoon, "1?/2?/2024 15:04:05"},  // right-to-left marks, م
        {"ar_EG", midnight, "1?/2?/2024"},
        {"ja_JP", afternoon, "2024/02/01 15:04:05"},
        {"bg_BG", afternoon, "1.02.24 \xE3. 15:04:05"},  // the quoted "г" is in the code page
        {"ru_RU", afternoon, "01.02.2024 15:04:05"},
        {"en_US", afternoon, "2/1/24 3:04:05 PM"},
        {"C", morning, "2/1/24 9:04:05"},
    };
    // A cut Windows-1251 name, then UTF-8 Korean: the address's own bytes stay as they are.
    const std::string address = "\xD1\xE5\xF0\xE2\xE5\xF0 \xEC\x98\xA4\xED\x9B\x84 127.0.0.1";
    for (const auto& c : cases)
        EXPECT_EQ(LogAfter(c.Locale, c.Time, address), Expected(c.Stamp, address)) << c.Locale;
}

// The report reads what the monitor wrote in the same settings: the 24-hour times of a
// Korean 12-hour clock are the moments they were written at, 12 hours apart.
TEST_F(RegionalTextsInTheLog, MorningAndEveningAreReadBackApart) {
    SetFormatSettings(FormatSettingsFromLocaleName("ko_KR"));
    const TLogLineParser parser(FormatSettings());
    const TLocalTime morning = At(2024, 2, 1, 9, 4, 5), evening = At(2024, 2, 1, 21, 4, 5);
    const TLogDay day(LogDayOf(ToWallSeconds(morning)));
    for (const TLocalTime& time : {morning, evening}) {
        const std::string line =
            LogTimeText(DateTimeText(FormatSettings(), time)) + " 127.0.0.1 Error";
        TLogLine read;
        ASSERT_TRUE(parser.Parse(line, day, read)) << line;
        EXPECT_EQ(read.Moment, ToWallSeconds(time)) << line;
    }
}

TEST_F(RegionalTextsInTheLog, AMegabyteAddressIsLoggedWhole) {
    std::string address = "\xD1\xE5\xF0\xE2\xE5\xF0 오후 ";
    while (address.size() < (1u << 20)) address += "127.0.0.1;\xFF";
    EXPECT_TRUE(LogAfter("ko_KR", At(2024, 2, 1, 15, 4, 5), address) ==
                Expected("24. 2. 1. 15:04:05", address));
}

}  // namespace
}  // namespace pingarnya
