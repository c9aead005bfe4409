// pingarnya-report.exe under Wine, its output on a terminal (Wine's console on a pseudo-
// terminal) and through a pipe: the Cyrillic name of config.ini must arrive as its
// characters both ways. Written to a console as bytes, UTF-8 was read in the console's code
// page and showed as "Ð¡Ð²Ð¾Ð¹".
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "PipeOutput.h"
#include "TempFolder.h"

namespace pingarnya {
namespace {

namespace fs = std::filesystem;

fs::path WindowsBuild() {
    const char* dir = std::getenv("PINGARNYA_WINDOWS_BUILD_DIR");
    return dir ? fs::path(dir) : fs::path();
}

// The program's run under Wine, with its output on a pseudo-terminal; all it printed. The
// run is cut off after two minutes.
std::string RunOnTerminal(const std::vector<std::string>& ACommand) {
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        std::vector<char*> argv;
        for (const std::string& arg : ACommand) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::string out;
    char buffer[4096];
    for (int waited = 0; waited < 120000;) {
        pollfd ready{terminal, POLLIN, 0};
        const int got = ::poll(&ready, 1, 1000);
        if (got == 0) {
            waited += 1000;
            continue;
        }
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the program and Wine have let go of the terminal
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(terminal);
    return out;
}

TEST(ReportConsoleUnderWine, CyrillicNameArrivesOnATerminalAndThroughAPipe) {
    const fs::path program = WindowsBuild() / "bin" / "pingarnya-report.exe";
    if (WindowsBuild().empty() || !fs::exists(program))
        GTEST_SKIP() << "no Windows build: run scripts/build-windows first";
    if (::access("/usr/lib/wine/wine64", X_OK) != 0) GTEST_SKIP() << "Wine is not installed";
    testing::TTempFolder folder("report-console");
    fs::create_directories(folder.Path() / "log");
    // "Свой" in Windows-1251, as an operator's config.ini holds it; the log in the monitor's
    // default settings.
    testing::WriteBytes(folder.Path() / "config.ini", "\xd1\xe2\xee\xe9;127.0.0.1\r\n");
    testing::WriteBytes(folder.Path() / "log" / "l_260305.log",
                        "3/5/26 9:00:00 \xc7\xe0\xef\xf3\xf1\xea \xf1\xea\xe0\xed\xe5\xf0\xe0 "
                        "\xd1\xee\xe5\xe4\xe8\xed\xe5\xed\xe8\xe9\r\n"
                        "3/5/26 9:00:01 127.0.0.1 Connect\r\n");
    const std::string wineRun = PINGARNYA_WINE_RUN;
    const std::string prefix = (WindowsBuild() / "wineprefix").string();
    const std::string logFolder = "Z:" + (folder.Path() / "log").string();
    const std::string name = "\xD0\xA1\xD0\xB2\xD0\xBE\xD0\xB9";  // "Свой" in UTF-8
    const std::string mojibake = "\xC3\x90\xC2\xA1";              // "Ð¡"

    const std::string terminal = RunOnTerminal({wineRun, prefix, program.string(), logFolder});
    EXPECT_NE(terminal.find(name + "  127.0.0.1"), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find(mojibake), std::string::npos) << terminal;

    const std::string piped = RunThroughPipe(wineRun + " '" + prefix + "' '" + program.string() +
                                             "' '" + logFolder + "'");
    EXPECT_NE(piped.find(name + "  127.0.0.1"), std::string::npos) << piped;
    EXPECT_EQ(piped.find(mojibake), std::string::npos) << piped;
}

}  // namespace
}  // namespace pingarnya
