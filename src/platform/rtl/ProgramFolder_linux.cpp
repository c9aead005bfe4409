// The program's own path, and the environment that decides where its files are, on Linux.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/rtl/ProgramFolder.h"

namespace pingarnya {

std::string ProgramFilePath() {
    // /proc/self/exe names the program file even when it was started through a link or
    // from another working directory.
    std::string path(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0) return {};
    path.resize(static_cast<std::size_t>(n));
    return path;
}

const char* PathSeparators() { return "/"; }

bool PathIsLink(const std::string& APath) {
    struct stat info {};
    return ::lstat(APath.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

namespace {

std::string Environment(const char* AName) {
    const char* value = std::getenv(AName);
    return value == nullptr ? std::string() : std::string(value);
}

// The account's home from the user database, for a process started without HOME.
std::string AccountHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr)
        return {};
    return found->pw_dir;
}

}  // namespace

TFolderFacts ReadFolderFacts() {
    TFolderFacts facts;
    facts.ProgramFolder = ProgramFolder();
    // Anything of the name counts, a link or a file that cannot be read included: the
    // operator put it there for this copy, and reading it says what is wrong with it.
    struct stat info {};
    facts.HostListBeside = ::lstat((facts.ProgramFolder + "config.ini").c_str(), &info) == 0;
    facts.ConfigHome = Environment("XDG_CONFIG_HOME");
    facts.StateHome = Environment("XDG_STATE_HOME");
    facts.Home = Environment("HOME");
    if (facts.Home.empty()) facts.Home = AccountHome();
    return facts;
}

}  // namespace pingarnya
