/*
 * Runs the report program as a shell command and judges it by its exit code, the text it prints
 * and the CSV it leaves. One test makes the sample logs, takes their bytes, runs the program and
 * compares; the other makes two calls that must fail. Each command ends in 2>&1, so messages on
 * standard error can be looked for in the same captured text.
 */
#include <gtest/gtest.h>
#include <filesystem>

#include "RunProgram.h"
#include "SampleLogs.h"

namespace pingarnya {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Joins each entry's name and content, so a file added, renamed or rewritten changes the result.
// The iteration order is unspecified: compare two results for one folder, not one with a literal.
std::string FolderBytes(const fs::path& AFolder) {
    std::string all;
    for (const auto& entry : fs::directory_iterator(AFolder))
        all += entry.path().filename().string() + ReadBytes(entry.path());
    return all;
}

}  // namespace

// The program reads the sample folder in the regional settings of the environment, reports
// every host, and leaves the logs as they were.
TEST(ReportProgram, ReportsTheSampleFolderAndLeavesTheLogsAlone) {
    TTempFolder folder("report-program");
    WriteSampleFolder(folder.Folder());
    const std::string before = FolderBytes(folder.Path() / "log");
    // The CSV goes beside the log folder, not into it, or the comparison below would fail.
    const TProgramRun run =
        RunCommand("LC_ALL=en_US.UTF-8 " + ReportProgram() + " " + folder.Folder() + "log --csv " +
                   folder.Folder() + "o.csv 2>&1");
    ASSERT_EQ(run.Code, 0) << run.Out;
    EXPECT_EQ(FolderBytes(folder.Path() / "log"), before);
    EXPECT_EQ(run.Out.find("Lines not understood"), std::string::npos) << run.Out;
    for (const char* name : {"router", "\xd0\xa1\xd0\xba\xd0\xbb\xd0\xb0\xd0\xb4",
                             "camera <hall> & door", "printer, 2nd floor"}) {
        EXPECT_NE(run.Out.find(name), std::string::npos) << name << "\n" << run.Out;
    }
    EXPECT_NE(run.Out.find("Range:      2024-03-04 08:00:00 to 2024-03-07 08:00:00"),
              std::string::npos)
        << run.Out;
    // Rows run by start time, and a name holding a comma is quoted. The last row has no end but
    // 34200 seconds: 22:00:00 plus 9.5 hours, so its watch stopped at 07:30:00.
    EXPECT_EQ(
        ReadBytes(folder.Path() / "o.csv"),
        "address,name,start,end,seconds\r\n"
        "127.0.0.2,\xd0\xa1\xd0\xba\xd0\xbb\xd0\xb0\xd0\xb4,2024-03-04T11:00:00,2024-03-04T11:45:10,2710\r\n"
        "127.0.0.3,camera <hall> & door,2024-03-04T13:10:00,2024-03-04T13:12:30,150\r\n"
        "127.0.0.1,router,2024-03-05T00:00:00,2024-03-05T00:40:00,2400\r\n"
        "127.0.0.3,camera <hall> & door,2024-03-05T19:05:00,2024-03-05T19:09:00,240\r\n"
        // Down when the power went, down again after the restart: two outages, the first
        // with no end seen and none of the unwatched hours in it.
        "127.0.0.4,\"printer, 2nd floor\",2024-03-06T13:55:00,,0\r\n"
        "127.0.0.4,\"printer, 2nd floor\",2024-03-06T16:20:04,2024-03-06T17:05:00,2696\r\n"
        "127.0.0.2,\xd0\xa1\xd0\xba\xd0\xbb\xd0\xb0\xd0\xb4,2024-03-06T22:00:00,,34200\r\n");
}

TEST(ReportProgram, WrongCallsExitNonZeroWithAMessage) {
    TTempFolder folder("report-program");
    const TProgramRun missing =
        RunCommand(ReportProgram() + " " + folder.Folder() + "nowhere 2>&1");
    EXPECT_EQ(missing.Code, 1);
    EXPECT_NE(missing.Out.find("pingarnya-report: No log folder"), std::string::npos)
        << missing.Out;
    // An unknown option exits with 2 and the usage text, apart from the 1 of a folder that is not
    // there.
    const TProgramRun usage = RunCommand(ReportProgram() + " --colour 2>&1");
    EXPECT_EQ(usage.Code, 2);
    EXPECT_NE(usage.Out.find("Usage: pingarnya-report"), std::string::npos) << usage.Out;
}

}  // namespace pingarnya
