#include "platform/rtl/IoError.h"

#include <cerrno>
#include <optional>
#include <string>
#include <sys/stat.h>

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
    default: return "I/O error " + std::to_string(ACode);
    }
}

namespace {

// The table's code for an errno that has one; nothing for the rest.
std::optional<int> TableCodeOfErrno(int AErrno, bool APathMissing) {
    switch (AErrno) {
    case ENOENT: return APathMissing ? ioPathNotFound : ioFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return ioPathNotFound;
    case EMFILE:
    case ENFILE: return ioTooManyOpenFiles;
    case EACCES:
    case EISDIR:
    case EPERM:
    case EROFS: return ioAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ioDiskFull;
    default: return std::nullopt;
    }
}

}  // namespace

int IoErrorCodeFromErrno(int AErrno, bool APathMissing) {
    return TableCodeOfErrno(AErrno, APathMissing).value_or(AErrno);
}

void RaiseErrnoError(int AErrno, bool APathMissing) {
    if (const std::optional<int> code = TableCodeOfErrno(AErrno, APathMissing)) RaiseInOutError(*code);
    // Linux numbers some of its errors like the table's codes (EIO is 5, EINTR 4, ESRCH 3): an
    // errno without an entry is shown by its own number, never with the message of the code it
    // happens to share ("File access denied" for a failing disk).
    throw EInOutError(AErrno, "I/O error " + std::to_string(AErrno));
}

void RaiseInOutError(int ACode) {
    throw EInOutError(ACode, IoErrorMessage(ACode));
}

namespace {

// ENOENT does not say which part of the path is missing; Windows does (2 or 3), and the
// messages differ, so look at the folder.
bool FolderOfPathMissing(const std::string& APath) {
    const auto slash = APath.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    struct stat st {};
    return ::stat(APath.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

}  // namespace

void RaiseFileError(int AErrno, const std::string& APath) {
    RaiseErrnoError(AErrno, AErrno == ENOENT && FolderOfPathMissing(APath));
}

}  // namespace pingarnya
