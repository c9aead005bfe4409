#include <gtest/gtest.h>
#include <filesystem>
#include <string>

#include "EventLogFixture.h"
#include "TempFolder.h"
#include "logformat/FixedTexts.h"
#include "monitor/EventLog.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Regional.h"

namespace pingarnya {
namespace {

namespace fs = std::filesystem;
using testing::At;
using testing::EventLog;
using testing::Fixed;
using testing::kCreation;

TEST(LogFileNames, LogDayStartsAtEight) {
    const struct {
        TLocalTime Now;
        const char* Name;
    } cases[] = {
        {At(2024, 1, 31, 8, 0, 0), "l_240131.log"},  {At(2024, 2, 1, 7, 59, 59), "l_240131.log"},
        {At(2024, 2, 1, 8, 0, 0), "l_240201.log"},   {At(2024, 2, 2, 3, 0, 0), "l_240201.log"},
        {At(2024, 1, 1, 7, 59, 59), "l_231231.log"}, {At(2000, 1, 1, 7, 0, 0), "l_991231.log"},
        {At(2000, 1, 1, 8, 0, 0), "l_000101.log"},   {At(2009, 3, 1, 0, 0, 0), "l_090228.log"},
        {At(2024, 3, 1, 0, 0, 0), "l_240229.log"},   {At(2009, 10, 9, 23, 59, 59), "l_091009.log"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogFileName(c.Now), c.Name)
            << c.Now.Year << "-" << c.Now.Month << "-" << c.Now.Day << " " << c.Now.Hour;
    }
}

TEST(LogTexts, FixedTextsAreWindows1251Bytes) {
    EXPECT_EQ(CreationLineText(), kCreation);
    EXPECT_EQ(
        StartLineText(),
        " \xC7\xE0\xEF\xF3\xF1\xEA \xF1\xEA\xE0\xED\xE5\xF0\xE0 \xD1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xE9");
    EXPECT_EQ(CloseLineText(),
              " \xC7\xE0\xEA\xF0\xFB\xF2\xE8\xE5 \xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xFB "
              "\xEF\xEE\xEB\xFC\xE7\xEE\xE2\xE0\xF2\xE5\xEB\xE5\xEC.");
}

TEST_F(EventLog, FirstEntryCreatesFolderAndFileWithItsCreationLine) {
    // 03:00 on 2 February: the file is named for 1 February, the creation line says 2 February.
    ASSERT_EQ(TryWrite("entry one", At(2024, 2, 2, 3, 0, 0)), "");
    EXPECT_EQ(Log("l_240201.log"), "2/2/24 3:00:00" + kCreation + "\r\nentry one\r\n");
}

TEST_F(EventLog, CreationLineOncePerFileAndEntriesInCallOrder) {
    ASSERT_EQ(TryWrite("a"), "");
    ASSERT_EQ(TryWrite(""), "");  // an empty text: only the line end
    ASSERT_EQ(TryWrite("multi\r\nline"), "");
    ASSERT_EQ(TryWrite("next day", At(2024, 2, 2, 8, 0, 0)), "");
    EXPECT_EQ(Log("l_240201.log"),
              "2/1/24 12:00:00" + kCreation + "\r\na\r\n\r\nmulti\r\nline\r\n");
    EXPECT_EQ(Log("l_240202.log"), "2/2/24 8:00:00" + kCreation + "\r\nnext day\r\n");
}

// The day's name is made once a log day and kept: entries that go back and forth across
// 08:00 (a clock set back) each still land in the file of their own log day.
TEST_F(EventLog, EntriesAcrossEightInAnyOrderGoToTheirOwnDaysFile) {
    ASSERT_EQ(TryWrite("a", At(2024, 2, 2, 7, 59, 59)), "");
    ASSERT_EQ(TryWrite("b", At(2024, 2, 2, 8, 0, 0)), "");
    ASSERT_EQ(TryWrite("c", At(2024, 2, 2, 7, 59, 59)), "");
    ASSERT_EQ(TryWrite("d", At(2024, 2, 2, 8, 0, 0)), "");
    ASSERT_EQ(TryWrite("e", At(2025, 2, 2, 8, 0, 0)), "");  // the same day of another year
    EXPECT_EQ(Log("l_240201.log"), "2/2/24 7:59:59" + kCreation + "\r\na\r\nc\r\n");
    EXPECT_EQ(Log("l_240202.log"), "2/2/24 8:00:00" + kCreation + "\r\nb\r\nd\r\n");
    EXPECT_EQ(Log("l_250202.log"), "2/2/25 8:00:00" + kCreation + "\r\ne\r\n");
}

// Short entries are put together on the stack, long ones on the heap: either way the line is
// the text byte for byte and its line end, at the edge between the two and far beyond it.
TEST_F(EventLog, EntriesOfAnyLengthAreWrittenByteForByte) {
    std::string expected = "2/1/24 12:00:00" + kCreation + "\r\n";
    for (const std::size_t length : {253, 254, 255, 256, 70000}) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('!' + i % 90);
        text.back() = '\xFF';
        ASSERT_EQ(TryWrite(text), "") << length;
        expected += text + "\r\n";
    }
    EXPECT_EQ(Log("l_240201.log"), expected);
}

TEST_F(EventLog, DeletedFolderOrFileIsCreatedAgainWithACreationLine) {
    ASSERT_EQ(TryWrite("a"), "");
    fs::remove(LogFolder() / "l_240201.log");
    ASSERT_EQ(TryWrite("b"), "");
    EXPECT_EQ(Log("l_240201.log"), "2/1/24 12:00:00" + kCreation + "\r\nb\r\n");
    fs::remove_all(LogFolder());
    ASSERT_EQ(TryWrite("c"), "");
    EXPECT_EQ(Log("l_240201.log"), "2/1/24 12:00:00" + kCreation + "\r\nc\r\n");
}

TEST_F(EventLog, LogFolderThatCannotBeMadeIsInvalidFilename) {
    testing::WriteBytes(LogFolder(), "a file where the folder should be");
    EXPECT_EQ(TryWrite("a"), "Invalid filename");
}

TEST_F(EventLog, PathOverTheLimitIsRefusedBeforeAnythingIsWritten) {
    // Folder + "log/l_240201.log" (16 characters) just at and just over 259.
    const std::size_t base = Folder.Folder().size();
    for (const std::size_t total : {std::size_t{259}, std::size_t{260}}) {
        const std::size_t deep = total - base - 16 - 1;  // one folder name plus its "/"
        const fs::path program = Folder.Path() / std::string(deep, 'd');
        fs::create_directories(program);
        std::string message;
        try {
            WriteLogEntry(program.string() + "/", "x", Fixed(At(2024, 2, 1, 12, 0, 0)));
        } catch (const EInOutError& e) {
            message = e.Message();
        }
        const fs::path log = program / "log" / "l_240201.log";
        if (total == 259) {
            EXPECT_EQ(message, "");
            EXPECT_TRUE(fs::exists(log));
        } else {
            EXPECT_EQ(message, "Invalid filename");
            EXPECT_FALSE(fs::exists(log));
        }
        fs::remove_all(program);
    }
}

}  // namespace
}  // namespace pingarnya
