#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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
    bool Next(std::string_view& ALine) {
        if (!NextRaw(ALine)) return false;
        ALine = Cleaned(ALine);
        return true;
    }
    // The next line as the file holds it, before its LF: its CRs are still in it. Valid until
    // the next Load or Assign; false after the last.
    bool NextRaw(std::string_view& ALine) {
        if (FPos >= FEnd) return false;
        const char* const begin = FBytes.data() + FPos;
        const void* lineFeed = std::memchr(begin, '\n', FEnd - FPos);
        const std::size_t length =
            lineFeed ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - begin)
                     : FEnd - FPos;
        ALine = std::string_view(begin, length);
        FPos += length + 1;  // past the LF, or past the end when there is none
        return true;
    }
    // The bytes from where the next line begins to the end of the lines, and a step past the
    // first AByteCount of them (a line with its LF), for a reader that finds a line's end
    // itself.
    std::string_view Rest() const {
        return FPos < FEnd ? std::string_view(FBytes.data() + FPos, FEnd - FPos)
                           : std::string_view();
    }
    void Skip(std::size_t AByteCount) { FPos += AByteCount; }
    // ARaw, a line NextRaw gave, as Next gives it: its CRs dropped. Valid until the next call.
    std::string_view Cleaned(std::string_view ARaw);

private:
    void Loaded();

    std::vector<char> FBytes;  // its size only grows, so a file is read with no clearing first
    std::size_t FEnd = 0;      // the end of the lines: the file's end, or its first end mark
    std::size_t FPos = 0;
    std::string FScratch;  // a line with a stray CR, the CR taken out
};

}  // namespace pingarnya
