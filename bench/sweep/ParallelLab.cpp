// The parallel sweep in a lab of HOSTS hosts (1,000 unless given) at an interval of INTERVAL
// seconds (10 unless given), against fping's loop mode on the same list in the same run:
//     bench_sweep_parallellab [HOSTS [INTERVAL]]
// The lab is two namespaces the benchmark makes and removes: the monitor's, and the hosts', a
// router whose loopback holds the answering addresses (89 % of the list), with a blackhole
// route for the silent ones (10 %) and an unreachable route for the rest (1 %, an ICMP error
// for each request). Nothing is sent anywhere else.
//   - The checks, pingarnyad with its metrics endpoint on the namespace's loopback: the silent
//     hosts answer at first and fall silent once every host has had a turn (their addresses
//     taken off); one scrape after interval + timeout + 1.5 s. Each silent host must be Error,
//     its change within interval + timeout of the silence; each host's count of replies must
//     be what the capture saw it send (a reply credited to another host shows as one too many
//     here and one too few there); the first request must leave within 1 s of the start.
//   - pingarnyad, [sweep] mode = parallel, timeout 2 s, metrics off, for the span (four
//     intervals): its CPU per request (from /proc/PID/task/*/schedstat), its peak RSS, every
//     host's gaps between requests (capture).
//   - fping -l -p INTERVAL -q on the same list for the same span: its CPU per request.
//   - pingarnyad sequential on the same list, for 10 s: its peak RSS, the memory baseline.
// In every capture of the monitor, no host may get a request while its last one is in flight
// (before its reply, or its time-out).
// Bounds: the service's CPU per request at most fping's; its peak RSS within 1.2 times the
// sequential service's; every host's gaps INTERVAL +- 0.1 s, median and worst.
// The window, pingarnya under Xvfb with the same settings, beside them:
//   - for the span, as the service: its CPU per request, its peak RSS;
//   - started afresh, its longest gap answering a _NET_WM_PING every 10 ms over its first
//     round and two seconds more (every host's first status, and its log line, come in that
//     round), and the time from the about notice's dismissal to its first request;
//   - the sequential window on the same list for 10 s: its peak RSS, the memory baseline.
// Bounds: the window's CPU per request at most 2 times fping's; its longest gap 265 ms; its
// peak RSS within 1.2 times the sequential window's; its first request within 1 s.
#include <algorithm>
#include <csignal>
#include <map>
#include <set>

#include "BenchRun.h"
#include "NetnsLab.h"

namespace {

using namespace pingarnya;
using namespace pingarnya::bench;

constexpr int64_t kTimeoutMs = 2000;

struct TLabList {
    int Answering = 0;
    int Silent = 0;
    int Unreachable = 0;
    int Count() const { return Answering + Silent + Unreachable; }
    // 198.18.64.0/18 answering, 198.18.32.0/20 silent, 198.18.48.0/20 unreachable: 250 hosts
    // to a /24, room for 16,000, 4,000 and 4,000.
    static std::string In(int AThird, int AIndex) {
        return "198.18." + std::to_string(AThird + AIndex / 250) + "." +
               std::to_string(1 + AIndex % 250);
    }
    std::string Address(int AIndex) const {
        if (AIndex < Answering) return In(64, AIndex);
        if (AIndex < Answering + Silent) return In(32, AIndex - Answering);
        return In(48, AIndex - Answering - Silent);
    }
    bool IsSilent(int AIndex) const { return AIndex >= Answering && AIndex < Answering + Silent; }
};

struct TRequest {
    int64_t Time = 0;  // us
    unsigned Sequence = 0;
};

struct TRunFigures {
    int64_t CpuNs = 0;
    long PeakKb = 0;
    int64_t StartedUs = 0;                                  // when the program was started
    std::map<std::string, std::vector<TRequest>> Requests;  // by destination
    std::map<std::string, std::vector<TRequest>> Replies;   // by source, to our requests
    size_t RequestCount = 0;                                // in the measured span
    std::string Scrape;                                     // the checks' /metrics
    int64_t ScrapeFrom = 0, ScrapeTo = 0;                   // us, around the scrape
    int64_t SilenceFrom = 0, SilenceTo = 0;                 // us, around taking the addresses off
};

struct TMeasure {
    std::string Tag;
    std::vector<std::string> Argv;
    std::chrono::seconds Span{0};
    int MaxPackets = 0;
    // The checks' run: at Silence after the start, AtSilence; a scrape at Scrape.
    std::chrono::milliseconds Silence{0}, Scrape{0};
    std::function<void()> AtSilence{};
};

// Runs AMeasure's program in the monitor's namespace and gives its CPU over the span (after a
// settling second), its peak RSS, and the requests and replies the capture saw carrying its
// identifier (those of the whole run; RequestCount those of the span).
TRunFigures Measure(const std::string& ANamespace, const std::string& AFolder,
                    const TMeasure& AMeasure) {
    const std::string folder = AFolder + "/" + AMeasure.Tag + "-capture";
    std::filesystem::create_directories(folder);
    TEchoCapture capture(ANamespace, folder, {.MaxPackets = AMeasure.MaxPackets});
    TRunFigures figures;
    figures.StartedUs = WallClockUs();
    TChildProcess program({.Argv = AMeasure.Argv,
                           .Namespace = ANamespace,
                           .Environment = {{"LC_ALL", "C.UTF-8"}},
                           .StdoutPath = AFolder + "/" + AMeasure.Tag + ".out",
                           .StderrPath = AFolder + "/" + AMeasure.Tag + ".err"});
    const auto started = std::chrono::steady_clock::now();
    int64_t from = 0, to = 0;
    if (AMeasure.AtSilence) {
        std::this_thread::sleep_until(started + AMeasure.Silence);
        figures.SilenceFrom = WallClockUs();
        AMeasure.AtSilence();
        figures.SilenceTo = WallClockUs();
        std::this_thread::sleep_until(started + AMeasure.Scrape);
        figures.ScrapeFrom = WallClockUs();
        const TCommandResult result =
            RunCommand({"curl", "-sS", "-f", "--max-time", "10", "http://127.0.0.1:9427/metrics"},
                       15000, ANamespace);
        figures.ScrapeTo = WallClockUs();
        figures.Scrape = result.Output;
    } else {
        std::this_thread::sleep_for(1s);
        from = WallClockUs();
        const int64_t cpuStart = CpuNs(program.Pid());
        std::this_thread::sleep_for(AMeasure.Span);
        figures.CpuNs = CpuNs(program.Pid()) - cpuStart;
        to = WallClockUs();
        figures.PeakKb = PeakRssKb(program.Pid());
    }
    program.Signal(SIGTERM);
    program.WaitExit(10s);
    std::this_thread::sleep_for(1s);  // tcpdump writes a little after the kernel saw it
    // fping writes its identifier in network order, the monitor least significant byte first.
    const unsigned id = static_cast<unsigned>(program.Pid()) & 0xFFFF;
    const unsigned swapped = (id >> 8) | ((id & 0xFF) << 8);
    for (const TEchoPacket& packet : capture.Packets()) {
        if (packet.Id != id && packet.Id != swapped) continue;
        if (!packet.Request) {
            figures.Replies[packet.From].push_back({packet.Time, packet.Sequence});
            continue;
        }
        figures.Requests[packet.To].push_back({packet.Time, packet.Sequence});
        if (packet.Time >= from && packet.Time <= to) ++figures.RequestCount;
    }
    return figures;
}

// Requests to a host sent while its previous one was in flight: before the previous one's
// reply, or before its time-out when none came.
size_t InFlightTwice(const TRunFigures& AFigures) {
    size_t twice = 0;
    for (const auto& [host, requests] : AFigures.Requests) {
        const auto replies = AFigures.Replies.find(host);
        for (size_t k = 1; k < requests.size(); ++k) {
            const TRequest& previous = requests[k - 1];
            // The exchange's time-out, less a millisecond for the capture's own stamps.
            int64_t end = previous.Time + (kTimeoutMs - 1) * 1000;
            if (replies != AFigures.Replies.end()) {
                for (const TRequest& reply : replies->second) {
                    if (reply.Sequence == previous.Sequence && reply.Time >= previous.Time) {
                        end = std::min(end, reply.Time);
                        break;
                    }
                }
            }
            if (requests[k].Time < end) ++twice;
        }
    }
    return twice;
}

// The samples of an exposition by their name and labels ("name{labels}"), one pass.
std::map<std::string, double> Samples(const std::string& AText) {
    std::map<std::string, double> samples;
    for (size_t from = 0; from < AText.size();) {
        size_t end = AText.find('\n', from);
        if (end == std::string::npos) end = AText.size();
        const std::string line = AText.substr(from, end - from);
        from = end + 1;
        const size_t blank = line.rfind(' ');
        if (line.empty() || line[0] == '#' || blank == std::string::npos) continue;
        samples[line.substr(0, blank)] = std::stod(line.substr(blank + 1));
    }
    return samples;
}

// The value of AName for the lab's host AIndex (with AExtra labels), -1 when there is none.
double Sample(const std::map<std::string, double>& ASamples, const std::string& AName,
              const TLabList& AList, int AIndex, const std::string& AExtra = {}) {
    const auto it = ASamples.find(AName + "{name=\"h" + std::to_string(AIndex) + "\",address=\"" +
                                  AList.Address(AIndex) + "\"" + AExtra + "}");
    return it == ASamples.end() ? -1 : it->second;
}

// config.ini for AList: host hN for the list's N-th address.
std::string ConfigOf(const TLabList& AList) {
    std::string config;
    for (int i = 0; i < AList.Count(); ++i)
        config += "h" + std::to_string(i) + ";" + AList.Address(i) + "\r\n";
    return config;
}

// The two namespaces, the routes, and the folder of the runs' settings.
struct TParallelLab {
    TNetnsLab Lab{"plab"};
    TTempFolder Folder{"parallel-lab"};
    std::string Namespace;

    TParallelLab() {
        Lab.AddHost("mon");
        Lab.AddHost("hosts");
        Lab.Link("mon", "v0", "198.18.0.1/30", "hosts", "v0", "198.18.0.2/30");
        Lab.MakeRouter("hosts");
        // Every unreachable host's error sent, however many there are (1 a second to one
        // destination otherwise): this namespace's own setting.
        Lab.Sysctl("hosts", "net.ipv4.icmp_ratelimit", "0");
        Lab.AddRoute("mon", {"198.18.32.0/19", "via", "198.18.0.2"});
        Lab.AddRoute("mon", {"198.18.64.0/18", "via", "198.18.0.2"});
        Lab.AddRoute("hosts", {"blackhole", "198.18.32.0/20"});
        Lab.AddRoute("hosts", {"unreachable", "198.18.48.0/20"});
        Namespace = Lab.Namespace("mon");
    }

    // One ip call for many addresses on the hosts' loopback (AVerb "add" or "del").
    void Addresses(const TLabList& AList, const char* AVerb, int AFrom, int ATo) {
        const std::string batch = Folder.Path() + "/addresses";
        std::ofstream out(batch);
        for (int i = AFrom; i < ATo; ++i)
            out << "addr " << AVerb << " " << AList.Address(i) << "/32 dev lo\n";
        out.close();
        Lab.Ip("hosts", {"-batch", batch});
    }

    // A folder ATag of config.ini for AList and pingarnya.ini for AMode at AInterval, the
    // metrics endpoint on when AMetrics; the service's command line for it.
    std::vector<std::string> Service(const std::string& ATag, const TLabList& AList,
                                     const char* AMode, int AInterval, bool AMetrics = false) {
        const std::string at = Folder.Path() + "/" + ATag;
        std::filesystem::create_directories(at);
        std::ofstream(at + "/config.ini", std::ios::binary) << ConfigOf(AList);
        std::ofstream(at + "/pingarnya.ini", std::ios::binary)
            << "[history]\r\nenabled = no\r\n[sweep]\r\nmode = " << AMode
            << "\r\ninterval = " << AInterval << "\r\ntimeout = " << kTimeoutMs << "\r\n"
            << (AMetrics ? "[metrics]\r\nlisten = 127.0.0.1:9427\r\n" : "");
        return {BinFolder() + "/pingarnyad", "--config", at, "--log", at + "/log"};
    }
};

TLabList ListOf(int AHosts) {
    TLabList list;
    list.Silent = AHosts / 10;
    list.Unreachable = AHosts / 100;
    list.Answering = AHosts - list.Silent - list.Unreachable;
    return list;
}

// A request and at most an answer each, on the one interface the capture sees them on.
int PacketsFor(const TLabList& AList, std::chrono::seconds ASpan, int AInterval) {
    return 3 * AList.Count() * static_cast<int>(ASpan.count() / AInterval + 3);
}

// The whole process' CPU per request from 10 to 10,000 hosts at 10 s (the service, its
// metrics off), each beside fping -l on the same list: what an exchange costs must not grow
// with the list. A process woken once a second pays more for each wake than one woken a
// thousand times (its caches gone cold in between; fping alike), so the figure whose
// flatness is bounded is the service's cost over fping's at each length.
int Scaling() {
    const char* name = "parallel lab scaling";
    constexpr int kInterval = 10;
    constexpr auto kSpan = 20s;
    TParallelLab lab;
    lab.Addresses(ListOf(10000), "add", 0, ListOf(10000).Answering);
    std::vector<double> ratios;
    for (const int hosts : {10, 100, 1000, 10000}) {
        const TLabList list = ListOf(hosts);
        const std::string tag = "scaling-" + std::to_string(hosts);
        const TRunFigures run = Measure(lab.Namespace, lab.Folder.Path(),
                                        {.Tag = tag,
                                         .Argv = lab.Service(tag, list, "parallel", kInterval),
                                         .Span = kSpan,
                                         .MaxPackets = PacketsFor(list, kSpan, kInterval)});
        std::string addresses;
        for (int i = 0; i < list.Count(); ++i) addresses += list.Address(i) + "\n";
        const std::string listPath = lab.Folder.Path() + "/" + tag + ".list";
        std::ofstream(listPath) << addresses;
        const TRunFigures fping =
            Measure(lab.Namespace, lab.Folder.Path(),
                    {.Tag = tag + "-fping",
                     .Argv = {"fping", "-l", "-p", std::to_string(kInterval * 1000), "-i",
                              std::to_string(std::clamp(kInterval * 1000 / hosts, 1, 10)), "-q",
                              "-f", listPath},
                     .Span = kSpan,
                     .MaxPackets = PacketsFor(list, kSpan, kInterval)});
        if (run.RequestCount == 0 || fping.RequestCount == 0) {
            std::printf("%s: no requests counted at %d hosts\n", name, hosts);
            return 1;
        }
        const double per = double(run.CpuNs) / 1000 / double(run.RequestCount);
        const double fpingPer = double(fping.CpuNs) / 1000 / double(fping.RequestCount);
        ratios.push_back(per / fpingPer);
        std::printf(
            "%s: %d hosts over %lld s: the service %.2f us CPU for each of %zu requests, "
            "fping -l %.2f us for each of %zu, ratio %.2f\n",
            name, hosts, static_cast<long long>(kSpan.count()), per, run.RequestCount, fpingPer,
            fping.RequestCount, ratios.back());
    }
    const auto [least, most] = std::minmax_element(ratios.begin(), ratios.end());
    const bool within = *most / *least <= 1.3;
    std::printf(
        "%s: the service's CPU per request over fping's, most over least from 10 to "
        "10,000 hosts %.2f (bound 1.3): %s\n",
        name, *most / *least, within ? "met" : "NOT MET");
    return within ? 0 : 1;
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
                             const std::string& ASettings, std::chrono::seconds ASpan, bool AProbe,
                             int AMaxPackets) {
    TWindowFigures figures;
    TMonitorRun run(ANamespace, AConfig);
    std::ofstream(run.Folder() + "/pingarnya.ini", std::ios::binary) << ASettings;
    TEchoCapture capture(ANamespace, run.Folder(), {.MaxPackets = AMaxPackets});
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

// The window's figures for AList at AInterval over ASpan beside fping's AFpingPer (us CPU a
// request), printed; true when its bounds are met. The probe covers the first round (every
// host's first status, and its log line, come in it) and two seconds more.
bool MeasureWindows(const char* AName, const std::string& ANamespace, const TLabList& AList,
                    int AInterval, std::chrono::seconds ASpan, double AFpingPer) {
    const auto settings = [&](const char* AMode) {
        return std::string("[history]\r\nenabled = no\r\n[sweep]\r\nmode = ") + AMode +
               "\r\ninterval = " + std::to_string(AInterval) +
               "\r\ntimeout = " + std::to_string(kTimeoutMs) + "\r\n";
    };
    const std::string config = ConfigOf(AList);
    const auto probeSpan = std::chrono::seconds(AInterval + 2);
    const TWindowFigures window = MeasureWindow(ANamespace, config, settings("parallel"), ASpan,
                                                false, PacketsFor(AList, ASpan, AInterval));
    const TWindowFigures probed = MeasureWindow(ANamespace, config, settings("parallel"), probeSpan,
                                                true, PacketsFor(AList, probeSpan, AInterval));
    const TWindowFigures sequential = MeasureWindow(ANamespace, config, settings("sequential"), 10s,
                                                    false, PacketsFor(AList, 10s, AInterval));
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
        AName, AList.Count(), static_cast<long long>(ASpan.count()), double(window.CpuNs) / 1e6,
        window.RequestCount, per, ratio, double(window.PeakKb) / 1024,
        double(sequential.PeakKb) / 1024, rss, static_cast<long long>(probeSpan.count()),
        probed.LongestGapMs, probed.FirstRequestMs, within ? "met" : "NOT MET");
    return within;
}

}  // namespace

int main(int AArgc, char** AArgv) {
    const char* name = "parallel lab";
    if (!CanRun(name)) return kSkipped;
    if (AArgc > 1 && std::string(AArgv[1]) == "scaling") return Scaling();
    const int hosts = AArgc > 1 ? std::max(10, std::atoi(AArgv[1])) : 1000;
    const int interval = AArgc > 2 ? std::max(3, std::atoi(AArgv[2])) : 10;
    const TLabList list = ListOf(hosts);
    // At least four periods, and 40 s: every host's gaps three times over (at 10 s), after
    // the settling second; at 60 s two, which keeps the long list's run within minutes.
    const auto span = std::chrono::seconds(std::max(40, 2 * interval));

    TParallelLab lab;
    // The silent hosts answer until the checks take their addresses off.
    lab.Addresses(list, "add", 0, list.Answering + list.Silent);
    std::string fpingList;
    for (int i = 0; i < list.Count(); ++i) fpingList += list.Address(i) + "\n";
    std::ofstream(lab.Folder.Path() + "/list") << fpingList;
    const std::string& ns = lab.Namespace;
    TTempFolder& folder = lab.Folder;
    auto packets = [&](std::chrono::seconds ASpan) { return PacketsFor(list, ASpan, interval); };
    const auto intervalMs = std::chrono::milliseconds(interval * 1000);
    const auto silence = intervalMs + 1s;
    const auto scrape = silence + intervalMs + std::chrono::milliseconds(kTimeoutMs) + 1500ms;
    const TRunFigures checks =
        Measure(ns, folder.Path(),
                {.Tag = "checks",
                 .Argv = lab.Service("checks", list, "parallel", interval, true),
                 .MaxPackets = packets(std::chrono::seconds(interval * 3)),
                 .Silence = silence,
                 .Scrape = scrape,
                 .AtSilence = [&] {
                     lab.Addresses(list, "del", list.Answering, list.Answering + list.Silent);
                 }});
    const TRunFigures parallel =
        Measure(ns, folder.Path(),
                {.Tag = "parallel",
                 .Argv = lab.Service("parallel", list, "parallel", interval),
                 .Span = span,
                 .MaxPackets = packets(span)});
    const TRunFigures fping =
        Measure(ns, folder.Path(),
                {.Tag = "fping",
                 // -i: its turns spread over the period as the monitor's (at most 10 ms apart,
                 // its default).
                 .Argv = {"fping", "-l", "-p", std::to_string(interval * 1000), "-i",
                          std::to_string(std::clamp(interval * 1000 / hosts, 1, 10)), "-q", "-f",
                          folder.Path() + "/list"},
                 .Span = span,
                 .MaxPackets = packets(span)});
    const TRunFigures sequential =
        Measure(ns, folder.Path(),
                {.Tag = "sequential",
                 .Argv = lab.Service("sequential", list, "sequential", interval),
                 .Span = 10s,
                 .MaxPackets = packets(10s)});

    bool within = true;
    // The checks: each silent host's change to Error, each host's replies as the wire had
    // them, the first request.
    if (checks.Scrape.find("pingarnya_hosts ") == std::string::npos) {
        std::printf("%s: the checks' scrape failed: %s %s\n", name, checks.Scrape.c_str(),
                    ReadBytes(folder.Path() + "/checks.err").c_str());
        return 1;
    }
    double latestError = 0;  // ms after the silence began
    int silentNotError = 0, creditedWrong = 0;
    std::string firstWrong;
    const std::map<std::string, double> scraped = Samples(checks.Scrape);
    for (int i = 0; i < list.Count(); ++i) {
        const std::string address = list.Address(i);
        if (list.IsSilent(i)) {
            const double changed =
                Sample(scraped, "pingarnya_last_change_timestamp_seconds", list, i);
            // From the end of the silence's making (a long list's addresses take a while to
            // take off), having come after its start.
            const double after = (changed * 1e6 - double(checks.SilenceTo)) / 1000;
            if (Sample(scraped, "probe_success", list, i) != 0 ||
                changed * 1e6 < double(checks.SilenceFrom)) {
                ++silentNotError;
            } else {
                latestError = std::max(latestError, after);
            }
        }
        // The replies the wire had for this host before the scrape began and by its end.
        size_t before = 0, by = 0;
        const auto replies = checks.Replies.find(address);
        if (replies != checks.Replies.end()) {
            for (const TRequest& reply : replies->second) {
                before += reply.Time < checks.ScrapeFrom;
                by += reply.Time <= checks.ScrapeTo;
            }
        }
        const double credited =
            Sample(scraped, "pingarnya_exchanges_total", list, i, ",result=\"reply\"");
        if (credited < double(before) || credited > double(by)) {
            if (creditedWrong++ == 0)
                firstWrong = address + " credited " + std::to_string(int(credited)) +
                             ", the wire " + std::to_string(before) + " to " + std::to_string(by);
        }
    }
    int64_t firstRequest = INT64_MAX;
    for (const auto& [host, requests] : checks.Requests)
        for (const TRequest& request : requests)
            firstRequest = std::min(firstRequest, request.Time);
    const double startMs = double(firstRequest - checks.StartedUs) / 1000;
    const double errorBound = double(interval * 1000 + kTimeoutMs);
    const bool silentMet = silentNotError == 0 && latestError <= errorBound;
    std::printf(
        "%s: %d hosts falling silent (their addresses taken off in %.1f ms): %d not Error, "
        "the latest Error %.1f ms after the silence (bound %.0f): %s\n",
        name, list.Silent, double(checks.SilenceTo - checks.SilenceFrom) / 1000, silentNotError,
        latestError, errorBound, silentMet ? "met" : "NOT MET");
    std::printf(
        "%s: replies credited as the wire had them for %d of %d hosts (bound all)%s%s: "
        "%s\n",
        name, list.Count() - creditedWrong, list.Count(), creditedWrong ? "; first: " : "",
        firstWrong.c_str(), creditedWrong == 0 ? "met" : "NOT MET");
    std::printf("%s: the first request %.1f ms after the start (bound 1000): %s\n", name, startMs,
                startMs <= 1000 ? "met" : "NOT MET");
    const size_t twiceChecks = InFlightTwice(checks), twiceParallel = InFlightTwice(parallel);
    std::printf(
        "%s: requests to a host while its last was in flight: %zu in the checks' run, "
        "%zu in the measured run (bound 0): %s\n",
        name, twiceChecks, twiceParallel, twiceChecks + twiceParallel == 0 ? "met" : "NOT MET");
    within = silentMet && creditedWrong == 0 && startMs <= 1000 && twiceChecks + twiceParallel == 0;

    // Every host's gaps between its requests, ms.
    const double period = interval * 1000.0;
    std::vector<double> gaps;
    size_t hostsSeen = 0;
    for (const auto& [host, requests] : parallel.Requests) {
        if (requests.size() < 2) continue;
        ++hostsSeen;
        for (size_t k = 1; k < requests.size(); ++k)
            gaps.push_back(double(requests[k].Time - requests[k - 1].Time) / 1000);
    }
    const TGapFigures all = Figures(gaps);
    double worst = 0;
    for (double gap : gaps) worst = std::max(worst, std::abs(gap - period));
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
    const bool paced = hostsSeen == size_t(list.Count()) && std::abs(all.Median - period) <= 100 &&
                       worst <= 100;
    within = within && ratio <= 1.0 && rss <= 1.2 && paced;
    std::printf(
        "%s: %d hosts at %d s over %lld s: the parallel service %.1f ms CPU for %zu requests "
        "(%.2f us each), fping -l %.1f ms for %zu (%.2f us each), ratio %.2f (bound 1.0); peak "
        "RSS %.1f MiB against the sequential service's %.1f MiB, ratio %.2f (bound 1.2); %zu "
        "hosts with two requests or more, gaps median %.1f ms, worst off %d s by %.1f ms (bound "
        "100): %s\n",
        name, list.Count(), interval, static_cast<long long>(span.count()),
        double(parallel.CpuNs) / 1e6, parallel.RequestCount, servicePer, double(fping.CpuNs) / 1e6,
        fping.RequestCount, fpingPer, ratio, double(parallel.PeakKb) / 1024,
        double(sequential.PeakKb) / 1024, rss, hostsSeen, all.Median, interval, worst,
        within ? "met" : "NOT MET");
    const bool windowWithin = MeasureWindows(name, ns, list, interval, span, fpingPer);
    return within && windowWithin ? 0 : 1;
}
