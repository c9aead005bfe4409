#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/FileOs.h"

// Files a program writes whole and puts in place of an older one (a report's page, its CSV),
// in folders others may be able to write. The policy (names, clean-up) is OutputFile.cpp's;
// the operating-system calls are OutputFile_posix.cpp's and OutputFile_win.cpp's. Every
// failure raises the EInOutError of the I/O error table, so a caller can say why.
namespace pingarnya::outputfile {

// Writes ABytes to a new file in APath's folder, named APath + ".tmp" and a random part, and
// gives its path; the caller puts it in place with MoveOver or removes it. The file is created
// exclusively and never through a link: a name that anything holds already (a file, a link
// planted there, dangling or not) is passed over for another, so whoever can write the folder
// cannot make the write land elsewhere. On any failure nothing is left behind.
std::string WriteTemporaryBeside(const std::string& APath, std::string_view ABytes);

// Puts the file AFrom in ATo's place in one step, replacing what is there (a link at ATo is
// itself replaced, its target untouched).
void MoveOver(const std::string& AFrom, const std::string& ATo);

// Removes the file APath; a failure is not told (a clean-up on the way out).
void RemoveQuietly(const std::string& APath) noexcept;

// Whether APath and AOther name one file that exists: the same device and file number, links
// at the last name not followed.
bool SameExistingFile(const std::string& APath, const std::string& AOther);

// Whether a symbolic link (on Windows also a junction) stands at APath, not followed.
bool IsLink(const std::string& APath);

// The operating system's side.
namespace os {
// Creates APath new, for writing, read and write for its owner and read for the others as the
// file-mode mask allows; NoFile when anything of that name exists. Never follows a link.
fileos::TFile CreateExclusive(const std::string& APath);
// Writes all of ABytes.
void WriteAll(fileos::TFile AFile, std::string_view ABytes);
}  // namespace os

}  // namespace pingarnya::outputfile
