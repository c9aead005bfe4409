// The text files' operating-system calls on Windows. The only file of the run-time library
// that reads GetLastError for a file. Paths are the program's 8-bit strings, in the ANSI code
// page, as an 8-bit Windows program hands them to the system.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/FileOs.h"
#include "platform/rtl/FileOs_win.h"
#include "platform/rtl/IoError.h"
#include "platform/rtl/TextFile.h"
#include "platform/rtl/TextOs_win.h"

namespace pingarnya {

namespace win {

// Windows' own numbers, a full disk's too (112, 39): the I/O error table's "I/O error %d".
int IoCodeOfLastError(unsigned long AError) { return static_cast<int>(AError); }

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

// A file read (config.ini) and a folder held may be read and written by others meanwhile.
// Nobody may delete or rename them while we have them open.
constexpr DWORD ShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A day file is written by one program at a time: others may read it while an entry goes in,
// but a program that holds it open for writing (whatever it shares), or a second copy of this
// one in the middle of its own entry, makes the open fail with the sharing violation, 32, and
// while we hold it nobody else can open it for writing. Nobody may delete or rename it either.
constexpr DWORD DayFileShareMode = FILE_SHARE_READ;

// Appending and mending on one handle: since no other writer can hold the file, each entry is
// written at the end as it stands when the entry begins, and a write the disk cut short is
// taken back through the same handle. Read access is for the appenders' lock, attributes for
// the file's size and kind.
constexpr DWORD AppendAccess = FILE_APPEND_DATA | FILE_WRITE_DATA | FILE_READ_DATA |
                               FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// A folder held open for one call: its handle keeps it from being renamed or removed, and its
// path names the files in it (Windows has no open relative to a handle in its documented API).
struct TOpenFolder {
    HANDLE Handle;
    std::string Path;
};

TOpenFolder& AsFolder(TFolder AFolder) { return *reinterpret_cast<TOpenFolder*>(AFolder); }

std::string PathIn(TFolder AFolder, const std::string& AName) {
    const std::string& folder = AsFolder(AFolder).Path;
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + AName;
    return folder + "\\" + AName;
}

[[noreturn]] void CloseAndRaise(HANDLE AHandle, int ACode) {
    CloseHandle(AHandle);
    RaiseInOutError(ACode);
}

}  // namespace

}  // namespace fileos

namespace win {

bool IsLinkReparseTag(unsigned long ATag) {
    return ATag == IO_REPARSE_TAG_SYMLINK || ATag == IO_REPARSE_TAG_MOUNT_POINT;
}

}  // namespace win

namespace fileos {

namespace {

// Whether the handle, opened as itself, is a symbolic link or a junction: only those name
// another place. A cloud-sync client's placeholder or a deduplicated file is a reparse point
// too, and stays a file like any other. Sets AOther for such other reparse points.
bool IsLink(HANDLE AHandle, DWORD AAttributes, bool& AOther) {
    AOther = false;
    if ((AAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // A reparse point whose kind cannot be read is taken for a link: never followed.
    if (!GetFileInformationByHandleEx(AHandle, FileAttributeTagInfo, &tag, sizeof tag)) return true;
    if (win::IsLinkReparseTag(tag.ReparseTag)) return true;
    AOther = true;
    return false;
}

// What was opened must be a file on a disk: a device ("NUL", "CON", "COM1"), a pipe or a
// socket is refused at once, as a folder is; and with ALinks refused, so is a symbolic link
// or a junction (opened as itself, never followed). Another kind of reparse point, opened as
// itself, is opened again through the drivers that own it, so that it reads and writes as the
// file it stands for: the same file, by its handle, not by a name that could point elsewhere
// by now.
HANDLE DiskFileOrRefuse(HANDLE AHandle, DWORD AAccess, TLinks ALinks, DWORD AShare = ShareMode) {
    if (GetFileType(AHandle) != FILE_TYPE_DISK) CloseAndRaise(AHandle, ioAccessDenied);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(AHandle, &info)) {
        const DWORD error = GetLastError();
        CloseHandle(AHandle);
        RaiseLastError(error);
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        CloseAndRaise(AHandle, ioAccessDenied);
    if (ALinks == TLinks::Follow) return AHandle;
    bool otherReparsePoint = false;
    if (IsLink(AHandle, info.dwFileAttributes, otherReparsePoint))
        CloseAndRaise(AHandle, ioAccessDenied);
    if (!otherReparsePoint) return AHandle;
    const HANDLE reopened = ReOpenFile(AHandle, AAccess, AShare, 0);
    if (reopened == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        CloseHandle(AHandle);
        RaiseLastError(error);
    }
    CloseHandle(AHandle);
    return reopened;
}

HANDLE Open(const std::string& APath, DWORD AAccess, DWORD ADisposition, TLinks ALinks,
            DWORD AShare = ShareMode) {
    const DWORD flags = FILE_ATTRIBUTE_NORMAL |
                        (ALinks == TLinks::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    return CreateFileW(AnsiToWide(APath).c_str(), AAccess, AShare, nullptr, ADisposition, flags,
                       nullptr);
}

// The byte range every copy of the program locks while it appends: a byte far beyond the end
// of any log, which no reader or writer touches.
constexpr DWORD AppendLockLow = 0xFFFFFFFE;
constexpr DWORD AppendLockHigh = 0x7FFFFFFF;

}  // namespace

TFile OpenForReading(const std::string& APath, TLinks ALinks) {
    // A folder opened as a file is refused by the system itself with access denied, 5. Opening
    // a device or a pipe never waits for its other end.
    const HANDLE file = Open(APath, GENERIC_READ, OPEN_EXISTING, ALinks);
    if (file == INVALID_HANDLE_VALUE) RaiseLastError(GetLastError());
    return AsFile(DiskFileOrRefuse(file, GENERIC_READ, ALinks));
}

TFolder OpenFolder(const std::string& APath) {
    // Backup semantics open a folder; the reparse flag opens a link or junction as itself.
    const HANDLE handle = CreateFileW(
        AnsiToWide(APath).c_str(), FILE_READ_ATTRIBUTES, ShareMode, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return NoFolder;
        RaiseLastError(error);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)) {
        CloseAndRaise(handle, ioPathNotFound);
    }
    // The handle only holds the folder, which a cloud-sync client may keep as a reparse point
    // of its own; the files in it are named by path.
    bool otherReparsePoint = false;
    if (IsLink(handle, info.dwFileAttributes, otherReparsePoint))
        CloseAndRaise(handle, ioAccessDenied);
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        CloseAndRaise(handle, ioPathNotFound);
    return reinterpret_cast<TFolder>(new TOpenFolder{handle, APath});
}

void CloseFolder(TFolder AFolder) noexcept {
    if (AFolder == NoFolder) return;
    CloseHandle(AsFolder(AFolder).Handle);
    delete &AsFolder(AFolder);
}

TFile CreateNewIn(TFolder AFolder, const std::string& AName) {
    // CREATE_NEW rather than truncating: when a second copy of the program created the file
    // since we looked, its lines must not be wiped; anything of that name, a link included,
    // makes it fail without following it.
    const HANDLE file =
        Open(PathIn(AFolder, AName), AppendAccess, CREATE_NEW, TLinks::Refuse, DayFileShareMode);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return NoFile;
        RaiseLastError(error);
    }
    // CREATE_NEW made it, unless the name is a device's ("NUL", "CON"), which every folder has.
    return AsFile(DiskFileOrRefuse(file, AppendAccess, TLinks::Refuse, DayFileShareMode));
}

TFile OpenForAppendingIn(TFolder AFolder, const std::string& AName) {
    // The file must exist, as for the run-time library's append.
    const HANDLE file =
        Open(PathIn(AFolder, AName), AppendAccess, OPEN_EXISTING, TLinks::Refuse, DayFileShareMode);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return NoFile;
        RaiseLastError(error);
    }
    return AsFile(DiskFileOrRefuse(file, AppendAccess, TLinks::Refuse, DayFileShareMode));
}

TFile OpenExistingForAppending(const std::string&, const std::string&) noexcept {
    // Windows refuses a reparse point only at the last name of a path: the folder is always
    // opened first (the long way).
    return NoFile;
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

TAppended AppendOnce(TFile AFile, std::string_view ABytes) {
    const HANDLE file = AsHandle(AFile);
    // Only one write lands in one piece at the end: an entry longer than one write can carry
    // (4 GiB) is more than any disk lets one call put there.
    if (ABytes.size() > MAXDWORD) RaiseLastError(ERROR_DISK_FULL);
    // The end as it stands now: nobody else can write the file while we hold it.
    const LARGE_INTEGER zero{};
    if (!SetFilePointerEx(file, zero, nullptr, FILE_END)) RaiseLastError(GetLastError());
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, ABytes.data(), static_cast<DWORD>(ABytes.size()), &written, nullptr);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    TAppended done;
    done.Written = written;
    if (ok && written == ABytes.size()) return done;
    if (written == 0 && !ok) RaiseLastError(error);
    // A write to a file on a disk is cut short only when the disk (or the quota) has no more
    // room. An append handle's position is left at the end of what it wrote, wherever the
    // end of the file was.
    done.End = win::PositionOf(AFile);
    done.Error = win::IoCodeOfLastError(ok ? ERROR_DISK_FULL : error);
    return done;
}

TLockTry TryLockForAppending(TFile AFile) noexcept {
    OVERLAPPED at{};
    at.Offset = AppendLockLow;
    at.OffsetHigh = AppendLockHigh;
    if (LockFileEx(AsHandle(AFile), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &at))
        return TLockTry::Taken;
    const DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? TLockTry::Busy
                                                                      : TLockTry::Unavailable;
}

void UnlockForAppending(TFile AFile) noexcept {
    OVERLAPPED at{};
    at.Offset = AppendLockLow;
    at.OffsetHigh = AppendLockHigh;
    UnlockFileEx(AsHandle(AFile), 0, 1, 0, &at);
}

std::int64_t Size(TFile AFile) noexcept {
    LARGE_INTEGER size{};
    return GetFileSizeEx(AsHandle(AFile), &size) ? size.QuadPart : -1;
}

bool Truncate(TFile AFile, std::int64_t ALength) noexcept {
    const HANDLE file = AsHandle(AFile);
    LARGE_INTEGER at{};
    at.QuadPart = ALength;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

bool Overwrite(TFile AFile, std::int64_t AOffset, std::string_view ABytes) noexcept {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(AOffset & 0xFFFFFFFF);
    place.OffsetHigh = static_cast<DWORD>(AOffset >> 32);
    DWORD written = 0;
    return WriteFile(AsHandle(AFile), ABytes.data(), static_cast<DWORD>(ABytes.size()), &written,
                     &place) &&
           written == ABytes.size();
}

void Close(TFile AFile) {
    if (!CloseHandle(AsHandle(AFile))) RaiseLastError(GetLastError());
}

void CloseLocked(TFile AFile) {
    UnlockForAppending(AFile);
    Close(AFile);
}

void CloseQuietly(TFile AFile) noexcept { CloseHandle(AsHandle(AFile)); }

}  // namespace fileos

namespace win {

std::int64_t PositionOf(fileos::TFile AFile) {
    LARGE_INTEGER zero{}, position{};
    return SetFilePointerEx(fileos::AsHandle(AFile), zero, &position, FILE_CURRENT)
               ? position.QuadPart
               : -1;
}

}  // namespace win

bool FolderExists(const std::string& APath) {
    const DWORD attributes = GetFileAttributesW(win::AnsiToWide(APath).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateFolder(const std::string& APath) {
    return CreateDirectoryW(win::AnsiToWide(APath).c_str(), nullptr) != 0;
}

bool FolderFileNames(const std::string& APath, std::vector<std::string>& ANames) {
    std::wstring pattern = win::AnsiToWide(APath);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        // A drive's root holds no "." or "..": empty, not unreadable.
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
        ANames.clear();
        return true;
    }
    ANames.clear();
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        // A name with a character the ANSI code page lacks cannot be opened through an 8-bit
        // path: its "?" would name nothing, or another file.
        bool lossy = false;
        std::string ansi = win::WideToAnsi(name, &lossy);
        if (!lossy) ANames.push_back(std::move(ansi));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return true;
}

bool RenameReplacing(const std::string& AFrom, const std::string& ATo) {
    return MoveFileExW(win::AnsiToWide(AFrom).c_str(), win::AnsiToWide(ATo).c_str(),
                       MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace pingarnya
