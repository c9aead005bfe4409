// pingarnyad.exe under Wine, as a console program started by a scheduled task would run:
// it sweeps 127.0.0.1 and writes its day file into the --log folder. Loopback only, no
// namespace: nothing leaves the machine.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"

namespace pingarnya {
namespace {

namespace fs = std::filesystem;

std::string DayFiles(const fs::path& AFolder) {
    std::string text;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(AFolder, ignored))
        if (entry.path().extension() == ".log") text += testing::ReadBytes(entry.path());
    return text;
}

TEST(ServiceUnderWine, SweepsLoopbackAndWritesItsLog) {
    const char* build = std::getenv("PINGARNYA_WINDOWS_BUILD_DIR");
    const fs::path program = fs::path(build ? build : "") / "bin" / "pingarnyad.exe";
    if (!build || !fs::exists(program))
        GTEST_SKIP() << "no Windows build: run scripts/build-windows first";
    if (::access("/usr/lib/wine/wine64", X_OK) != 0) GTEST_SKIP() << "Wine is not installed";
    testing::TTempFolder folder("service-wine");
    testing::WriteBytes(folder.Path() / "config.ini", "self;127.0.0.1\r\n");
    const std::vector<std::string> command = {PINGARNYA_WINE_RUN,
                                              (fs::path(build) / "wineprefix").string(),
                                              program.string(),
                                              "--config",
                                              "Z:" + folder.Path().string(),
                                              "--log",
                                              "Z:" + (folder.Path() / "log").string()};
    const std::string errors = (folder.Path() / "stderr").string();
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (::freopen(errors.c_str(), "w", stderr) == nullptr) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // The change line of the first exchange; a first start of the prefix takes some seconds.
    const std::string connect = " 127.0.0.1 Connect\r\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (DayFiles(folder.Path() / "log").find(connect) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline && ::waitpid(child, nullptr, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const std::string log = DayFiles(folder.Path() / "log");
    EXPECT_NE(log.find(connect), std::string::npos)
        << "log: " << log << "\nstderr: " << testing::ReadBytes(errors);
    // The start line, in Windows-1251, before it.
    EXPECT_NE(log.find(" \xc7\xe0\xef\xf3\xf1\xea \xf1\xea\xe0\xed\xe5\xf0\xe0 "),
              std::string::npos);
}

}  // namespace
}  // namespace pingarnya
