#pragma once

#include <string>

namespace pingarnya {

// The folder that holds the running program's file (not the working directory), ending in
// "/". Tests point it at a folder of their own with OverrideProgramFolder.
std::string ProgramFolder();
// The program file's name without its folder.
std::string ProgramFileName();
// Puts AFolder (which must end in "/") in place of the program's folder; empty restores it.
void OverrideProgramFolder(std::string AFolder);

}  // namespace pingarnya
