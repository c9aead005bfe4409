#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The text files' operating-system calls, and nothing else. One implementation per platform
// (FileOs_posix.cpp, FileOs_win.cpp), chosen in CMake. The file-system
// queries of TextFile.h (FolderExists, CreateFolder) are defined there too.
//
// Every failure is raised inside the implementation as the EInOutError of the I/O error
// table: the system's error code is translated there, once. No operation waits for anything
// but the file system: a special file (a FIFO, a device, a socket) is refused, never waited on.
// Where an operation refuses a link, a symbolic link (or a Windows reparse point) at that
// place is "File access denied" and is never followed, dangling or not, whatever it points at.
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

// Reads up to ACount bytes into ABuffer; the count read, 0 at the end of the file.
std::size_t Read(TFile AFile, char* ABuffer, std::size_t ACount);
// Appends ABytes, which end in CR LF, as one entry: it lands at the end of the file in one
// piece with respect to every other writer. When the disk cuts the write short, the error is
// raised only after the file has been left with every line ended: what this call added is
// removed when nothing was appended after it, and otherwise (or when it cannot be removed)
// the part that got through is ended in place with CR LF (a single byte with LF), so that
// nothing is glued onto it. The look at the file's end and the removal must be one step with
// respect to other copies of the program appending (on POSIX a whole-file write lock that every
// append holds for its write, waited for at most about 50 ms); where that cannot be had, the
// part is ended in place instead of removed.
void AppendEntry(TFile AFile, std::string_view ABytes);
// Closes AFile, which is closed afterwards even when the close raises.
void Close(TFile AFile);
// Closes AFile without telling a failure, on the way out of a call that failed.
void CloseQuietly(TFile AFile) noexcept;

}  // namespace pingarnya::fileos
