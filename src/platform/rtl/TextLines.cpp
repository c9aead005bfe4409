/*
 * Finds where a line stops in a block of bytes and strips its CRs in a separate step, so a line
 * can be gathered block by block.
 */
#include "platform/rtl/TextLines.h"

#include <cstring>

namespace pingarnya {

TLineCut CutTextLine(std::string_view ABytes) {
    // Two memchr passes beat one loop over three bytes: nearly every file has no end mark.
    const void* lineFeed = std::memchr(ABytes.data(), '\n', ABytes.size());
    const std::size_t length =
        lineFeed ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - ABytes.data())
                 : ABytes.size();
    // Searches only up to the line feed: a mark after it belongs to a later line. "ab", the mark
    // and LF give length 2 and EndMark.
    if (const void* mark = std::memchr(ABytes.data(), TextEndMark, length)) {
        return {static_cast<std::size_t>(static_cast<const char*>(mark) - ABytes.data()),
                TLineStop::EndMark};
    }
    return {length, lineFeed ? TLineStop::LineFeed : TLineStop::None};
}

void AppendLineBytes(std::string& ALine, std::string_view ABytes) {
    for (std::size_t cr; (cr = ABytes.find('\r')) != std::string_view::npos;) {
        ALine.append(ABytes.data(), cr);
        ABytes.remove_prefix(cr + 1);
    }
    ALine.append(ABytes);
}

}  // namespace pingarnya
