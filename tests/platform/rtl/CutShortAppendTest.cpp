// What a cut-short append leaves behind, with the second writer as a second append handle on
// the same file: the mend is the same on every system, only the primitives below it differ.
#include <gtest/gtest.h>
#include <cstdint>
#include <filesystem>
#include <string>

#include "CutShortAppendCases.h"
#include "TempFolder.h"
#include "platform/rtl/FileHandle.h"
#include "platform/rtl/FileOs.h"

namespace pingarnya {
namespace {

// On Windows a day file is written by one program at a time (its handle shares reading
// only): no second append handle can be opened while ours is, so no second writer can come
// between a cut-short write and its mend there.
#ifdef _WIN32
constexpr bool kOneWriterAtATime = true;
#else
constexpr bool kOneWriterAtATime = false;
#endif

TEST(CutShortAppend, IsRemovedOrEndedInPlaceNeverGluedToTheNextEntry) {
    testing::TTempFolder folder("cut");
    const std::filesystem::path path = folder.Path() / "l.log";
    for (const auto& c : testing::CutShortAppendCases) {
        const std::string got = c.Got, other = c.Other;
        if (kOneWriterAtATime && !other.empty()) continue;
        testing::WriteBytes(path, "prev\r\n");
        const fileos::TFolder opened = fileos::OpenFolder(folder.Folder());
        ASSERT_NE(opened, fileos::NoFolder);
        TFileHandle ours(fileos::OpenForAppendingIn(opened, "l.log"));
        TFileHandle theirs;
        if (!other.empty()) theirs = TFileHandle(fileos::OpenForAppendingIn(opened, "l.log"));
        fileos::CloseFolder(opened);
        ASSERT_TRUE(ours.IsOpen());
        ASSERT_TRUE(other.empty() || theirs.IsOpen());
        ASSERT_EQ(fileos::AppendOnce(ours.Get(), got).Written, got.size());
        const auto end = static_cast<std::int64_t>(std::filesystem::file_size(path));
        if (!other.empty()) theirs.AppendEntry(other);
        EndCutShortAppend(ours.Get(), end, got.size(), c.MayCut);
        ours.Close();
        theirs.Close();
        EXPECT_EQ(testing::ReadBytes(path), c.Left) << c.What;
    }
}

// The appenders' lock is held for one write only: a second handle takes it at once after an
// entry, and while another holds it an entry still goes in, ended, once the wait is over.
TEST(CutShortAppend, LockIsHeldForOneWriteAndItsWaitIsBounded) {
    if (kOneWriterAtATime) GTEST_SKIP() << "one writer at a time: no second handle to lock";
    testing::TTempFolder folder("lock");
    const std::filesystem::path path = folder.Path() / "l.log";
    testing::WriteBytes(path, "");
    const fileos::TFolder opened = fileos::OpenFolder(folder.Folder());
    ASSERT_NE(opened, fileos::NoFolder);
    TFileHandle ours(fileos::OpenForAppendingIn(opened, "l.log"));
    TFileHandle theirs(fileos::OpenForAppendingIn(opened, "l.log"));
    fileos::CloseFolder(opened);
    ours.AppendEntry("a\r\n");
    ASSERT_EQ(fileos::TryLockForAppending(theirs.Get()), fileos::TLockTry::Taken);
    ours.AppendEntry("b\r\n");  // waits its 50 ms, then appends without the lock
    fileos::UnlockForAppending(theirs.Get());
    theirs.AppendEntry("c\r\n");
    EXPECT_EQ(testing::ReadBytes(path), "a\r\nb\r\nc\r\n");
}

TEST(FileHandle, MovesOwnershipAndClosesOnce) {
    testing::TTempFolder folder("handle");
    testing::WriteBytes(folder.Path() / "f.txt", "abc");
    TFileHandle first =
        TFileHandle::OpenForReading(folder.Folder() + "f.txt", fileos::TLinks::Follow);
    ASSERT_TRUE(first.IsOpen());
    TFileHandle second(std::move(first));
    EXPECT_FALSE(first.IsOpen());  // NOLINT(bugprone-use-after-move): what a move leaves
    std::string bytes = "<";
    second.ReadAll(bytes);
    EXPECT_EQ(bytes, "<abc");
    TFileHandle third;
    third = std::move(second);
    EXPECT_FALSE(second.IsOpen());  // NOLINT(bugprone-use-after-move)
    third.Close();
    EXPECT_FALSE(third.IsOpen());
    third.Close();  // holds nothing: no second close
}

}  // namespace
}  // namespace pingarnya
