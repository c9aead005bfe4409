#include "report/LogFileLines.h"

#include <cstring>

#include "platform/rtl/FileOs.h"

namespace pingarnya {

void TLogFileLines::Load(const std::string& APath) {
    FBytes.clear();
    FPos = 0;
    // Through the run-time's file seam, so a failure reads as the monitor's own I/O errors.
    const fileos::TFile file = fileos::OpenForReading(APath, fileos::TLinks::Follow);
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
    // The old end-of-file mark: nothing after it counts, and a line it cuts ends there.
    const std::size_t ctrlZ = FBytes.find('\x1a');
    if (ctrlZ != std::string::npos) FBytes.resize(ctrlZ);
}

bool TLogFileLines::Next(std::string_view& ALine) {
    if (FPos >= FBytes.size()) return false;
    const char* begin = FBytes.data() + FPos;
    const std::size_t left = FBytes.size() - FPos;
    const void* found = std::memchr(begin, '\n', left);
    const std::size_t length =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - begin) : left;
    FPos += found ? length + 1 : length;
    std::string_view line(begin, length);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\r') != std::string_view::npos) {
        FScratch.clear();
        for (const char c : line) {
            if (c != '\r') FScratch += c;
        }
        line = FScratch;
    }
    ALine = line;
    return true;
}

}  // namespace pingarnya
