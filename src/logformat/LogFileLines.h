#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/FileOs.h"

namespace pingarnya {

// The lines of one log file, read whole and cut by the text files' line rule (TextLines.h),
// as the run-time's line reader cuts them. A log day's file is small; reading it at once and
// cutting it in place is what lets a year of them be reported in a fraction of a second.
class TLogFileLines {
public:
    // Reads APath; raises EInOutError as the text reader would. With TLinks::Refuse a link at
    // APath is "File access denied" and never followed. The buffer is kept for the next file.
    void Load(const std::string& APath, fileos::TLinks ALinks = fileos::TLinks::Follow);
    // The lines of ABytes instead of a file's (kept as a copy).
    void Assign(std::string_view ABytes);
    // The next line, valid until the next call; false after the last.
    bool Next(std::string_view& ALine);

private:
    std::string FBytes;
    std::string FScratch;  // a line with a stray CR, the CR taken out
    std::size_t FPos = 0;
};

}  // namespace pingarnya
