#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "logformat/LogDay.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/ProgramFolder.h"
#include "platform/rtl/Regional.h"

namespace pingarnya {

// The log is Windows-1251 throughout, while regional texts are UTF-8 and may hold characters
// the code page lacks (a Korean AM/PM text, the direction marks of an Arabic date): ANowText,
// a date and time text in ASettings (the current regional settings unless given), as the log
// writes it: in the code page, "?" for what it cannot hold, and where it cannot hold all of a
// 12-hour text, with the time on the 24-hour clock of the same picture, so that no marker
// lost to a "?" leaves morning and evening alike. Whoever composes an entry writes its time
// stamp so, and WriteLogEntry the creation line's; the rest of an entry (addresses included)
// is written byte for byte.
std::string LogTimeText(std::string_view ANowText, const TFormatSettings& ASettings);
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

// The event log as the running monitor writes it: into the folder of the program found once,
// when the log is made at the window's start (finding it asks the system each time: a
// readlink of /proc/self/exe on Linux), at the moment LocalClock gives.
class TEventLog {
public:
    explicit TEventLog(std::string AProgramFolder = ProgramFolder())
        : FProgramFolder(std::move(AProgramFolder)) {}

    // One entry: WriteLogEntry's, with its errors.
    void Write(std::string_view AText) const { WriteLogEntry(FProgramFolder, AText, LocalClock()); }

    const std::string& Folder() const { return FProgramFolder; }

private:
    std::string FProgramFolder;
};

}  // namespace pingarnya
