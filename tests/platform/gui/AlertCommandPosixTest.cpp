/*
 * Runs TAlertCommand on real shell scripts written to a temporary folder, and judges it by the
 * files those scripts leave, by its Running and Dropped counts and by the lines it hands to the
 * Report callback. Run returns while the command is still going, so the tests that need its
 * outcome spin until a file appears or the count falls to zero before they check anything.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <filesystem>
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
    // The empty trap makes the shell ignore SIGTERM, so that only SIGKILL can end it.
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
    // Signal 0 delivers nothing and only asks whether the process exists. A dead child not yet
    // waited for still counts as existing, so this also shows that it was reaped.
    EXPECT_NE(::kill(std::stoi(pid[0]), 0), 0) << "the command's process is gone";
    EXPECT_TRUE(Reports.empty());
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
