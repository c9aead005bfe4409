// The program's own path on Windows.
#include <windows.h>

#include "platform/rtl/ProgramFolder.h"
#include "platform/rtl/TextOs_win.h"

namespace pingarnya {

namespace {

std::wstring ModuleFileName() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        // Cut short: the path is longer than the buffer.
        path.resize(path.size() * 2);
    }
}

}  // namespace

std::string ProgramFilePath() {
    // The program's strings are 8-bit, in the ANSI code page. A folder whose name holds a
    // character that code page lacks would come out with "?" in it and never be found; its
    // short (8.3) name, where the volume keeps one, is plain ASCII and names the same folder.
    const std::wstring path = ModuleFileName();
    bool lossy = false;
    std::string bytes = win::WideToAnsi(path, &lossy);
    if (lossy) {
        std::wstring shortPath(path.size() + 1, L'\0');
        const DWORD n =
            GetShortPathNameW(path.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
        if (n > 0 && n < shortPath.size()) {
            shortPath.resize(n);
            std::string shortBytes = win::WideToAnsi(shortPath, &lossy);
            if (!lossy) bytes = std::move(shortBytes);
        }
    }
    return bytes;
}

const char* PathSeparators() { return "\\/"; }

bool IsRelativePath(const std::string& APath) {
    if (APath.empty()) return true;
    if (APath.front() == '\\' || APath.front() == '/') return false;
    const char drive = APath.front();
    return !(APath.size() >= 2 && APath[1] == ':' &&
             ((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')));
}

}  // namespace pingarnya
