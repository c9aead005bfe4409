#include "monitor/IniParser.h"

#include <ini.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace pingarnya {

// A longer line would reach the parser in pieces, each taken for a line of its own.
static_assert(MaxIniLine + 2 <= INI_MAX_LINE, "a line, its LF and its NUL fit the parser's buffer");

namespace {

// The file's lines handed to the parser one by one, so the number of the line it is on is
// known whenever it reports a key (the library's own line numbers are for errors only).
struct TFeed {
    const std::vector<std::string>& Lines;
    const std::set<int>& Skipped;  // handed over as empty lines
    std::vector<TIniEntry>& Entries;
    std::size_t Next = 0;
};

char* ReadLine(char* AStr, int ANum, void* AStream) {
    TFeed& feed = *static_cast<TFeed*>(AStream);
    if (feed.Next >= feed.Lines.size()) return nullptr;
    const std::string& line = feed.Lines[feed.Next++];
    const int number = static_cast<int>(feed.Next);
    std::size_t length = line.size();
    if (feed.Skipped.count(number) || length + 2 > static_cast<std::size_t>(ANum)) length = 0;
    std::memcpy(AStr, line.data(), length);
    AStr[length] = '\n';
    AStr[length + 1] = '\0';
    return AStr;
}

int TakeEntry(void* AUser, const char* ASection, const char* AName, const char* AValue) {
    TFeed& feed = *static_cast<TFeed*>(AUser);
    feed.Entries.push_back({ASection, AName, AValue ? AValue : "", static_cast<int>(feed.Next)});
    return 1;
}

}  // namespace

bool ParseIniLines(const std::vector<std::string>& ALines, TIniParse& AResult) {
    AResult = {};
    std::set<int> skipped;
    for (std::size_t k = 0; k < ALines.size(); ++k) {
        if (ALines[k].size() > MaxIniLine) {
            AResult.LongLines.push_back(static_cast<int>(k + 1));
            skipped.insert(static_cast<int>(k + 1));
        }
    }
    // The parser goes on past a line it does not understand, but names only the first. So one
    // run gives every key and the lines they stand on; each other line is a section, a
    // comment, a blank one or a bad one, which the parser tells by reading it alone. (A line
    // that continues a key's value gave that key, so no line needs what stands before it,
    // except a byte-order mark, which the parser takes only at the start of the file.)
    TFeed feed{ALines, skipped, AResult.Entries};
    ini_parse_stream(ReadLine, &feed, TakeEntry, &feed);
    std::vector<bool> gaveKey(ALines.size() + 1, false);
    for (const TIniEntry& entry : AResult.Entries)
        gaveKey[static_cast<std::size_t>(entry.Line)] = true;
    std::vector<int> bad;
    auto ignore = [](void*, const char*, const char*, const char*) { return 1; };
    for (std::size_t k = 0; k < ALines.size(); ++k) {
        const int number = static_cast<int>(k + 1);
        if (gaveKey[k + 1] || skipped.count(number)) continue;
        const std::string& line = ALines[k];
        const bool markInside = k > 0 && line.rfind("\xEF\xBB\xBF", 0) == 0;
        if (markInside || ini_parse_string(line.c_str(), ignore, nullptr) != 0)
            bad.push_back(number);
    }
    AResult.BadLines = std::move(bad);
    return true;
}

}  // namespace pingarnya
