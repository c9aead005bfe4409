#pragma once

#include <string_view>

// The program's standard output and error, for text in UTF-8. One implementation per platform
// (Console_posix.cpp, Console_win.cpp).
namespace pingarnya::console {

enum class TStream { Out, Err };

// Writes AUtf8 to the stream: to a Windows console as wide text, so that its characters show
// whatever the console's code page; to a pipe, a file or any POSIX terminal as the UTF-8 bytes.
// Gives whether all of it was written.
bool Write(TStream AStream, std::string_view AUtf8);

}  // namespace pingarnya::console
