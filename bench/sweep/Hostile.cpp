// Hostile traffic and slow names: how the running monitor's window answers _NET_WM_PING (a
// probe every 10 ms, as a window manager asks) and what CPU it spends
//   - flood: a lab host floods the monitor with 20,000, then 100,000 foreign echo replies a
//     second (another program's identifier and sequence numbers) while the pinged host stays
//     silent, so every exchange is a full 5000 ms wait; the monitor's CPU over 10 s, then the
//     longest ping gap over 12 s. Bounds: CPU at most 2 % of a core, longest gap at most the
//     anti-freeze's 250 ms slice + 15 ms.
//   - slow name: the listed host is a name whose name server (a lab host) answers every
//     query after 4 s; the longest ping gap over 14 s. Bound: at most 250 + 15 ms.
// Run with program folders to compare, each as LABEL=FOLDER (a build's bin folder holding
// pingarnya and pingarnya_xwm); without arguments, the folder of this benchmark. Figures are
// printed for each, side by side at the end; the exit status tells whether the last one met
// the bounds. Every packet stays between the namespaces the benchmark builds.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <thread>

#include "BenchRun.h"
#include "IcmpPeer.h"

namespace {

using namespace pingarnya;
using namespace pingarnya::bench;

double LongestGapMs(const std::vector<int64_t>& AAnswers) {
    double longest = 0;
    for (size_t i = 0; i + 1 < AAnswers.size(); ++i)
        longest = std::max(longest, double(AAnswers[i + 1] - AAnswers[i]) / 1000);
    return longest;
}

// A name server on host 1 of the network (198.18.1.2, port 53) that answers every A query
// with 198.18.1.2 after ADelayMs, for as long as it lives. Owns the socket.
class TSlowNameServer {
public:
    TSlowNameServer(int AUdpSocket, int ADelayMs)
        : FSocket(AUdpSocket), FThread([this, ADelayMs] { Run(ADelayMs); }) {}
    ~TSlowNameServer() {
        FStop = true;
        FThread.join();
        close(FSocket);
    }
    int Answered() const { return FAnswered; }

private:
    struct TPending {
        std::chrono::steady_clock::time_point Due;
        TBytes Answer;
        sockaddr_in To;
    };

    static TBytes AnswerTo(const TBytes& AQuery) {
        size_t at = 12;
        while (at < AQuery.size() && AQuery[at] != 0) at += 1 + AQuery[at];
        at += 1 + 4;  // the root label, type and class
        if (at > AQuery.size()) return {};
        TBytes answer(AQuery.begin(), AQuery.begin() + static_cast<long>(at));
        answer[2] = 0x81;              // a response; recursion desired
        answer[3] = 0x80;              // recursion available, no error
        answer[6] = 0, answer[7] = 1;  // one answer
        answer[8] = answer[9] = answer[10] = answer[11] = 0;
        const uint8_t record[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 198, 18, 1, 2};
        answer.insert(answer.end(), std::begin(record), std::end(record));
        return answer;
    }

    void Run(int ADelayMs) {
        std::vector<TPending> pending;
        TBytes buffer(4096);
        while (!FStop) {
            pollfd entry{FSocket, POLLIN, 0};
            if (poll(&entry, 1, 20) > 0) {
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t n = recvfrom(FSocket, buffer.data(), buffer.size(), 0,
                                           reinterpret_cast<sockaddr*>(&from), &length);
                if (n > 12) {
                    TBytes answer = AnswerTo(TBytes(buffer.begin(), buffer.begin() + n));
                    if (!answer.empty())
                        pending.push_back(
                            {std::chrono::steady_clock::now() + std::chrono::milliseconds(ADelayMs),
                             std::move(answer), from});
                }
            }
            const auto now = std::chrono::steady_clock::now();
            for (auto it = pending.begin(); it != pending.end();) {
                if (it->Due > now) {
                    ++it;
                    continue;
                }
                sendto(FSocket, it->Answer.data(), it->Answer.size(), 0,
                       reinterpret_cast<const sockaddr*>(&it->To), sizeof it->To);
                ++FAnswered;
                it = pending.erase(it);
            }
        }
    }

    int FSocket;
    std::atomic<bool> FStop{false};
    std::atomic<int> FAnswered{0};
    std::thread FThread;
};

constexpr double kSliceMs = 250;        // the anti-freeze's slice of a socket or lookup wait
constexpr double kOverrunBoundMs = 15;  // the longest gap may run this far beyond it
constexpr double kGapBoundMs = kSliceMs + kOverrunBoundMs;
constexpr double kCpuBoundPercent = 2;
constexpr int kFloodRates[] = {20000, 100000};  // foreign datagrams a second

struct TFlood {
    double CpuPercent = 0;
    double GapMs = 0;
    double Rate = 0;  // packets a second actually sent
};

struct TFigures {
    std::string Label;
    bool Ran = false;
    TFlood Floods[std::size(kFloodRates)];
    double SlowNameGapMs = 0;
    int SlowNameAnswers = 0;
};

bool Flood(int ARate, TFlood& AFigures) {
    const char* name = "flood";
    TBenchRun bench;
    if (!bench.Open(name, 1, 1, [](TSweepNetwork& ANetwork) { ANetwork.SetAnswering(1, false); }))
        return false;
    const auto start = std::chrono::steady_clock::now();
    TEchoFlood flood(bench.Network->OpenSocket(1, AF_INET, SOCK_RAW, IPPROTO_ICMP), {198, 18, 1, 1},
                     ARate, 25000, 20000);
    std::this_thread::sleep_for(1s);
    const int64_t cpuBefore = CpuNs(bench.Run->Pid());
    std::this_thread::sleep_for(10s);
    const int64_t cpuAfter = CpuNs(bench.Run->Pid());
    const auto answers = bench.Run->Probe(bench.Window, 12s, 10ms);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    AFigures.Rate = double(flood.Sent()) / seconds;
    bench.Close();
    AFigures.CpuPercent = double(cpuAfter - cpuBefore) / 1e9 / 10 * 100;
    AFigures.GapMs = answers.size() < 2 ? 12000 : LongestGapMs(answers);
    return true;
}

bool SlowName(TFigures& AFigures) {
    const char* name = "slow name";
    TBenchRun bench;
    std::unique_ptr<TSlowNameServer> server;
    const bool opened = bench.Open(
        name, 1, 1,
        [&](TSweepNetwork& ANetwork) {
            const int udp = ANetwork.OpenSocket(1, AF_INET, SOCK_DGRAM, IPPROTO_UDP);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(53);
            const uint8_t host[4] = {198, 18, 1, 2};
            std::memcpy(&address.sin_addr.s_addr, host, 4);
            if (bind(udp, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                std::perror("slow name: bind");
                std::exit(1);
            }
            server = std::make_unique<TSlowNameServer>(udp, 4000);
        },
        "slow;slow.pingarnya.invalid\r\n",
        [](TMonitorRun& ARun) {
            ARun.SetResolverConfig("nameserver 198.18.1.2\noptions timeout:5 attempts:1\n");
        });
    if (!opened) return false;
    const auto answers = bench.Run->Probe(bench.Window, 14s, 10ms);
    bench.Close();
    AFigures.SlowNameGapMs = answers.size() < 2 ? 14000 : LongestGapMs(answers);
    AFigures.SlowNameAnswers = server->Answered();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* name = "sweep hostile";
    if (!CanRun(name)) return kSkipped;
    std::vector<std::pair<std::string, std::string>> programs;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        const size_t equals = argument.find('=');
        if (equals == std::string::npos) programs.emplace_back(argument, argument);
        else programs.emplace_back(argument.substr(0, equals), argument.substr(equals + 1));
    }
    if (programs.empty()) programs.emplace_back("this build", BinFolder());
    std::vector<TFigures> all;
    for (const auto& [label, folder] : programs) {
        setenv("PINGARNYA_BIN_DIR", folder.c_str(), 1);
        TFigures figures;
        figures.Label = label;
        figures.Ran = true;
        for (size_t r = 0; r < std::size(kFloodRates); ++r)
            figures.Ran = figures.Ran && Flood(kFloodRates[r], figures.Floods[r]);
        figures.Ran = figures.Ran && SlowName(figures);
        for (size_t r = 0; r < std::size(kFloodRates); ++r)
            std::printf(
                "%s: %s: flood of %.0f foreign replies/s (%d asked): monitor CPU %.2f %% of a "
                "core, longest ping gap %.1f ms\n",
                name, label.c_str(), figures.Floods[r].Rate, kFloodRates[r],
                figures.Floods[r].CpuPercent, figures.Floods[r].GapMs);
        std::printf("%s: %s: lookups answered after 4 s (%d answered): longest ping gap %.1f ms\n",
                    name, label.c_str(), figures.SlowNameAnswers, figures.SlowNameGapMs);
        std::fflush(stdout);
        all.push_back(figures);
    }
    std::printf("\n%-28s", "");
    for (const int rate : kFloodRates)
        std::printf(" %7dk CPU (%%) %7dk gap (ms)", rate / 1000, rate / 1000);
    std::printf(" %18s\n", "slow-name gap (ms)");
    for (const TFigures& f : all) {
        std::printf("%-28s", f.Label.c_str());
        for (const TFlood& flood : f.Floods)
            std::printf(" %15.2f %16.1f", flood.CpuPercent, flood.GapMs);
        std::printf(" %18.1f%s\n", f.SlowNameGapMs, f.Ran ? "" : "  (did not run)");
    }
    std::printf("%-28s", "bound");
    for (size_t r = 0; r < std::size(kFloodRates); ++r) std::printf(" %15s %16s", "<= 2", "<= 265");
    std::printf(" %18s\n", "<= 265");
    const TFigures& last = all.back();
    bool within = last.Ran && last.SlowNameGapMs <= kGapBoundMs;
    for (const TFlood& flood : last.Floods)
        within = within && flood.CpuPercent <= kCpuBoundPercent && flood.GapMs <= kGapBoundMs;
    std::printf("%s: bounds for %s: %s\n", name, last.Label.c_str(), within ? "met" : "NOT MET");
    return within ? 0 : 1;
}
