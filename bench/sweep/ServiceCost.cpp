// Service cost: CPU time and peak RSS of the running service pingarnyad over 60 s of sweeping
// three answering hosts, against `ping -i 1` to a fourth answering host in the same run, as
// bench_sweep_cost measures the window. Bounds: the service's CPU per exchange within 1.5
// times ping's, its peak RSS at most 12 MiB: a service has no pane to draw.
//
// CPU time is read from /proc/PID/task/*/schedstat, as bench_sweep_cost reads it. Two runs,
// each with its own ping beside it: the settings as they come (the exchange history on), and
// with `[history] enabled = no`, the history's own cost being apart from the rest.
#include <fstream>

#include "BenchRun.h"

namespace {

using namespace pingarnya::bench;

// One run of 60 s; true when both bounds are met.
bool MeasureRun(const char* name, bool AHistory) {
    constexpr auto kSpan = 60s;
    TSweepNetwork network(4);
    TTempFolder folder("service-cost");
    std::string config;
    for (int host = 1; host <= 3; ++host)
        config += "host" + std::to_string(host) + ";" + TSweepNetwork::HostAddress(host) + "\r\n";
    std::ofstream(folder.Path() + "/config.ini", std::ios::binary) << config;
    if (!AHistory)
        std::ofstream(folder.Path() + "/pingarnya.ini", std::ios::binary)
            << "[history]\r\nenabled = no\r\n";
    TEchoCapture capture(network.MonitorNamespace(), folder.Path());
    TChildProcess service({.Argv = {BinFolder() + "/pingarnyad", "--config", folder.Path(), "--log",
                                    folder.Path() + "/log"},
                           .Namespace = network.MonitorNamespace(),
                           .Environment = {{"LC_ALL", "C.UTF-8"}},
                           .StderrPath = folder.Path() + "/service.err"});
    TChildProcess ping({.Argv = {"ping", "-n", "-q", "-i", "1", TSweepNetwork::HostAddress(4)},
                        .Namespace = network.MonitorNamespace(),
                        .StdoutPath = folder.Path() + "/ping.out"});
    std::this_thread::sleep_for(2s);  // past both start-ups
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
        return false;
    }
    double servicePer = double(serviceCpu) / 1000 / double(serviceExchanges);  // us
    double pingPer = double(pingCpu) / 1000 / double(pingExchanges);           // us
    double ratio = servicePer / pingPer;
    double peakMb = double(peakKb) / 1024;
    bool within = ratio <= 1.5 && peakMb <= 12;
    std::printf(
        "%s (history %s): over %lld s the service used %.1f ms CPU for %zu exchanges (%.1f us each), ping %.1f "
        "ms for %zu (%.1f us each), ratio %.2f; service peak RSS %.1f MiB; bounds ratio 1.5, RSS "
        "12 MiB: %s\n",
        name, AHistory ? "on" : "off", static_cast<long long>(kSpan.count()),
        double(serviceCpu) / 1e6, serviceExchanges, servicePer, double(pingCpu) / 1e6,
        pingExchanges, pingPer, ratio, peakMb, within ? "met" : "NOT MET");
    return within;
}

}  // namespace

int main() {
    const char* name = "service cost";
    if (!CanRun(name)) return kSkipped;
    const bool withHistory = MeasureRun(name, true);
    const bool withoutHistory = MeasureRun(name, false);
    return withHistory && withoutHistory ? 0 : 1;
}
