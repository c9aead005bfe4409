#pragma once

#include <string>
#include <string_view>

#include "logformat/LogDay.h"
#include "platform/rtl/Clock.h"

namespace pingarnya {

// The log is Windows-1251 throughout, while regional texts are UTF-8 and may hold characters
// the code page lacks (a Korean AM/PM text, the direction marks of an Arabic date): ANowText,
// a date and time text in the current regional settings, as the log writes it ("?" for what
// the code page cannot hold). Whoever composes an entry writes its time stamp so, and
// WriteLogEntry the creation line's; the rest of an entry (addresses included) is written
// byte for byte.
std::string LogTimeText(std::string_view ANowText);

// Appends AText and CR LF to the day's log file in AProgramFolder + "log/", creating the
// folder and the file (with its creation line) when missing. AClock gives the moment that
// names the file and dates the creation line. Each line is one append-mode write and no file
// stays open between calls, so two copies of the program writing the same file neither
// interleave nor lose lines; a write that a full disk cuts short leaves every line of the
// file whole. A symbolic link where the folder or the file should be is "File access
// denied" and is never followed; files that exist keep their mode and owner. Raises
// EInOutError with the failing step's code; a path longer than MaxLogPathLength raises
// "Invalid filename" before anything is created.
void WriteLogEntry(const std::string& AProgramFolder, std::string_view AText, const TClock& AClock);
// The same into the folder ALogFolder itself (no "log/" added): the service's --log folder.
void WriteLogEntryInFolder(std::string ALogFolder, std::string_view AText, const TClock& AClock);

}  // namespace pingarnya
