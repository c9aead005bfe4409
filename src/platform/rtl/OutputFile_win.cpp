// The output files' operating-system calls on Windows.
#include <windows.h>

#include "platform/rtl/FileOs_win.h"
#include "platform/rtl/IoError.h"
#include "platform/rtl/OutputFile.h"
#include "platform/rtl/TextOs_win.h"

namespace pingarnya::outputfile {

namespace {

// The handle of what stands at APath, the thing itself rather than a link's target; or
// INVALID_HANDLE_VALUE. Folders open too (backup semantics), for the same-file check.
HANDLE OpenItself(const std::string& APath) {
    return CreateFileW(win::AnsiToWide(APath).c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                       nullptr);
}

}  // namespace

namespace os {

fileos::TFile CreateExclusive(const std::string& APath) {
    // CREATE_NEW fails on anything at the name; FILE_FLAG_OPEN_REPARSE_POINT keeps a link
    // from being followed should the system ever create through one. Nobody else may open
    // it until it is complete.
    const HANDLE file = CreateFileW(win::AnsiToWide(APath).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) return reinterpret_cast<fileos::TFile>(file);
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return fileos::NoFile;
    win::RaiseLastError(error);
}

void WriteAll(fileos::TFile AFile, std::string_view ABytes) {
    while (!ABytes.empty()) {
        const DWORD chunk = ABytes.size() > 0x40000000 ? 0x40000000
                                                       : static_cast<DWORD>(ABytes.size());
        DWORD written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(AFile), ABytes.data(), chunk, &written, nullptr))
            win::RaiseLastError(GetLastError());
        if (written == 0) win::RaiseLastError(ERROR_DISK_FULL);
        ABytes.remove_prefix(written);
    }
}

}  // namespace os

void MoveOver(const std::string& AFrom, const std::string& ATo) {
    // MoveFileEx replaces a link at ATo itself; std::rename would refuse an existing ATo.
    if (!MoveFileExW(win::AnsiToWide(AFrom).c_str(), win::AnsiToWide(ATo).c_str(),
                     MOVEFILE_REPLACE_EXISTING))
        win::RaiseLastError(GetLastError());
}

void RemoveQuietly(const std::string& APath) noexcept {
    DeleteFileW(win::AnsiToWide(APath).c_str());
}

bool SameExistingFile(const std::string& APath, const std::string& AOther) {
    const HANDLE first = OpenItself(APath);
    if (first == INVALID_HANDLE_VALUE) return false;
    const HANDLE second = OpenItself(AOther);
    bool same = false;
    if (second != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION a{}, b{};
        same = GetFileInformationByHandle(first, &a) && GetFileInformationByHandle(second, &b) &&
               a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
               a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
        CloseHandle(second);
    }
    CloseHandle(first);
    return same;
}

bool IsLink(const std::string& APath) {
    // Only symbolic links and junctions: other reparse points (a cloud-sync placeholder, a
    // deduplicated file) are files as any other.
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(win::AnsiToWide(APath).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
            found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

}  // namespace pingarnya::outputfile
