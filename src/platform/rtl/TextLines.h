#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pingarnya {

// Where the text files' lines are cut, for every reader of them (the run-time's line reader,
// the log's whole-file reader): a line ends at LF; every CR is dropped, so CR LF ends a line
// and a CR that no LF follows is taken out of it; Ctrl-Z (byte 26), the old end-of-file mark,
// ends the line it stands in and the file.
enum class TLineStop { LineFeed, EndMark, None };
struct TLineCut {
    std::size_t Length;  // bytes of the line before its stop (CRs still among them)
    TLineStop Stop;      // None: the bytes end first, the line may go on after them
};
TLineCut CutTextLine(std::string_view ABytes);

// Appends ABytes, a line's bytes as CutTextLine gave them, to ALine with the CRs dropped.
void AppendLineBytes(std::string& ALine, std::string_view ABytes);

// The byte that marks the end of a text file.
constexpr char TextEndMark = 26;

}  // namespace pingarnya
