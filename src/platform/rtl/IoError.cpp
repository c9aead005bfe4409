/*
 * Looks up the fixed message for an I/O error code and throws code and message together as one
 * EInOutError.
 */
#include "platform/rtl/IoError.h"

#include <string>

#include "platform/rtl/Exception.h"

namespace pingarnya {

std::string IoErrorMessage(int ACode) {
    switch (ACode) {
    case ioFileNotFound: return "File not found";
    case ioPathNotFound: return "Invalid filename";
    case ioTooManyOpenFiles: return "Too many open files";
    case ioAccessDenied: return "File access denied";
    case ioReadBeyondEnd: return "Read beyond end of file";
    case ioDiskFull: return "Disk full";
    case ioInvalidNumericInput: return "Invalid numeric input";
    // A code without an entry keeps its number in the text: Windows' sharing violation, 32, reads
    // "I/O error 32".
    default: return "I/O error " + std::to_string(ACode);
    }
}

void RaiseInOutError(int ACode) { throw EInOutError(ACode, IoErrorMessage(ACode)); }

}  // namespace pingarnya
