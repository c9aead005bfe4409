// Cost: CPU time and peak RSS of the running monitor over 60 s of sweeping three answering
// hosts, against two baselines in the same run: the floor, pingarnya_pane_floor on the same
// display (the monitor's pane alone, given an exchange's two lines once a second: what any
// Qt Widgets pane that shows each exchange costs), and `ping -i 1` to a fourth answering host
// (a host of its own, so that every request tells by its address whose it is). Bounds: the
// monitor's CPU per exchange within 1.2 times the floor's, its peak RSS under 60 MiB; ping's
// ratio is printed beside them. (A bound on ping's ratio could not be met by any pane drawn
// through Qt Widgets: its smallest repaint alone costs about 3 times ping's exchange.)
//
// CPU time is read from /proc/PID/task/*/schedstat (nanoseconds on the CPU, per thread),
// since the tick-based counters of /proc/PID/stat cannot resolve ping's few milliseconds.
//
// Two runs, each with its own floor and ping: the exchange history on, with a year's history
// already in the file (what a monitor that has run for a year starts with), and `[history]
// enabled = no`. The history's bound: the monitor's CPU per exchange with it at most 1.05
// times without it.
#include <fstream>
#include <map>

#include "BenchRun.h"
#include "SweepHistory.h"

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

// The floor's count of exchanges: the last line it wrote, 0 before the first.
long FloorExchanges(const std::string& APath) {
    std::ifstream in(APath);
    long last = 0;
    for (long count = 0; in >> count;) last = count;
    return last;
}

struct TRunFigures {
    bool Within = false;  // the run's bounds met
    double MonitorPerUs = 0;
};

// One run of 60 s, the history on (a year in its file) or off.
TRunFigures MeasureRun(const char* name, bool AHistory) {
    constexpr auto kSpan = 60s;
    TBenchRun bench;
    const auto settings = [&](TMonitorRun& ARun) {
        std::ofstream(ARun.Folder() + "/pingarnya.ini", std::ios::binary)
            << "[history]\r\nenabled = " << (AHistory ? "yes" : "no") << "\r\n";
        if (AHistory) PutHistoryYear(ARun.Folder(), 3);
    };
    if (!bench.Open(name, 4, 3, {}, {}, settings)) return {};
    TChildProcess ping({.Argv = {"ping", "-n", "-q", "-i", "1", TSweepNetwork::HostAddress(4)},
                        .Namespace = bench.Network->MonitorNamespace(),
                        .StdoutPath = bench.Run->Folder() + "/ping.out"});
    const std::string floorOut = bench.Run->Folder() + "/floor.out";
    TChildProcess floor({.Argv = {BinFolder() + "/pingarnya_pane_floor"},
                         .Namespace = bench.Network->MonitorNamespace(),
                         .Environment = {{"DISPLAY", bench.Run->DisplayName()},
                                         {"QT_QPA_PLATFORM", "xcb"},
                                         {"XDG_RUNTIME_DIR", bench.Run->Folder() + "/runtime"},
                                         {"LC_ALL", "C.UTF-8"}},
                         .Unset = {"WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER"},
                         .StdoutPath = floorOut,
                         .StderrPath = bench.Run->Folder() + "/floor.err"});
    // Past the start-up of ping and of the floor (its window up, its first exchanges made), as
    // past the monitor's.
    for (int k = 0; k < 100 && FloorExchanges(floorOut) < 2; ++k) std::this_thread::sleep_for(50ms);
    int64_t from = WallClockUs();
    auto monitorThreads = ThreadCpuNs(bench.Run->Pid());
    int64_t monitorStart = CpuNs(bench.Run->Pid());
    int64_t pingStart = CpuNs(ping.Pid());
    int64_t floorStart = CpuNs(floor.Pid());
    long floorFrom = FloorExchanges(floorOut);
    std::this_thread::sleep_for(kSpan);
    int64_t monitorCpu = CpuNs(bench.Run->Pid()) - monitorStart;
    int64_t pingCpu = CpuNs(ping.Pid()) - pingStart;
    int64_t floorCpu = CpuNs(floor.Pid()) - floorStart;
    long floorExchanges = FloorExchanges(floorOut) - floorFrom;
    int64_t to = WallClockUs();
    floor.Stop();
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
    if (monitorExchanges == 0 || pingExchanges == 0 || floorExchanges <= 0) {
        std::printf("%s: no exchanges counted (monitor %zu, ping %zu, floor %ld)\n", name,
                    monitorExchanges, pingExchanges, floorExchanges);
        return {};
    }
    double monitorPer = double(monitorCpu) / 1000 / double(monitorExchanges);  // us
    double pingPer = double(pingCpu) / 1000 / double(pingExchanges);           // us
    double floorPer = double(floorCpu) / 1000 / double(floorExchanges);        // us
    double ratio = monitorPer / floorPer;
    double pingRatio = monitorPer / pingPer;
    double peakMb = double(peakKb) / 1024;
    bool within = ratio <= 1.2 && peakMb < 60;
    std::printf(
        "%s (history %s): over %lld s the monitor used %.1f ms CPU for %zu exchanges (%.1f us each), the pane "
        "floor %.1f ms for %ld (%.1f us each), ping %.1f ms for %zu (%.1f us each); ratio to the "
        "floor %.2f, to ping %.2f; monitor peak RSS %.1f MiB; bounds ratio to the floor 1.2, RSS "
        "60 MiB: %s\n",
        name, AHistory ? "on, a year in the file" : "off", static_cast<long long>(kSpan.count()),
        double(monitorCpu) / 1e6, monitorExchanges, monitorPer, double(floorCpu) / 1e6,
        floorExchanges, floorPer, double(pingCpu) / 1e6, pingExchanges, pingPer, ratio, pingRatio,
        peakMb, within ? "met" : "NOT MET");
    std::printf("%s: the monitor's threads: %s\n", name, breakdown.c_str());
    return {within, monitorPer};
}

}  // namespace

int main() {
    const char* name = "sweep cost";
    if (!CanRun(name)) return kSkipped;
    const TRunFigures on = MeasureRun(name, true);
    const TRunFigures off = MeasureRun(name, false);
    if (on.MonitorPerUs <= 0 || off.MonitorPerUs <= 0) return 1;
    const double ratio = on.MonitorPerUs / off.MonitorPerUs;
    std::printf(
        "%s: ratio history on (a year) / off = %.2f (%.1f us / %.1f us an exchange; limit "
        "1.05) %s\n",
        name, ratio, on.MonitorPerUs, off.MonitorPerUs, ratio <= 1.05 ? "ok" : "OVER LIMIT");
    return on.Within && off.Within && ratio <= 1.05 ? 0 : 1;
}
