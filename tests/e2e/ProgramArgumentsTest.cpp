// The built program takes nothing from its command line, Qt's own options included: given an
// option that Qt would obey by stopping at once (a window-system plugin that does not exist),
// it comes up as usual and waits behind its about notice until it is told to end.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

#include "ChildProcess.h"
#include "MonitorRun.h"
#include "ProgramVersion.h"

namespace pingarnya::e2e {
namespace {

namespace fs = std::filesystem;

TEST(ProgramArguments, QtOptionsDoNotStopTheProgram) {
    // A copy in a folder of its own, so that nothing it might write lands beside the build.
    TTempFolder folder("args");
    fs::copy_file(BinFolder() + "/pingarnya", folder.Path() + "/pingarnya");
    TChildProcess program({
        .Argv = {folder.Path() + "/pingarnya", "-platform", "nonexistent", "-style", "nonexistent",
                 "-reverse", "-qwindowgeometry", "1x1+0+0"},
        .Environment = {{"QT_QPA_PLATFORM", "offscreen"}},
        .StderrPath = folder.Path() + "/stderr",
    });

    // Qt obeying -platform would end the process within a few hundred milliseconds.
    EXPECT_FALSE(program.WaitExit(2s).has_value()) << ReadBytes(folder.Path() + "/stderr");
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitExit(10s), std::optional<int>(0)) << ReadBytes(folder.Path() + "/stderr");
}

// --help and --version answer on standard output and end at once, with no display to open a
// window on (a window-system plugin that does not exist would stop Qt with an error) and no
// start line written beside the program.
TEST(ProgramArguments, HelpAndVersionAnswerWithoutAWindow) {
    TTempFolder folder("args");
    fs::copy_file(BinFolder() + "/pingarnya", folder.Path() + "/pingarnya");
    const struct {
        const char* Arg;
        std::string Out;
    } cases[] = {
        {"--version", std::string("pingarnya ") + ProgramVersion + "\n"},
        {"--help",
         "Usage: pingarnya [--help | --version]\n"
         "Watches whether the hosts of config.ini answer ping: beside the program, or for an "
         "installed\ncopy in ~/.config/pingarnya (Windows: %APPDATA%\\Pingarnya); see "
         "pingarnya(1).\n"},
        {"-h",
         "Usage: pingarnya [--help | --version]\n"
         "Watches whether the hosts of config.ini answer ping: beside the program, or for an "
         "installed\ncopy in ~/.config/pingarnya (Windows: %APPDATA%\\Pingarnya); see "
         "pingarnya(1).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arg);
        TChildProcess program({
            .Argv = {folder.Path() + "/pingarnya", c.Arg},
            .Environment = {{"QT_QPA_PLATFORM", "nonexistent"}},
            .Unset = {"DISPLAY", "WAYLAND_DISPLAY"},
            .StdoutPath = folder.Path() + "/stdout",
            .StderrPath = folder.Path() + "/stderr",
        });
        EXPECT_EQ(program.WaitExit(10s), std::optional<int>(0))
            << ReadBytes(folder.Path() + "/stderr");
        EXPECT_EQ(ReadBytes(folder.Path() + "/stdout"), c.Out);
        EXPECT_EQ(ReadBytes(folder.Path() + "/stderr"), "");
    }
    EXPECT_FALSE(fs::exists(folder.Path() + "/log"));
}

}  // namespace
}  // namespace pingarnya::e2e
