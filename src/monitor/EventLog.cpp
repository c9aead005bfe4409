#include "monitor/EventLog.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "logformat/FixedTexts.h"
#include "platform/rtl/IoError.h"
#include "platform/rtl/ProgramFolder.h"
#include "platform/rtl/Regional.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"

namespace pingarnya {

std::string LogTimeText(std::string_view ANowText) {
    for (const char c : ANowText) {
        if (static_cast<unsigned char>(c) >= 0x80) return Utf8ToCp1251(ANowText);
    }
    return std::string(ANowText);
}

namespace {

// The day file's name changes once a log day: an entry of the same log day as the one before
// takes the name made then. Each thread that writes the log keeps its own.
const std::string& DayFileName(const TLocalTime& ANow) {
    thread_local std::int64_t day = std::numeric_limits<std::int64_t>::min();
    thread_local std::string name;
    const std::int64_t today = LogDayOf(ToWallSeconds(ANow));
    if (today != day) {
        name = LogFileNameOfDay(today);
        day = today;
    }
    return name;
}

// Entries up to this size (nearly all: a time, an address and a status) are put together on
// the stack.
constexpr std::size_t ShortEntry = 256;

}  // namespace

void WriteLogEntry(const std::string& AProgramFolder, std::string_view AText,
                   const TClock& AClock) {
    std::string folder;
    folder.reserve(AProgramFolder.size() + 3);
    folder.append(AProgramFolder).append("log");
    WriteLogEntryInFolder(std::move(folder), AText, AClock);
}

void WriteLogEntryInFolder(std::string ALogFolder, std::string_view AText, const TClock& AClock) {
    std::string folder = std::move(ALogFolder);
    // The day file's name is joined with one separator: a folder given with its own keeps it.
    while (folder.size() > 1 && std::strchr(PathSeparators(), folder.back())) folder.pop_back();
    const std::string& name = DayFileName(AClock());
    // The name is plain ASCII: the path's length is the folder's, the separator and the name's.
    // A path has no more characters than bytes, so only a long one needs counting.
    const std::size_t bytes = folder.size() + 1 + name.size();
    if (bytes > MaxLogPathLength && PathLength(folder) + 1 + name.size() > MaxLogPathLength)
        RaiseInOutError(ioPathNotFound);

    // The text and its line end side by side, for one write; an entry of megabytes is copied
    // once.
    char shortEntry[ShortEntry];
    std::string longEntry;
    std::string_view entry;
    if (AText.size() + 2 <= ShortEntry) {
        char* end = std::copy(AText.begin(), AText.end(), shortEntry);
        *end++ = '\r';
        *end++ = '\n';
        entry = std::string_view(shortEntry, static_cast<std::size_t>(end - shortEntry));
    } else {
        longEntry.reserve(AText.size() + 2);
        longEntry.append(AText).append("\r\n");
        entry = longEntry;
    }
    // A link planted where the folder or the day's file should be is refused rather than
    // followed, whichever way the file is reached (TTextFolder): the program may run with more
    // rights than whoever can write beside it.
    TTextFolder logFolder(std::move(folder));
    // Nearly every entry goes to a file that is there already: try that first. The result
    // is the same as looking for the file first.
    if (logFolder.AppendToExisting(name, entry)) return;

    // Dated in plain local time, not shifted like the file's name.
    const std::string creation =
        LogTimeText(DateTimeText(FormatSettings(), AClock())) + CreationLineText() + "\r\n";
    logFolder.CreateFileWith(name, creation);
    logFolder.Append(name, entry);
}

}  // namespace pingarnya
