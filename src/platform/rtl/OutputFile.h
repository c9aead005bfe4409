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

// What stands at APath, a link at its last name not followed.
enum class TStanding : std::uint8_t {
    Nothing,  // nothing of that name
    File,     // a regular file
    Folder,
    Special,  // a device, a FIFO, a socket; on Windows a device name (NUL, CON) or a pipe
    Link,     // a symbolic link (on Windows also a junction) someone else may have planted
    // A symbolic link owned by root: the system's own, such as /dev/stdout; nobody else can
    // plant one in a folder they may write. POSIX only.
    SystemLink,
    // A symbolic link the process's own user owns, such as the shell's /dev/fd/63 for >(...)
    // (the kernel's link to a pipe). POSIX only.
    OwnLink,
};
TStanding WhatStands(const std::string& APath);
// What APath leads to, links followed: Nothing, File, Folder or Special.
TStanding WhatItLeadsTo(const std::string& APath);

// How an output is put at its name, by what stands there.
enum class TOutputWay : std::uint8_t {
    // Written beside and renamed over (WriteTemporaryBeside, MoveOver): a new name, a regular
    // file, and a link anyone else may have planted, which is itself replaced.
    Replace,
    InPlace,      // a device or a FIFO: written as it is, never replaced
    ThroughLink,  // a system link: written through into whatever it leads to
    // The user's own link to a device or a FIFO: written through into it; a regular file
    // found there instead is left alone.
    ThroughLinkToDevice,
};
TOutputWay OutputWayFor(const std::string& APath);

// Writes ABytes into what stands at APath as it is, creating and replacing nothing, as AWay
// (never Replace) says: a device or a FIFO (a FIFO nobody reads is refused rather than waited
// on), or what a link leads to, a regular file there cut to nothing first where a system link
// leads to it. A regular file reached otherwise (swapped in since OutputWayFor looked) is
// refused untouched.
void WriteInPlace(const std::string& APath, std::string_view ABytes, TOutputWay AWay);

// The operating system's side.
namespace os {
// Creates APath new, for writing, read and write for its owner and read for the others as the
// file-mode mask allows; NoFile when anything of that name exists. Never follows a link.
fileos::TFile CreateExclusive(const std::string& APath);
// Writes all of ABytes.
void WriteAll(fileos::TFile AFile, std::string_view ABytes);
// Opens what stands at APath for writing in place, as WriteInPlace describes; never creates.
// AFollow follows a link at the last name; AFileToo takes a regular file there (cut to
// nothing), which is otherwise refused.
fileos::TFile OpenInPlace(const std::string& APath, bool AFollow, bool AFileToo);
}  // namespace os

}  // namespace pingarnya::outputfile
