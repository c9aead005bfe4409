// The program's own path on Linux.
#include <unistd.h>
#include <climits>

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

bool IsRelativePath(const std::string& APath) { return APath.empty() || APath.front() != '/'; }

}  // namespace pingarnya
