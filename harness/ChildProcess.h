#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pingarnya::e2e {

// A program started by a test, with its output in files. The destructor ends it (SIGTERM,
// then SIGKILL after a grace period) and reaps it, so a failing test leaves nothing running.
class TChildProcess {
public:
    struct TOptions {
        std::vector<std::string> Argv{};
        std::string Namespace{};  // a lab namespace the child enters before exec, when set
        std::vector<std::pair<std::string, std::string>> Environment{};  // set on top of ours
        std::vector<std::string> Unset{};                                // removed from ours
        std::string StdoutPath = "/dev/null";
        std::string StderrPath = "/dev/null";
        int PassFd = -1;  // duplicated onto descriptor 3 of the child, when set
    };

    explicit TChildProcess(const TOptions& AOptions);
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    pid_t Pid() const { return FPid; }
    bool Running();
    // The exit status once the child has ended within ATimeout; -signal when a signal ended it.
    std::optional<int> WaitExit(std::chrono::milliseconds ATimeout);
    void Signal(int ASignal);
    void Stop();

private:
    pid_t FPid = -1;
    std::optional<int> FExit;
};

// The whole content of a file (a child's output, a log), empty when it cannot be read.
std::string ReadBytes(const std::string& APath);

}  // namespace pingarnya::e2e
