// The alert command on Windows: a run is the program and whatever it starts (a job object),
// its output is kept to its ends, and it inherits only its standard handles.
#include <windows.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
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

// The child is looked up beside the running test executable, so the result does not depend on the
// current directory.
std::string ChildProgram() {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(std::wstring(self, n))
        .parent_path()
        .append("pingarnya_command_child.exe")
        .string();
}

// An ended process can still be opened while another handle to it exists, so a successful open
// proves nothing. The handle is signalled once the process has ended, and the zero timeout makes
// this a poll that can sit inside SpinUntil.
bool ProcessGone(DWORD APid) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, APid);
    if (!process) return true;
    const bool gone = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return gone;
}

// Processes a test's commands left behind, ended whatever the test found.
struct TLeftBehind {
    std::vector<DWORD> Pids;
    ~TLeftBehind() {
        for (const DWORD pid : Pids) {
            if (const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
                TerminateProcess(process, 1);
                CloseHandle(process);
            }
        }
    }
};

// Report captures this, so a command given it must not outlive the fixture; the tests keep theirs
// as locals.
struct TCommandWinFixture : ::testing::Test {
    TCommandWinFixture() { testing::TestApplication(); }
    testing::TTempFolder Folder{"alert-command"};
    std::vector<std::string> Reports;
    std::function<void(const std::string&)> Report = [this](const std::string& ALine) {
        Reports.push_back(ALine);
    };
    // Files whose name begins with APrefix, in whatever order the directory yields them.
    std::vector<fs::path> Written(const std::string& APrefix) const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(Folder.Path()))
            if (entry.path().filename().string().rfind(APrefix, 0) == 0) found.push_back(entry);
        return found;
    }
};

TEST_F(TCommandWinFixture, BackgroundChildrenCountAndEndAtTheTimeLimit) {
    // Declared before command, so it is destroyed after it, also when an ASSERT returns early.
    TLeftBehind left;
    TAlertCommand command(ChildProgram(), Folder.Folder(), Report, nullptr, 1500);
    const std::string folder = Folder.Path().string();
    for (int k = 0; k < TAlertCommand::MaxRunning; ++k)
        command.Run("background", folder, "Error", "t");
    // Each program names its file after its own process id, so four runs give four files.
    ASSERT_TRUE(SpinUntil([&] { return Written("bg-").size() == 4; }));
    std::vector<DWORD> leaders;
    for (const fs::path& file : Written("bg-")) {
        const std::string name = file.stem().string();
        // The name holds the program's id and the content its child's: the stem "bg-1234" gives
        // leader 1234.
        leaders.push_back(static_cast<DWORD>(std::stoul(name.substr(3))));
        // The file exists before its text is written, and taking element 0 of an empty result
        // would be undefined.
        ASSERT_TRUE(SpinUntil([&] { return !testing::ReadLines(file.string()).empty(); }));
        left.Pids.push_back(static_cast<DWORD>(std::stoul(testing::ReadLines(file.string())[0])));
    }
    // With the leaders gone, the count checked next can come only from their sleeping children.
    ASSERT_TRUE(SpinUntil([&] { return std::all_of(leaders.begin(), leaders.end(), ProcessGone); }))
        << "the programs themselves end at once";
    EXPECT_EQ(command.Running(), 4) << "what they started still counts";
    command.Run("background", folder, "Error", "t");
    EXPECT_EQ(command.Dropped(), 1);
    // The children would sleep for 300 s, so reaching zero within this wait takes the 1.5 s limit.
    ASSERT_TRUE(SpinUntil([&] { return command.Running() == 0; }, 10000));
    for (const DWORD pid : left.Pids) EXPECT_TRUE(ProcessGone(pid)) << pid;
}

TEST_F(TCommandWinFixture, OutputIsKeptToItsEndsAndShownOnFailure) {
    TAlertCommand command(ChildProgram(), Folder.Folder(), Report);
    command.Run("flood", Folder.Path().string(), "Error", "t");
    ASSERT_TRUE(SpinUntil([&] { return command.Running() == 0; }));
    ASSERT_EQ(Reports.size(), 1u);
    const std::string& line = Reports[0];
    const std::string head = "Alert command " + ChildProgram() + " failed (exit code 1): HEADxxx";
    EXPECT_EQ(line.substr(0, head.size()), head);
    EXPECT_NE(line.find(" bytes left out) "), std::string::npos);
    EXPECT_TRUE(line.ends_with("xxxTAIL"));
    // One KeptOutput for each end, plus room for the program's path, the exit code and the
    // left-out note; the child wrote 200,008 bytes.
    EXPECT_LE(line.size(), 2 * TAlertCommand::KeptOutput + 400);
}

// A handle the program holds as inheritable (as it may have inherited one from whatever
// started it) does not reach the command.
TEST_F(TCommandWinFixture, OnlyTheStandardHandlesReachTheCommand) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    // Manual-reset and already set, so the child's zero-length wait succeeds on it without
    // changing it.
    const HANDLE event = CreateEventW(&inheritable, TRUE, TRUE, nullptr);
    ASSERT_NE(event, nullptr);
    const std::string value = std::to_string(reinterpret_cast<std::uintptr_t>(event));
    // An inherited handle keeps its numeric value in the child, so the number is enough to test
    // for it. It must be set before Run starts the child.
    SetEnvironmentVariableA("PROBE_HANDLE", value.c_str());
    {
        TAlertCommand command(ChildProgram(), Folder.Folder(), Report);
        command.Run("handle", Folder.Path().string(), "Error", "t");
        ASSERT_TRUE(SpinUntil([&] { return command.Running() == 0; }));
    }
    SetEnvironmentVariableA("PROBE_HANDLE", nullptr);
    CloseHandle(event);
    EXPECT_EQ(testing::ReadLines((Folder.Path() / "handle.txt").string()),
              std::vector<std::string>{"closed"});
    EXPECT_TRUE(Reports.empty());
}

}  // namespace
}  // namespace pingarnya
