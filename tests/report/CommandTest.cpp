#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>

#include "MonitorLog.h"
#include "ProgramVersion.h"
#include "TempFolder.h"
#include "platform/rtl/ProgramFolder.h"
#include "report/ReportCommand.h"

namespace pingarnya {
namespace {

using testing::TMonitorLog;
using testing::TTempFolder;

namespace fs = std::filesystem;

class ReportCommand : public ::testing::Test {
protected:
    void SetUp() override {
        TMonitorLog log(FFolder.Folder(), DefaultFormatSettings());
        log.At(2024, 3, 5, 9, 0, 0).Start();
        // The host goes down at 09:00:01 and is back at 09:30:00, which makes the 1799 seconds the
        // CSV checks expect (30 * 60 - 1).
        log.At(2024, 3, 5, 9, 0, 1).Change("127.0.0.1", false);
        log.At(2024, 3, 5, 9, 30, 0).Change("127.0.0.1", true);
    }
    int Run(std::vector<std::string> AArgs) {
        FOut.clear();
        FErr.clear();
        // Log() is passed as the default folder, so calls that name none, such as {"--from",
        // "2024-03-06"}, still have a log to look in.
        return RunReport(AArgs, Log(), DefaultFormatSettings(), 0, FOut, FErr);
    }
    std::string Log() const { return FFolder.Folder() + "log"; }
    std::string Html() const { return FFolder.Folder() + "page.html"; }
    std::string Csv() const { return FFolder.Folder() + "outages.csv"; }

    TTempFolder FFolder{"report"};
    std::string FOut, FErr;
};

}  // namespace

TEST_F(ReportCommand, WritesTheFilesAskedFor) {
    // Uses both ways to give a value, as the next word and after "=". The same day for --from and
    // --to is a valid period and covers that whole day's outage.
    ASSERT_EQ(Run({Log(), "--html", Html(), "--csv=" + Csv(), "--from", "2024-03-05", "--to",
                   "2024-03-05"}),
              0)
        << FErr;
    EXPECT_TRUE(FErr.empty());
    EXPECT_NE(FOut.find("127.0.0.1"), std::string::npos);
    EXPECT_TRUE(fs::exists(Html()));
    // No config.ini exists here, so the name column is empty and two commas meet.
    EXPECT_EQ(testing::ReadBytes(Csv()),
              "address,name,start,end,seconds\r\n"
              "127.0.0.1,,2024-03-05T09:00:01,2024-03-05T09:30:00,1799\r\n");
    // The outputs are written into this folder, so a temporary file left beside them would turn up
    // here.
    for (const auto& entry : fs::directory_iterator(FFolder.Path())) {
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }
    // The folder defaults to the one given by the program.
    EXPECT_EQ(Run({}), 0) << FErr;
}

// "-" is standard output, as in every Unix tool: the file comes there in place of the table,
// and no file named "-" is made; both outputs on it are one file.
TEST_F(ReportCommand, DashIsStandardOutput) {
    const fs::path dash = fs::current_path() / "-";
    ASSERT_FALSE(fs::exists(dash));
    ASSERT_EQ(Run({Log(), "--csv", "-"}), 0) << FErr;
    EXPECT_EQ(FOut,
              "address,name,start,end,seconds\r\n"
              "127.0.0.1,,2024-03-05T09:00:01,2024-03-05T09:30:00,1799\r\n");
    ASSERT_EQ(Run({Log(), "--html=-", "--csv", Csv()}), 0) << FErr;
    EXPECT_EQ(FOut.rfind("<!DOCTYPE html>", 0), 0u) << FOut.substr(0, 100);
    EXPECT_TRUE(fs::exists(Csv()));
    EXPECT_EQ(Run({Log(), "--html", "-", "--csv", "-"}), 2);
    EXPECT_NE(FErr.find("name the same file"), std::string::npos) << FErr;
    EXPECT_FALSE(fs::exists(dash));
}

// The host list is found beside the log folder however the folder is written: with the
// system's own separator (on Windows "\\" alone, as an operator types it), with one at its end.
TEST_F(ReportCommand, NamesComeFromTheHostListBesideTheLogFolder) {
    testing::WriteBytes(FFolder.Path() / "config.ini", "router;127.0.0.1\r\n");
    const std::string native = FFolder.Path().string() + PathSeparators()[0] + "log";
    // With a separator at its end the path must still lead to the folder above "log", where
    // config.ini is, and not to "log" itself.
    for (const std::string& folder : {native, native + PathSeparators()[0]}) {
        ASSERT_EQ(Run({folder, "--csv", Csv()}), 0) << folder << ": " << FErr;
        EXPECT_EQ(testing::ReadBytes(Csv()),
                  "address,name,start,end,seconds\r\n"
                  "127.0.0.1,router,2024-03-05T09:00:01,2024-03-05T09:30:00,1799\r\n")
            << folder;
    }
}

// An installed copy keeps its list apart from its log: the default folder's names come from the
// list the program gives, which no output may overwrite; a folder named on the command line
// still takes the config.ini beside it.
TEST_F(ReportCommand, InstalledCopysListNamesTheDefaultFoldersHosts) {
    const fs::path settings = FFolder.Path() / "settings";
    fs::create_directories(settings);
    const std::string list = (settings / "config.ini").string();
    testing::WriteBytes(list, "installed;127.0.0.1\r\n");
    testing::WriteBytes(FFolder.Path() / "config.ini", "beside;127.0.0.1\r\n");
    const auto run = [&](std::vector<std::string> AArgs) {
        FOut.clear();
        FErr.clear();
        return RunReport(AArgs, Log(), DefaultFormatSettings(), 0, FOut, FErr, UtcZone(), list);
    };
    ASSERT_EQ(run({"--csv", Csv()}), 0) << FErr;
    EXPECT_NE(testing::ReadBytes(Csv()).find("127.0.0.1,installed,"), std::string::npos);
    ASSERT_EQ(run({Log(), "--csv", Csv()}), 0) << FErr;
    EXPECT_NE(testing::ReadBytes(Csv()).find("127.0.0.1,beside,"), std::string::npos);
    EXPECT_EQ(run({"--csv", list}), 2);
    EXPECT_NE(FErr.find("one of the files the report reads"), std::string::npos) << FErr;
    EXPECT_EQ(testing::ReadBytes(list), "installed;127.0.0.1\r\n");
}

// --help and --version answer on standard output and read no log: here with no log folder.
TEST_F(ReportCommand, HelpAndVersionAnswerWithoutALog) {
    // Passed ahead of the option, so a command that went for the log first would end with code 1
    // instead of answering.
    const std::string missing = FFolder.Folder() + "no-such-folder";
    const struct {
        const char* Arg;
        std::string Out;
    } cases[] = {
        {"--help", ReportUsage},
        {"-h", ReportUsage},
        {"--version", std::string("pingarnya-report ") + ProgramVersion + "\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunReport({missing, c.Arg}, Log(), DefaultFormatSettings(), 0, FOut, FErr), 0)
            << c.Arg;
        EXPECT_EQ(FOut, c.Out) << c.Arg;
        EXPECT_EQ(FErr, "") << c.Arg;
        // These calls bypass Run and its clearing, so the text is emptied by hand before the next
        // case.
        FOut.clear();
    }
    EXPECT_NE(std::string(ProgramVersion).find('.'), std::string::npos) << ProgramVersion;
}

// Each wrong call: a message that says what is wrong, a non-zero exit, no file written.
TEST_F(ReportCommand, BadCallsWriteNothing) {
    // A folder that exists but holds no logs gets a different message from one that doesn't exist.
    fs::create_directories(FFolder.Path() / "empty");
    // Kept to compare after all the calls, since one case names this very log as its CSV output.
    const std::string log = testing::ReadBytes(FFolder.Path() / "log" / "l_240305.log");
    // Code 2 is for options that are refused, including an output that names an input; code 1 is
    // for a period that runs backwards or logs that aren't there.
    const struct {
        std::vector<std::string> Args;
        int Code;
        const char* Message;
    } cases[] = {
        {{"--from"}, 2, "--from needs a value"},
        {{"--from", "2024-3-5"}, 2, "is not a date"},
        {{"--to", "2024-02-30"}, 2, "is not a date"},
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"a", "b"}, 2, "more than one log folder"},
        {{"--csv", "x.csv", "--csv", "y.csv"}, 2, "given twice"},
        {{"--from", "2024-03-06", "--to", "2024-03-05"}, 1, "--from is after --to"},
        {{"--from", "2024-03-06"}, 1, "No log files"},
        {{FFolder.Folder() + "nowhere"}, 1, "No log folder"},
        {{FFolder.Folder() + "empty"}, 1, "No log files"},
        // Outputs that would overwrite what the report reads.
        {{"--csv", FFolder.Folder() + "log/l_240305.log"}, 2, "one of the files the report reads"},
        {{"--html", FFolder.Folder() + "log/../log/l_240306.log"},
         2,
         "one of the files the report reads"},
        {{"--csv", FFolder.Folder() + "config.ini"}, 2, "one of the files the report reads"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        // A default output is added only where the case doesn't name that option itself; otherwise
        // "given twice" would hide the message under test.
        const auto has = [&c](const char* AOption) {
            return std::find(c.Args.begin(), c.Args.end(), AOption) != c.Args.end();
        };
        if (!has("--html")) args.insert(args.end(), {"--html", Html()});
        if (!has("--csv")) args.insert(args.end(), {"--csv", Csv()});
        // The case's words go last, so that a lone "--from" ends the list and really has no value
        // after it.
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        EXPECT_EQ(Run(args), c.Code) << c.Message;
        EXPECT_NE(FErr.find(c.Message), std::string::npos) << FErr;
        EXPECT_EQ(FErr.rfind("pingarnya-report: ", 0), 0u) << FErr;
        EXPECT_TRUE(FOut.empty()) << FOut;
        EXPECT_FALSE(fs::exists(Html())) << c.Message;
        EXPECT_FALSE(fs::exists(Csv())) << c.Message;
    }
    EXPECT_EQ(testing::ReadBytes(FFolder.Path() / "log" / "l_240305.log"), log);
    // This log and config.ini never existed, yet both were refused as outputs: the check goes by
    // the path, with "log/../log" resolved, not by whether the file is there.
    EXPECT_FALSE(fs::exists(FFolder.Path() / "log" / "l_240306.log"));
    EXPECT_FALSE(fs::exists(FFolder.Path() / "config.ini"));
}

TEST_F(ReportCommand, AFileThatCannotBeWrittenLeavesTheOtherUnwritten) {
    // The page's path is good and only the CSV's folder is missing, so a command that finished the
    // page before trying the CSV would leave it behind.
    EXPECT_EQ(Run({Log(), "--html", Html(), "--csv", FFolder.Folder() + "no/such/folder.csv"}), 1);
    EXPECT_NE(FErr.find("cannot write"), std::string::npos) << FErr;
    EXPECT_FALSE(fs::exists(Html()));
    EXPECT_TRUE(FOut.empty());
}

}  // namespace pingarnya
