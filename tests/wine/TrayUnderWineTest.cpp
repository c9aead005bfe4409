// The Windows tray adapter under Wine: on the notification area of Wine's desktop (its task
// bar, on an Xvfb display of the test's own, in a Wine prefix of the test's own), the icon
// appears and an alert is shown as the icon's balloon. The screen with the icon stays in the
// Linux build folder as wine-tray.png.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PipeOutput.h"
#include "TempFolder.h"

namespace pingarnya {
namespace {

namespace fs = std::filesystem;

// Xvfb on a display of its own, from construction to destruction.
class TVirtualScreen {
public:
    TVirtualScreen() {
        int number[2];
        if (::pipe(number) != 0) return;
        FPid = ::fork();
        if (FPid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const std::string fd = std::to_string(number[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24",
                     "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(number[1]);
        char text[16] = {};
        if (::read(number[0], text, sizeof(text) - 1) > 0)
            FName = ":" + std::to_string(std::atoi(text));
        ::close(number[0]);
    }
    ~TVirtualScreen() {
        if (FPid <= 0) return;
        ::kill(FPid, SIGTERM);
        ::waitpid(FPid, nullptr, 0);
    }
    // ":N", or empty when Xvfb did not start.
    const std::string& Name() const { return FName; }

private:
    pid_t FPid = -1;
    std::string FName;
};

std::string Quoted(const std::string& AText) { return "'" + AText + "'"; }

int Field(const std::string& ALine, const std::string& AName) {
    const std::size_t at = ALine.find(AName + "=");
    return at == std::string::npos ? -1 : std::atoi(ALine.c_str() + at + AName.size() + 1);
}

TEST(TrayUnderWine, IconAppearsOnTheTaskBarAndAnAlertIsItsBalloon) {
    const char* dir = std::getenv("PINGARNYA_WINDOWS_BUILD_DIR");
    const fs::path probe = fs::path(dir ? dir : "") / "bin" / "pingarnya_tray_balloon_probe.exe";
    if (!dir || !fs::exists(probe))
        GTEST_SKIP() << "no Windows build: run scripts/build-windows first";
    if (::access("/usr/lib/wine/wine64", X_OK) != 0) GTEST_SKIP() << "Wine is not installed";
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    testing::TTempFolder folder("wine-tray");
    const std::string prefix = (folder.Path() / "prefix").string();
    const std::string wineRun = PINGARNYA_WINE_RUN;
    TVirtualScreen screen;
    ASSERT_FALSE(screen.Name().empty()) << "Xvfb did not start";
    const std::string env = "env DISPLAY=" + screen.Name() + " QT_QPA_PLATFORM=windows ";
    // Wine's desktop named "shell" has the task bar, and with it the notification area; every
    // program of the prefix opens in it.
    for (const char* key : {"/v Desktop /d shell", "\\Desktops /v shell /d 800x600"})
        RunThroughPipe(env + wineRun + " " + Quoted(prefix) + " reg add " +
                       Quoted("HKCU\\Software\\Wine\\Explorer") + key + " /f >/dev/null 2>&1");
    const fs::path picture = fs::path(PINGARNYA_BUILD_DIR) / "wine-tray.png";
    const std::string line =
        RunThroughPipe(env + wineRun + " " + Quoted(prefix) + " " + Quoted(probe.string()) + " " +
                       Quoted("Z:" + picture.string()));
    RunThroughPipe("env WINEPREFIX=" + Quoted(prefix) + " wineserver -k");
    RunThroughPipe("env WINEPREFIX=" + Quoted(prefix) + " wineserver -w");

    ASSERT_NE(line.find("available="), std::string::npos) << "the probe printed: " << line;
    EXPECT_EQ(Field(line, "shelltray"), 1) << line;
    EXPECT_EQ(Field(line, "available"), 1) << line;
    EXPECT_EQ(Field(line, "visible"), 1) << line;
    // The red lamp is on the screen: the icon is in the notification area.
    EXPECT_GT(Field(line, "redpixels"), 20) << line << " (see " << picture << ")";
    EXPECT_EQ(Field(line, "balloons-before"), 0) << line;
    EXPECT_EQ(Field(line, "balloons-after"), 1) << line;
}

}  // namespace
}  // namespace pingarnya
