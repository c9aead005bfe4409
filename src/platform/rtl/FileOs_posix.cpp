// The text files' operating-system calls on POSIX. The only file of the run-time library
// that reads errno for a file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#ifdef __linux__
#include <linux/openat2.h>
#endif
#include <sys/syscall.h>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileOs.h"
#include "platform/rtl/FileOs_posix.h"
#include "platform/rtl/IoError.h"
#include "platform/rtl/KernelCalls.h"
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
    // A full disk (ENOSPC, EDQUOT, EFBIG) has no entry: it is "I/O error %d" with the system's
    // own number, which the operator can look up, as on Windows.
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
constexpr int FolderAccess = O_PATH;
#else
constexpr int FolderAccess = O_RDONLY;
#endif

// A call's answer where the kernel refuses it: -1 with AErrno.
int RefusedCall(int AErrno) {
    errno = AErrno;
    return -1;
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

// The kind of file AFile is (S_IFREG, S_IFIFO, ...), asked for nothing else: a look at its
// times would make every later write of the same moment stamp the file anew (the kernel's
// fine-grained times are kept for files whose times were asked for), which costs an append
// as much again. -1 with errno set when the system cannot say.
int KindOf(int AFile) {
#if defined(STATX_TYPE) && defined(SYS_statx)
    // Before 6.11 a null name is refused (EFAULT), also where PINGARNYA_KERNEL_CALLS says so.
    const auto statxOfNullName = [](int AFd, struct statx& ASx) {
        if (KernelCallRefused(6, 11)) return RefusedCall(EFAULT);
        return static_cast<int>(
            ::syscall(SYS_statx, AFd, nullptr, AT_EMPTY_PATH, STATX_TYPE, &ASx));
    };
    // Since Linux 6.11 a null name asks about the descriptor without copying a name in; before,
    // it is refused with EFAULT, and the empty name is taken from then on.
    static std::atomic<bool> nullNameRefused{false};
    struct statx sx {};
    int result = -1;
    if (!nullNameRefused.load(std::memory_order_relaxed)) {
        // glibc's statx takes no null name: the call itself does.
        result = statxOfNullName(AFile, sx);
        if (result != 0 && errno == EFAULT) nullNameRefused.store(true, std::memory_order_relaxed);
    }
    if (nullNameRefused.load(std::memory_order_relaxed))
        result = ::statx(AFile, "", AT_EMPTY_PATH, STATX_TYPE, &sx);
    if (result == 0 && (sx.stx_mask & STATX_TYPE) != 0) return sx.stx_mode & S_IFMT;
    // A system without statx, or one that did not say the kind: fstat's answer.
    if (result != 0 && errno != ENOSYS && errno != EINVAL) return -1;
#endif
    struct stat st {};
    if (::fstat(AFile, &st) != 0) return -1;
    return static_cast<int>(st.st_mode & S_IFMT);
}

// O_NONBLOCK keeps a FIFO or a device from holding the open (and the window) for ever; what
// it opened is then refused unless it is a regular file. Regular files ignore the flag.
int RegularFileOrRefuse(int AFile) {
    const int kind = KindOf(AFile);
    if (kind < 0) {
        const int error = errno;
        ::close(AFile);
        RaiseErrnoError(error);
    }
    if (kind != S_IFREG) {
        ::close(AFile);
        RaiseInOutError(ioAccessDenied);  // what Windows says for a folder opened as a file
    }
    return AFile;
}

constexpr int AppendFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK;

}  // namespace

TFile OpenForReading(const std::string& APath, TLinks ALinks) {
    const int flags = O_RDONLY | O_NONBLOCK | (ALinks == TLinks::Refuse ? O_NOFOLLOW : 0);
    const int fd = OpenRetrying(AT_FDCWD, APath, flags);
    if (fd < 0) RaiseOpenError(errno, APath, ALinks);
    return RegularFileOrRefuse(fd);
}

TFolder OpenFolder(const std::string& APath) {
    const int fd = OpenRetrying(AT_FDCWD, APath, FolderAccess | O_DIRECTORY | O_NOFOLLOW);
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
    const int fd = OpenRetrying(static_cast<int>(AFolder), AName, AppendFlags);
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

#if defined(__linux__) && defined(SYS_openat2)
namespace {

// Since Linux 7.2 openat2 refuses anything but a regular file by itself (EFTYPE), before the
// file is opened, so that the kind needs no call of its own. The value of the generic
// headers, which the system's headers may not have yet; a kernel that does not know it, or
// a file system that cannot honour it (a network or FUSE mount), refuses the whole open with
// EINVAL, and from then on the kind is asked for after the open.
#ifdef OPENAT2_REGULAR
constexpr std::uint64_t RegularOnlyFlag = OPENAT2_REGULAR;
#else
constexpr std::uint64_t RegularOnlyFlag = std::uint64_t{1} << 32;
#endif
std::atomic<bool> GRegularOnlyRefused{false};

long OpenAt2Retrying(const char* APath, const open_how& AHow) {
    // What an older kernel answers, where PINGARNYA_KERNEL_CALLS names one: no openat2 before
    // 5.6, no regular-only flag before 7.2.
    if (KernelCallRefused(5, 6)) return RefusedCall(ENOSYS);
    if ((AHow.flags & RegularOnlyFlag) != 0 && KernelCallRefused(7, 2)) return RefusedCall(EINVAL);
    long fd;
    do {
        fd = ::syscall(SYS_openat2, AT_FDCWD, APath, &AHow, sizeof AHow);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace
#endif

TFile OpenExistingForAppending(const std::string& AFolderPath, const std::string& AName) noexcept {
#if defined(__linux__) && defined(SYS_openat2)
    // One open that refuses a link anywhere on the path (ELOOP), so the folder needs no open
    // of its own: the long way opens it, refusing a link there, and names the file relative to
    // it. Kernels before 5.6 (ENOSYS) and sandboxes that forbid the call (EPERM) take the long
    // way, as does everything that did not open.
    // Built on the stack: this open is the whole of a log entry's work but for the write.
    char path[PATH_MAX];
    const bool slash = AFolderPath.empty() || AFolderPath.back() == '/';
    const std::size_t length = AFolderPath.size() + (slash ? 0 : 1) + AName.size();
    if (length >= sizeof path) return NoFile;
    char* end = std::copy(AFolderPath.begin(), AFolderPath.end(), path);
    if (!slash) *end++ = '/';
    *std::copy(AName.begin(), AName.end(), end) = '\0';
    open_how how{};
    how.flags = AppendFlags | O_CLOEXEC | O_NOCTTY;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    bool regularOnly = !GRegularOnlyRefused.load(std::memory_order_relaxed);
    if (regularOnly) how.flags |= RegularOnlyFlag;
    long fd = OpenAt2Retrying(path, how);
    if (fd < 0 && regularOnly && errno == EINVAL) {
        GRegularOnlyRefused.store(true, std::memory_order_relaxed);
        regularOnly = false;
        how.flags &= ~RegularOnlyFlag;
        fd = OpenAt2Retrying(path, how);
    }
    if (fd < 0) return NoFile;
    if (!regularOnly && KindOf(static_cast<int>(fd)) != S_IFREG) {
        ::close(static_cast<int>(fd));
        return NoFile;
    }
    return static_cast<TFile>(fd);
#else
    (void)AFolderPath;
    (void)AName;
    return NoFile;
#endif
}

TAppended AppendOnce(TFile AFile, std::string_view ABytes) {
    const int fd = static_cast<int>(AFile);
    for (;;) {
        const ssize_t n = ::write(fd, ABytes.data(), ABytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;  // nothing was written
            RaiseErrnoError(errno);
        }
        TAppended done;
        done.Written = static_cast<std::size_t>(n);
        if (done.Written == ABytes.size()) return done;
        // A write to a regular file is cut short only when the disk (or the quota, or the size
        // limit) has no more room: what the next write would be told, ENOSPC. In O_APPEND mode
        // the offset is left at the end of what this write put there.
        done.End = ::lseek(fd, 0, SEEK_CUR);
        done.Error = ENOSPC;
        return done;
    }
}

TLockTry TryLockForAppending(TFile AFile) noexcept {
    // flock's lock belongs to the open file, like Windows' byte-range lock, and a file system
    // that has none says so (ENOLCK, EOPNOTSUPP) rather than waiting.
    for (;;) {
        if (::flock(static_cast<int>(AFile), LOCK_EX | LOCK_NB) == 0) return TLockTry::Taken;
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? TLockTry::Busy : TLockTry::Unavailable;
    }
}

void UnlockForAppending(TFile AFile) noexcept { ::flock(static_cast<int>(AFile), LOCK_UN); }

std::int64_t Size(TFile AFile) noexcept {
    struct stat st {};
    return ::fstat(static_cast<int>(AFile), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

bool Truncate(TFile AFile, std::int64_t ALength) noexcept {
    return ::ftruncate(static_cast<int>(AFile), static_cast<off_t>(ALength)) == 0;
}

bool Overwrite(TFile AFile, std::int64_t AOffset, std::string_view ABytes) noexcept {
    const int fd = static_cast<int>(AFile);
    // pwrite on an O_APPEND descriptor appends on Linux, so the flag is taken off first.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_APPEND) != 0) return false;
    return ::pwrite(fd, ABytes.data(), ABytes.size(), static_cast<off_t>(AOffset)) ==
           static_cast<ssize_t>(ABytes.size());
}

void Close(TFile AFile) {
    // Linux closes the descriptor even when close fails, so it is never retried.
    if (::close(static_cast<int>(AFile)) != 0 && errno != EINTR) RaiseErrnoError(errno);
}

// flock's lock goes with the last descriptor of the open file.
void CloseLocked(TFile AFile) { Close(AFile); }

void CloseQuietly(TFile AFile) noexcept { ::close(static_cast<int>(AFile)); }

}  // namespace fileos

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
