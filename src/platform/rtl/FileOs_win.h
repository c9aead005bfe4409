#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/rtl/FileOs.h"

// The Windows file layer's error translation and the mend of a cut-short append, visible for
// tests.
namespace pingarnya::win {

// The I/O error code of a failed file call's GetLastError: the number itself (2 file not
// found, 3 path not found, 4 too many open files, 5 access denied, 32 sharing violation, ...),
// except that a full disk is the run-time library's own 101 and a name too long for the
// system is a path that cannot be found (3), as the POSIX file layer reports them.
int IoCodeOfLastError(unsigned long AError);

// Raises the EInOutError of a failed call's GetLastError.
[[noreturn]] void RaiseLastError(unsigned long AError);

// Leaves the file AFile whole after an append that put only the AWritten bytes (at least one)
// that end at offset AEnd. With AMayCut (the caller holds the lock that every appending copy
// of the program takes) they are cut off again when the file still ends there; else, or when
// another writer appended since, or when the cut fails, their last two bytes are overwritten
// with CR LF, the last one with LF when only one got through. Needs no room on the disk and
// never touches a byte that another writer put there.
void EndCutShortAppend(fileos::TFile AFile, std::int64_t AEnd, std::size_t AWritten,
                       bool AMayCut) noexcept;

}  // namespace pingarnya::win
