// Links planted where the report reads and writes: in the log folder, and at the name of an
// output's temporary file. Once by the test's own user, once as root with the attacker an
// ordinary user who may write the folders.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <functional>

#include "MonitorLog.h"
#include "TempFolder.h"
#include "report/Report.h"
#include "report/ReportCommand.h"

namespace pingarnya {
namespace {

using testing::ReadBytes;
using testing::TMonitorLog;
using testing::TTempFolder;
using testing::WriteBytes;

namespace fs = std::filesystem;

constexpr uid_t Nobody = 65534;

TFormatSettings German() { return testing::DottedDateSettings(); }

// Runs AWork in a child process as the ordinary user Nobody; gives whether it succeeded.
bool AsOrdinaryUser(const std::function<bool()>& AWork) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
            ::_exit(3);
        ::_exit(AWork() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Plant(const std::string& ATarget, const std::string& ALink) {
    return ::symlink(ATarget.c_str(), ALink.c_str()) == 0;
}

class HostileLinks : public ::testing::Test {
protected:
    void SetUp() override {
        TMonitorLog log(FFolder.Folder(), German());
        log.At(2026, 3, 5, 9, 0, 0).Start();
        log.At(2026, 3, 5, 9, 0, 1).Change("10.0.0.1", true);
        log.At(2026, 3, 5, 12, 0, 0).Close();
        // A file only its owner may read, with lines shaped like a log's.
        fs::create_directories(FSecrets.Path());
        fs::permissions(FSecrets.Path(), fs::perms::owner_all);
        WriteBytes(Secret(), "06.03.2026 09:00:00 secret-host Connect\r\nsecret line\r\n");
        fs::permissions(Secret(), fs::perms::owner_read | fs::perms::owner_write);
    }
    int Run(std::vector<std::string> AArgs) {
        FOut.clear();
        FErr.clear();
        return RunReport(AArgs, Log(), German(), 0, FOut, FErr);
    }
    std::string Log() const { return FFolder.Folder() + "log"; }
    std::string Secret() const { return FSecrets.Folder() + "secret"; }
    // The folders an ordinary user may write: the program folder and its log folder.
    void HandToOrdinaryUser() {
        for (const fs::path& path : {FFolder.Path(), FFolder.Path() / "log"})
            ASSERT_EQ(::chown(path.c_str(), Nobody, Nobody), 0) << path;
    }

    TTempFolder FFolder{"links"};
    TTempFolder FSecrets{"secrets"};
    std::string FOut, FErr;
};

void ExpectSecretUnread(const TReport& AReport) {
    for (const THostReport& host : AReport.Hosts) EXPECT_NE(host.Address, "secret-host");
}

// A day file that is a link: not read, listed by name; the other files are reported.
TEST_F(HostileLinks, LinkInTheLogFolderIsSkippedAndListed) {
    ASSERT_TRUE(Plant(Secret(), Log() + "/l_260306.log"));
    ASSERT_TRUE(Plant(FFolder.Folder() + "nowhere", Log() + "/l_260307.log"));  // dangling
    TReportRequest request;
    request.LogFolder = Log();
    const TReport report = BuildReport(request, German());
    ExpectSecretUnread(report);
    EXPECT_EQ(report.SkippedLinks, (std::vector<std::string>{"l_260306.log", "l_260307.log"}));
    EXPECT_EQ(report.FilesRead, 1u);
    EXPECT_EQ(report.UnparsedCount, 0u);
    ASSERT_EQ(Run({Log()}), 0) << FErr;
    EXPECT_NE(FOut.find("Skipped, a link stands there (not followed): 2\n  l_260306.log\n"),
              std::string::npos)
        << FOut;
}

// Whoever can write the log folder can put a FIFO or a folder under a day file's name: the
// report neither waits on the FIFO nor refuses the whole folder, and lists both; a plain day
// file it may not read still stops it, as input it cannot report on.
TEST_F(HostileLinks, WhatIsNotAPlainFileInTheLogFolderIsSkippedAndListed) {
    ASSERT_EQ(::mkfifo((Log() + "/l_260306.log").c_str(), 0644), 0);
    fs::create_directories(Log() + "/l_260307.log");
    ASSERT_EQ(Run({Log()}), 0) << FErr;
    EXPECT_NE(FOut.find("Skipped, not a plain file (a folder, a FIFO, a device): 2\n"
                        "  l_260306.log\n  l_260307.log\n"),
              std::string::npos)
        << FOut;
    EXPECT_NE(FOut.find("10.0.0.1"), std::string::npos) << FOut;
    const std::string page = FFolder.Folder() + "page.html";
    ASSERT_EQ(Run({Log(), "--html", page}), 0) << FErr;
    EXPECT_NE(ReadBytes(page).find("Skipped: not a plain file (2)</h2>\n<ul>\n<li>l_260306.log"),
              std::string::npos);
    if (::geteuid() == 0) return;  // root reads any file
    WriteBytes(Log() + "/l_260308.log", "08.03.2026 09:00:00 10.0.0.1 Error\r\n");
    fs::permissions(Log() + "/l_260308.log", fs::perms::none);
    EXPECT_EQ(Run({Log()}), 1);
    EXPECT_NE(FErr.find("Cannot read " + Log() + "/l_260308.log: File access denied"),
              std::string::npos)
        << FErr;
}

// A link at the old temporary name points at a file its planter may not write: the report
// writes its page and leaves the link's target as it was.
TEST_F(HostileLinks, LinkAtTheTemporaryNameIsNotWrittenThrough) {
    const std::string page = FFolder.Folder() + "page.html";
    const std::string victim = FSecrets.Folder() + "victim";
    WriteBytes(victim, "untouched");
    ASSERT_TRUE(Plant(victim, page + ".tmp" + std::to_string(::getpid())));
    ASSERT_TRUE(
        Plant(FSecrets.Folder() + "created", page + ".tmp" + std::to_string(::getpid()) + "x"));
    ASSERT_EQ(Run({Log(), "--html", page}), 0) << FErr;
    EXPECT_EQ(ReadBytes(victim), "untouched");
    EXPECT_FALSE(fs::exists(FSecrets.Path() / "created"));
    EXPECT_NE(ReadBytes(page).find("10.0.0.1"), std::string::npos);
}

// As root, the attacker an ordinary user who may write the program folder and its log
// folder (the operator-owned log/ of the root-owned layout): links planted at the temporary
// names root's report would have used, and day files that are links to root's secrets.
TEST_F(HostileLinks, RootReportResistsAnOrdinaryUsersLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the attacker is another user";
    HandToOrdinaryUser();
    const std::string page = FFolder.Folder() + "page.html";
    const std::string csv = FFolder.Folder() + "outages.csv";
    const std::string victim = FSecrets.Folder() + "victim";
    WriteBytes(victim, "root's own");
    const std::string pid = std::to_string(::getpid());
    ASSERT_TRUE(AsOrdinaryUser([&] {
        return Plant(victim, page + ".tmp" + pid) && Plant(victim, csv + ".tmp" + pid) &&
               Plant(FSecrets.Folder() + "created", page + ".tmp") &&
               Plant(Secret(), Log() + "/l_260306.log") &&
               Plant(Secret(), FFolder.Folder() + "config.ini");
    }));
    ASSERT_TRUE(fs::is_symlink(Log() + "/l_260306.log"));
    ASSERT_EQ(Run({Log(), "--html", page, "--csv", csv}), 0) << FErr;
    EXPECT_EQ(ReadBytes(victim), "root's own");
    EXPECT_FALSE(fs::exists(FSecrets.Path() / "created"));
    EXPECT_EQ(FOut.find("secret-host"), std::string::npos) << FOut;
    EXPECT_EQ(ReadBytes(page).find("secret-host"), std::string::npos);
    EXPECT_EQ(FOut.find("secret line"), std::string::npos) << FOut;
    EXPECT_NE(FOut.find("  l_260306.log\n"), std::string::npos) << FOut;
    EXPECT_NE(FOut.find("  config.ini\n"), std::string::npos) << FOut;
    // The outputs are root's files now, readable by all and writable by root alone.
    struct stat st {};
    ASSERT_EQ(::lstat(page.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 0022, 0u);
}

// Outputs that are one file through a hard link or a link at one name: refused.
TEST_F(HostileLinks, OutputsThatAreOneFileThroughLinksAreRefused) {
    const std::string out = FFolder.Folder() + "out.txt";
    WriteBytes(out, "kept");
    ASSERT_EQ(::link(out.c_str(), (FFolder.Folder() + "hard.txt").c_str()), 0);
    ASSERT_TRUE(Plant(out, FFolder.Folder() + "soft.txt"));
    for (const char* other : {"hard.txt", "soft.txt"}) {
        EXPECT_EQ(Run({Log(), "--html", out, "--csv", FFolder.Folder() + other}), 2) << other;
        EXPECT_NE(FErr.find("name the same file"), std::string::npos) << FErr;
        EXPECT_EQ(ReadBytes(out), "kept");
    }
}

}  // namespace
}  // namespace pingarnya
