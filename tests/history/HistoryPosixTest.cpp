/*
 * Puts the history writer and store through conditions that need a real POSIX system: a full disk,
 * a read-only mount and SIGKILL in mid-write. The mount tests add rows, flush, and read the
 * collected fault lines after the writer's scope has ended, so that faults told at its end count
 * too. The kill test forks children that each write a file of their own, then reopens every file,
 * first for writing and then for reading, and compares its rows with the moment of the kill.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CollectedLines.h"
#include "TempFolder.h"
#include "TinyMount.h"
#include "history/HistoryWriter.h"

namespace pingarnya {
namespace {

using TFaults = testing::TCollectedLines;
using testing::TTinyMount;

namespace fs = std::filesystem;

THistoryRow Row(int64_t ATimeUs, int64_t ARttUs) {
    return {ATimeUs, "host", "198.18.0.2", ARttUs, true};
}

TEST(HistoryOnADisk, FullIsToldOnceAndWhatWasCommittedStaysReadable) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a tiny tmpfs";
    testing::TTempFolder folder("history");
    TTinyMount mount(folder.Path() / "tiny", "size=256k,nr_inodes=64");
    ASSERT_TRUE(mount.Mounted());
    const std::string path = (folder.Path() / "tiny" / HistoryFileName).string();
    TFaults faults;
    {
        THistoryWriter writer(path, {}, faults.Sink());
        // Committed while there is still room, so the reader at the end has at least this row to
        // find.
        writer.Add(Row(HistoryNowUs(), 1));
        writer.Flush();
        ASSERT_TRUE(faults.Taken().empty());
        // The rest of the room taken by a filler.
        {
            const std::string block(4096, 'f');
            std::FILE* filler = std::fopen((folder.Path() / "tiny" / "fill").c_str(), "wb");
            ASSERT_NE(filler, nullptr);
            // fwrite returns a short count once the mount has no room left; at 4096 bytes a block,
            // 256 KiB takes 64 at the most.
            while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
            }
            std::fclose(filler);
        }
        // Bounded: far more than the disk holds, far less than the queue's limit.
        const int64_t start = HistoryNowUs();
        for (int k = 0; k < 40 && faults.Taken().empty(); ++k) {
            for (int n = 0; n < 1000; ++n) writer.Add(Row(start + k * 1000 + n, n));
            writer.Flush();
        }
        // One more row after the fault: a second line told for it would fail the count below.
        writer.Add(Row(start - 1, 1));
        writer.Flush();
    }
    const auto lines = faults.Taken();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("full"), std::string::npos) << lines[0];
    // Room is made before reopening, since SQLite may have to create side files for a WAL database
    // even to read it.
    fs::remove(folder.Path() / "tiny" / "fill");
    THistoryStore reader(path, THistoryStore::TMode::Read);
    EXPECT_GE(reader.Exchanges(reader.Hosts().at(0).Id, 0, INT64_MAX).size(), 1u);
}

TEST(HistoryOnADisk, ReadOnlyFolderIsToldOnce) {
    if (::geteuid() != 0) GTEST_SKIP() << "root writes whatever the mode: needs a read-only mount";
    testing::TTempFolder folder("history");
    TTinyMount mount(folder.Path() / "ro", "size=64k", MS_RDONLY);
    ASSERT_TRUE(mount.Mounted());
    const std::string path = (folder.Path() / "ro" / HistoryFileName).string();
    TFaults faults;
    {
        THistoryWriter writer(path, {}, faults.Sink());
        writer.Add(Row(HistoryNowUs(), 1));
        writer.Flush();
        // The first flush has already met the read-only mount; this one must add no second line.
        writer.Add(Row(HistoryNowUs(), 2));
        writer.Flush();
    }
    const auto lines = faults.Taken();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(path + ": not opened"), std::string::npos) << lines[0];
}

// Each child writes an exchange every 2 ms, as fast as a sweep never does, until killed; the
// kills fall at different moments of its one-second commits. Every file must open, be sound,
// and hold everything up to a second (and the scheduler's slack) before the kill.
TEST(HistoryKilled, MidWriteLosesAtMostTheLastSecondAndLeavesAFileThatOpens) {
    testing::TTempFolder folder("history");
    constexpr int Children = 20;
    std::vector<pid_t> pids;
    for (int k = 0; k < Children; ++k) {
        const std::string path = folder.Folder() + "h" + std::to_string(k) + ".sqlite";
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            {
                // The writer is made after the fork because an SQLite connection must not be
                // carried across one. A fault ends the child with status 3, which the parent's
                // WIFSIGNALED check reports.
                THistoryWriter writer(path, {}, [](const std::string&) { ::_exit(3); });
                // Bounded: ends by itself after 5 s.
                for (int n = 0; n < 2500; ++n) {
                    // The round trip carries the row's number, counted from 0, for the check on
                    // gaps at the end.
                    writer.Add(Row(HistoryNowUs(), n));
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
            ::_exit(0);
        }
        pids.push_back(pid);
    }
    std::vector<int64_t> killedAt(Children);
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    for (int k = 0; k < Children; ++k) {
        // Child k is killed about 1300 + 37 * (k + 1) ms after the last fork: the first at 1337
        // ms, the last at 2040 ms, well before the children end by themselves.
        std::this_thread::sleep_for(std::chrono::milliseconds(37));
        // Read before the kill, so a row committed in between can only make the loss smaller.
        killedAt[k] = HistoryNowUs();
        ::kill(pids[k], SIGKILL);
    }
    for (int k = 0; k < Children; ++k) {
        int status = 0;
        // Waiting for all children first ensures that none still holds a lock on its file when it
        // is opened below.
        ASSERT_EQ(::waitpid(pids[k], &status, 0), pids[k]);
        EXPECT_TRUE(WIFSIGNALED(status)) << "child " << k << " ended by itself: " << status;
    }
    for (int k = 0; k < Children; ++k) {
        SCOPED_TRACE("child " + std::to_string(k));
        const std::string path = folder.Folder() + "h" + std::to_string(k) + ".sqlite";
        {
            // As the next start of the monitor opens it: the WAL is taken in.
            THistoryStore writer(path, THistoryStore::TMode::Write);
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* check = nullptr;
        // A sound file gives the single row "ok", a damaged one gives descriptions of its
        // problems, so the first row is enough.
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
        sqlite3_finalize(check);
        sqlite3_close(db);
        THistoryStore reader(path, THistoryStore::TMode::Read);
        const auto hosts = reader.Hosts();
        ASSERT_EQ(hosts.size(), 1u);
        const auto points = reader.Exchanges(hosts[0].Id, 0, INT64_MAX);
        ASSERT_FALSE(points.empty());
        const int64_t lostUs = killedAt[k] - points.back().TimeUs;
        EXPECT_LT(lostUs, 1500000) << "the last " << lostUs << " µs lost";
        // Nothing in the middle is missing: the rows are those of one unbroken run.
        EXPECT_EQ(points.back().RttUs, static_cast<int64_t>(points.size()) - 1);
    }
}

}  // namespace
}  // namespace pingarnya
