// The text files' operating-system calls on POSIX. The only file of the run-time library
// that reads errno for a file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <optional>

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
    return !FolderExists(APath.substr(0, slash));
}

}  // namespace

void RaiseErrnoError(int AErrno, bool APathMissing) {
    if (const std::optional<int> code = TableCodeOfErrno(AErrno, APathMissing))
        RaiseInOutError(*code);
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

// The folder is only a place to name files from: O_PATH needs no right to list it.
#ifdef O_PATH
constexpr int kFolderAccess = O_PATH;
#else
constexpr int kFolderAccess = O_RDONLY;
#endif

// A lock that belongs to the open file rather than to the process, where the system has one.
#ifdef F_OFD_SETLK
constexpr int kLockCommand = F_OFD_SETLK;
#else
constexpr int kLockCommand = F_SETLK;
#endif

// Takes the whole file's write lock that every copy of the program holds while it appends,
// so that no entry lands between a cut-short write and its removal. A copy holds it for the
// span of one write; the wait is bounded all the same (50 tries 1 ms apart), because the
// window waits with it. Gives whether the lock was taken: a file system without locks, or a
// holder that keeps it, only costs the removal (the cut part is then ended in place).
bool LockForAppending(int AFile) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;  // l_start 0 and l_len 0: the whole file, however long
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (::fcntl(AFile, kLockCommand, &lock) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EACCES) return false;
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

int OpenRetrying(int AFolder, const std::string& APath, int AFlags, mode_t AMode = 0) {
    int fd;
    do {
        fd = ::openat(AFolder, APath.c_str(), AFlags | O_CLOEXEC | O_NOCTTY, AMode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// O_NOFOLLOW reports a link at the last name as ELOOP, and ENXIO comes only from special
// files (a FIFO with no reader opened for writing without waiting, a socket, a device
// without its driver): both are refusals, not failures of the disk.
[[noreturn]] void RaiseOpenError(int AErrno, const std::string& APath, TLinks ALinks) {
    if ((AErrno == ELOOP && ALinks == TLinks::Refuse) || AErrno == ENXIO)
        RaiseInOutError(ioAccessDenied);
    RaiseFileError(AErrno, APath);
}

// O_NONBLOCK keeps a FIFO or a device from holding the open (and the window) for ever; what
// it opened is then refused unless it is a regular file. Regular files ignore the flag.
int RegularFileOrRefuse(int AFile) {
    struct stat st {};
    if (::fstat(AFile, &st) != 0) {
        const int error = errno;
        ::close(AFile);
        RaiseErrnoError(error);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(AFile);
        RaiseInOutError(ioAccessDenied);  // what Windows says for a folder opened as a file
    }
    return AFile;
}

}  // namespace

TFile OpenForReading(const std::string& APath, TLinks ALinks) {
    const int flags = O_RDONLY | O_NONBLOCK | (ALinks == TLinks::Refuse ? O_NOFOLLOW : 0);
    const int fd = OpenRetrying(AT_FDCWD, APath, flags);
    if (fd < 0) RaiseOpenError(errno, APath, ALinks);
    return RegularFileOrRefuse(fd);
}

TFolder OpenFolder(const std::string& APath) {
    const int fd = OpenRetrying(AT_FDCWD, APath, kFolderAccess | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0) return fd;
    const int error = errno;
    if (error == ENOENT) return NoFolder;
    // A link, followed or not, and any other file give ENOTDIR alike; only the link is a
    // refusal, the rest is a path that holds no folder.
    struct stat st {};
    if (error == ENOTDIR && ::lstat(APath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        RaiseInOutError(ioAccessDenied);
    }
    RaiseOpenError(error, APath, TLinks::Refuse);
}

void CloseFolder(TFolder AFolder) noexcept { ::close(static_cast<int>(AFolder)); }

TFile CreateNewIn(TFolder AFolder, const std::string& AName) {
    // O_EXCL rather than truncating: when a second copy of the program created the file
    // since we looked, its lines must not be wiped; it also never follows a link. O_APPEND
    // because that copy may append its entry before our creation line is written.
    const int fd = OpenRetrying(static_cast<int>(AFolder), AName,
                                O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK,
                                0644);
    if (fd < 0) {
        if (errno == EEXIST) return NoFile;
        // ENOENT with O_CREAT: the folder we hold was removed since it was opened.
        if (errno == ENOENT) RaiseInOutError(ioPathNotFound);
        RaiseOpenError(errno, AName, TLinks::Refuse);
    }
    return fd;  // O_EXCL made it: a regular file
}

TFile OpenForAppendingIn(TFolder AFolder, const std::string& AName) {
    // No O_CREAT: the file must exist, as for the run-time library's append.
    const int fd = OpenRetrying(static_cast<int>(AFolder), AName,
                                O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return NoFile;
        RaiseOpenError(errno, AName, TLinks::Refuse);
    }
    return RegularFileOrRefuse(fd);
}

std::size_t Read(TFile AFile, char* ABuffer, std::size_t ACount) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(AFile), ABuffer, ACount);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) RaiseErrnoError(errno);
    }
}

void AppendEntry(TFile AFile, std::string_view ABytes) {
    const int fd = static_cast<int>(AFile);
    // Released when the file is closed.
    const bool locked = LockForAppending(fd);
    for (;;) {
        const ssize_t n = ::write(fd, ABytes.data(), ABytes.size());
        if (n == static_cast<ssize_t>(ABytes.size())) return;
        if (n < 0) {
            if (errno == EINTR) continue;  // nothing was written
            RaiseErrnoError(errno);
        }
        // Only one write in append mode lands in one piece: writing the rest after a short
        // write could put another writer's entry in the middle of ours. A write to a regular
        // file is cut short only when the disk (or the quota, or the size limit) has no more
        // room, and each of those is "Disk full".
        if (n > 0) posix::EndCutShortAppend(fd, static_cast<std::size_t>(n), locked);
        RaiseInOutError(ioDiskFull);
    }
}

void Close(TFile AFile) {
    // Linux closes the descriptor even when close fails, so it is never retried.
    if (::close(static_cast<int>(AFile)) != 0 && errno != EINTR) RaiseErrnoError(errno);
}

void CloseQuietly(TFile AFile) noexcept { ::close(static_cast<int>(AFile)); }

}  // namespace fileos

namespace posix {

void EndCutShortAppend(int AFile, std::size_t AWritten, bool AMayCut) noexcept {
    // In O_APPEND mode the offset is left at the end of what this write put there.
    const off_t end = ::lseek(AFile, 0, SEEK_CUR);
    if (end < static_cast<off_t>(AWritten)) return;
    const off_t start = end - static_cast<off_t>(AWritten);
    struct stat st {};
    if (AMayCut && ::fstat(AFile, &st) == 0 && st.st_size == end && ::ftruncate(AFile, start) == 0)
        return;
    // Overwriting needs no new room, but pwrite on an O_APPEND descriptor appends on Linux,
    // so the flag is taken off first.
    const int flags = ::fcntl(AFile, F_GETFL);
    if (flags < 0 || ::fcntl(AFile, F_SETFL, flags & ~O_APPEND) != 0) return;
    if (AWritten >= 2) {
        ::pwrite(AFile, "\r\n", 2, end - 2);
    } else {
        ::pwrite(AFile, "\n", 1, end - 1);
    }
}

}  // namespace posix

bool FolderExists(const std::string& APath) {
    struct stat st {};
    return ::stat(APath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolder(const std::string& APath) {
    // Writable by its owner only: a folder others can write lets them plant links.
    return ::mkdir(APath.c_str(), 0755) == 0;
}

bool FolderFileNames(const std::string& APath, std::vector<std::string>& ANames) {
    DIR* folder = ::opendir(APath.c_str());
    if (folder == nullptr) return false;
    ANames.clear();
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") ANames.emplace_back(name);
    }
    ::closedir(folder);
    return true;
}

bool RenameReplacing(const std::string& AFrom, const std::string& ATo) {
    return ::rename(AFrom.c_str(), ATo.c_str()) == 0;
}

}  // namespace pingarnya
