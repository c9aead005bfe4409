#pragma once

// What a cut-short append must leave behind, for the file layer of every system: the part of
// our entry that reached the file, what a second writer appended after it before the mend,
// whether we hold the appenders' lock, and the file's bytes afterwards (it began "prev\r\n").
namespace pingarnya::testing {

struct TCutShortAppendCase {
    const char* What;
    const char* Got;
    const char* Other;
    bool MayCut;
    const char* Left;
};

inline constexpr TCutShortAppendCase CutShortAppendCases[] = {
    {"nothing after it", "12/23/26 16:08:14 Zap", "", true, "prev\r\n"},
    {"an entry after it", "12/23/26 16:08:14 Zap", "other\r\n", true,
     "prev\r\n12/23/26 16:08:14 Z\r\nother\r\n"},
    {"no lock", "12/23/26 16:08:14 Zap", "", false, "prev\r\n12/23/26 16:08:14 Z\r\n"},
    {"one byte, an entry after it", "1", "other\r\n", true, "prev\r\n\nother\r\n"},
    {"its line end half written", "entry\r", "", false, "prev\r\nentr\r\n"},
};

}  // namespace pingarnya::testing
