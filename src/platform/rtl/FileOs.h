#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The text files' operating-system calls, and nothing else: the primitives (open, read, one
// write at the end, size, truncate, overwrite, lock and unlock) from which FileHandle.cpp
// makes the rules that every system shares (the bounded wait for the appenders' lock, the
// mend of a cut-short append). One implementation per platform (FileOs_posix.cpp,
// FileOs_win.cpp), chosen in CMake. The file-system queries of TextFile.h (FolderExists,
// CreateFolder) are defined there too.
//
// Every failure is raised inside the implementation as the EInOutError of the I/O error
// table: the system's error code is translated there, once. No operation waits for anything
// but the file system: a special file (a FIFO, a device, a socket) is refused, never waited on.
// Where an operation refuses a link, a symbolic link (or a Windows symbolic link or junction)
// at that place is "File access denied" and is never followed, dangling or not, whatever it
// points at. Other Windows reparse points (a cloud-sync client's placeholders, a deduplicated
// volume's files) are files like any other.
namespace pingarnya::fileos {

// A file or folder as the operating system names it: an int on POSIX, a HANDLE on Windows;
// both fit.
using TFile = std::intptr_t;
constexpr TFile NoFile = -1;
using TFolder = std::intptr_t;
constexpr TFolder NoFolder = -1;

// Whether an open follows a symbolic link at the path's last name, or refuses it.
enum class TLinks { Follow, Refuse };

// Opens APath for reading, without waiting: anything but a regular file (a folder, a FIFO,
// a device, a socket) is refused as access denied. With TLinks::Refuse a link at APath is
// refused too.
TFile OpenForReading(const std::string& APath, TLinks ALinks);

// Opens the existing folder APath, so that the files of one call are named relative to it
// and a folder swapped in the meantime is never written. Refuses a link. Gives NoFolder when
// nothing of that name exists; something that is not a folder is "Invalid filename".
TFolder OpenFolder(const std::string& APath);
void CloseFolder(TFolder AFolder) noexcept;

// Creates AName in AFolder as a new regular file for appending (read and write for its owner,
// read for the others, as the process's file-mode mask allows); other programs may read it
// meanwhile. Gives NoFile, opening nothing, when anything of that name exists already (a
// link included, which is never followed).
TFile CreateNewIn(TFolder AFolder, const std::string& AName);
// Opens the existing regular file AName in AFolder for appending; refuses a link and any
// other kind of file. Its mode and owner stay as they are. Gives NoFile when nothing of that
// name exists.
TFile OpenForAppendingIn(TFolder AFolder, const std::string& AName);

// Opens the existing regular file AName of the folder AFolderPath for appending in one step,
// where the system can refuse a link anywhere on the whole path while it opens. Gives NoFile
// whenever it did not open the file that way, for whatever reason (nothing there, a link on
// the path, a system that cannot refuse links on the whole path, a failure): the caller then
// takes the long way through OpenFolder and OpenForAppendingIn, which tells why. Never opens
// anything the long way would refuse. Its mode and owner stay as they are.
TFile OpenExistingForAppending(const std::string& AFolderPath, const std::string& AName) noexcept;

// Reads up to ACount bytes into ABuffer; the count read, 0 at the end of the file.
std::size_t Read(TFile AFile, char* ABuffer, std::size_t ACount);

// What one write at the end of a file did.
struct TAppended {
    std::size_t Written = 0;  // bytes that reached the file, in one piece
    // When the write was cut short: the offset just after the bytes that got there (-1 when
    // the system does not say), and the I/O error code to raise.
    std::int64_t End = -1;
    int Error = 0;
};

// Puts ABytes at the end of the file in one write: it lands in one piece with respect to
// every other writer. Never writes the rest after a short write, which could put another
// writer's bytes in the middle. A write that fails before anything got through raises.
TAppended AppendOnce(TFile AFile, std::string_view ABytes);

// The lock that every copy of the program holds while it appends to a file (a whole-file
// lock on POSIX, a byte far beyond any log's end on Windows), tried once without waiting.
enum class TLockTry { Taken, Busy, Unavailable };
TLockTry TryLockForAppending(TFile AFile) noexcept;
void UnlockForAppending(TFile AFile) noexcept;

// The file's size in bytes, -1 when the system does not say.
std::int64_t Size(TFile AFile) noexcept;
// Cuts the file to ALength bytes; gives whether it did.
bool Truncate(TFile AFile, std::int64_t ALength) noexcept;
// Writes ABytes over the file's bytes from AOffset on, which needs no new room on the disk;
// gives whether it did. An append handle may afterwards write elsewhere than at the end:
// it is only closed after this.
bool Overwrite(TFile AFile, std::int64_t AOffset, std::string_view ABytes) noexcept;

// Closes AFile, which is closed afterwards even when the close raises.
void Close(TFile AFile);
// The same for a file whose appenders' lock is held, which the close releases with it (on
// Windows, whose close releases locks only in its own time, after an unlock of its own).
void CloseLocked(TFile AFile);
// Closes AFile without telling a failure, on the way out of a call that failed.
void CloseQuietly(TFile AFile) noexcept;

}  // namespace pingarnya::fileos
