#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/FileHandle.h"
#include "platform/rtl/FileOs.h"

namespace pingarnya {

// Reads an 8-bit text file line by line, byte for byte. A line ends at LF or at CR LF; a CR
// not followed by LF is dropped and the line goes on. Ctrl-Z (byte 26) is the old end-of-file
// mark: once it is the next byte, the file is at its end, so a Ctrl-Z inside a line ends that
// line's text and nothing after it is read. Every failure raises EInOutError.
class TTextReader {
public:
    // Opens APath for reading; AChunkSize is the read buffer's size in bytes. Anything but a
    // regular file is refused as "File access denied" at once, never waited on; with
    // TLinks::Refuse so is a symbolic link at APath.
    explicit TTextReader(const std::string& APath, std::size_t AChunkSize = 64 * 1024,
                         fileos::TLinks ALinks = fileos::TLinks::Follow);
    ~TTextReader();
    TTextReader(const TTextReader&) = delete;
    TTextReader& operator=(const TTextReader&) = delete;

    // True when no byte is left or the next byte is a Ctrl-Z.
    bool Eof();
    // Reads the next line into ALine (its line end consumed, not stored).
    void ReadLine(std::string& ALine);
    // Closes the file; raises when the close fails. The destructor closes quietly.
    void Close();

private:
    bool Fill();  // false at the end of the file

    std::vector<char> FBuffer;
    TFileHandle FFile;  // holds nothing once closed
    std::size_t FPos = 0;
    std::size_t FEnd = 0;
};

// The file-system queries of the run-time library (the operating system's side: FileOs_posix.cpp).
bool FolderExists(const std::string& APath);
// Creates one folder level, writable by its owner only; gives whether it succeeded (callers
// that must not test it don't).
bool CreateFolder(const std::string& APath);
// The names of the entries in the folder APath (without "." and ".."), in no order; false
// when the folder cannot be read.
bool FolderFileNames(const std::string& APath, std::vector<std::string>& ANames);
// Puts the file AFrom in ATo's place in one step, replacing a file that is there (which
// std::rename leaves to the system: Windows' refuses); gives whether it did.
bool RenameReplacing(const std::string& AFrom, const std::string& ATo);

// A folder held open for one call, in which text files are created and appended to by name:
// every file of the call is in the folder that was opened, even when the path is made to
// point elsewhere meanwhile. A link where the folder or a file should be is refused as
// "File access denied", never followed.
class TTextFolder {
public:
    // The folder APath, opened by the first call that needs it, and created (one level) then
    // when nothing of that name exists; whether that creation worked is not tested, the open
    // after it says why: "Invalid filename" when the folder is still missing or something
    // else stands there. An append to a file that is there already may need no open of the
    // folder at all, where the system refuses links on the whole path in the file's own open.
    explicit TTextFolder(std::string APath);
    ~TTextFolder();
    TTextFolder(const TTextFolder&) = delete;
    TTextFolder& operator=(const TTextFolder&) = delete;

    // Creates AName holding exactly ABytes. Gives false, writing nothing, when anything of
    // that name exists (another copy of the program created the file in the meantime).
    bool CreateFileWith(const std::string& AName, std::string_view ABytes);
    // Appends ABytes, ended by CR LF, to the existing file AName as one entry: appends of
    // several processes never interleave, and a write the disk cuts short leaves no part of
    // a line unended (TFileHandle::AppendEntry). Gives false, writing nothing, when there is no
    // file of that name.
    bool AppendToExisting(const std::string& AName, std::string_view ABytes);
    // The same, but a missing file raises "File not found".
    void Append(const std::string& AName, std::string_view ABytes);

private:
    fileos::TFolder Folder();

    std::string FPath;
    fileos::TFolder FFolder = fileos::NoFolder;
};

}  // namespace pingarnya
