#pragma once

#include <string>
#include <string_view>

namespace pingarnya {

// The lines of one log file, read whole and cut where the text reader of the run-time library
// cuts them: at LF or CR LF, a CR not followed by LF dropped, nothing read from the first
// Ctrl-Z on. A log day's file is small; reading it at once and cutting it in place is what
// lets a year of them be reported in a fraction of a second.
class TLogFileLines {
public:
    // Reads APath; raises EInOutError as the text reader would. The buffer is kept for the
    // next file.
    void Load(const std::string& APath);
    // The next line, valid until the next call; false after the last.
    bool Next(std::string_view& ALine);

private:
    std::string FBytes;
    std::string FScratch;  // a line with a stray CR, the CR taken out
    std::size_t FPos = 0;
};

}  // namespace pingarnya
