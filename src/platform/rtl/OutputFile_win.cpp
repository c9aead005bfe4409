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

// Whether APath's last name is one of the names Windows keeps for its devices in every
// folder (NUL, CON, PRN, AUX, COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$), whatever the case
// and with any extension or trailing blanks and dots: "NUL.tmp1234" is the null device too,
// so an output there can neither be written beside nor renamed over.
bool DeviceName(const std::string& APath) {
    const std::size_t slash = APath.find_last_of("\\/:");
    std::string name = APath.substr(slash == std::string::npos ? 0 : slash + 1);
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (name == "NUL" || name == "CON" || name == "PRN" || name == "AUX" || name == "CONIN$" ||
        name == "CONOUT$")
        return true;
    return name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) &&
           name[3] >= '1' && name[3] <= '9';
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

fileos::TFile OpenInPlace(const std::string& APath, bool AFollow, bool AFileToo) {
    (void)AFollow;   // no link is written through here: WhatStands gives no system or own link
    (void)AFileToo;  // so what is on a disk is always refused
    // OPEN_EXISTING creates nothing; a device (NUL, CON, a serial port) or a pipe is written
    // as it is. What turns out to be a file on a disk is left untouched.
    const HANDLE file = CreateFileW(win::AnsiToWide(APath).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) win::RaiseLastError(GetLastError());
    if (GetFileType(file) == FILE_TYPE_DISK) {
        CloseHandle(file);
        RaiseInOutError(ioAccessDenied);
    }
    return reinterpret_cast<fileos::TFile>(file);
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

TStanding WhatStands(const std::string& APath) {
    if (DeviceName(APath)) return TStanding::Special;
    const HANDLE handle = OpenItself(APath);
    if (handle == INVALID_HANDLE_VALUE) return TStanding::Nothing;
    TStanding standing = TStanding::File;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        standing = TStanding::Special;  // a pipe (\\.\pipe\...) or another device
    } else if (GetFileInformationByHandle(handle, &info)) {
        if (IsLink(APath)) standing = TStanding::Link;
        else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            standing = TStanding::Folder;
    }
    CloseHandle(handle);
    return standing;
}

TStanding WhatItLeadsTo(const std::string& APath) {
    if (DeviceName(APath)) return TStanding::Special;
    const HANDLE handle = CreateFileW(win::AnsiToWide(APath).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return TStanding::Nothing;
    TStanding standing = TStanding::File;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK) standing = TStanding::Special;
    else if (GetFileInformationByHandle(handle, &info) &&
             (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        standing = TStanding::Folder;
    CloseHandle(handle);
    return standing;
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
