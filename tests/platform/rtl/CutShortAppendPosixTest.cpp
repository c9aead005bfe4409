// What a cut-short append leaves behind, with the second writer as a second descriptor on the
// same file: POSIX's descriptors, so only POSIX builds have these cases.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "TempFolder.h"
#include "platform/rtl/FileOs_posix.h"

namespace pingarnya {
namespace {

TEST(CutShortAppend, IsRemovedOrEndedInPlaceNeverGluedToTheNextEntry) {
    const struct {
        const char* What;
        const char* Got;    // the part of our entry that reached the file
        const char* Other;  // what a second writer appended after it, before the mend
        bool MayCut;        // we hold the appenders' lock
        const char* Left;
    } cases[] = {
        {"nothing after it", "12/23/26 16:08:14 Zap", "", true, "prev\r\n"},
        {"an entry after it", "12/23/26 16:08:14 Zap", "other\r\n", true,
         "prev\r\n12/23/26 16:08:14 Z\r\nother\r\n"},
        {"no lock", "12/23/26 16:08:14 Zap", "", false, "prev\r\n12/23/26 16:08:14 Z\r\n"},
        {"one byte, an entry after it", "1", "other\r\n", true, "prev\r\n\nother\r\n"},
        {"its line end half written", "entry\r", "", false, "prev\r\nentr\r\n"},
    };
    testing::TTempFolder folder("cut");
    const std::string path = folder.Folder() + "l.log";
    for (const auto& c : cases) {
        testing::WriteBytes(path, "prev\r\n");
        const int ours = ::open(path.c_str(), O_WRONLY | O_APPEND);
        const int theirs = ::open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(ours, 0);
        ASSERT_GE(theirs, 0);
        const std::string got = c.Got, other = c.Other;
        ASSERT_EQ(::write(ours, got.data(), got.size()), static_cast<ssize_t>(got.size()));
        ASSERT_EQ(::write(theirs, other.data(), other.size()), static_cast<ssize_t>(other.size()));
        posix::EndCutShortAppend(ours, got.size(), c.MayCut);
        ::close(ours);
        ::close(theirs);
        EXPECT_EQ(testing::ReadBytes(path), c.Left) << c.What;
    }
}

}  // namespace
}  // namespace pingarnya
