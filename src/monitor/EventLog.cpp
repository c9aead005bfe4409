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

namespace {

bool Digits(std::string_view AText, std::size_t AAt, std::size_t ACount) {
    if (AAt + ACount > AText.size()) return false;
    for (std::size_t k = AAt; k < AAt + ACount; ++k)
        if (AText[k] < '0' || AText[k] > '9') return false;
    return true;
}

// ANowText, a 12-hour text of ASettings (DateTimeText's), with its time on a 24-hour clock in
// the same picture: the marker and the blank beside it gone, the hour 0 to 23 with the leading
// zero the picture asks for. Empty where the text is no such time (a date alone, the same
// text for AM and PM).
std::string TwentyFourHourText(std::string_view ANowText, const TFormatSettings& ASettings) {
    const std::string& am = ASettings.AmText;
    const std::string& pm = ASettings.PmText;
    if (am == pm) return {};
    const std::string& sep = ASettings.TimeSeparator;
    std::string_view rest = ANowText;
    bool afternoon = false;
    if (!ASettings.AmPmBeforeTime) {
        // The longer first: one marker may end with the other.
        const bool pmFirst = pm.size() >= am.size();
        const std::string& first = pmFirst ? pm : am;
        const std::string& second = pmFirst ? am : pm;
        if (rest.ends_with(" " + first)) {
            afternoon = pmFirst;
        } else if (rest.ends_with(" " + second)) {
            afternoon = !pmFirst;
        } else {
            return {};
        }
        rest.remove_suffix((afternoon ? pm : am).size() + 1);
    }
    // From the end: two digits of seconds, the separator, two of minutes, the separator, the
    // hour's one or two.
    if (rest.size() < 2 * sep.size() + 5) return {};
    const std::size_t seconds = rest.size() - 2;
    const std::size_t minutes = seconds - sep.size() - 2;
    const std::size_t hourEnd = minutes - sep.size();
    if (!Digits(rest, seconds, 2) || !Digits(rest, minutes, 2) ||
        rest.substr(seconds - sep.size(), sep.size()) != sep ||
        rest.substr(hourEnd, sep.size()) != sep || !Digits(rest, hourEnd - 1, 1))
        return {};
    std::size_t hourStart = hourEnd - 1;
    if (hourStart > 0 && Digits(rest, hourStart - 1, 1)) --hourStart;
    std::string_view date = rest.substr(0, hourStart);
    if (ASettings.AmPmBeforeTime) {
        if (date.ends_with(" " + pm + " ")) {
            afternoon = true;
        } else if (!date.ends_with(" " + am + " ")) {
            return {};
        }
        date.remove_suffix((afternoon ? pm : am).size() + 1);
    }
    const int hour12 = std::stoi(std::string(rest.substr(hourStart, hourEnd - hourStart)));
    if (hour12 < 1 || hour12 > 12) return {};
    const int hour = hour12 % 12 + (afternoon ? 12 : 0);
    std::string text(date);
    if (ASettings.HourLeadingZero && hour < 10) text += '0';
    text += std::to_string(hour);
    text.append(rest.substr(hourEnd));
    return text;
}

}  // namespace

std::string LogTimeText(std::string_view ANowText, const TFormatSettings& ASettings) {
    bool ascii = true;
    for (const char c : ANowText) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return std::string(ANowText);
    std::string bytes = Utf8ToCp1251(ANowText);
    // A text the code page holds whole is written as it stands. Otherwise a "?" may stand for
    // the AM/PM marker, and "??" for both ("오전" and "오후" alike): 9:05 in the morning and in
    // the evening would be the same bytes. The time is then written on the 24-hour clock.
    if (!ASettings.TwelveHourClock || Cp1251ToUtf8(bytes) == ANowText) return bytes;
    const std::string twentyFour = TwentyFourHourText(ANowText, ASettings);
    return twentyFour.empty() ? bytes : Utf8ToCp1251(twentyFour);
}

std::string LogTimeText(std::string_view ANowText) {
    return LogTimeText(ANowText, FormatSettings());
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
