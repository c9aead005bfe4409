#pragma once

#include <string>

namespace pingarnya {

// The file error codes of the run-time library. The low ones are the operating system's
// (as Windows numbers them), 100 and up the run-time library's own.
enum : int {
    ioFileNotFound = 2,
    ioPathNotFound = 3,
    ioTooManyOpenFiles = 4,
    ioAccessDenied = 5,
    ioReadBeyondEnd = 100,
    ioDiskFull = 101,
    ioInvalidNumericInput = 106,
};

// The message of the I/O error table for a code; unknown codes give "I/O error %d".
std::string IoErrorMessage(int ACode);

// Raises the EInOutError of a code. The operating system's error codes are translated into
// the table's inside each platform's file layer (FileOs_posix.cpp).
[[noreturn]] void RaiseInOutError(int ACode);

}  // namespace pingarnya
