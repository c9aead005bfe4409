// The service pingarnyad end to end, in a network namespace whose only links go to test
// hosts, run as the unit runs it: an ordinary user, CAP_NET_RAW as its one (ambient)
// capability, no new privileges, its lists in a folder it may only read, no display and no
// session bus. Beside it, the window with [start] notice = no sweeps the same list: the two
// send the same requests and write the same log, times masked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EchoCapture.h"
#include "MonitorRun.h"
#include "SweepNetwork.h"
#include "history/HistoryStore.h"

namespace pingarnya::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kAnswering = 1;
constexpr int kSilent = 2;
constexpr int kAdded = 3;
constexpr uid_t kNobody = 65534;
// No link leads there: a send fails at once, and the host is Error.
const std::string kUnreachable = "198.18.250.2";

std::string MixedList() {
    return "answers;" + TSweepNetwork::HostAddress(kAnswering) + "\r\nsilent;" +
           TSweepNetwork::HostAddress(kSilent) + "\r\nnowhere;" + kUnreachable +
           "\r\nself6;::1\r\n";
}

void WriteFile(const std::string& APath, const std::string& ABytes) {
    std::ofstream(APath, std::ios::binary) << ABytes;
}

// The log's lines with each leading time stamp masked.
std::vector<std::string> MaskedLog(const std::string& AFolder) {
    std::vector<std::string> lines;
    if (!fs::exists(AFolder)) return lines;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(AFolder))
        if (entry.path().extension() == ".log") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    static const std::regex stamp(
        R"(^[0-9]{1,2}/[0-9]{1,2}/[0-9]{2}( [0-9]{1,2}:[0-9]{2}:[0-9]{2})?)");
    for (const fs::path& file : files) {
        bool broken = false;
        for (const std::string& line : SplitCrlf(ReadBytes(file.string()), broken))
            lines.push_back(std::regex_replace(line, stamp, "T"));
        EXPECT_FALSE(broken) << file;
    }
    return lines;
}

bool LogHas(const std::string& AFolder, const std::string& ALine) {
    const auto lines = MaskedLog(AFolder);
    return std::find(lines.begin(), lines.end(), ALine) != lines.end();
}

template <class F>
bool WaitFor(F&& ACondition, std::chrono::milliseconds ATimeout) {
    const auto deadline = std::chrono::steady_clock::now() + ATimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ACondition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return ACondition();
}

// Every echo request in the namespace as hex bytes from the IP header on (tcpdump -x), with
// what differs by process or by moment masked: the IPv4 header's identification and checksum,
// the ICMP identifier and checksum, and the send time that the data's first four bytes carry.
// The destination, the sequence number and everything else stay.
class TRequestBytes {
public:
    TRequestBytes(const std::string& ANamespace, const std::string& AFile)
        : FFile(AFile),
          FTcpdump(std::make_unique<TChildProcess>(TChildProcess::TOptions{
              .Argv = {"tcpdump", "-n", "-l", "-x", "-c", "200", "-i", "any", "icmp or icmp6"},
              .Namespace = ANamespace,
              .StdoutPath = AFile})) {
        std::this_thread::sleep_for(1s);  // tcpdump's filter in place
    }

    std::vector<std::string> Requests() const {
        std::vector<std::string> requests;
        std::istringstream text(ReadBytes(FFile));
        std::vector<unsigned> bytes;
        auto flush = [&] {
            if (bytes.size() >= 48) {
                const bool v6 = (bytes[0] >> 4) == 6;
                const std::size_t icmp = v6 ? 40 : (bytes[0] & 15) * 4;
                const unsigned type = icmp < bytes.size() ? bytes[icmp] : 0;
                if ((!v6 && type == 8) || (v6 && type == 128)) {
                    if (!v6) bytes[4] = bytes[5] = bytes[10] = bytes[11] = 0;
                    for (std::size_t k : {icmp + 2, icmp + 3, icmp + 4, icmp + 5, icmp + 8,
                                          icmp + 9, icmp + 10, icmp + 11})
                        bytes[k] = 0;
                    std::ostringstream out;
                    for (unsigned b : bytes) out << std::hex << (b < 16 ? "0" : "") << b;
                    requests.push_back(out.str());
                }
            }
            bytes.clear();
        };
        std::string line;
        while (std::getline(text, line)) {
            const std::size_t at = line.find("0x");
            if (at == std::string::npos || line[0] != '\t') {
                flush();
                continue;
            }
            std::istringstream words(line.substr(line.find(':', at) + 1));
            std::string word;
            while (words >> word) {
                for (std::size_t k = 0; k + 1 < word.size(); k += 2)
                    bytes.push_back(
                        static_cast<unsigned>(std::stoul(word.substr(k, 2), nullptr, 16)));
            }
        }
        flush();
        return requests;
    }

private:
    std::string FFile;
    std::unique_ptr<TChildProcess> FTcpdump;
};

// The service in the namespace, as the unit runs it: user nobody, CAP_NET_RAW alone (ambient,
// the bounding set cut to it), no new privileges, no display, no session bus, and the whole
// system read-only but its log and textfile folders (a mount namespace of its own with a
// read-only view of / as its root, as ProtectSystem=strict gives). Its config folder belongs
// to root; its log and textfile folders are its own.
class TServiceRun {
public:
    // ARawRight false: no capability at all, as the unit's drop-in for the echo socket has it.
    TServiceRun(const std::string& ANamespace, const std::string& AConfig,
                const std::string& ASettings = "", bool ARawRight = true)
        : FNamespace(ANamespace), FFolder("service"), FRawRight(ARawRight) {
        ::chmod(FFolder.Path().c_str(), 0755);
        // The service runs a copy of its own: the build may sit in a folder only root can
        // enter, and a program whose file or folder nobody else can even look at keeps no
        // raw-socket right (it cannot tell that only root could change them), so it would
        // fall back to an echo socket the lab's range does not open for it.
        fs::create_directories(FFolder.Path() + "/bin");
        fs::copy_file(BinFolder() + "/pingarnyad", ProgramPath());
        fs::create_directories(ConfigFolder());
        WriteFile(ConfigFolder() + "/config.ini", AConfig);
        if (!ASettings.empty()) WriteFile(ConfigFolder() + "/pingarnya.ini", ASettings);
        for (const char* folder : {"/log", "/prom"}) {
            fs::create_directories(FFolder.Path() + folder);
            EXPECT_EQ(::chown((FFolder.Path() + folder).c_str(), kNobody, kNobody), 0);
        }
    }

    void Start() {
        fs::create_directories(FFolder.Path() + "/root");
        // unshare, sh, chroot and setpriv each exec in place: the service keeps the pid of
        // the child started here, and the signals sent to it reach it.
        const std::string view =
            "mount --rbind / \"$0/root\" && mount -o remount,bind,ro \"$0/root\" && "
            "for d in log prom; do mount --bind \"$0/$d\" \"$0/root$0/$d\" && "
            "mount -o remount,bind,rw \"$0/root$0/$d\" || exit 1; done && "
            "exec chroot \"$0/root\" \"$@\"";
        FProgram = std::make_unique<TChildProcess>(TChildProcess::TOptions{
            .Argv = {"unshare",
                     "--mount",
                     "--propagation",
                     "private",
                     "sh",
                     "-c",
                     view,
                     FFolder.Path(),
                     "setpriv",
                     "--reuid=65534",
                     "--regid=65534",
                     "--clear-groups",
                     FRawRight ? "--inh-caps=-all,+net_raw" : "--inh-caps=-all",
                     FRawRight ? "--ambient-caps=-all,+net_raw" : "--ambient-caps=-all",
                     FRawRight ? "--bounding-set=-all,+net_raw" : "--bounding-set=-all",
                     "--no-new-privs",
                     "--",
                     ProgramPath(),
                     "--config",
                     ConfigFolder(),
                     "--log",
                     LogFolder()},
            .Namespace = FNamespace,
            .Environment = {{"LC_ALL", "C.UTF-8"}},
            .Unset = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                      "QT_QPA_PLATFORM", "NOTIFY_SOCKET"},
            .StderrPath = FFolder.Path() + "/stderr"});
    }

    std::string ProgramPath() const { return FFolder.Path() + "/bin/pingarnyad"; }
    std::string ConfigFolder() const { return FFolder.Path() + "/config"; }
    std::string LogFolder() const { return FFolder.Path() + "/log"; }
    std::string PromFolder() const { return FFolder.Path() + "/prom"; }
    const std::string& Folder() const { return FFolder.Path(); }
    std::string Stderr() const { return ReadBytes(FFolder.Path() + "/stderr"); }
    TChildProcess& Program() { return *FProgram; }

private:
    std::string FNamespace;
    TTempFolder FFolder;
    bool FRawRight;
    std::unique_ptr<TChildProcess> FProgram;
};

// The log's fixed texts as the log holds them (Windows-1251).
const std::string kCreation = "T \xd1\xee\xe7\xe4\xe0\xed\xe8\xe5 \xeb\xee\xe3\xe0!";
const std::string kStart =
    "T \xc7\xe0\xef\xf3\xf1\xea \xf1\xea\xe0\xed\xe5\xf0\xe0 \xd1\xee\xe5\xe4\xe8\xed\xe5\xed\xe8\xe9";
const std::string kClose =
    "T \xc7\xe0\xea\xf0\xfb\xf2\xe8\xe5 \xef\xf0\xee\xe3\xf0\xe0\xec\xec\xfb "
    "\xef\xee\xeb\xfc\xe7\xee\xe2\xe0\xf2\xe5\xeb\xe5\xec.";

std::string Change(const std::string& AAddress, bool AUp) {
    return "T " + AAddress + (AUp ? " Connect" : " Error");
}

// The first sweep of the mixed list, as both programs log it.
std::vector<std::string> FirstSweepLog() {
    return {kCreation,
            kStart,
            Change(TSweepNetwork::HostAddress(kAnswering), true),
            Change(TSweepNetwork::HostAddress(kSilent), false),
            Change(kUnreachable, false),
            Change("::1", true)};
}

// The history a monitor kept, per address: its exchanges, oldest first.
std::map<std::string, std::vector<THistoryPoint>> HistoryOf(const std::string& ALogFolder) {
    std::map<std::string, std::vector<THistoryPoint>> points;
    THistoryStore store(ALogFolder + "/" + HistoryFileName, THistoryStore::TMode::Read);
    for (const THistoryHost& host : store.Hosts())
        points[host.Address] = store.Exchanges(host.Id, 0, INT64_MAX);
    return points;
}

// Every exchange of the mixed list is a row: the answering hosts with their round-trip
// times, the silent and the unreachable one without.
void ExpectMixedListHistory(const std::string& ALogFolder) {
    const auto history = HistoryOf(ALogFolder);
    for (const auto& [address, answers] :
         std::vector<std::pair<std::string, bool>>{{TSweepNetwork::HostAddress(kAnswering), true},
                                                   {TSweepNetwork::HostAddress(kSilent), false},
                                                   {kUnreachable, false},
                                                   {"::1", true}}) {
        SCOPED_TRACE(address);
        ASSERT_TRUE(history.count(address));
        ASSERT_FALSE(history.at(address).empty());
        for (const THistoryPoint& point : history.at(address)) {
            EXPECT_EQ(point.RttUs.has_value(), answers);
            EXPECT_EQ(point.Connected, answers);
        }
    }
}

TEST(ServiceEndToEnd, SweepsAsTheWindowWithoutNoticeDoes) {
    if (!IsRoot()) GTEST_SKIP() << "needs root for network namespaces, setpriv and captures";
    TSweepNetwork network(2);
    network.SetAnswering(kSilent, false);

    // The window, its notice switched off: no notice window, the first request within 1 s.
    std::vector<std::string> windowRequests, windowLog;
    {
        TMonitorRun window(network.MonitorNamespace(), MixedList());
        WriteFile(window.Folder() + "/pingarnya.ini", "[start]\r\nnotice = no\r\n");
        TEchoCapture capture(network.MonitorNamespace(), window.Folder());
        TRequestBytes bytes(network.MonitorNamespace(), window.Folder() + "/bytes.txt");
        window.Start();
        const int64_t started = WallClockUs();
        const auto first =
            capture.WaitExchanges([](const auto& AExchanges) { return !AExchanges.empty(); }, 5s);
        ASSERT_FALSE(first.empty()) << ReadBytes(window.Folder() + "/program.err");
        EXPECT_LT(first.front().Request.Time - started, 1000000) << "us to the first request";
        const auto main = window.WaitWindow(TMonitorRun::TWindowKind::Main, 15s);
        ASSERT_TRUE(main);
        EXPECT_FALSE(window.WaitWindow(TMonitorRun::TWindowKind::Dialog, 200ms))
            << "a notice or a box came up";
        ASSERT_TRUE(
            WaitFor([&] { return LogHas(window.Folder() + "/log", Change("::1", true)); }, 20s));
        window.RequestClose(*main);
        ASSERT_TRUE(window.Program().WaitExit(10s));
        windowLog = MaskedLog(window.Folder() + "/log");
        // tcpdump writes a packet a little after the kernel saw it.
        WaitFor([&] { return bytes.Requests().size() >= 3; }, 3s);
        windowRequests = bytes.Requests();
        ExpectMixedListHistory(window.Folder() + "/log");
        // Each answered exchange of the history is one on the wire: it ended with the reply,
        // and took as long as the wire says, within a millisecond. (The capture sees the
        // lab's links, not the loopback.)
        const auto exchanges = capture.WaitExchanges([](const auto&) { return false; }, 500ms);
        int compared = 0;
        for (const auto& [address, points] : HistoryOf(window.Folder() + "/log")) {
            if (address == "::1") continue;
            for (const THistoryPoint& point : points) {
                if (!point.RttUs) continue;
                SCOPED_TRACE(address + " at " + std::to_string(point.TimeUs));
                const TEchoExchange* match = nullptr;
                for (const TEchoExchange& exchange : exchanges) {
                    if (exchange.Reply && std::llabs(exchange.Reply->Time - point.TimeUs) < 1000 &&
                        exchange.Request.To == address)
                        match = &exchange;
                }
                std::string seen;
                for (const TEchoExchange& exchange : exchanges)
                    seen += " " + exchange.Request.To + "@" +
                            std::to_string(exchange.Request.Time) +
                            (exchange.Reply ? "/" + std::to_string(exchange.Reply->Time) : "");
                ASSERT_NE(match, nullptr) << "no reply on the wire within 1 ms:" << seen;
                EXPECT_LT(std::llabs(match->Reply->Time - match->Request.Time - *point.RttUs),
                          1000);
                ++compared;
            }
        }
        EXPECT_GE(compared, 1);
    }
    std::vector<std::string> expected = FirstSweepLog();
    expected.push_back(kClose);
    EXPECT_EQ(windowLog, expected);

    TServiceRun service(network.MonitorNamespace(), MixedList());
    TRequestBytes bytes(network.MonitorNamespace(), service.Folder() + "/bytes.txt");
    service.Start();
    ASSERT_TRUE(WaitFor([&] { return LogHas(service.LogFolder(), Change("::1", true)); }, 20s))
        << service.Stderr();
    service.Program().Signal(SIGTERM);
    EXPECT_EQ(service.Program().WaitExit(6s), 0);
    EXPECT_EQ(MaskedLog(service.LogFolder()), expected);
    ExpectMixedListHistory(service.LogFolder());
    // The window's error box for the host no link leads to, once, as one line.
    EXPECT_EQ(service.Stderr(), "Socket Error # 10051 Network is unreachable.\n");
    // The same requests in list order (none to the host no link leads to), byte for byte but
    // for what is the process's own; a second sweep begun before the close may add some to
    // either, so they are compared up to the shorter.
    WaitFor([&] { return bytes.Requests().size() >= 3; }, 3s);
    const std::vector<std::string> serviceRequests = bytes.Requests();
    ASSERT_GE(windowRequests.size(), 3u);
    ASSERT_GE(serviceRequests.size(), 3u);
    const std::size_t common = std::min(windowRequests.size(), serviceRequests.size());
    EXPECT_EQ(std::vector<std::string>(serviceRequests.begin(), serviceRequests.begin() + common),
              std::vector<std::string>(windowRequests.begin(), windowRequests.begin() + common));
}

// Reload with one host added and one removed: only those rows change; the endpoint and the
// textfile serve meanwhile; a stop during a 5 s wait writes the close line and ends within 6 s.
TEST(ServiceEndToEnd, ReloadsStopsAndServesMetrics) {
    if (!IsRoot()) GTEST_SKIP() << "needs root for network namespaces, setpriv and captures";
    TSweepNetwork network(3);
    network.SetAnswering(kSilent, false);
    const std::string settings = "[metrics]\r\nlisten = 127.0.0.1:9427\r\ntextfile = PROM\r\n";
    TServiceRun service(network.MonitorNamespace(), MixedList());
    WriteFile(service.ConfigFolder() + "/pingarnya.ini",
              std::regex_replace(settings, std::regex("PROM"), service.PromFolder()));
    TEchoCapture capture(network.MonitorNamespace(), service.Folder());
    service.Start();
    ASSERT_TRUE(WaitFor([&] { return LogHas(service.LogFolder(), Change("::1", true)); }, 20s))
        << service.Stderr();

    const TCommandResult scrape =
        RunCommand({"curl", "-sS", "--max-time", "5", "http://127.0.0.1:9427/metrics"}, 10000,
                   network.MonitorNamespace());
    EXPECT_EQ(scrape.ExitCode, 0) << scrape.Output;
    EXPECT_THAT(scrape.Output,
                ::testing::HasSubstr("probe_success{name=\"answers\",address=\"" +
                                     TSweepNetwork::HostAddress(kAnswering) + "\"} 1\n"));
    EXPECT_THAT(scrape.Output,
                ::testing::HasSubstr("\npingarnya_last_exchange_timestamp_seconds "));
    EXPECT_TRUE(WaitFor(
        [&] {
            return ReadBytes(service.PromFolder() + "/pingarnya.prom")
                       .find("probe_success{name=\"self6\",address=\"::1\"} 1\n") !=
                   std::string::npos;
        },
        10s))
        << ReadBytes(service.PromFolder() + "/pingarnya.prom");

    // The unreachable host out, a new answering one in; the other three kept. First beside a
    // settings file with a line it does not understand: nothing of either file is taken.
    WriteFile(service.ConfigFolder() + "/config.ini",
              "answers;" + TSweepNetwork::HostAddress(kAnswering) + "\r\nsilent;" +
                  TSweepNetwork::HostAddress(kSilent) + "\r\nself6;::1\r\nadded;" +
                  TSweepNetwork::HostAddress(kAdded) + "\r\n");
    const std::string goodSettings = ReadBytes(service.ConfigFolder() + "/pingarnya.ini");
    WriteFile(service.ConfigFolder() + "/pingarnya.ini", goodSettings + "listen = 9427x\r\n");
    service.Program().Signal(SIGHUP);
    ASSERT_TRUE(
        WaitFor([&] { return service.Stderr().find("Not re-read") != std::string::npos; }, 10s));
    EXPECT_THAT(service.Stderr(),
                ::testing::HasSubstr("Not re-read, the hosts and settings stay as they were: "
                                     "Some settings were not understood"));
    const TCommandResult kept =
        RunCommand({"curl", "-sS", "--max-time", "5", "http://127.0.0.1:9427/metrics"}, 10000,
                   network.MonitorNamespace());
    EXPECT_THAT(kept.Output, ::testing::HasSubstr("address=\"" + kUnreachable + "\""));
    EXPECT_THAT(kept.Output, ::testing::Not(::testing::HasSubstr("name=\"added\"")));

    WriteFile(service.ConfigFolder() + "/pingarnya.ini", goodSettings);
    service.Program().Signal(SIGHUP);
    ASSERT_TRUE(WaitFor(
        [&] {
            return LogHas(service.LogFolder(), Change(TSweepNetwork::HostAddress(kAdded), true));
        },
        20s))
        << service.Stderr();
    EXPECT_THAT(
        service.Stderr(),
        ::testing::HasSubstr("Re-read config.ini and pingarnya.ini: 4 rows, 1 new, 1 removed"));

    // A stop 1 s into the silent host's next wait.
    const int64_t reloadedAt = WallClockUs();
    const auto waits = capture.WaitExchanges(
        [&](const auto& AExchanges) {
            for (const auto& exchange : AExchanges)
                if (exchange.Request.Time > reloadedAt &&
                    exchange.Request.To == TSweepNetwork::HostAddress(kSilent))
                    return true;
            return false;
        },
        20s);
    std::this_thread::sleep_for(1s);
    const auto stopped = std::chrono::steady_clock::now();
    service.Program().Signal(SIGTERM);
    EXPECT_EQ(service.Program().WaitExit(6s), 0);
    EXPECT_LE(std::chrono::steady_clock::now() - stopped, 6s);

    std::vector<std::string> expected = FirstSweepLog();
    expected.push_back(Change(TSweepNetwork::HostAddress(kAdded), true));
    expected.push_back(kClose);
    EXPECT_EQ(MaskedLog(service.LogFolder()), expected);
}

// Without any capability, where the namespace's ping_group_range takes in the service's group:
// the kernel's echo socket serves, for IPv4 and IPv6 alike, and the log is the same.
TEST(ServiceEndToEnd, SweepsWithoutAnyRightThroughTheEchoSocket) {
    if (!IsRoot()) GTEST_SKIP() << "needs root for network namespaces, setpriv and captures";
    TSweepNetwork network(2);
    network.SetAnswering(kSilent, false);
    const TCommandResult range =
        RunCommand({"sysctl", "-w", "net.ipv4.ping_group_range=65534 65534"}, 10000,
                   network.MonitorNamespace());
    ASSERT_EQ(range.ExitCode, 0) << range.Output;
    TServiceRun service(network.MonitorNamespace(), MixedList(), "", false);
    service.Start();
    ASSERT_TRUE(WaitFor([&] { return LogHas(service.LogFolder(), Change("::1", true)); }, 20s))
        << service.Stderr();
    service.Program().Signal(SIGTERM);
    EXPECT_EQ(service.Program().WaitExit(6s), 0);
    std::vector<std::string> expected = FirstSweepLog();
    expected.push_back(kClose);
    EXPECT_EQ(MaskedLog(service.LogFolder()), expected) << service.Stderr();
}

// The parallel sweep's settings the tests run it with: each host's period 1 s.
const std::string kParallelSettings =
    "[sweep]\r\nmode = parallel\r\ninterval = 1\r\ntimeout = 300\r\n";

bool FourRoundsSeen(const std::vector<TEchoExchange>& AExchanges) {
    return RequestTimes(AExchanges, TSweepNetwork::HostAddress(kAnswering)).size() >= 4 &&
           RequestTimes(AExchanges, TSweepNetwork::HostAddress(kSilent)).size() >= 4;
}

// What the wire shows of the mixed list's parallel sweep begun at AStarted (us): the first
// request within 1 s, each host's requests 1 s +- 0.1 s apart, every request with numbers of
// its own, only the answering host's answered, each from the host it was sent to, and no
// request to the host no link leads to.
void CheckParallelWire(const std::vector<TEchoExchange>& AExchanges, int64_t AStarted) {
    const std::string answering = TSweepNetwork::HostAddress(kAnswering);
    for (const std::string& host : {answering, TSweepNetwork::HostAddress(kSilent)}) {
        const std::vector<int64_t> times = RequestTimes(AExchanges, host);
        ASSERT_GE(times.size(), 4u) << host;
        std::vector<double> gaps;
        for (std::size_t k = 1; k < times.size(); ++k)
            gaps.push_back(static_cast<double>(times[k] - times[k - 1]) / 1000.0);
        const TGapFigures figures = Figures(gaps);
        EXPECT_NEAR(figures.Median, 1000, 100) << host;
        EXPECT_LE(figures.Max, 1100) << host;
        EXPECT_GE(*std::min_element(gaps.begin(), gaps.end()), 900) << host;
    }
    EXPECT_LT(RequestTimes(AExchanges, answering).front() - AStarted, 1000000)
        << "us to the first request";
    std::set<std::pair<unsigned, unsigned>> numbers;
    for (const TEchoExchange& exchange : AExchanges) {
        if (exchange.Request.To == "::1") continue;  // the loopback shows it twice
        EXPECT_TRUE(numbers.insert({exchange.Request.Id, exchange.Request.Sequence}).second)
            << exchange.Request.To << " seq " << exchange.Request.Sequence;
        if (exchange.Reply) {
            EXPECT_EQ(exchange.Reply->From, exchange.Request.To);
        }
        EXPECT_EQ(exchange.Reply.has_value(), exchange.Request.To == answering)
            << exchange.Request.To;
    }
    EXPECT_TRUE(RequestTimes(AExchanges, kUnreachable).empty());
}

// The same change lines as the sequential sweep's, in the order the exchanges ended: the send
// to nowhere fails at its turn (500 ms), the silent host's time-out (250 + 300 ms) comes after.
std::vector<std::string> ParallelLog() {
    return {kCreation,
            kStart,
            Change(TSweepNetwork::HostAddress(kAnswering), true),
            Change(kUnreachable, false),
            Change(TSweepNetwork::HostAddress(kSilent), false),
            Change("::1", true),
            kClose};
}

// [sweep] mode = parallel in the service, with the raw-socket right and, as an ordinary user
// without any right, through the kernel's echo socket.
class ServiceParallelEndToEnd : public ::testing::TestWithParam<bool> {};

TEST_P(ServiceParallelEndToEnd, EachHostOnItsOwnPeriod) {
    if (!IsRoot()) GTEST_SKIP() << "needs root for network namespaces, setpriv and captures";
    const bool rawRight = GetParam();
    TSweepNetwork network(2);
    network.SetAnswering(kSilent, false);
    if (!rawRight) {
        const TCommandResult range =
            RunCommand({"sysctl", "-w", "net.ipv4.ping_group_range=65534 65534"}, 10000,
                       network.MonitorNamespace());
        ASSERT_EQ(range.ExitCode, 0) << range.Output;
    }
    TServiceRun service(network.MonitorNamespace(), MixedList(), kParallelSettings, rawRight);
    TEchoCapture capture(network.MonitorNamespace(), service.Folder());
    service.Start();
    const int64_t started = WallClockUs();
    const auto exchanges = capture.WaitExchanges(FourRoundsSeen, 15s);
    service.Program().Signal(SIGTERM);
    EXPECT_EQ(service.Program().WaitExit(6s), 0);
    CheckParallelWire(exchanges, started);
    EXPECT_EQ(MaskedLog(service.LogFolder()), ParallelLog()) << service.Stderr();
    // The box for the host no link leads to, once however many times its send failed.
    EXPECT_EQ(service.Stderr(), "Socket Error # 10051 Network is unreachable.\n");
}

INSTANTIATE_TEST_SUITE_P(Rights, ServiceParallelEndToEnd, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& AInfo) {
                             return AInfo.param ? "RawSocket" : "EchoSocketWithoutAnyRight";
                         });

// The window with the same settings: the same wire, the same log, one box.
TEST(WindowParallelEndToEnd, EachHostOnItsOwnPeriod) {
    if (!IsRoot()) GTEST_SKIP() << "needs root for network namespaces and captures";
    TSweepNetwork network(2);
    network.SetAnswering(kSilent, false);
    TMonitorRun window(network.MonitorNamespace(), MixedList());
    WriteFile(window.Folder() + "/pingarnya.ini", "[start]\r\nnotice = no\r\n" + kParallelSettings);
    TEchoCapture capture(network.MonitorNamespace(), window.Folder());
    window.Start();
    const int64_t started = WallClockUs();
    const auto main = window.WaitWindow(TMonitorRun::TWindowKind::Main, 15s);
    ASSERT_TRUE(main) << ReadBytes(window.Folder() + "/program.err");
    const auto exchanges = capture.WaitExchanges(FourRoundsSeen, 15s);
    window.RequestClose(*main);
    ASSERT_TRUE(window.Program().WaitExit(10s));
    CheckParallelWire(exchanges, started);
    EXPECT_EQ(MaskedLog(window.Folder() + "/log"), ParallelLog());
}

// A second stop while the first waits for the exchange under way ends the service at once,
// by that signal; the first one's close line is in the log.
TEST(ServiceEndToEnd, SecondStopEndsItAtOnce) {
    if (!IsRoot()) GTEST_SKIP() << "needs root for network namespaces, setpriv and captures";
    TSweepNetwork network(2);
    network.SetAnswering(kSilent, false);
    TServiceRun service(network.MonitorNamespace(),
                        "silent;" + TSweepNetwork::HostAddress(kSilent) + "\r\n");
    TEchoCapture capture(network.MonitorNamespace(), service.Folder());
    service.Start();
    ASSERT_FALSE(
        capture.WaitExchanges([](const auto& AExchanges) { return !AExchanges.empty(); }, 10s)
            .empty())
        << service.Stderr();
    service.Program().Signal(SIGTERM);
    ASSERT_TRUE(WaitFor([&] { return LogHas(service.LogFolder(), kClose); }, 2s));
    const auto second = std::chrono::steady_clock::now();
    service.Program().Signal(SIGTERM);
    EXPECT_EQ(service.Program().WaitExit(2s), -SIGTERM);
    EXPECT_LE(std::chrono::steady_clock::now() - second, 1s) << "not at once";
}

}  // namespace
}  // namespace pingarnya::e2e
