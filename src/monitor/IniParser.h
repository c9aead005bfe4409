#pragma once

#include <string>
#include <vector>

namespace pingarnya {

// The INI parser's view of a settings file, kept apart from what the keys mean (Settings.cpp),
// so the parser is a library's and the meanings are ours.

// A "key = value" line: its section as written ("" before the first), key and value with the
// blanks around them and an inline "; comment" removed, and its line number.
struct TIniEntry {
    std::string Section;
    std::string Key;
    std::string Value;
    int Line;
};

struct TIniParse {
    std::vector<TIniEntry> Entries;  // in file order
    std::vector<int> BadLines;       // lines that are neither a key, a section nor a comment
    std::vector<int> LongLines;      // lines longer than MaxIniLine bytes, not read
};

// The longest line the parser reads, in bytes without its line end.
constexpr std::size_t MaxIniLine = 198;

// Parses ALines (the file's lines without their line ends, the first being line 1). False when
// this build has no INI parser: then nothing is read.
bool ParseIniLines(const std::vector<std::string>& ALines, TIniParse& AResult);

}  // namespace pingarnya
