#pragma once

#include <cstdint>

#include "platform/rtl/FileOs.h"

// The Windows file layer's error translation and what it reads of a handle, visible for tests.
namespace pingarnya::win {

// The I/O error code of a failed file call's GetLastError: the number itself (2 file not
// found, 3 path not found, 4 too many open files, 5 access denied, 32 sharing violation, 206
// name too long, ...), except that a full disk is the run-time library's own 101, as the
// POSIX file layer reports it.
int IoCodeOfLastError(unsigned long AError);

// Raises the EInOutError of a failed call's GetLastError.
[[noreturn]] void RaiseLastError(unsigned long AError);

// Whether a reparse point of this tag names another place (a symbolic link, a junction),
// which the file layer never follows where it refuses links.
bool IsLinkReparseTag(unsigned long ATag);

// Where the handle stands, -1 when the system does not say. After a write through an append
// handle: just after what it wrote, wherever the end of the file was.
std::int64_t PositionOf(fileos::TFile AFile);

}  // namespace pingarnya::win
