// Service cost: CPU time and peak RSS of the running service pingarnyad over 60 s of sweeping
// three answering hosts, against `ping -i 1` to a fourth answering host in the same run, as
// bench_sweep_cost measures the window. Bounds: the service's CPU per exchange within 1.5
// times ping's, its peak RSS at most 12 MiB: a service has no pane to draw.
//
// CPU time is read from /proc/PID/task/*/schedstat, as bench_sweep_cost reads it. Three runs,
// each with its own ping beside it: the exchange history on with a fresh file, on with a
// year's history already in the file (what a service that has run for a year starts with:
// deeper trees, two million summaries that age), and `[history] enabled = no`. Each run has
// its pingarnya.ini, so that they differ in the history alone. The history's own bound: the
// service's CPU per exchange with it at most 1.05 times without it.
#include <fstream>

#include "BenchRun.h"
#include "SweepHistory.h"

namespace {

using namespace pingarnya::bench;

enum class THistoryKind { Fresh, Year, Off };

struct TRunFigures {
    bool Within = false;  // both bounds of the run met
    double ServicePerUs = 0;
};

// One run of 60 s.
TRunFigures MeasureRun(const char* name, THistoryKind AHistory) {
    constexpr auto kSpan = 60s;
    TSweepNetwork network(4);
    TTempFolder folder("service-cost");
    std::string config;
    for (int host = 1; host <= 3; ++host)
        config += "host" + std::to_string(host) + ";" + TSweepNetwork::HostAddress(host) + "\r\n";
    std::ofstream(folder.Path() + "/config.ini", std::ios::binary) << config;
    std::ofstream(folder.Path() + "/pingarnya.ini", std::ios::binary)
        << "[history]\r\nenabled = " << (AHistory == THistoryKind::Off ? "no" : "yes") << "\r\n";
    if (AHistory == THistoryKind::Year) PutHistoryYear(folder.Path(), 3);
    TEchoCapture capture(network.MonitorNamespace(), folder.Path());
    TChildProcess service({.Argv = {BinFolder() + "/pingarnyad", "--config", folder.Path(), "--log",
                                    folder.Path() + "/log"},
                           .Namespace = network.MonitorNamespace(),
                           .Environment = {{"LC_ALL", "C.UTF-8"}},
                           .StderrPath = folder.Path() + "/service.err"});
    TChildProcess ping({.Argv = {"ping", "-n", "-q", "-i", "1", TSweepNetwork::HostAddress(4)},
                        .Namespace = network.MonitorNamespace(),
                        .StdoutPath = folder.Path() + "/ping.out"});
    // Past both start-ups (a year's file is checked whole when opened, about 0.2 s).
    std::this_thread::sleep_for(AHistory == THistoryKind::Year ? 4s : 2s);
    int64_t from = WallClockUs();
    int64_t serviceStart = CpuNs(service.Pid());
    int64_t pingStart = CpuNs(ping.Pid());
    std::this_thread::sleep_for(kSpan);
    int64_t serviceCpu = CpuNs(service.Pid()) - serviceStart;
    int64_t pingCpu = CpuNs(ping.Pid()) - pingStart;
    int64_t to = WallClockUs();
    long peakKb = PeakRssKb(service.Pid());
    ping.Stop();
    service.Signal(SIGTERM);
    service.WaitExit(10s);
    auto exchanges = PairExchanges(capture.Packets());

    size_t serviceExchanges = 0;
    size_t pingExchanges = 0;
    for (const auto& exchange : exchanges) {
        if (!exchange.Reply || exchange.Request.Time < from || exchange.Request.Time > to) continue;
        ++(exchange.Request.To == TSweepNetwork::HostAddress(4) ? pingExchanges : serviceExchanges);
    }
    if (serviceExchanges == 0 || pingExchanges == 0) {
        std::printf("%s: no exchanges counted (service %zu, ping %zu); service stderr: %s\n", name,
                    serviceExchanges, pingExchanges,
                    ReadBytes(folder.Path() + "/service.err").c_str());
        return {};
    }
    double servicePer = double(serviceCpu) / 1000 / double(serviceExchanges);  // us
    double pingPer = double(pingCpu) / 1000 / double(pingExchanges);           // us
    double ratio = servicePer / pingPer;
    double peakMb = double(peakKb) / 1024;
    bool within = ratio <= 1.5 && peakMb <= 12;
    const char* kind = AHistory == THistoryKind::Fresh  ? "on, a fresh file"
                       : AHistory == THistoryKind::Year ? "on, a year in the file"
                                                        : "off";
    std::printf(
        "%s (history %s): over %lld s the service used %.1f ms CPU for %zu exchanges (%.1f us "
        "each), ping %.1f ms for %zu (%.1f us each), ratio %.2f; service peak RSS %.1f MiB; "
        "bounds ratio 1.5, RSS 12 MiB: %s\n",
        name, kind, static_cast<long long>(kSpan.count()), double(serviceCpu) / 1e6,
        serviceExchanges, servicePer, double(pingCpu) / 1e6, pingExchanges, pingPer, ratio, peakMb,
        within ? "met" : "NOT MET");
    return {within, servicePer};
}

}  // namespace

int main() {
    const char* name = "service cost";
    if (!CanRun(name)) return kSkipped;
    const TRunFigures fresh = MeasureRun(name, THistoryKind::Fresh);
    const TRunFigures year = MeasureRun(name, THistoryKind::Year);
    const TRunFigures off = MeasureRun(name, THistoryKind::Off);
    bool historyWithin = off.ServicePerUs > 0;
    for (const auto& [kind, on] : {std::pair{"a fresh file", fresh}, std::pair{"a year", year}}) {
        if (on.ServicePerUs <= 0 || off.ServicePerUs <= 0) continue;
        const double ratio = on.ServicePerUs / off.ServicePerUs;
        std::printf(
            "%s: ratio history on (%s) / off = %.2f (%.1f us / %.1f us an exchange; "
            "limit 1.05) %s\n",
            name, kind, ratio, on.ServicePerUs, off.ServicePerUs,
            ratio <= 1.05 ? "ok" : "OVER LIMIT");
        historyWithin = historyWithin && ratio <= 1.05;
    }
    return fresh.Within && year.Within && off.Within && historyWithin ? 0 : 1;
}
