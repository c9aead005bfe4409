// Feeds arbitrary bytes to the host-list reader as config.ini. It must never crash, and the
// lines must not depend on where the reader's buffer fills fall: a reader with a buffer of a
// few bytes gives the same lines as the full-size one.
#include <sys/mman.h>
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ReadLines.h"
#include "monitor/GridCells.h"
#include "monitor/HostList.h"
#include "platform/rtl/Exception.h"

using pingarnya::testing::ReadLines;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    if (ASize == 0) return 0;
    const std::size_t chunk = 1 + AData[0] % 7;  // the first byte picks the small buffer
    const int file = ::memfd_create("config.ini", MFD_CLOEXEC);
    if (file < 0) return 0;
    for (std::size_t done = 1; done < ASize;) {
        const ssize_t n = ::write(file, AData + done, ASize - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(file);

    pingarnya::TGridCells cells(5);
    int currentRow = 0;
    pingarnya::LoadHostListFile(path, cells, currentRow);
    const std::vector<std::string> lines = ReadLines(path, 64 * 1024);
    if (ReadLines(path, chunk) != lines) std::abort();
    if (currentRow != 1) std::abort();
    if (lines.empty() ? cells.RowCount() != 5
                      : cells.RowCount() != static_cast<int>(lines.size()) + 1)
        std::abort();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const pingarnya::THostLine host = pingarnya::SplitHostLine(lines[i]);
        const int row = static_cast<int>(i) + 1;
        if (cells.Cell(0, row) != host.Name || cells.Cell(1, row) != host.Address) std::abort();
        if (host.Name.size() > lines[i].size() || host.Address.size() > lines[i].size())
            std::abort();
        if (lines[i].find('\n') != std::string::npos || lines[i].find('\x1A') != std::string::npos)
            std::abort();
    }
    ::close(file);
    return 0;
}
