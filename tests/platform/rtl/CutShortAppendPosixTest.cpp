// What a cut-short append leaves behind, with the second writer as a second descriptor on the
// same file: POSIX's descriptors, so only POSIX builds have these cases.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "CutShortAppendCases.h"
#include "TempFolder.h"
#include "platform/rtl/FileOs_posix.h"

namespace pingarnya {
namespace {

TEST(CutShortAppend, IsRemovedOrEndedInPlaceNeverGluedToTheNextEntry) {
    testing::TTempFolder folder("cut");
    const std::string path = folder.Folder() + "l.log";
    for (const auto& c : testing::CutShortAppendCases) {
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
