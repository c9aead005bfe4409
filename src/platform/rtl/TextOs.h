#pragma once

#include <string>
#include <string_view>

// The code page of the user's 8-bit text, one implementation per platform (TextOs_posix.cpp,
// TextOs_win.cpp), chosen in CMake.
namespace pingarnya {

// Bytes in the user's single-byte code page as UTF-8, for the screen: Windows-1251 on POSIX
// (the code page the operators' files are written in), the ANSI code page on Windows.
std::string CodePageToUtf8(std::string_view ABytes);

// How many of the first bytes of ABytes hold its first AMaxChars characters in that code page,
// so that a text is cut between characters: AMaxChars itself for a single-byte code page, more
// where a character takes two bytes (the ANSI code pages of East Asian systems).
std::size_t CodePagePrefixLength(std::string_view ABytes, std::size_t AMaxChars);

}  // namespace pingarnya
