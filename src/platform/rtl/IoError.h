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

// Translates errno into the table's codes. APathMissing tells an ENOENT that came from a
// missing folder on the path (code 3) from one that came from a missing file (code 2).
// Codes without an entry pass through as the errno value itself.
int IoErrorCodeFromErrno(int AErrno, bool APathMissing = false);

// Raises the EInOutError of a failed call's errno: the table's code and message where errno
// has an entry, else "I/O error %d" with the errno value.
[[noreturn]] void RaiseErrnoError(int AErrno, bool APathMissing = false);

// Raises the EInOutError of a code.
[[noreturn]] void RaiseInOutError(int ACode);

// Raises the EInOutError of a failed file operation on APath, telling a missing file from
// a missing folder on its path.
[[noreturn]] void RaiseFileError(int AErrno, const std::string& APath);

}  // namespace pingarnya
