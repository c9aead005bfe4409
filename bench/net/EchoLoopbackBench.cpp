// What an echo exchange costs on real sockets, and whether it keeps its answer apart from a
// flood of foreign ones at little cost. Prints its figures; needs root (raw sockets,
// namespaces). Exit status 0 when every bound is met.
//
// 1. Cost, whole processes, on loopback: this program run as a child doing 10,000 PingOnce
//    exchanges to 127.0.0.1 (each on a fresh socket, as a client works by default; and once
//    more on the socket the sweeps' client keeps, SetKeepSockets, drained before each send) against
//    iputils' `ping -q -c 10000 -i 0` and `fping -q -c 10000 -p 1 -i 1`, each run 3 times,
//    alternated, the fastest (least CPU, user + system, from wait4) of each side compared.
//    Bounds: at most 2x ping's CPU and at most fping's. (fping needs -p 1: with -p 0 it counts
//    no reply on loopback; the pause it then takes between sends costs it no CPU.)
// 2. A flood of foreign echo replies (another program's identifier) on loopback:
//    (a) 1,000 exchanges to 127.0.0.1 at 20,000 foreign datagrams a second: each must end with
//        its own Echo; the foreign datagrams the client read and skipped are counted, and the
//        filters the kernel took (every exchange that a foreign datagram woke gets one);
//    (b) at 20,000 and at 100,000 a second, exchanges whose peer answers 1000 ms late: the
//        client's own CPU (its thread; the kernel's filtering runs in the flood's sender) as a
//        share of a core over the waits. Bound: at most 2 %.
//
// Everything runs in namespaces of its own, so only their loopbacks and link carry traffic.

#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CountingSocketOs.h"
#include "IcmpPeer.h"
#include "NetnsLab.h"
#include "icmp/IcmpClient.h"
#include "platform/net/SocketOs.h"

namespace pingarnya {
namespace {

constexpr int CostExchanges = 10000;
constexpr int CostRuns = 3;
constexpr int FloodExchanges = 1000;
constexpr uint16_t FloodFirstSequence = 40000;  // clear of the clients' 3489 and up
constexpr int LateAnswerMs = 1000;
constexpr int LateExchanges = 2;

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double WallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Seconds(const timeval& AValue) {
    return static_cast<double>(AValue.tv_sec) + static_cast<double>(AValue.tv_usec) / 1e6;
}

double CpuSeconds(const TCommandResult& AResult) {
    return Seconds(AResult.Usage.ru_utime) + Seconds(AResult.Usage.ru_stime);
}

// Runs AExchanges PingOnce calls to AHost on one client; counts those that ended with the
// client's own Echo from AExpectedFrom.
struct TRunFigures {
    int OwnEchoes = 0;
    double CpuSeconds = 0;  // of the calling thread
    double WallSeconds = 0;
    std::string LastProblem;
};

TRunFigures RunExchanges(const std::string& AHost, int AExchanges, const std::string& AExpectedFrom,
                         bool AKeepSocket = false) {
    TRunFigures figures;
    TIcmpClient client;
    client.SetHost(AHost);
    client.SetKeepSockets(AKeepSocket);
    uint16_t sent = 0;
    client.OnReply = [&](TNetComponent&, const TReplyStatus& AStatus) {
        if (AStatus.Outcome == ReplyOutcome::Echo && AStatus.SequenceNumber == sent &&
            AStatus.FromIpAddress == AExpectedFrom)
            ++figures.OwnEchoes;
        else
            figures.LastProblem = "outcome " + std::to_string(int(AStatus.Outcome)) + " from \"" +
                                  AStatus.FromIpAddress + "\" sequence " +
                                  std::to_string(AStatus.SequenceNumber);
    };
    const double cpu0 = ThreadCpuSeconds();
    const double wall0 = WallSeconds();
    for (int i = 0; i < AExchanges; ++i) {
        sent = client.SequenceCounter();
        try {
            client.PingOnce("", 0);
        } catch (const Exception& e) {
            figures.LastProblem = e.Message();
        }
    }
    figures.CpuSeconds = ThreadCpuSeconds() - cpu0;
    figures.WallSeconds = WallSeconds() - wall0;
    return figures;
}

// The child side of the cost comparison: AExchanges exchanges to 127.0.0.1, then exit 0 when
// each ended with its own Echo.
int RunExchangesAsChild(int AExchanges, bool AKeepSocket) {
    const TRunFigures figures = RunExchanges("127.0.0.1", AExchanges, "127.0.0.1", AKeepSocket);
    if (figures.OwnEchoes == AExchanges) return 0;
    std::printf("%d/%d own Echo: %s\n", figures.OwnEchoes, AExchanges, figures.LastProblem.c_str());
    return 1;
}

struct TSide {
    const char* Name;
    std::vector<std::string> Command;
    double FastestCpu = 1e9;  // s, whole process
    std::string Problem;
};

bool CostAgainstPingAndFping(TNetnsLab& ALab) {
    const std::string count = std::to_string(CostExchanges);
    TSide sides[] = {
        {"PingOnce", {"/proc/self/exe", "--exchanges", count}, 1e9, ""},
        {"ping", {"ping", "-q", "-c", count, "-i", "0", "127.0.0.1"}, 1e9, ""},
        {"fping", {"fping", "-q", "-c", count, "-p", "1", "-i", "1", "127.0.0.1"}, 1e9, ""},
        {"kept", {"/proc/self/exe", "--exchanges-kept", count}, 1e9, ""},
    };
    for (int run = 0; run < CostRuns; ++run) {
        for (TSide& side : sides) {
            const TCommandResult result = RunCommand(side.Command, 120000, ALab.Namespace("bench"));
            if (result.ExitCode != 0) {
                side.Problem = "exit " + std::to_string(result.ExitCode) + ": " + result.Output;
                continue;
            }
            side.FastestCpu = std::min(side.FastestCpu, CpuSeconds(result));
        }
    }
    bool ok = true;
    for (const TSide& side : sides) {
        if (!side.Problem.empty()) {
            std::printf("%s failed: %s\n", side.Name, side.Problem.c_str());
            ok = false;
            continue;
        }
        std::printf(
            "%-8s x%d to 127.0.0.1, whole process, fastest of %d: %.0f us CPU, %.2f us "
            "per exchange\n",
            side.Name, CostExchanges, CostRuns, side.FastestCpu * 1e6,
            side.FastestCpu / CostExchanges * 1e6);
    }
    if (!ok) return false;
    const double toPing = sides[0].FastestCpu / sides[1].FastestCpu;
    const double toFping = sides[0].FastestCpu / sides[2].FastestCpu;
    const bool pingOk = toPing <= 2.0;
    const bool fpingOk = toFping <= 1.0;
    std::printf("CPU ratio PingOnce/ping: %.2f (bound at most 2.00): %s\n", toPing,
                pingOk ? "ok" : "OVER BOUND");
    std::printf("CPU ratio PingOnce/fping: %.2f (bound at most 1.00): %s\n", toFping,
                fpingOk ? "ok" : "OVER BOUND");
    std::printf("CPU ratio kept socket/ping: %.2f, kept socket/PingOnce: %.2f\n",
                sides[3].FastestCpu / sides[1].FastestCpu,
                sides[3].FastestCpu / sides[0].FastestCpu);
    return pingOk && fpingOk;
}

bool OwnEchoThroughFlood(TNetnsLab& ALab) {
    bool ok = true;
    TCountingSocketOs counting;
    TScopedSocketOs useCounting(counting);
    {
        TEchoFlood flood(ALab.OpenSocket("client", AF_INET, SOCK_RAW, IPPROTO_ICMP), {127, 0, 0, 1},
                         20000, 10000, FloodFirstSequence);
        usleep(100 * 1000);  // let the flood reach its pace
        const long sentBefore = flood.Sent();
        TRunFigures loop;
        {
            TNetnsScope scope(ALab.Namespace("client"));
            loop = RunExchanges("127.0.0.1", FloodExchanges, "127.0.0.1");
        }
        std::printf(
            "flood 20000/s on loopback, PingOnce x%d to 127.0.0.1: %d/%d own Echo, %ld foreign "
            "datagrams read and skipped (%ld sent meanwhile), %ld filters in place\n",
            FloodExchanges, loop.OwnEchoes, FloodExchanges, counting.Received - loop.OwnEchoes,
            flood.Sent() - sentBefore, counting.FiltersInPlace);
        if (loop.OwnEchoes != FloodExchanges) {
            std::printf("  FAILED: %s\n", loop.LastProblem.c_str());
            ok = false;
        }
    }

    for (const int perSecond : {20000, 100000}) {
        TScriptedIcmpPeer peer(
            ALab.OpenSocket("peer", AF_INET, SOCK_RAW, IPPROTO_ICMP),
            [](const TBytes& ARequest) { return EchoReplyTo(ARequest); }, LateAnswerMs,
            LateExchanges, 15000);
        TEchoFlood flood(ALab.OpenSocket("client", AF_INET, SOCK_RAW, IPPROTO_ICMP), {127, 0, 0, 1},
                         perSecond, 2 * LateAnswerMs * LateExchanges + 2000, FloodFirstSequence);
        // The flood goes to the client's loopback, where its raw socket sees it as it would
        // see foreign traffic on any link.
        usleep(100 * 1000);
        const long receivedBefore = counting.Received;
        const long filtersBefore = counting.FiltersInPlace;
        const long sentBefore = flood.Sent();
        TRunFigures late;
        {
            TNetnsScope scope(ALab.Namespace("client"));
            late = RunExchanges("198.18.0.2", LateExchanges, "198.18.0.2");
        }
        const double share = late.WallSeconds > 0 ? late.CpuSeconds / late.WallSeconds * 100 : 0;
        const double rate = late.WallSeconds > 0
                                ? static_cast<double>(flood.Sent() - sentBefore) / late.WallSeconds
                                : 0;
        const bool within = share <= 2.0 && late.OwnEchoes == LateExchanges;
        std::printf(
            "flood %d/s on loopback (%.0f/s reached), %d PingOnce waiting %.0f ms each for a late "
            "peer: %d/%d own Echo, %ld foreign datagrams read, %ld filters in place, client CPU "
            "%.3f %% of a core (bound at most 2 %%): %s\n",
            perSecond, rate, LateExchanges, late.WallSeconds * 1000 / LateExchanges, late.OwnEchoes,
            LateExchanges, counting.Received - receivedBefore - late.OwnEchoes,
            counting.FiltersInPlace - filtersBefore, share, within ? "ok" : "OVER BOUND");
        if (late.OwnEchoes != LateExchanges)
            std::printf("  FAILED: %s\n", late.LastProblem.c_str());
        ok = ok && within;
    }
    return ok;
}

}  // namespace
}  // namespace pingarnya

int main(int argc, char** argv) {
    using namespace pingarnya;
    if (argc == 3 && std::strcmp(argv[1], "--exchanges") == 0)
        return RunExchangesAsChild(std::atoi(argv[2]), false);
    if (argc == 3 && std::strcmp(argv[1], "--exchanges-kept") == 0)
        return RunExchangesAsChild(std::atoi(argv[2]), true);
    if (!IsRoot()) {
        std::printf("bench_net: skipped: needs root for raw sockets and network namespaces\n");
        return 0;
    }
    try {
        TNetnsLab lab("bench");
        lab.AddHost("bench");
        lab.AddHost("client");
        lab.AddHost("peer");
        lab.Link("client", "v0", "198.18.0.1/24", "peer", "v0", "198.18.0.2/24");
        lab.DropEchoRequests("peer");
        const bool cost = CostAgainstPingAndFping(lab);
        const bool flood = OwnEchoThroughFlood(lab);
        return cost && flood ? 0 : 1;
    } catch (const std::exception& e) {
        std::printf("bench_net: %s\n", e.what());
        return 2;
    }
}
