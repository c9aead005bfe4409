#include "platform/rtl/ProgramFolder.h"

#include <climits>
#include <unistd.h>
#include <utility>

namespace pingarnya {

namespace {

std::string& OverrideSlot() {
    static std::string folder;
    return folder;
}

std::string ProgramPath() {
    // /proc/self/exe names the program file even when it was started through a link or
    // from another working directory.
    std::string path(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0) return {};
    path.resize(static_cast<std::size_t>(n));
    return path;
}

}  // namespace

std::string ProgramFolder() {
    if (!OverrideSlot().empty()) return OverrideSlot();
    const std::string path = ProgramPath();
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string ProgramFileName() {
    const std::string path = ProgramPath();
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void OverrideProgramFolder(std::string AFolder) { OverrideSlot() = std::move(AFolder); }

}  // namespace pingarnya
