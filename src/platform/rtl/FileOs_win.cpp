// The text files' operating-system calls on Windows. The only file of the run-time library
// that reads GetLastError for a file. Paths are the program's 8-bit strings, in the ANSI code
// page, as an 8-bit Windows program hands them to the system.
#include <windows.h>

#include "platform/rtl/FileOs.h"
#include "platform/rtl/FileOs_win.h"
#include "platform/rtl/IoError.h"
#include "platform/rtl/TextFile.h"
#include "platform/rtl/TextOs_win.h"

namespace pingarnya {

namespace win {

int IoCodeOfLastError(unsigned long AError) {
    switch (AError) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ioDiskFull;
    case ERROR_FILENAME_EXCED_RANGE: return ioPathNotFound;
    default: return static_cast<int>(AError);
    }
}

void RaiseLastError(unsigned long AError) { RaiseInOutError(IoCodeOfLastError(AError)); }

}  // namespace win

namespace fileos {

namespace {

using win::AnsiToWide;
using win::RaiseLastError;

HANDLE AsHandle(TFile AFile) { return reinterpret_cast<HANDLE>(AFile); }

TFile AsFile(HANDLE AHandle) {
    return AHandle == INVALID_HANDLE_VALUE ? NoFile : reinterpret_cast<TFile>(AHandle);
}

// Others may read and write the file meanwhile: two copies of the program append to the same
// log, each entry one write at the end. A program that holds the file without letting others
// write makes the open fail with the sharing violation, 32.
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE Open(const std::string& APath, DWORD AAccess, DWORD ADisposition) {
    return CreateFileW(AnsiToWide(APath).c_str(), AAccess, kShare, nullptr, ADisposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

}  // namespace

TFile OpenForReading(const std::string& APath) {
    // A folder opened as a file is refused by the system itself with access denied, 5.
    const HANDLE file = Open(APath, GENERIC_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) RaiseLastError(GetLastError());
    return AsFile(file);
}

TFile CreateNew(const std::string& APath) {
    // CREATE_NEW rather than truncating: when a second copy of the program created the file
    // since we looked, its lines must not be wiped.
    const HANDLE file = Open(APath, GENERIC_WRITE, CREATE_NEW);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && !FolderExists(APath)) return NoFile;
        RaiseLastError(error);
    }
    return AsFile(file);
}

namespace {

// A byte far beyond the end of any log, locked by every append of ours from its open to its
// close. Readers never touch it.
constexpr DWORD kAppendLockLow = 0xFFFFFFFE;
constexpr DWORD kAppendLockHigh = 0x7FFFFFFF;

bool LockForAppending(HANDLE AFile) {
    OVERLAPPED at {};
    at.Offset = kAppendLockLow;
    at.OffsetHigh = kAppendLockHigh;
    return LockFileEx(AFile, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
}

void UnlockForAppending(HANDLE AFile) {
    OVERLAPPED at {};
    at.Offset = kAppendLockLow;
    at.OffsetHigh = kAppendLockHigh;
    UnlockFileEx(AFile, 0, 1, 0, &at);  // not locked (a file read or created): nothing to do
}

}  // namespace

TFile OpenForAppending(const std::string& APath) {
    // Append data, no write access: the system places every write at the end of the file,
    // whatever the handle's position. The file must exist, as for the run-time library's
    // append. Read access is for the lock only.
    const HANDLE file = Open(APath, FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return NoFile;
        RaiseLastError(error);
    }
    // Finding the end and writing there are one step on a local NTFS volume, but not on every
    // file system (network shares, Wine): copies of the program that append to the same log
    // take turns, so that no entry lands on another's place. The wait is one entry's write.
    if (!LockForAppending(file)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        RaiseLastError(error);
    }
    return AsFile(file);
}

void RaiseNotFound(const std::string& APath) {
    // Windows tells a missing file (2) from a missing folder on its path (3); ask it once more.
    const DWORD attributes = GetFileAttributesW(AnsiToWide(APath).c_str());
    const DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_FILE_NOT_FOUND;
    RaiseLastError(error == ERROR_PATH_NOT_FOUND ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
}

std::size_t Read(TFile AFile, char* ABuffer, std::size_t ACount) {
    const DWORD count = ACount > MAXDWORD ? MAXDWORD : static_cast<DWORD>(ACount);
    DWORD read = 0;
    if (!ReadFile(AsHandle(AFile), ABuffer, count, &read, nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
        RaiseLastError(error);
    }
    return read;
}

void Write(TFile AFile, std::string_view ABytes) {
    while (!ABytes.empty()) {
        const DWORD count = ABytes.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(ABytes.size());
        DWORD written = 0;
        if (!WriteFile(AsHandle(AFile), ABytes.data(), count, &written, nullptr)) RaiseLastError(GetLastError());
        // A write of nothing would never end the loop: take it as the disk having no room.
        if (written == 0) RaiseLastError(ERROR_DISK_FULL);
        ABytes.remove_prefix(written);
    }
}

void Close(TFile AFile) {
    UnlockForAppending(AsHandle(AFile));
    if (!CloseHandle(AsHandle(AFile))) RaiseLastError(GetLastError());
}

void CloseQuietly(TFile AFile) noexcept {
    UnlockForAppending(AsHandle(AFile));
    CloseHandle(AsHandle(AFile));
}

}  // namespace fileos

bool FolderExists(const std::string& APath) {
    const DWORD attributes = GetFileAttributesW(win::AnsiToWide(APath).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileExists(const std::string& APath) {
    const DWORD attributes = GetFileAttributesW(win::AnsiToWide(APath).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool CreateFolder(const std::string& APath) { return CreateDirectoryW(win::AnsiToWide(APath).c_str(), nullptr) != 0; }

}  // namespace pingarnya
