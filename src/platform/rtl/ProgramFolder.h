#pragma once

#include <string>

namespace pingarnya {

// The folder that holds the running program's file (not the working directory), ending in
// "/". Tests point it at a folder of their own with a TScopedProgramFolder.
std::string ProgramFolder();
// The program file's name without its folder.
std::string ProgramFileName();
// The full path of the running program's file, folders separated by "/"; empty when the
// system does not tell. The one operating-system call here, one implementation per platform
// (ProgramFolder_linux.cpp).
std::string ProgramFilePath();
// Puts AFolder (which must end in "/") in place of the program's folder for its lifetime.
// Scopes nest; each restores the folder that was in force when it was made. Main thread only.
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
