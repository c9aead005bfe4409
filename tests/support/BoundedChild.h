#pragma once

#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <functional>

namespace pingarnya::testing {

// Runs AWork in a child process that the kernel kills after ASeconds, so that a call which
// blocks for ever fails the test instead of hanging it. Gives AWork's result as the child's
// exit code, or -1 when the child was killed or died otherwise.
inline int RunInChildWithin(unsigned ASeconds, const std::function<int()>& AWork) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::signal(SIGALRM, SIG_DFL);
        ::alarm(ASeconds);
        int result = 1;
        try {
            result = AWork();
        } catch (...) {
        }
        ::_exit(result);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace pingarnya::testing
