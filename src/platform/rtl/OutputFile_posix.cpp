// The output files' operating-system calls on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

#include "platform/rtl/FileOs_posix.h"
#include "platform/rtl/IoError.h"
#include "platform/rtl/OutputFile.h"

namespace pingarnya::outputfile {

namespace os {

fileos::TFile CreateExclusive(const std::string& APath) {
    int fd;
    do {
        // O_EXCL with O_CREAT fails on anything at the name, a link included (dangling or
        // not), and O_NOFOLLOW says so twice; the mask trims 0644 as the user asked.
        fd = ::open(APath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                    0644);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
    if (errno == EEXIST || errno == ELOOP) return fileos::NoFile;
    posix::RaiseFileError(errno, APath);
}

void WriteAll(fileos::TFile AFile, std::string_view ABytes) {
    while (!ABytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(AFile), ABytes.data(), ABytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            posix::RaiseErrnoError(errno);
        }
        // Nothing written and no error: no room left, as the next write would say.
        if (n == 0) posix::RaiseErrnoError(ENOSPC);
        ABytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace os

void MoveOver(const std::string& AFrom, const std::string& ATo) {
    if (::rename(AFrom.c_str(), ATo.c_str()) != 0) posix::RaiseFileError(errno, ATo);
}

void RemoveQuietly(const std::string& APath) noexcept { ::unlink(APath.c_str()); }

bool SameExistingFile(const std::string& APath, const std::string& AOther) {
    struct stat first {
    }, second{};
    return ::lstat(APath.c_str(), &first) == 0 && ::lstat(AOther.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool IsLink(const std::string& APath) {
    struct stat st {};
    return ::lstat(APath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace pingarnya::outputfile
