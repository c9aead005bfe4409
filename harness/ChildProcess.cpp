/*
 * Forks and execs a program with its output sent to files, then follows that child by polling
 * waitpid until there is an exit status. The status is cached in FExit, and from then on neither a
 * signal nor a wait touches the pid, which the kernel may have given to another process. Stop,
 * which the destructor runs too, goes through Signal and WaitExit and so shares that guard.
 */
#include "ChildProcess.h"

#include "NetnsLab.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace pingarnya::e2e {

namespace {

void RedirectOrDie(const std::string& APath, int ATarget) {
    int fd = open(APath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit, not exit: the child must not run the atexit handlers or flush the stdio buffers it
    // inherited from the test.
    if (fd < 0 || dup2(fd, ATarget) < 0) _exit(126);
    if (fd != ATarget) close(fd);
}

}  // namespace

TChildProcess::TChildProcess(const TOptions& AOptions) {
    std::vector<char*> argv;
    // The pointers borrow from AOptions.Argv, which outlives the exec; execvp needs the null entry
    // at the end.
    for (const auto& argument : AOptions.Argv) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    FPid = fork();
    if (FPid < 0) throw std::runtime_error("fork failed");
    if (FPid == 0) {
        // Only async-signal-safe calls would be strictly allowed here; the test process has
        // no other threads at this point, so the environment calls are safe in practice.
        for (const auto& name : AOptions.Unset) unsetenv(name.c_str());
        for (const auto& [name, value] : AOptions.Environment)
            setenv(name.c_str(), value.c_str(), 1);
        int nullFd = open("/dev/null", O_RDONLY);
        if (nullFd >= 0) dup2(nullFd, 0);
        RedirectOrDie(AOptions.StdoutPath, 1);
        RedirectOrDie(AOptions.StderrPath, 2);
        if (!AOptions.Namespace.empty() && !netns_detail::EnterNamespace(AOptions.Namespace))
            _exit(126);
        if (AOptions.PassFd >= 0) {
            if (AOptions.PassFd != 3 && dup2(AOptions.PassFd, 3) < 0) _exit(126);
            // dup2 leaves close-on-exec off on its copy, but when PassFd is already 3 no dup2
            // runs, so the flag is cleared here for both cases.
            fcntl(3, F_SETFD, 0);
        }
        execvp(argv[0], argv.data());
        // Reached only when exec failed. The constructor in the parent has no word of it; the
        // failure shows as exit status 127.
        _exit(127);
    }
}

TChildProcess::~TChildProcess() { Stop(); }

bool TChildProcess::Running() { return !WaitExit(std::chrono::milliseconds(0)).has_value(); }

std::optional<int> TChildProcess::WaitExit(std::chrono::milliseconds ATimeout) {
    if (FExit || FPid <= 0) return FExit;
    auto deadline = std::chrono::steady_clock::now() + ATimeout;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(FPid, &status, WNOHANG);
        if (done == FPid) {
            // Exit code 3 gives 3; an end by SIGKILL gives -9.
            FExit = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            return FExit;
        }
        if (done < 0 && errno != EINTR) return std::nullopt;
        // Checked after waitpid, so a zero time-out still polls once and reaps a child that has
        // ended. Running relies on this.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void TChildProcess::Signal(int ASignal) {
    // kill with pid -1 would signal every process the test may signal, hence the check on FPid.
    if (FPid > 0 && !FExit) kill(FPid, ASignal);
}

void TChildProcess::Stop() {
    if (FPid <= 0 || FExit) return;
    Signal(SIGTERM);
    if (!WaitExit(std::chrono::seconds(3))) {
        Signal(SIGKILL);
        WaitExit(std::chrono::seconds(3));
    }
}

std::string ReadBytes(const std::string& APath) {
    std::ifstream in(APath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace pingarnya::e2e
