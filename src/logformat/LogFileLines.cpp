#include "logformat/LogFileLines.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/FileHandle.h"
#include "platform/rtl/TextLines.h"

namespace pingarnya {

namespace {

// The first read takes a whole day's file of a busy monitor.
constexpr std::size_t FirstBufferSize = 256 * 1024;

}  // namespace

void TLogFileLines::Load(const std::string& APath, fileos::TLinks ALinks) {
    FEnd = 0;
    FPos = 0;
    // Through the run-time's file seam, so a failure reads as the monitor's own I/O errors;
    // the handle closes the file on the way out of a failed read.
    TFileHandle file = TFileHandle::OpenForReading(APath, ALinks);
    std::size_t size = 0;
    for (;;) {
        if (size == FBytes.size()) FBytes.resize(std::max(FirstBufferSize, 2 * FBytes.size()));
        const std::size_t got = file.Read(FBytes.data() + size, FBytes.size() - size);
        if (got == 0) break;
        size += got;
    }
    file.Close();
    FEnd = size;
    Loaded();
}

void TLogFileLines::Assign(std::string_view ABytes) {
    if (FBytes.size() < ABytes.size()) FBytes.resize(ABytes.size());
    std::copy(ABytes.begin(), ABytes.end(), FBytes.begin());
    FEnd = ABytes.size();
    FPos = 0;
    Loaded();
}

void TLogFileLines::Loaded() {
    // Nothing after the end mark counts: the line it stands in ends there, and a mark where a
    // line begins ends the file without a line. Cutting the bytes at the first mark once gives
    // exactly that, and leaves the lines a single search each for their LF.
    if (FEnd == 0) return;  // an empty buffer may have no bytes to point at
    const std::string_view bytes(FBytes.data(), FEnd);
    if (const void* mark = std::memchr(bytes.data(), TextEndMark, bytes.size()))
        FEnd = static_cast<std::size_t>(static_cast<const char*>(mark) - bytes.data());
}

std::string_view TLogFileLines::Cleaned(std::string_view ARaw) {
    std::string_view line = ARaw;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\r') != std::string_view::npos) {
        FScratch.clear();
        AppendLineBytes(FScratch, line);
        line = FScratch;
    }
    return line;
}

}  // namespace pingarnya
