// The program's own path, and the environment that decides where its files are, on Windows.
#include <shlobj.h>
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

bool PathIsLink(const std::string& APath) {
    const DWORD attributes = GetFileAttributesW(win::AnsiToWide(APath).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

namespace {

std::string Environment(const wchar_t* AName) {
    const DWORD size = GetEnvironmentVariableW(AName, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD n = GetEnvironmentVariableW(AName, value.data(), size);
    if (n == 0 || n >= size) return {};
    value.resize(n);
    bool lossy = false;
    std::string bytes = win::WideToAnsi(value, &lossy);
    return lossy ? std::string() : bytes;
}

// The user's roaming application-data folder as the shell knows it, for a process started
// without APPDATA.
std::string RoamingAppData() {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    bool lossy = false;
    std::string bytes = win::WideToAnsi(path, &lossy);
    return lossy ? std::string() : bytes;
}

}  // namespace

TFolderFacts ReadFolderFacts() {
    TFolderFacts facts;
    facts.Windows = true;
    facts.ProgramFolder = ProgramFolder();
    facts.HostListBeside =
        GetFileAttributesW(win::AnsiToWide(facts.ProgramFolder + "config.ini").c_str()) !=
        INVALID_FILE_ATTRIBUTES;
    facts.AppData = Environment(L"APPDATA");
    if (facts.AppData.empty()) facts.AppData = RoamingAppData();
    return facts;
}

}  // namespace pingarnya
