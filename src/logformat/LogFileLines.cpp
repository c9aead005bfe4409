#include "logformat/LogFileLines.h"

#include "platform/rtl/TextLines.h"

namespace pingarnya {

void TLogFileLines::Load(const std::string& APath, fileos::TLinks ALinks) {
    FBytes.clear();
    FPos = 0;
    // Through the run-time's file seam, so a failure reads as the monitor's own I/O errors.
    const fileos::TFile file = fileos::OpenForReading(APath, ALinks);
    constexpr std::size_t chunk = 256 * 1024;
    try {
        for (;;) {
            const std::size_t size = FBytes.size();
            FBytes.resize(size + chunk);
            const std::size_t got = fileos::Read(file, FBytes.data() + size, chunk);
            FBytes.resize(size + got);
            if (got == 0) break;
        }
    } catch (...) {
        fileos::CloseQuietly(file);
        throw;
    }
    fileos::Close(file);
}

void TLogFileLines::Assign(std::string_view ABytes) {
    FBytes.assign(ABytes);
    FPos = 0;
}

bool TLogFileLines::Next(std::string_view& ALine) {
    if (FPos >= FBytes.size()) return false;
    const std::string_view rest = std::string_view(FBytes).substr(FPos);
    const TLineCut cut = CutTextLine(rest);
    // Nothing after the end mark counts.
    FPos = cut.Stop == TLineStop::EndMark ? FBytes.size()
                                          : FPos + cut.Length + (cut.Stop == TLineStop::LineFeed);
    // A mark where a line begins ends the file without a line.
    if (cut.Stop == TLineStop::EndMark && cut.Length == 0) return false;
    std::string_view line = rest.substr(0, cut.Length);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\r') != std::string_view::npos) {
        FScratch.clear();
        AppendLineBytes(FScratch, line);
        line = FScratch;
    }
    ALine = line;
    return true;
}

}  // namespace pingarnya
