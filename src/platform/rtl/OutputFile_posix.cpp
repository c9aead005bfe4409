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

fileos::TFile OpenInPlace(const std::string& APath, bool AFollow, bool AFileToo) {
    // Without waiting: a FIFO nobody reads is refused at once (ENXIO) instead of holding the
    // report until someone opens it. No O_CREAT and no O_TRUNC: the open itself changes
    // nothing, whatever it finds.
    const int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (AFollow ? 0 : O_NOFOLLOW);
    int fd;
    do {
        fd = ::open(APath.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) posix::RaiseFileError(errno, APath);
    struct stat st {};
    int failure = 0;
    if (::fstat(fd, &st) != 0) {
        failure = errno;
    } else if (S_ISREG(st.st_mode)) {
        // A plain file is written in place only where a system link leads (/dev/stdout with
        // the output sent to a file); one that took a device's place meanwhile is left alone.
        if (!AFileToo) failure = EACCES;
        else if (::ftruncate(fd, 0) != 0) failure = errno;
    }
    // The writes that follow wait for a slow reader, as any program's output does.
    if (failure == 0) {
        const int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) failure = errno;
    }
    if (failure != 0) {
        ::close(fd);
        posix::RaiseFileError(failure, APath);
    }
    return fd;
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

TStanding WhatStands(const std::string& APath) {
    struct stat st {};
    if (::lstat(APath.c_str(), &st) != 0) return TStanding::Nothing;
    if (S_ISREG(st.st_mode)) return TStanding::File;
    if (S_ISDIR(st.st_mode)) return TStanding::Folder;
    if (S_ISLNK(st.st_mode)) {
        if (st.st_uid == 0) return TStanding::SystemLink;
        return st.st_uid == ::geteuid() ? TStanding::OwnLink : TStanding::Link;
    }
    return TStanding::Special;
}

TStanding WhatItLeadsTo(const std::string& APath) {
    struct stat st {};
    if (::stat(APath.c_str(), &st) != 0) return TStanding::Nothing;
    if (S_ISREG(st.st_mode)) return TStanding::File;
    if (S_ISDIR(st.st_mode)) return TStanding::Folder;
    return TStanding::Special;
}

}  // namespace pingarnya::outputfile
