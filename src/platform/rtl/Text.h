#pragma once

#include <string>
#include <string_view>

namespace pingarnya {

// Strings of this program are 8-bit byte strings, kept as the files hold them. These are the
// few places where a code page matters.

// Appends the code point ACode to AText in UTF-8.
void AppendUtf8(std::string& AText, char32_t ACode);
// Decodes the UTF-8 sequence at APos into ACode and moves APos past it; false, leaving APos,
// for a malformed one (an overlong, a surrogate, anything above U+10FFFF).
bool DecodeUtf8(std::string_view ABytes, std::size_t& APos, char32_t& ACode);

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

// The most characters a grid cell or a pane line shows. Lines of the host list may be of any
// length and are kept whole; showing one whole would cost the window a layout of all of it.
constexpr std::size_t MaxShownChars = 4096;

// DisplayUtf8 of ABytes cut after its first AMaxChars characters, with "…" appended when
// anything was cut. A character is a code point, so no UTF-8 sequence is split, nor a pair
// of UTF-16 surrogates once shown. The encoding is chosen from all of ABytes, as DisplayUtf8
// chooses it, but only what is shown is converted.
std::string DisplayUtf8Prefix(std::string_view ABytes, std::size_t AMaxChars = MaxShownChars);

// The error box's rule: "." is appended when the message is not empty and its last byte
// sorts after "." (so not after ".", a blank, "!", ")", "," or "-").
std::string AddFinalDot(std::string AMessage);

// Counts the characters of a path the way a Windows path limit counts them: for UTF-8, code
// points, otherwise bytes.
std::size_t PathLength(std::string_view APath);

}  // namespace pingarnya
