#pragma once

#include <string>
#include <string_view>

namespace pingarnya {

// Strings of this program are 8-bit byte strings, kept as the files hold them. These are the
// few places where a code page matters.

// True when ABytes is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view ABytes);

// Windows-1251 to UTF-8; every byte maps (0x98, unassigned, becomes U+FFFD).
std::string Cp1251ToUtf8(std::string_view ABytes);
// UTF-8 to Windows-1251, for the program's fixed Cyrillic texts; a character the code page
// lacks becomes "?".
std::string Utf8ToCp1251(std::string_view AText);

// How bytes from a file are shown: as UTF-8 when they are valid UTF-8 (the program's own
// texts, and files saved as UTF-8), else in the user's 8-bit code page (TextOs.h): Windows-1251,
// the code page the operators' host lists are written in, on POSIX; the ANSI code page on
// Windows. The result is UTF-8.
std::string DisplayUtf8(std::string_view ABytes);

// The error box's rule: "." is appended when the message is not empty and its last byte
// sorts after "." (so not after ".", a blank, "!", ")", "," or "-").
std::string AddFinalDot(std::string AMessage);

// Counts the characters of a path the way a Windows path limit counts them: for UTF-8, code
// points, otherwise bytes.
std::size_t PathLength(std::string_view APath);

}  // namespace pingarnya
