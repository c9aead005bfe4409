#include <gtest/gtest.h>

#include "ReadLines.h"
#include "TempFolder.h"
#include "logformat/LogFileLines.h"
#include "platform/rtl/Exception.h"

namespace pingarnya {

// The report cuts a whole file into lines itself; the lines must be the text reader's.
TEST(LogFileLines, SameLinesAsTheTextReader) {
    const std::string files[] = {
        "",
        "a",
        "a\r\nb\r\n",
        "a\nb",
        "\r\n\r\n",
        "a\rb\r\nc",   // a stray CR is dropped
        "a\r\r\nb\r",  // before a CR LF, and at the very end
        "\r",
        "a\r\n\x1a"
        "b\r\n",  // Ctrl-Z where a line begins ends the file
        "a\x1a"
        "b\r\nc",  // inside a line it ends the line and the file
        "\x1a",
        "a\r\n\r\n\r\nb",
    };
    testing::TTempFolder folder("report-lines");
    const std::string path = folder.Folder() + "l_240305.log";
    TLogFileLines lines;
    for (const std::string& bytes : files) {
        testing::WriteBytes(path, bytes);
        std::vector<std::string> got;
        lines.Load(path);
        std::string_view line;
        while (lines.Next(line)) got.emplace_back(line);
        EXPECT_EQ(got, testing::ReadLines(path)) << ::testing::PrintToString(bytes);
    }
    EXPECT_THROW(lines.Load(folder.Folder() + "missing.log"), EInOutError);
}

}  // namespace pingarnya
