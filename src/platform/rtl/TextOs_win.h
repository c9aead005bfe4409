#pragma once

#include <string>
#include <string_view>

// Conversions between the 8-bit strings of the program and the UTF-16 of the Windows API,
// for the other Windows files of the run-time library.
namespace pingarnya::win {

// 8-bit text in the ANSI code page (CP_ACP) as UTF-16: what an 8-bit Windows program's
// strings stand for.
std::wstring AnsiToWide(std::string_view ABytes);
// UTF-16 as 8-bit text in the ANSI code page; ALossy, when given, is set when a character
// had no byte of its own there.
std::string WideToAnsi(std::wstring_view AText, bool* ALossy = nullptr);
// UTF-16 as UTF-8.
std::string WideToUtf8(std::wstring_view AText);

}  // namespace pingarnya::win
