#include <gtest/gtest.h>

#include "ReadLines.h"
#include "TempFolder.h"
#include "platform/rtl/TextFile.h"

namespace pingarnya {
namespace {

using testing::ReadLines;

// The reader fills a 64 KiB buffer; a CR LF split across two fills must still end one line.
TEST(TextReader, LineEndSplitAcrossBufferFillsIsOneLineEnd) {
    testing::TTempFolder folder("reader");
    const std::string path = folder.Folder() + "split.txt";
    for (const std::size_t crAt : {std::size_t{65535}, std::size_t{65534}, std::size_t{65536}}) {
        std::string bytes(crAt, 'a');
        bytes += "\r\nb\r";  // the last CR is lone at the end: dropped
        testing::WriteBytes(path, bytes);
        const auto lines = ReadLines(path);
        ASSERT_EQ(lines.size(), 2u) << crAt;
        EXPECT_EQ(lines[0], std::string(crAt, 'a'));
        EXPECT_EQ(lines[1], "b");
    }
}

TEST(TextReader, LoneCrAtBufferEndIsDroppedAndTheLineGoesOn) {
    testing::TTempFolder folder("reader");
    const std::string path = folder.Folder() + "cr.txt";
    std::string bytes(65535, 'a');
    bytes += "\rzz\n";
    testing::WriteBytes(path, bytes);
    const auto lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(65535, 'a') + "zz");
}

TEST(TextReader, LongLineIsReadWhole) {
    testing::TTempFolder folder("reader");
    const std::string path = folder.Folder() + "long.txt";
    const std::string line(300000, 'x');
    testing::WriteBytes(path, line + "\r\nend");
    EXPECT_EQ(ReadLines(path), (std::vector<std::string>{line, "end"}));
}

}  // namespace
}  // namespace pingarnya
