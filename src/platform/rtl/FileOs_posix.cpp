// The text files' operating-system calls on POSIX. The only file of the run-time library
// that reads errno for a file.
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileOs.h"
#include "platform/rtl/FileOs_posix.h"
#include "platform/rtl/IoError.h"
#include "platform/rtl/TextFile.h"

namespace pingarnya {

namespace posix {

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

// ENOENT does not say which part of the path is missing; Windows does (2 or 3), and the
// messages differ, so look at the folder.
bool FolderOfPathMissing(const std::string& APath) {
    const auto slash = APath.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    struct stat st {};
    return ::stat(APath.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

}  // namespace

void RaiseErrnoError(int AErrno, bool APathMissing) {
    if (const std::optional<int> code = TableCodeOfErrno(AErrno, APathMissing)) RaiseInOutError(*code);
    // Linux numbers some of its errors like the table's codes (EIO is 5, EINTR 4, ESRCH 3): an
    // errno without an entry is shown by its own number, never with the message of the code it
    // happens to share ("File access denied" for a failing disk).
    throw EInOutError(AErrno, "I/O error " + std::to_string(AErrno));
}

void RaiseFileError(int AErrno, const std::string& APath) {
    RaiseErrnoError(AErrno, AErrno == ENOENT && FolderOfPathMissing(APath));
}

}  // namespace posix

namespace fileos {

namespace {

using posix::RaiseErrnoError;
using posix::RaiseFileError;

int OpenRetrying(const std::string& APath, int AFlags, mode_t AMode = 0) {
    int fd;
    do {
        fd = ::open(APath.c_str(), AFlags | O_CLOEXEC, AMode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

TFile OpenForReading(const std::string& APath) {
    const int fd = OpenRetrying(APath, O_RDONLY);
    if (fd < 0) RaiseFileError(errno, APath);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        RaiseInOutError(ioAccessDenied);  // what Windows says for a folder opened as a file
    }
    return fd;
}

TFile CreateNew(const std::string& APath) {
    // O_EXCL rather than truncating: when a second copy of the program created the file
    // since we looked, its lines must not be wiped.
    const int fd = OpenRetrying(APath, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
        if (errno == EEXIST && !FolderExists(APath)) return NoFile;
        RaiseFileError(errno, APath);
    }
    return fd;
}

TFile OpenForAppending(const std::string& APath) {
    // No O_CREAT: the file must exist, as for the run-time library's append. One write() in
    // O_APPEND mode is placed at the end atomically with respect to other writers.
    const int fd = OpenRetrying(APath, O_WRONLY | O_APPEND);
    if (fd < 0) {
        if (errno == ENOENT) return NoFile;
        RaiseFileError(errno, APath);
    }
    return fd;
}

void RaiseNotFound(const std::string& APath) { RaiseFileError(ENOENT, APath); }

std::size_t Read(TFile AFile, char* ABuffer, std::size_t ACount) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(AFile), ABuffer, ACount);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) RaiseErrnoError(errno);
    }
}

void Write(TFile AFile, std::string_view ABytes) {
    while (!ABytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(AFile), ABytes.data(), ABytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseErrnoError(errno);
        }
        // A short write to a regular file means the disk has no more room; the next write
        // reports why. A write of nothing would never end the loop: take it as the disk
        // having no room.
        if (n == 0) RaiseErrnoError(ENOSPC);
        ABytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Close(TFile AFile) {
    // Linux closes the descriptor even when close fails, so it is never retried.
    if (::close(static_cast<int>(AFile)) != 0 && errno != EINTR) RaiseErrnoError(errno);
}

void CloseQuietly(TFile AFile) noexcept { ::close(static_cast<int>(AFile)); }

}  // namespace fileos

bool FolderExists(const std::string& APath) {
    struct stat st {};
    return ::stat(APath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& APath) {
    struct stat st {};
    return ::stat(APath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool CreateFolder(const std::string& APath) {
    return ::mkdir(APath.c_str(), 0777) == 0;
}

}  // namespace pingarnya
