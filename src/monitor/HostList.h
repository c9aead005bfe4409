#pragma once

#include <string>
#include <string_view>

#include "logformat/HostLine.h"
#include "monitor/GridCells.h"
#include "platform/rtl/FileOs.h"

namespace pingarnya {

// The grid's header captions, row 0, one a column.
extern const char* const HostGridCaptions[TGridCells::ColCount];

// Loads the host list file APath into ACells: the captions into row 0, ACurrentRow set to 1
// before the file is read, then per line the row count set to the count that line needs and
// its address and name written. An empty file leaves the rows as they were. Raises the
// EInOutError of a failed open or read; the rows read until then stay. Anything but a regular
// file (a FIFO, a device) is "File access denied" at once. ALinks says whether a symbolic
// link at APath is followed: the caller refuses links when the program runs with more rights
// than the user who started it, who may have planted one to read a file only those rights
// can read.
void LoadHostListFile(const std::string& APath, TGridCells& ACells, int& ACurrentRow,
                      fileos::TLinks ALinks = fileos::TLinks::Follow);

}  // namespace pingarnya
