// Cost: CPU time and peak RSS of the running monitor over 60 s of sweeping three answering
// hosts, against `ping -i 1` to a fourth answering host in the same run (a host of its own,
// so that every request tells by its address whose it is). Bounds: the monitor's CPU per
// exchange within 5 times ping's, its peak RSS under 60 MiB.
//
// CPU time is read from /proc/PID/task/*/schedstat (nanoseconds on the CPU, per thread),
// since the tick-based counters of /proc/PID/stat cannot resolve ping's few milliseconds.
#include <fstream>
#include <map>

#include "BenchRun.h"

namespace {

using namespace pingarnya::bench;

// "name 12.3 ms, ..." for the threads' CPU time since ABefore, to show where the time went.
std::string ThreadBreakdown(pid_t APid, const std::map<std::string, int64_t>& ABefore) {
    std::string text;
    for (const auto& [thread, onCpu] : ThreadCpuNs(APid)) {
        auto before = ABefore.find(thread);
        int64_t spent = onCpu - (before == ABefore.end() ? 0 : before->second);
        std::string name;
        std::getline(std::ifstream("/proc/" + std::to_string(APid) + "/task/" + thread + "/comm"),
                     name);
        char figure[64];
        std::snprintf(figure, sizeof figure, " %.1f ms", double(spent) / 1e6);
        text += (text.empty() ? "" : ", ") + name + figure;
    }
    return text;
}

}  // namespace

int main() {
    const char* name = "sweep cost";
    if (!CanRun(name)) return kSkipped;
    constexpr auto kSpan = 60s;
    TBenchRun bench;
    if (!bench.Open(name, 4, 3)) return 1;
    TChildProcess ping({.Argv = {"ping", "-n", "-q", "-i", "1", TSweepNetwork::HostAddress(4)},
                        .Namespace = bench.Network->MonitorNamespace(),
                        .StdoutPath = bench.Run->Folder() + "/ping.out"});
    std::this_thread::sleep_for(200ms);  // past ping's start-up, as past the monitor's
    int64_t from = WallClockUs();
    auto monitorThreads = ThreadCpuNs(bench.Run->Pid());
    int64_t monitorStart = CpuNs(bench.Run->Pid());
    int64_t pingStart = CpuNs(ping.Pid());
    std::this_thread::sleep_for(kSpan);
    int64_t monitorCpu = CpuNs(bench.Run->Pid()) - monitorStart;
    int64_t pingCpu = CpuNs(ping.Pid()) - pingStart;
    int64_t to = WallClockUs();
    std::string breakdown = ThreadBreakdown(bench.Run->Pid(), monitorThreads);
    long peakKb = PeakRssKb(bench.Run->Pid());
    ping.Stop();
    auto exchanges = PairExchanges(bench.Capture->Packets());
    bench.Close();

    size_t monitorExchanges = 0;
    size_t pingExchanges = 0;
    for (const auto& exchange : exchanges) {
        if (!exchange.Reply || exchange.Request.Time < from || exchange.Request.Time > to) continue;
        ++(exchange.Request.To == TSweepNetwork::HostAddress(4) ? pingExchanges : monitorExchanges);
    }
    if (monitorExchanges == 0 || pingExchanges == 0) {
        std::printf("%s: no exchanges counted (monitor %zu, ping %zu)\n", name, monitorExchanges,
                    pingExchanges);
        return 1;
    }
    double monitorPer = double(monitorCpu) / 1000 / double(monitorExchanges);  // us
    double pingPer = double(pingCpu) / 1000 / double(pingExchanges);           // us
    double ratio = monitorPer / pingPer;
    double peakMb = double(peakKb) / 1024;
    bool within = ratio <= 5 && peakMb < 60;
    std::printf(
        "%s: over %lld s the monitor used %.1f ms CPU for %zu exchanges (%.1f us each), ping %.1f ms for %zu "
        "(%.1f us each), ratio %.2f; monitor peak RSS %.1f MiB; bounds ratio 5, RSS 60 MiB: %s\n",
        name, static_cast<long long>(kSpan.count()), double(monitorCpu) / 1e6, monitorExchanges,
        monitorPer, double(pingCpu) / 1e6, pingExchanges, pingPer, ratio, peakMb,
        within ? "met" : "NOT MET");
    std::printf("%s: the monitor's threads: %s\n", name, breakdown.c_str());
    return within ? 0 : 1;
}
