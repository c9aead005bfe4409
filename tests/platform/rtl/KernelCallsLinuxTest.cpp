#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "TempFolder.h"
#include "platform/rtl/KernelCalls.h"

namespace pingarnya {
namespace {

using testing::TTempFolder;

// The calls the probe makes to append an entry and read the file back, as strace saw them,
// with PINGARNYA_KERNEL_CALLS set to AVersion (unset when empty).
std::string ProbeCalls(const TTempFolder& AFolder, const std::string& AVersion) {
    const std::filesystem::path trace = AFolder.Path() / "trace.txt";
    std::filesystem::remove(trace);
    const char* bin = std::getenv("PINGARNYA_BIN_DIR");
    const std::string probe = std::string(bin != nullptr ? bin : ".") + "/file_calls_probe";
    // strace writes a few lines for this probe; the file size limit keeps a runaway bounded.
    // LeakSanitizer cannot work under ptrace, so a sanitizer build's probe runs without it.
    const std::string command =
        "ulimit -f 1024; ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" " +
        (AVersion.empty() ? std::string("env -u ") + KernelCallsVariable
                          : std::string("env ") + KernelCallsVariable + "=" + AVersion) +
        " timeout 20 strace -qq -f -e trace=openat,openat2,statx -o '" + trace.string() + "' '" +
        probe + "' '" + AFolder.Path().string() + "' 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    std::ifstream file(trace);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool Contains(const std::string& AText, const std::string& APart) {
    return AText.find(APart) != std::string::npos;
}

// Only the lines about the probe's own files: the loader's openat calls are of no interest.
std::string CallsOn(const std::string& ATrace, const std::string& AFolder) {
    std::istringstream lines(ATrace);
    std::string line, kept;
    while (std::getline(lines, line)) {
        if (Contains(line, AFolder) || Contains(line, "\"entry.log\"") || Contains(line, "statx("))
            kept += line + "\n";
    }
    return kept;
}

// statx of a descriptor by a null name, or by an empty one.
bool AsksKindByNullName(const std::string& ACalls) {
    return std::regex_search(ACalls, std::regex(R"(statx\([0-9]+, NULL, )"));
}
bool AsksKindByEmptyName(const std::string& ACalls) {
    return std::regex_search(ACalls, std::regex(R"(statx\([0-9]+, "", [A-Z_|]*AT_EMPTY_PATH)"));
}

bool RunningKernelHas(int AMajor, int AMinor) {
    utsname name{};
    if (::uname(&name) != 0) return false;
    std::string release = name.release;
    release = release.substr(0, release.find_first_not_of("0123456789."));
    if (release.find('.') != release.rfind('.')) release = release.substr(0, release.rfind('.'));
    return !KernelVersionLacks(release, AMajor, AMinor);
}

class KernelCallsSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v strace >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "strace is not installed (scripts/setup installs it)";
        if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "strace cannot trace here (ptrace refused)";
        std::ofstream(FFolder.Path() / "entry.log") << "first\r\n";
    }

    TTempFolder FFolder{"kernel-calls"};
};

// Debian 12's 6.1: the one-step open without the regular-only flag, then the kind asked for
// with an empty name, since a null one is refused before 6.11.
TEST_F(KernelCallsSwitch, Linux61TakesTheKindCheckAfterTheOpen) {
    const std::string calls = CallsOn(ProbeCalls(FFolder, "6.1"), FFolder.Path().string());
    EXPECT_TRUE(Contains(calls, "openat2(")) << calls;
    EXPECT_FALSE(Contains(calls, "0x100000000")) << calls;
    EXPECT_TRUE(AsksKindByEmptyName(calls)) << calls;
    EXPECT_FALSE(AsksKindByNullName(calls)) << calls;
}

// Before 5.6 there is no openat2: the folder is opened and the file named relative to it.
TEST_F(KernelCallsSwitch, Linux54OpensTheFolderFirst) {
    const std::string calls = CallsOn(ProbeCalls(FFolder, "5.4"), FFolder.Path().string());
    EXPECT_FALSE(Contains(calls, "openat2(")) << calls;
    EXPECT_TRUE(Contains(calls, "O_DIRECTORY")) << calls;
    EXPECT_TRUE(Contains(calls, "\"entry.log\"")) << calls;
}

// Unset, this kernel answers: since 7.2 the open itself refuses all but a regular file, and
// the append asks for no kind; the read asks with a null name since 6.11.
TEST_F(KernelCallsSwitch, UnsetTheRunningKernelAnswers) {
    if (!RunningKernelHas(7, 2)) GTEST_SKIP() << "this kernel is older than Linux 7.2";
    const std::string calls = CallsOn(ProbeCalls(FFolder, ""), FFolder.Path().string());
    EXPECT_TRUE(Contains(calls, "0x100000000")) << calls;
    EXPECT_TRUE(AsksKindByNullName(calls)) << calls;
    EXPECT_FALSE(AsksKindByEmptyName(calls)) << calls;
}

// A mistyped value must not let a suite meant for the older ways pass quietly on the newer
// ones: it is named on standard error, and the running kernel answers.
TEST(KernelCallsVariable, NoVersionIsNamedAndLeftAside) {
    TTempFolder folder("kernel-calls");
    std::ofstream(folder.Path() / "entry.log") << "first\r\n";
    const char* bin = std::getenv("PINGARNYA_BIN_DIR");
    const std::string command = std::string("env ") + KernelCallsVariable + "=6,1 timeout 20 '" +
                                (bin != nullptr ? bin : ".") + "/file_calls_probe' '" +
                                folder.Path().string() + "' 2>&1 | head -c 4096";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    EXPECT_EQ(::pclose(pipe), 0) << output;
    EXPECT_EQ(output, std::string(KernelCallsVariable) +
                          "=6,1 names no kernel version (such as 6.1); left aside\n");
}

}  // namespace
}  // namespace pingarnya
