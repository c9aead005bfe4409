#pragma once

// The Windows file layer's error translation, visible for tests.
namespace pingarnya::win {

// The I/O error code of a failed file call's GetLastError: the number itself (2 file not
// found, 3 path not found, 4 too many open files, 5 access denied, 32 sharing violation, ...),
// except that a full disk is the run-time library's own 101 and a name too long for the
// system is a path that cannot be found (3), as the POSIX file layer reports them.
int IoCodeOfLastError(unsigned long AError);

// Raises the EInOutError of a failed call's GetLastError.
[[noreturn]] void RaiseLastError(unsigned long AError);

}  // namespace pingarnya::win
