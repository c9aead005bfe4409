#pragma once

#include <string>

namespace pingarnya {

// The folder that holds the running program's file (not the working directory), ending in
// "/". Tests point it at a folder of their own with OverrideProgramFolder.
std::string ProgramFolder();
// The program file's name without its folder.
std::string ProgramFileName();
// The full path of the running program's file, folders separated by "/"; empty when the
// system does not tell. The one operating-system call here, one implementation per platform
// (ProgramFolder_linux.cpp).
std::string ProgramFilePath();
// Puts AFolder (which must end in "/") in place of the program's folder; empty restores it.
void OverrideProgramFolder(std::string AFolder);

}  // namespace pingarnya
