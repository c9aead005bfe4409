#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ProbeSpin.h"
#include "QtTestApp.h"
#include "ReadLines.h"
#include "TempFolder.h"
#include "platform/gui/AlertCommand.h"

namespace pingarnya {
namespace {

namespace fs = std::filesystem;

using testing::SpinUntil;

std::string WriteScript(const testing::TTempFolder& AFolder, const std::string& AName,
                        const std::string& ABody) {
    // The name is joined without a separator, so Folder() has to end in one.
    const std::string path = AFolder.Folder() + AName;
    testing::WriteBytes(path, "#!/bin/sh\n" + ABody);
    // The command is started by its path, with no shell in front of it, so the file needs the
    // execute bit as well as the "#!" line.
    chmod(path.c_str(), 0755);
    return path;
}

// Records its arguments one a line, the PINGARNYA_ variables, and its own process id.
const char* const RecordingScript =
    "out=$(dirname \"$0\")\n"
    "echo $$ > \"$out/pid\"\n"
    "printf '%s\\n' \"$@\" > \"$out/args.tmp\"\n"
    "env | grep -E '^PINGARNYA_(NAME|ADDRESS|STATUS|SINCE)=' | sort > \"$out/env\"\n"
    "mv \"$out/args.tmp\" \"$out/args\"\n";

struct TCommandFixture : ::testing::Test {
    TCommandFixture() { testing::TestApplication(); }
    testing::TTempFolder Folder{"alert-command"};
    std::vector<std::string> Reports;
    // Captures this, so a TAlertCommand holding it must not outlive the fixture; the tests keep
    // theirs local to the test body.
    std::function<void(const std::string&)> Report = [this](const std::string& ALine) {
        Reports.push_back(ALine);
    };
};

// Blanks, quotes, a semicolon and "$(...)" reach the command as they are: there is no shell
// between the program and the command to read them.
TEST_F(TCommandFixture, ArgumentsAndEnvironmentReachTheCommandAsTheyAre) {
    const std::string script = WriteScript(Folder, "record.sh", RecordingScript);
    TAlertCommand command(script, Folder.Folder(), Report);
    const std::string name = "Сервер \"один\"; $(touch injected) *";
    command.Run(name, "198.18.0.1", "Error", "26.12.2026 3:04:05");
    // The script renames args.tmp to args as its last step, so once args exists the env file is
    // complete too. Running() == 0 adds that the command's end has been noticed.
    ASSERT_TRUE(
        SpinUntil([&] { return fs::exists(Folder.Path() / "args") && command.Running() == 0; }));
    EXPECT_EQ(testing::ReadLines((Folder.Path() / "args").string()),
              (std::vector<std::string>{name, "198.18.0.1", "Error", "26.12.2026 3:04:05"}));
    // The script sorts these lines, so they are expected in alphabetical order, not in the order
    // of Run's arguments.
    EXPECT_EQ(
        testing::ReadLines((Folder.Path() / "env").string()),
        (std::vector<std::string>{"PINGARNYA_ADDRESS=198.18.0.1", "PINGARNYA_NAME=" + name,
                                  "PINGARNYA_SINCE=26.12.2026 3:04:05", "PINGARNYA_STATUS=Error"}));
    // Had a shell expanded the name, touch would have left this file in the command's working
    // folder or in the test's own.
    EXPECT_FALSE(fs::exists(Folder.Path() / "injected"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "injected"));
    EXPECT_TRUE(Reports.empty());
}

TEST_F(TCommandFixture, RelativePathIsTakenFromTheProgramFolder) {
    WriteScript(Folder, "record.sh", RecordingScript);
    // The script exists only in the temporary folder, so it can run only if "./" is resolved
    // against the folder given as the second argument.
    TAlertCommand command("./record.sh", Folder.Folder(), Report);
    command.Run("a", "198.18.0.1", "Connect", "t");
    ASSERT_TRUE(
        SpinUntil([&] { return fs::exists(Folder.Path() / "args") && command.Running() == 0; }));
    EXPECT_TRUE(Reports.empty());
}

TEST_F(TCommandFixture, MissingCommandIsOnePaneLineAndTheNextAlertTriesAgain) {
    const std::string missing = Folder.Folder() + "no-such-command";
    TAlertCommand command(missing, Folder.Folder(), Report);
    command.Run("a", "198.18.0.1", "Error", "t1");
    ASSERT_TRUE(SpinUntil([&] { return command.Running() == 0 && !Reports.empty(); }));
    ASSERT_EQ(Reports.size(), 1u);
    // rfind with position 0 tests for a prefix; the reason after it is left open because its
    // wording comes from elsewhere.
    EXPECT_EQ(Reports[0].rfind("Alert command " + missing + " could not be started: ", 0), 0u)
        << Reports[0];
    command.Run("a", "198.18.0.1", "Connect", "t2");
    // A second line shows that the first failure did not switch the command off.
    ASSERT_TRUE(SpinUntil([&] { return command.Running() == 0 && Reports.size() == 2; }));
}

// A command that never ends is ended at its time limit; the window's loop ran all along.
TEST_F(TCommandFixture, HangingCommandIsEndedAtItsTimeLimit) {
    const std::string script = WriteScript(
        Folder, "hang.sh",
        "echo $$ > \"$(dirname \"$0\")/pid\"\ntrap '' TERM\nwhile :; do sleep 1; done\n");
    TAlertCommand command(script, Folder.Folder(), Report, nullptr, 300);
    command.Run("a", "198.18.0.1", "Error", "t");
    ASSERT_TRUE(SpinUntil([&] { return fs::exists(Folder.Path() / "pid"); }));
    const std::vector<std::string> pid = testing::ReadLines((Folder.Path() / "pid").string());
    ASSERT_EQ(pid.size(), 1u);
    EXPECT_EQ(command.Running(), 1);
    // Terminated at 300 ms, which it ignores, then killed a second later.
    ASSERT_TRUE(SpinUntil([&] { return command.Running() == 0; }, 10000));
    EXPECT_NE(::kill(std::stoi(pid[0]), 0), 0) << "the command's process is gone";
    EXPECT_EQ(Reports, (std::vector<std::string>{"Alert command " + script +
                                                 " failed (ended at its time limit of 0.3 s)"}));
}

// Gone, or a zombie that only waits for its new parent to collect it.
bool ProcessGone(int APid) {
    if (::kill(APid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(APid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

// Processes a test's commands left behind, ended whatever the test found: the test's own
// bound on what it leaves running.
struct TLeftBehind {
    std::vector<int> Pids;
    ~TLeftBehind() {
        for (const int pid : Pids)
            if (pid > 0) ::kill(pid, SIGKILL);
    }
    void ReadFrom(const fs::path& APath) {
        for (const std::string& line : testing::ReadLines(APath.string()))
            if (!line.empty()) Pids.push_back(std::stoi(line));
    }
};

// A command that puts a long sleep in the background and exits at once: the sleep is part of
// the run, counted among the four, and ended with the run's process group at its time limit.
TEST_F(TCommandFixture, BackgroundChildrenCountAndEndAtTheTimeLimit) {
    const std::string script = WriteScript(Folder, "background.sh",
                                           "out=$(dirname \"$0\")\n"
                                           "sleep 300 &\n"
                                           "echo $! >> \"$out/background\"\n"
                                           "echo $$ >> \"$out/leaders\"\n");
    TLeftBehind left;
    TAlertCommand command(script, Folder.Folder(), Report, nullptr, 1500);
    for (int k = 0; k < TAlertCommand::MaxRunning; ++k)
        command.Run("h" + std::to_string(k), "198.18.0.1", "Error", "t");
    const fs::path leaders = Folder.Path() / "leaders", background = Folder.Path() / "background";
    ASSERT_TRUE(SpinUntil([&] {
        return fs::exists(leaders) && fs::exists(background) &&
               testing::ReadLines(leaders.string()).size() == 4 &&
               testing::ReadLines(background.string()).size() == 4;
    }));
    left.ReadFrom(background);
    std::vector<int> leaderPids;
    for (const std::string& line : testing::ReadLines(leaders.string()))
        leaderPids.push_back(std::stoi(line));
    ASSERT_TRUE(SpinUntil([&] {
        return std::all_of(leaderPids.begin(), leaderPids.end(), ProcessGone);
    })) << "the scripts themselves end at once";
    EXPECT_EQ(command.Running(), 4) << "what the scripts left running still counts";
    command.Run("h4", "198.18.0.1", "Error", "t");
    EXPECT_EQ(command.Dropped(), 1);
    // Asked to end at 1.5 s (sleep ends on SIGTERM).
    ASSERT_TRUE(SpinUntil([&] { return command.Running() == 0; }, 10000));
    for (const int pid : left.Pids) EXPECT_TRUE(ProcessGone(pid)) << pid;
    // The dropped alert's line, then one line for each run the time limit ended.
    ASSERT_EQ(Reports.size(), 5u);
    EXPECT_EQ(Reports[4], "Alert command " + script +
                              " failed (what it started ended at its time limit of 1.5 s)");
}

// What a command writes is kept to its first and last 4 KiB, and shown only when it fails.
TEST_F(TCommandFixture, OutputIsKeptToItsEndsAndShownOnlyOnFailure) {
    const struct {
        const char* What;
        const char* Body;
        bool Shown;
        const char* Starts;  // after "Alert command PROGRAM "
        const char* Ends;
        std::size_t MaxSize;
    } cases[] = {
        {"a short failure", "echo 'no route'; echo 'to host' >&2; exit 3\n", true,
         "failed (exit code 3): no route | to host", "to host", 200},
        {"200 kB then a failure",
         "printf HEAD; head -c 200000 /dev/zero | tr '\\0' x; "
         "printf TAIL; exit 1\n",
         true, "failed (exit code 1): HEADxxxx", "xxxxTAIL", 8192 + 200},
        {"200 kB and success", "head -c 200000 /dev/zero | tr '\\0' x\n", false, "", "", 0},
        {"killed by a signal", "echo dying; kill -KILL $$\n", true,
         "failed (ended by signal 9): dying", "dying", 200},
    };
    for (const auto& c : cases) {
        Reports.clear();
        const std::string script = WriteScript(Folder, "out.sh", c.Body);
        TAlertCommand command(script, Folder.Folder(), Report);
        command.Run("a", "198.18.0.1", "Error", "t");
        ASSERT_TRUE(SpinUntil([&] { return command.Running() == 0; })) << c.What;
        if (!c.Shown) {
            EXPECT_TRUE(Reports.empty()) << c.What << ": " << Reports.front().substr(0, 200);
            continue;
        }
        ASSERT_EQ(Reports.size(), 1u) << c.What;
        const std::string& line = Reports[0];
        const std::string head = "Alert command " + script + " " + c.Starts;
        EXPECT_EQ(line.substr(0, head.size()), head) << c.What;
        EXPECT_GE(line.size(), std::strlen(c.Ends));
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), std::strlen(c.Ends))), c.Ends)
            << c.What;
        EXPECT_LE(line.size(), c.MaxSize) << c.What;
    }
}

// A descriptor the program inherited without close-on-exec (from a shell, a service manager)
// does not reach the command: it gets standard input, output and error only.
TEST_F(TCommandFixture, OnlyTheStandardDescriptorsReachTheCommand) {
    const int low = ::fcntl(::open("/dev/null", O_RDONLY | O_CLOEXEC), F_DUPFD, 5);
    const int high = ::dup2(low, 57);
    ASSERT_GE(low, 5);
    ASSERT_LT(low, 10) << "the shell keeps its own descriptors from 10 up";
    ASSERT_EQ(high, 57);
    // The shell opens its script on 10 and up; below, only what the command was given.
    const std::string script = WriteScript(
        Folder, "fds.sh",
        "out=$(dirname \"$0\")\nls /proc/$$/fd > \"$out/fds.tmp\"\nmv \"$out/fds.tmp\" \"$out/fds\"\n");
    {
        TAlertCommand command(script, Folder.Folder(), Report);
        command.Run("a", "198.18.0.1", "Error", "t");
        ASSERT_TRUE(
            SpinUntil([&] { return fs::exists(Folder.Path() / "fds") && command.Running() == 0; }));
    }
    ::close(low);
    ::close(high);
    std::vector<std::string> low10;
    bool sawHigh = false;
    for (const std::string& fd : testing::ReadLines((Folder.Path() / "fds").string())) {
        if (fd.empty()) continue;
        if (std::stoi(fd) < 10) low10.push_back(fd);
        sawHigh = sawHigh || fd == "57";
    }
    EXPECT_EQ(low10, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_FALSE(sawHigh);
}

TEST_F(TCommandFixture, AtMostFourRunAtOnceAndTheRestAreDroppedAndCounted) {
    const std::string script = WriteScript(Folder, "sleep.sh", "sleep 30\n");
    // Held by pointer so that the test can destroy it while its commands still run.
    auto command = std::make_unique<TAlertCommand>(script, Folder.Folder(), Report);
    // Runs 0 to 3 take the four places; 4 and 5 find them taken, as each script sleeps 30 seconds,
    // and bring Dropped to 1 and then 2.
    for (int k = 0; k < 6; ++k) command->Run("h" + std::to_string(k), "198.18.0.1", "Error", "t");
    EXPECT_EQ(command->Running(), 4);
    EXPECT_EQ(command->Dropped(), 2);
    EXPECT_EQ(Reports, (std::vector<std::string>{
                           "Alert command: 4 still running, this alert's run dropped (1 dropped "
                           "since start)",
                           "Alert command: 4 still running, this alert's run dropped (2 dropped "
                           "since start)"}));
    // The program's end ends them.
    command.reset();
}

}  // namespace
}  // namespace pingarnya
