#pragma once

// What the three sweep benchmarks share: a root check with a clear skip, the monitor brought
// up to its window on a namespace network, and waiting on the capture.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EchoCapture.h"
#include "MonitorRun.h"
#include "SweepNetwork.h"

namespace pingarnya::bench {

using namespace e2e;

// Exit status of a benchmark that could not run here (not root): not a failure of the code.
constexpr int kSkipped = 77;

struct TBenchRun {
    std::unique_ptr<TSweepNetwork> Network;
    std::unique_ptr<TMonitorRun> Run;
    std::unique_ptr<TEchoCapture> Capture;
    unsigned long Window = 0;

    // Builds a network of AHostCount hosts, lets AConfigure set them up, starts the capture
    // and the monitor with a config.ini line for each of the first AListed hosts, and opens
    // its window. False, with the reason printed, when any step failed.
    // AConfig, when given, is config.ini instead; ABeforeStart may set up the run further.
    bool Open(const char* AName, int AHostCount, int AListed,
              const std::function<void(TSweepNetwork&)>& AConfigure = {},
              const std::string& AConfig = {},
              const std::function<void(TMonitorRun&)>& ABeforeStart = {}) {
        Network = std::make_unique<TSweepNetwork>(AHostCount);
        if (AConfigure) AConfigure(*Network);
        std::string config = AConfig;
        for (int host = 1; AConfig.empty() && host <= AListed; ++host)
            config +=
                "host" + std::to_string(host) + ";" + TSweepNetwork::HostAddress(host) + "\r\n";
        Run = std::make_unique<TMonitorRun>(Network->MonitorNamespace(), config);
        if (ABeforeStart) ABeforeStart(*Run);
        Capture = std::make_unique<TEchoCapture>(Network->MonitorNamespace(), Run->Folder());
        std::string failure;
        auto window = Run->OpenWindow(failure);
        if (!window) {
            std::printf("%s: %s\n", AName, failure.c_str());
            return false;
        }
        Window = *window;
        return true;
    }

    // Waits until the capture holds at least ACount exchanges or ATimeout has passed.
    std::vector<TEchoExchange> WaitExchanges(size_t ACount, std::chrono::milliseconds ATimeout) {
        return Capture->WaitExchanges(
            [&](const auto& AExchanges) { return AExchanges.size() >= ACount; }, ATimeout);
    }

    // Closes the window as a window manager would and waits for the program to end.
    void Close() {
        Run->RequestClose(Window);
        Run->Program().WaitExit(10s);
    }
};

// CPU time (ns) of each thread of APid, by thread id, from /proc/PID/task/*/schedstat
// (nanoseconds on the CPU; the tick-based counters of /proc/PID/stat are too coarse).
inline std::map<std::string, int64_t> ThreadCpuNs(pid_t APid) {
    std::map<std::string, int64_t> threads;
    std::error_code ignored;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(APid) + "/task", ignored)) {
        std::ifstream in(task.path() / "schedstat");
        int64_t onCpu = 0;
        if (in >> onCpu) threads[task.path().filename().string()] = onCpu;
    }
    return threads;
}

inline int64_t CpuNs(pid_t APid) {
    int64_t total = 0;
    for (const auto& [thread, onCpu] : ThreadCpuNs(APid)) total += onCpu;
    return total;
}

// The peak resident set of APid (VmHWM), in KiB; 0 when it cannot be read.
inline long PeakRssKb(pid_t APid) {
    std::ifstream in("/proc/" + std::to_string(APid) + "/status");
    std::string key;
    while (in >> key) {
        if (key == "VmHWM:") {
            long kb = 0;
            in >> kb;
            return kb;
        }
    }
    return 0;
}

inline bool CanRun(const char* AName) {
    if (IsRoot()) return true;
    std::printf("%s: skipped, needs root for network namespaces, raw sockets and packet capture\n",
                AName);
    return false;
}

}  // namespace pingarnya::bench
