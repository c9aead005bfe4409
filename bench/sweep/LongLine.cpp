// A very long line in config.ini: "lo;127.0.0.1", then a host whose address is ARGV[1] MiB
// long (1 by default). _NET_WM_PING goes to the main window every 10 ms for 30 s from the
// moment it is mapped. Figures: the time from pressing Enter on the about notice to the
// window's first answer and to the answer from which on it kept answering (every gap under
// 300 ms to the probe's end; the window is mapped before it is laid out and painted, and it
// can answer once and then freeze), the longest gap between answers (a window that stops
// answering shows as one gap up to the probe's end), and the program's peak resident memory.
// Bounds up to 10 MiB: answering steadily within 2 s, longest gap under 300 ms, peak under
// 150 MB. Beyond (100 MiB): the first answer within 2 s, no gap of 1.5 s or more (one pause
// of some 0.6 s while the line is read, and a few of 300 to 450 ms when the sweep comes to it
// on a loaded machine), peak under 1 GB. For any size: no more than 2 GB (the program is
// killed there, so the machine never runs out of memory).
//
// The program runs in a namespace of its own with nothing but its loopback interface, so
// whatever it sends (the only address that can be pinged is 127.0.0.1, the long address is
// no dotted address and cannot be resolved) stays inside it.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "BenchRun.h"

namespace {

using namespace pingarnya::bench;

// A field of /proc/PID/status in kB ("VmRSS", "VmHWM"); 0 when it cannot be read.
long StatusKb(pid_t APid, const std::string& AField) {
    std::ifstream status("/proc/" + std::to_string(APid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(AField + ":", 0) == 0) return std::atol(line.c_str() + AField.size() + 1);
    }
    return 0;
}

constexpr long kMemoryCapKb = 2L * 1024 * 1024;

// Samples the program's resident memory every 50 ms; kills it beyond kMemoryCapKb.
class TMemoryWatch {
public:
    explicit TMemoryWatch(pid_t APid) : FPid(APid), FThread([this] { Run(); }) {}
    ~TMemoryWatch() {
        FStop = true;
        FThread.join();
    }
    long PeakKb() const { return FPeakKb; }
    bool Killed() const { return FKilled; }

private:
    void Run() {
        while (!FStop && !FKilled) {
            const long rss = StatusKb(FPid, "VmRSS");
            FPeakKb = std::max<long>(FPeakKb, std::max(rss, StatusKb(FPid, "VmHWM")));
            if (rss > kMemoryCapKb) {
                kill(FPid, SIGKILL);
                FKilled = true;
            }
            std::this_thread::sleep_for(50ms);
        }
    }

    pid_t FPid;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FKilled{false};
    std::atomic<long> FPeakKb{0};
    std::thread FThread;
};

}  // namespace

int main(int AArgc, char** AArgv) {
    const char* name = "long line";
    if (!CanRun(name)) return kSkipped;
    const long mib = AArgc > 1 ? std::atol(AArgv[1]) : 1;
    std::string address;
    address.reserve(size_t(mib) << 20);
    const std::string piece = "0123456789.";
    while (address.size() < (size_t(mib) << 20)) address += piece;
    address.resize(size_t(mib) << 20);

    TSweepNetwork network(0);
    TMonitorRun run(network.MonitorNamespace(), "lo;127.0.0.1\r\nlong;" + address + "\r\n");
    address.clear();
    address.shrink_to_fit();
    run.Start();
    TMemoryWatch memory(run.Pid());
    auto notice = run.WaitWindow(TMonitorRun::TWindowKind::Dialog, 15s);
    if (!notice) {
        std::printf("%s %ld MiB: no about notice\n", name, mib);
        return 1;
    }
    const int64_t enter = WallClockUs();
    run.PressEnter(*notice);
    auto window = run.WaitWindow(TMonitorRun::TWindowKind::Main, 60s);
    const int64_t shown = WallClockUs();
    if (!window) {
        std::printf("%s %ld MiB: no window within 60 s of the notice%s; peak RSS %.0f MB\n", name,
                    mib, memory.Killed() ? " (killed at the 2 GB cap)" : "",
                    double(memory.PeakKb()) / 1024);
        return 1;
    }
    auto answers = run.Probe(*window, 30s, 10ms);
    const int64_t probeEnd = WallClockUs();
    const long peakKb = std::max(memory.PeakKb(), StatusKb(run.Pid(), "VmHWM"));
    if (answers.empty()) {
        std::printf(
            "%s %ld MiB: window mapped %.2f s after the notice, no answer to _NET_WM_PING in 30 s; "
            "peak RSS %.0f MB%s: NOT MET\n",
            name, mib, double(shown - enter) / 1e6, double(peakKb) / 1024,
            memory.Killed() ? " (killed at the 2 GB cap)" : "");
        return 1;
    }
    // From which answer on the window kept answering, every gap under 300 ms to the probe's end.
    const auto gapMs = [&](size_t AIndex) {
        const int64_t next = AIndex + 1 < answers.size() ? answers[AIndex + 1] : probeEnd;
        return double(next - answers[AIndex]) / 1000;
    };
    double longestGap = 0;
    size_t settled = answers.size();
    for (size_t i = answers.size(); i-- > 0;) {
        if (gapMs(i) >= 300) break;
        settled = i;
    }
    size_t longGaps = 0;
    for (size_t i = 0; i < answers.size(); ++i) {
        longestGap = std::max(longestGap, gapMs(i));
        longGaps += gapMs(i) >= 300;
    }
    // Where the long gaps were (the first dozen), to tell one-off costs from those of each round.
    std::string gapList;
    for (size_t i = 0, listed = 0; i < answers.size() && listed < 12; ++i) {
        if (gapMs(i) < 300) continue;
        char item[64];
        std::snprintf(item, sizeof item, "%s%.0f ms at %.2f s", listed++ ? ", " : " (", gapMs(i),
                      double(answers[i] - enter) / 1e6);
        gapList += item;
    }
    if (!gapList.empty()) gapList += ")";
    const double firstAnswer = double(answers.front() - enter) / 1e6;
    const bool isSettled = settled < answers.size();
    const double startup = isSettled ? double(answers[settled] - enter) / 1e6 : 1e9;
    const bool small = mib <= 10;
    const bool within = small ? startup < 2 && longestGap < 300 && peakKb < 150 * 1024
                              : firstAnswer < 2 && longestGap < 1500 && peakKb < 1024 * 1024;
    char settledText[64] = "never within the probe";
    if (isSettled) std::snprintf(settledText, sizeof settledText, "%.2f s", startup);
    std::printf(
        "%s %ld MiB: window mapped %.2f s after the notice, first answer %.2f s, answering steadily "
        "(every gap under 300 ms) from %s; %zu answers to _NET_WM_PING every 10 ms over 30 s, longest "
        "gap after the first %.0f ms, %zu gaps of 300 ms or more%s; peak RSS %.0f MB%s; bounds%s: %s\n",
        name, mib, double(shown - enter) / 1e6, firstAnswer, settledText, answers.size(),
        longestGap, longGaps, gapList.c_str(), double(peakKb) / 1024,
        memory.Killed() ? " (killed at the 2 GB cap)" : "",
        small ? " (steady within 2 s, gaps under 300 ms, 150 MB)"
              : " (first answer within 2 s, gaps under 1.5 s, 1 GB)",
        within && !memory.Killed() ? "met" : "NOT MET");
    run.RequestClose(*window);
    run.Program().WaitExit(5s);
    return within && !memory.Killed() ? 0 : 1;
}
