// The parallel sweep in a lab of 1,000 hosts, against fping's loop mode on the same list in the
// same run. The lab is two namespaces the benchmark makes and removes: the monitor's, and the
// hosts', a router whose loopback holds the 890 answering addresses, with a blackhole route
// for the 100 silent ones and an unreachable route for 10 more (an ICMP error for each
// request). Nothing is sent anywhere else.
//   - pingarnyad, [sweep] mode = parallel, interval 10 s, timeout 2 s, for kSpan: its CPU per
//     request (from /proc/PID/task/*/schedstat), its peak RSS, every host's gaps between
//     requests (capture), requests to a host while its last one was in flight.
//   - fping -l -p 10000 -q on the same list, for kSpan: its CPU per request.
//   - pingarnyad sequential on the same list, for 10 s: its peak RSS, the memory baseline.
// Bounds: the service's CPU per request at most fping's; its peak RSS within 1.2 times the
// sequential service's; every host's gaps 10 s +- 0.1 s, median and worst.
// The window, pingarnya under Xvfb with the same settings, beside them:
//   - for kSpan, as the service: its CPU per request, its peak RSS;
//   - started afresh, its longest gap answering a _NET_WM_PING every 10 ms over its first
//     kProbeSpan (every host's first status, and its log line, come in that round), and the time
//     from the about notice's dismissal to its first request;
//   - the sequential window on the same list for 10 s: its peak RSS, the memory baseline.
// Bounds: the window's CPU per request at most 2 times fping's; its longest gap 265 ms; its
// peak RSS within 1.2 times the sequential window's; its first request within 1 s.
#include <algorithm>
#include <csignal>
#include <map>

#include "BenchRun.h"
#include "NetnsLab.h"

namespace {

using namespace pingarnya;
using namespace pingarnya::bench;

constexpr int kAnswering = 890;
constexpr int kSilent = 100;
constexpr int kUnreachable = 10;
constexpr auto kSpan = 40s;
constexpr auto kProbeSpan = 12s;

// 198.18.16.0/22 answering, 198.18.20.0/24 silent, 198.18.24.0/24 unreachable.
std::string Address(int AIndex) {
    if (AIndex < kAnswering)
        return "198.18." + std::to_string(16 + AIndex / 250) + "." +
               std::to_string(1 + AIndex % 250);
    if (AIndex < kAnswering + kSilent)
        return "198.18.20." + std::to_string(1 + AIndex - kAnswering);
    return "198.18.24." + std::to_string(1 + AIndex - kAnswering - kSilent);
}
constexpr int kHosts = kAnswering + kSilent + kUnreachable;

struct TRunFigures {
    int64_t CpuNs = 0;
    long PeakKb = 0;
    std::map<std::string, std::vector<int64_t>> Requests;  // by destination, us
    size_t RequestCount = 0;
};

// Runs AArgv in the monitor's namespace for ASpan after a settling second and gives its CPU,
// peak RSS and the requests the capture saw carrying its identifier in that span.
TRunFigures Measure(const std::string& ANamespace, const std::string& AFolder,
                    const std::vector<std::string>& AArgv, std::chrono::seconds ASpan,
                    const char* ATag) {
    std::filesystem::create_directories(AFolder + "/" + ATag + "-capture");
    TEchoCapture capture(ANamespace, AFolder + "/" + ATag + "-capture");
    TChildProcess program({.Argv = AArgv,
                           .Namespace = ANamespace,
                           .Environment = {{"LC_ALL", "C.UTF-8"}},
                           .StdoutPath = AFolder + "/" + ATag + ".out",
                           .StderrPath = AFolder + "/" + ATag + ".err"});
    std::this_thread::sleep_for(1s);
    const int64_t from = WallClockUs();
    const int64_t cpuStart = CpuNs(program.Pid());
    std::this_thread::sleep_for(ASpan);
    TRunFigures figures;
    figures.CpuNs = CpuNs(program.Pid()) - cpuStart;
    const int64_t to = WallClockUs();
    figures.PeakKb = PeakRssKb(program.Pid());
    program.Signal(SIGTERM);
    program.WaitExit(10s);
    std::this_thread::sleep_for(1s);  // tcpdump writes a little after the kernel saw it
    // fping writes its identifier in network order, the monitor least significant byte first.
    const unsigned id = static_cast<unsigned>(program.Pid()) & 0xFFFF;
    const unsigned swapped = (id >> 8) | ((id & 0xFF) << 8);
    for (const TEchoPacket& packet : capture.Packets()) {
        if (!packet.Request || (packet.Id != id && packet.Id != swapped)) continue;
        figures.Requests[packet.To].push_back(packet.Time);
        if (packet.Time >= from && packet.Time <= to) ++figures.RequestCount;
    }
    return figures;
}

struct TWindowFigures {
    int64_t CpuNs = 0;
    long PeakKb = 0;
    size_t RequestCount = 0;
    double LongestGapMs = 0;     // between answers to the probe; 0 without one
    double FirstRequestMs = -1;  // after the notice's dismissal; -1: none seen
    std::string Failure;
};

// The window in the monitor's namespace on a display of its own, with AConfig and ASettings:
// opened as an operator opens it (the notice dismissed), then either its CPU and requests over
// ASpan after a settling second, or (AProbe) its answers to the window manager's ping over
// ASpan from the moment it is shown, and its first request after the dismissal.
TWindowFigures MeasureWindow(const std::string& ANamespace, const std::string& AConfig,
                             const std::string& ASettings, std::chrono::seconds ASpan,
                             bool AProbe) {
    TWindowFigures figures;
    TMonitorRun run(ANamespace, AConfig);
    std::ofstream(run.Folder() + "/pingarnya.ini", std::ios::binary) << ASettings;
    TEchoCapture capture(ANamespace, run.Folder());
    int64_t dismissed = 0;
    const auto window = run.OpenWindow(figures.Failure, [&] { dismissed = WallClockUs(); });
    if (!window) return figures;
    // The window's requests carry its identifier least significant byte first.
    const unsigned id = static_cast<unsigned>(run.Pid()) & 0xFFFF;
    const unsigned swapped = (id >> 8) | ((id & 0xFF) << 8);
    const auto ours = [&](const TEchoPacket& APacket) {
        return APacket.Request && (APacket.Id == id || APacket.Id == swapped);
    };
    if (AProbe) {
        const std::vector<int64_t> answers = run.Probe(*window, ASpan, 10ms);
        for (size_t k = 1; k < answers.size(); ++k)
            figures.LongestGapMs =
                std::max(figures.LongestGapMs, double(answers[k] - answers[k - 1]) / 1000);
        if (answers.size() < 2) figures.Failure = "no answers to the window manager's ping";
        for (const TEchoPacket& packet : capture.Packets()) {
            if (!ours(packet) || packet.Time < dismissed) continue;
            figures.FirstRequestMs = double(packet.Time - dismissed) / 1000;
            break;
        }
    } else {
        std::this_thread::sleep_for(1s);
        const int64_t from = WallClockUs();
        const int64_t cpuStart = CpuNs(run.Pid());
        std::this_thread::sleep_for(ASpan);
        figures.CpuNs = CpuNs(run.Pid()) - cpuStart;
        const int64_t to = WallClockUs();
        figures.PeakKb = PeakRssKb(run.Pid());
        std::this_thread::sleep_for(1s);  // tcpdump writes a little after the kernel saw it
        for (const TEchoPacket& packet : capture.Packets())
            if (ours(packet) && packet.Time >= from && packet.Time <= to) ++figures.RequestCount;
    }
    run.RequestClose(*window);
    run.Program().WaitExit(10s);
    return figures;
}

// The window's figures beside fping's AFpingPer (us CPU a request), printed; true when its
// bounds are met.
bool MeasureWindows(const char* AName, const std::string& ANamespace, const std::string& AConfig,
                    double AFpingPer) {
    const auto settings = [](const char* AMode) {
        return std::string("[history]\r\nenabled = no\r\n[sweep]\r\nmode = ") + AMode +
               "\r\ninterval = 10\r\ntimeout = 2000\r\n";
    };
    const TWindowFigures window =
        MeasureWindow(ANamespace, AConfig, settings("parallel"), kSpan, false);
    const TWindowFigures probed =
        MeasureWindow(ANamespace, AConfig, settings("parallel"), kProbeSpan, true);
    const TWindowFigures sequential =
        MeasureWindow(ANamespace, AConfig, settings("sequential"), 10s, false);
    for (const TWindowFigures* run : {&window, &probed, &sequential}) {
        if (run->Failure.empty()) continue;
        std::printf("%s: the window: %s\n", AName, run->Failure.c_str());
        return false;
    }
    if (window.RequestCount == 0 || sequential.PeakKb == 0) {
        std::printf("%s: the window: no requests counted\n", AName);
        return false;
    }
    const double per = double(window.CpuNs) / 1000 / double(window.RequestCount);
    const double ratio = per / AFpingPer;
    const double rss = double(window.PeakKb) / double(sequential.PeakKb);
    const bool within = ratio <= 2.0 && rss <= 1.2 && probed.LongestGapMs <= 265 &&
                        probed.FirstRequestMs >= 0 && probed.FirstRequestMs <= 1000;
    std::printf(
        "%s: the parallel window under Xvfb, %d hosts over %lld s: %.1f ms CPU for %zu requests "
        "(%.2f us each), ratio to fping -l %.2f (bound 2.0); peak RSS %.1f MiB against the "
        "sequential window's %.1f MiB, ratio %.2f (bound 1.2); longest gap answering a "
        "_NET_WM_PING every 10 ms over its first %lld s %.1f ms (bound 265); first request "
        "%.1f ms after the notice's dismissal (bound 1000): %s\n",
        AName, kHosts, static_cast<long long>(kSpan.count()), double(window.CpuNs) / 1e6,
        window.RequestCount, per, ratio, double(window.PeakKb) / 1024,
        double(sequential.PeakKb) / 1024, rss, static_cast<long long>(kProbeSpan.count()),
        probed.LongestGapMs, probed.FirstRequestMs, within ? "met" : "NOT MET");
    return within;
}

}  // namespace

int main() {
    const char* name = "parallel lab";
    if (!CanRun(name)) return kSkipped;
    TNetnsLab lab("plab");
    lab.AddHost("mon");
    lab.AddHost("hosts");
    lab.Link("mon", "v0", "198.18.0.1/30", "hosts", "v0", "198.18.0.2/30");
    lab.MakeRouter("hosts");
    lab.AddRoute("mon", {"198.18.16.0/20", "via", "198.18.0.2"});
    lab.AddRoute("hosts", {"blackhole", "198.18.20.0/24"});
    lab.AddRoute("hosts", {"unreachable", "198.18.24.0/24"});
    {
        // One ip call for all the addresses.
        TTempFolder batchFolder("plab-batch");
        const std::string batch = batchFolder.Path() + "/addresses";
        std::ofstream out(batch);
        for (int i = 0; i < kAnswering; ++i) out << "addr add " << Address(i) << "/32 dev lo\n";
        out.close();
        lab.Ip("hosts", {"-batch", batch});
    }
    TTempFolder folder("parallel-lab");
    std::string config, list;
    for (int i = 0; i < kHosts; ++i) {
        config += "h" + std::to_string(i) + ";" + Address(i) + "\r\n";
        list += Address(i) + "\n";
    }
    for (const char* mode : {"parallel", "sequential"}) {
        std::filesystem::create_directories(folder.Path() + "/" + mode);
        std::ofstream(folder.Path() + "/" + mode + "/config.ini", std::ios::binary) << config;
        std::ofstream(folder.Path() + "/" + mode + "/pingarnya.ini", std::ios::binary)
            << "[history]\r\nenabled = no\r\n[sweep]\r\nmode = " << mode
            << "\r\ninterval = 10\r\ntimeout = 2000\r\n";
    }
    std::ofstream(folder.Path() + "/list") << list;
    const std::string ns = lab.Namespace("mon");
    auto service = [&](const std::string& AMode) {
        return std::vector<std::string>{BinFolder() + "/pingarnyad", "--config",
                                        folder.Path() + "/" + AMode, "--log",
                                        folder.Path() + "/" + AMode + "/log"};
    };
    const TRunFigures parallel = Measure(ns, folder.Path(), service("parallel"), kSpan, "parallel");
    const TRunFigures fping = Measure(
        ns, folder.Path(), {"fping", "-l", "-p", "10000", "-q", "-f", folder.Path() + "/list"},
        kSpan, "fping");
    const TRunFigures sequential =
        Measure(ns, folder.Path(), service("sequential"), 10s, "sequential");

    // Every host's gaps between its requests, ms.
    std::vector<double> medians, gaps;
    size_t hostsSeen = 0;
    for (const auto& [host, times] : parallel.Requests) {
        if (times.size() < 2) continue;
        ++hostsSeen;
        std::vector<double> own;
        for (size_t k = 1; k < times.size(); ++k)
            own.push_back(double(times[k] - times[k - 1]) / 1000);
        gaps.insert(gaps.end(), own.begin(), own.end());
    }
    const TGapFigures all = Figures(gaps);
    double worst = 0;
    for (double gap : gaps) worst = std::max(worst, std::abs(gap - 10000));
    if (parallel.RequestCount == 0 || fping.RequestCount == 0) {
        std::printf("%s: no requests counted (service %zu, fping %zu): %s\n", name,
                    parallel.RequestCount, fping.RequestCount,
                    ReadBytes(folder.Path() + "/parallel.err").c_str());
        return 1;
    }
    const double servicePer = double(parallel.CpuNs) / 1000 / double(parallel.RequestCount);
    const double fpingPer = double(fping.CpuNs) / 1000 / double(fping.RequestCount);
    const double ratio = servicePer / fpingPer;
    const double rss = double(parallel.PeakKb) / double(sequential.PeakKb);
    const bool paced = hostsSeen == size_t(kHosts) && std::abs(all.Median - 10000) <= 100 &&
                       worst <= 100;
    const bool within = ratio <= 1.0 && rss <= 1.2 && paced;
    std::printf(
        "%s: %d hosts over %lld s: the parallel service %.1f ms CPU for %zu requests (%.2f us "
        "each), fping -l %.1f ms for %zu (%.2f us each), ratio %.2f (bound 1.0); peak RSS %.1f "
        "MiB against the sequential service's %.1f MiB, ratio %.2f (bound 1.2); %zu hosts with "
        "two requests or more, gaps median %.1f ms, worst off 10 s by %.1f ms (bound 100): %s\n",
        name, kHosts, static_cast<long long>(kSpan.count()), double(parallel.CpuNs) / 1e6,
        parallel.RequestCount, servicePer, double(fping.CpuNs) / 1e6, fping.RequestCount, fpingPer,
        ratio, double(parallel.PeakKb) / 1024, double(sequential.PeakKb) / 1024, rss, hostsSeen,
        all.Median, worst, within ? "met" : "NOT MET");
    const bool windowWithin = MeasureWindows(name, ns, config, fpingPer);
    return within && windowWithin ? 0 : 1;
}
