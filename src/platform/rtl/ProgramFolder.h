#pragma once

#include <string>

namespace pingarnya {

// The folder that holds the running program's file (not the working directory), ending in
// the system's path separator ("/"; "\\" on Windows). Tests point it at a folder of their own
// with a TScopedProgramFolder.
std::string ProgramFolder();
// The program file's name without its folder.
std::string ProgramFileName();
// The full path of the running program's file, in the 8-bit strings of the program; empty
// when the system does not tell. The one operating-system call here, one implementation per
// platform (ProgramFolder_linux.cpp, ProgramFolder_win.cpp).
std::string ProgramFilePath();
// The characters that end a folder's name in such a path: "/" on POSIX, "\\" and "/" on
// Windows. Defined beside ProgramFilePath.
const char* PathSeparators();
// Whether APath is relative: not rooted, so it means something only beside a folder. On
// Windows a path with a drive ("C:\\x", even "C:x") or a leading separator is not. Defined
// beside PathSeparators.
bool IsRelativePath(const std::string& APath);
// APath, or when it is relative, APath in AFolder: a relative path in the settings means the
// settings' own folder (the program's, or a service's configuration folder), as config.ini's
// place does, never the working folder.
std::string PathFromFolder(const std::string& APath, const std::string& AFolder);
// AName in the folder AFolder: joined with the system's separator unless AFolder ends in one
// already; AName alone when AFolder is empty.
std::string PathInFolder(const std::string& AFolder, const std::string& AName);
// Puts AFolder (which must end in a path separator) in place of the program's folder for its
// lifetime. Scopes nest; each restores the folder that was in force when it was made. Main
// thread only.
class TScopedProgramFolder {
public:
    explicit TScopedProgramFolder(std::string AFolder);
    ~TScopedProgramFolder();
    TScopedProgramFolder(const TScopedProgramFolder&) = delete;
    TScopedProgramFolder& operator=(const TScopedProgramFolder&) = delete;

private:
    std::string FPrevious;
};

}  // namespace pingarnya
