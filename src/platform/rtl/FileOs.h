#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The text files' operating-system calls, and nothing else. One implementation per platform
// (FileOs_posix.cpp; a Windows one can stand beside it), chosen in CMake. The file-system
// queries of TextFile.h (FolderExists, FileExists, CreateFolder) are defined there too.
//
// Every failure is raised inside the implementation as the EInOutError of the I/O error
// table: the system's error code is translated there, once.
namespace pingarnya::fileos {

// A file as the operating system names it: an int on POSIX, a HANDLE on Windows; both fit.
using TFile = std::intptr_t;
constexpr TFile NoFile = -1;

// Opens APath for reading. A folder opened as a file is refused as access denied.
TFile OpenForReading(const std::string& APath);
// Creates APath as a new file for writing; other programs may read it meanwhile. Gives NoFile
// when a file of that name exists already (a folder of that name is an error).
TFile CreateNew(const std::string& APath);
// Opens the existing file APath for appending: every write lands at its end, in one piece
// with respect to other writers. Gives NoFile when the file or its folder does not exist.
TFile OpenForAppending(const std::string& APath);
// Raises the error of opening APath, which does not exist: "File not found", or "Invalid
// filename" when its folder is missing too.
[[noreturn]] void RaiseNotFound(const std::string& APath);

// Reads up to ACount bytes into ABuffer; the count read, 0 at the end of the file.
std::size_t Read(TFile AFile, char* ABuffer, std::size_t ACount);
// Writes all of ABytes.
void Write(TFile AFile, std::string_view ABytes);
// Closes AFile, which is closed afterwards even when the close raises.
void Close(TFile AFile);
// Closes AFile without telling a failure, on the way out of a call that failed.
void CloseQuietly(TFile AFile) noexcept;

}  // namespace pingarnya::fileos
