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

#include "PrivateBus.h"
#include "TempFolder.h"

namespace pingarnya {
namespace {

namespace fs = std::filesystem;

// A child program that ends with the test, however the test ends.
class TChild {
public:
    explicit TChild(std::vector<std::string> AArguments, int AOutput = -1) {
        FPid = ::fork();
        if (FPid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (AOutput >= 0) ::dup2(AOutput, 1);
            std::vector<char*> argv;
            for (std::string& argument : AArguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    // Waits up to ASeconds for the child to end by itself; whether it did.
    bool Wait(int ASeconds) {
        for (int k = 0; k < ASeconds * 100; ++k) {
            if (::waitpid(FPid, nullptr, WNOHANG) == FPid) {
                FPid = -1;
                return true;
            }
            ::usleep(10000);
        }
        return false;
    }
    ~TChild() {
        if (FPid <= 0) return;
        ::kill(FPid, SIGTERM);
        ::waitpid(FPid, nullptr, 0);
    }

private:
    pid_t FPid = -1;
};

bool Installed(const char* AProgram) {
    return std::system(("command -v " + std::string(AProgram) + " >/dev/null 2>&1").c_str()) == 0;
}

// The colour's distance from the wanted one, per channel at most.
bool Near(const std::string& AHex, int AR, int AG, int AB) {
    unsigned r = 0, g = 0, b = 0;
    if (std::sscanf(AHex.c_str(), "#%02x%02x%02x", &r, &g, &b) != 3) return false;
    return std::abs(int(r) - AR) < 24 && std::abs(int(g) - AG) < 24 && std::abs(int(b) - AB) < 24;
}

// A real X11 tray (trayer) on Xvfb: the icon is embedded, grey before the first sweep, then
// green, then red, as its centre's colour shows. The pictures stay in the build folder.
TEST(TrayOnX11, IconIsEmbeddedAndChangesColour) {
    if (!Installed("Xvfb") || !Installed("trayer")) GTEST_SKIP() << "needs Xvfb and trayer";
    // The probe sits beside this test binary, in the build's bin folder.
    const std::string bin = fs::read_symlink("/proc/self/exe").parent_path().string();
    int display[2];
    ASSERT_EQ(::pipe(display), 0);
    TChild server({"Xvfb", "-displayfd", std::to_string(display[1]), "-screen", "0", "480x200x24",
                   "-nolisten", "tcp"});
    ::close(display[1]);
    char number[16] = {};
    ASSERT_GT(::read(display[0], number, sizeof(number) - 1), 0) << "Xvfb did not start";
    ::close(display[0]);
    const std::string name = ":" + std::to_string(std::atoi(number));
    ::setenv("DISPLAY", name.c_str(), 1);
    TChild tray({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                 "--width", "64", "--heighttype", "pixel", "--height", "32", "--transparent",
                 "false", "--tint", "0xffffff", "--SetDockType", "true"});
    ::sleep(1);

    const std::string prefix = (fs::path(bin).parent_path() / "tray").string();
    const std::string output = prefix + "-probe.txt";
    {
        FILE* file = std::fopen(output.c_str(), "w");
        ASSERT_NE(file, nullptr);
        // No session bus: Qt uses the X11 tray, as on a desktop without StatusNotifierItem.
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        TChild probe({bin + "/pingarnya_tray_probe", prefix, "grey", "green", "red"},
                     ::fileno(file));
        EXPECT_TRUE(probe.Wait(60)) << "the probe did not end";
        std::fclose(file);
    }
    std::vector<std::string> lines;
    {
        FILE* file = std::fopen(output.c_str(), "r");
        ASSERT_NE(file, nullptr);
        char line[256];
        while (std::fgets(line, sizeof(line), file)) lines.emplace_back(line);
        std::fclose(file);
    }
    ASSERT_EQ(lines.size(), 3u);
    char lamp[16], colour[16];
    int embedded = 0;
    const int want[3][3] = {{0x90, 0x90, 0x90}, {0x2e, 0xb8, 0x2e}, {0xe0, 0x20, 0x20}};
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(
            std::sscanf(lines[k].c_str(), "%15s embedded=%d centre=%15s", lamp, &embedded, colour),
            3)
            << lines[k];
        EXPECT_EQ(embedded, 1) << lines[k];
        EXPECT_TRUE(Near(colour, want[k][0], want[k][1], want[k][2])) << lines[k];
        EXPECT_TRUE(fs::exists(prefix + "-" + lamp + ".png"));
    }

    // The manual's picture: a real notification service (dunst) on the same display shows
    // a host's Error notification while the tray's lamp is red.
    if (!Installed("dunst") || !Installed("dbus-daemon"))
        GTEST_SKIP() << "needs dunst and dbus-daemon";
    const std::string bus = testing::TPrivateBus::Get().Address();
    testing::TTempFolder settings("dunst");
    testing::WriteBytes(settings.Folder() + "dunstrc", "");
    TChild dunst({"dunst", "-conf", settings.Folder() + "dunstrc"});
    ::sleep(1);
    const std::string shot = (fs::path(bin).parent_path() / "alerts").string();
    FILE* file = std::fopen(output.c_str(), "w");
    ASSERT_NE(file, nullptr);
    TChild probe({bin + "/pingarnya_tray_probe", shot, "--notify", "red"}, ::fileno(file));
    EXPECT_TRUE(probe.Wait(60)) << "the probe did not end";
    std::fclose(file);
    EXPECT_TRUE(fs::exists(shot + "-red.png")) << bus;
}

}  // namespace
}  // namespace pingarnya
