#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pingarnya {

// Reads an 8-bit text file line by line, byte for byte. A line ends at LF or at CR LF; a CR
// not followed by LF is dropped and the line goes on. Ctrl-Z (byte 26) is the old end-of-file
// mark: once it is the next byte, the file is at its end, so a Ctrl-Z inside a line ends that
// line's text and nothing after it is read. Every failure raises EInOutError.
class TTextReader {
public:
    // Opens APath for reading; AChunkSize is the read buffer's size in bytes.
    explicit TTextReader(const std::string& APath, std::size_t AChunkSize = 64 * 1024);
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
    std::intptr_t FHandle = -1;  // the operating system's file (FileOs.h), -1 once closed
    std::size_t FPos = 0;
    std::size_t FEnd = 0;
};

// The file-system queries of the run-time library (the operating system's side: FileOs_posix.cpp).
bool FolderExists(const std::string& APath);
bool FileExists(const std::string& APath);
// Creates one folder level; gives whether it succeeded (callers that must not test it don't).
bool CreateFolder(const std::string& APath);

// Creates APath as a new file holding exactly ABytes. Gives false, writing nothing, when a
// file of that name appeared in the meantime (another copy of the program created it).
bool CreateTextFileWith(const std::string& APath, std::string_view ABytes);

// Appends ABytes to the existing file APath with a single write in append mode, so that
// appends of several processes to the same file never interleave.
void AppendToTextFile(const std::string& APath, std::string_view ABytes);
// The same, but gives false, writing nothing, when the file or its folder does not exist.
bool AppendToExistingTextFile(const std::string& APath, std::string_view ABytes);

}  // namespace pingarnya
