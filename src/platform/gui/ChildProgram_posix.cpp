#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QProcess>

#include "platform/gui/ChildProgram.h"
#include "platform/rtl/KernelCalls.h"

namespace pingarnya {

struct TChildTree::TOs {
    pid_t Group = 0;  // the child's process id, which is its group's
};

TChildTree::TChildTree() : FOs(std::make_unique<TOs>()) {}

TChildTree::~TChildTree() = default;

namespace {

// The descriptors a fallback has to go through: the limit of open descriptors, read before
// the fork (sysconf and getrlimit are not for a forked child), and capped, since a limit may
// be set to millions.
int DescriptorBound() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65536;
    return limit.rlim_cur > 65536 ? 65536 : static_cast<int>(limit.rlim_cur);
}

}  // namespace

void TChildTree::Prepare(QProcess& AProcess) {
    const int bound = DescriptorBound();
    // close_range's flag came with Linux 5.11; an older kernel refuses it (EINVAL, or ENOSYS
    // before 5.9), and so does the child where PINGARNYA_KERNEL_CALLS names one (asked here:
    // the child may only make async-signal-safe calls).
    const bool closeRange = !KernelCallRefused(5, 11);
    // Runs in the child between fork and exec: only async-signal-safe calls. Descriptors from
    // 3 up are marked close-on-exec rather than closed: QProcess's own pipe that reports a
    // failed exec is among them and must stay open until the exec.
    AProcess.setChildProcessModifier([bound, closeRange] {
        ::setpgid(0, 0);
#ifdef CLOSE_RANGE_CLOEXEC
        if (closeRange && ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#else
        (void)closeRange;
#endif
        for (int fd = 3; fd < bound; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    });
}

void TChildTree::Started(QProcess& AProcess) {
    const qint64 pid = AProcess.processId();
    if (pid <= 0) return;
    FOs->Group = static_cast<pid_t>(pid);
    // The same from this side, so that the group exists before anything signals it, however
    // the two processes are scheduled; after the child's exec this fails, harmlessly.
    ::setpgid(FOs->Group, FOs->Group);
}

bool TChildTree::Alive() const {
    if (FOs->Group <= 0) return false;
    // A group's id is not given to another process while any member is left, so a group found
    // empty once is never signalled again.
    if (::kill(-FOs->Group, 0) == 0 || errno == EPERM) return true;
    FOs->Group = 0;
    return false;
}

void TChildTree::End(QProcess&, bool AHard) {
    if (Alive()) ::kill(-FOs->Group, AHard ? SIGKILL : SIGTERM);
}

}  // namespace pingarnya
