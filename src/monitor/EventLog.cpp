#include "monitor/EventLog.h"

#include <utility>

#include "logformat/FixedTexts.h"
#include "platform/rtl/IoError.h"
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

void WriteLogEntry(const std::string& AProgramFolder, std::string_view AText,
                   const TClock& AClock) {
    std::string folder;
    folder.reserve(AProgramFolder.size() + 3);
    folder.append(AProgramFolder).append("log");
    const TLocalTime now = AClock();
    const std::string name = LogFileName(now);
    // The name is plain ASCII: the path's length is the folder's, the separator and the name's.
    if (PathLength(folder) + 1 + name.size() > MaxLogPathLength) RaiseInOutError(ioPathNotFound);

    std::string entry;
    entry.reserve(AText.size() + 2);  // an entry of megabytes is copied once
    entry.append(AText).append("\r\n");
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
