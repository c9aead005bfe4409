// What an echo exchange costs on real sockets, and whether it keeps its answer apart from a
// flood of foreign ones. Prints its figures; needs root (raw sockets, namespaces).
//
// 1. 1,000 back-to-back PingOnce exchanges to 127.0.0.1, each on a fresh socket as the client
//    always works, against iputils' ping in the same run: CPU time (user + system) per
//    exchange inside the loop, and the ratio; the target is at most 3x ping's. Ours is the
//    loop's own time; ping's is that of `ping -q -c 1001 -i 0` less that of `ping -q -c 1`
//    (the start-up, the first exchange and the exit), over 1,000.
// 2. 20,000 foreign echo replies per second on loopback while the client waits: 1,000
//    exchanges to 127.0.0.1, then one 200 ms wait for a peer that answers late. Each must end
//    with its own Echo; the foreign datagrams the client read and skipped are counted.
//
// Everything runs in a namespace of its own, so only its own loopback carries the traffic.

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "IcmpPeer.h"
#include "NetnsLab.h"
#include "icmp/IcmpClient.h"
#include "platform/net/SocketOs.h"

namespace pingarnya {
namespace {

constexpr int Exchanges = 1000;
constexpr int FloodPerSecond = 20000;
constexpr uint16_t FloodFirstSequence = 40000;  // clear of the clients' 3489 and up

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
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

// The platform's socket calls, counting the datagrams received.
class TCountingSocketOs final : public TSocketOs {
public:
    long Received = 0;

    TSocket OpenRawSocket(int AType, int AProtocol) override {
        return Os().OpenRawSocket(AType, AProtocol);
    }
    int SetSocketOption(TSocket ASocket, int ALevel, int AOption, const void* AValue,
                        int ALength) override {
        return Os().SetSocketOption(ASocket, ALevel, AOption, AValue, ALength);
    }
    int SendTo(TSocket ASocket, const uint8_t* ABuffer, int ALength, const TIpv4Address& AAddress,
               uint16_t APort) override {
        return Os().SendTo(ASocket, ABuffer, ALength, AAddress, APort);
    }
    int WaitReadable(TSocket ASocket, int ATimeout) override {
        return Os().WaitReadable(ASocket, ATimeout);
    }
    int Receive(TSocket ASocket, uint8_t* ABuffer, int ALength) override {
        const int result = Os().Receive(ASocket, ABuffer, ALength);
        if (result > 0) ++Received;
        return result;
    }
    int Shutdown(TSocket ASocket, int AHow) override { return Os().Shutdown(ASocket, AHow); }
    int Close(TSocket ASocket) override { return Os().Close(ASocket); }
    int GetHostName(std::string& AName) override { return Os().GetHostName(AName); }
    bool LookupHost(const std::string& AName, TIpv4Address& AAddress) override {
        return Os().LookupHost(AName, AAddress);
    }
    int LastError() override { return Os().LastError(); }

private:
    static TSocketOs& Os() { return NativeSocketOs(); }
};

// Runs AExchanges PingOnce calls to AHost on one client; counts those that ended with the
// client's own Echo from AExpectedFrom.
struct TRunFigures {
    int OwnEchoes = 0;
    double CpuSeconds = 0;
    double WallSeconds = 0;
    std::string LastProblem;
};

TRunFigures RunExchanges(const std::string& AHost, int AExchanges,
                         const std::string& AExpectedFrom) {
    TRunFigures figures;
    TIcmpClient client;
    client.SetHost(AHost);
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
    const double cpu0 = ProcessCpuSeconds();
    const double wall0 = WallSeconds();
    for (int i = 0; i < AExchanges; ++i) {
        sent = client.SequenceCounter();
        try {
            client.PingOnce("", 0);
        } catch (const Exception& e) {
            figures.LastProblem = e.Message();
        }
    }
    figures.CpuSeconds = ProcessCpuSeconds() - cpu0;
    figures.WallSeconds = WallSeconds() - wall0;
    return figures;
}

bool CostAgainstPing(TNetnsLab& ALab) {
    bool ok = true;
    TRunFigures ours;
    {
        TNetnsScope scope(ALab.Namespace("bench"));
        RunExchanges("127.0.0.1", 20, "127.0.0.1");  // warm caches and the stack
        ours = RunExchanges("127.0.0.1", Exchanges, "127.0.0.1");
    }
    const auto runPing = [&](int ACount) {
        return RunCommand({"ping", "-q", "-c", std::to_string(ACount), "-i", "0", "127.0.0.1"},
                          60000, ALab.Namespace("bench"));
    };
    const auto cpuSeconds = [](const TCommandResult& AResult) {
        return Seconds(AResult.Usage.ru_utime) + Seconds(AResult.Usage.ru_stime);
    };
    const TCommandResult pingOne = runPing(1);
    const TCommandResult pingMany = runPing(Exchanges + 1);
    const double oursUs = ours.CpuSeconds / Exchanges * 1e6;
    std::printf(
        "PingOnce x%d to 127.0.0.1: %.2f us CPU per exchange inside the loop "
        "(%.2f us wall), %d/%d own Echo\n",
        Exchanges, oursUs, ours.WallSeconds / Exchanges * 1e6, ours.OwnEchoes, Exchanges);
    for (const TCommandResult* ping : {&pingOne, &pingMany}) {
        if (ping->ExitCode == 0) continue;
        std::printf("ping -q -i 0 127.0.0.1 failed (exit %d): %s\n", ping->ExitCode,
                    ping->Output.c_str());
        return false;
    }
    const double pingUs = (cpuSeconds(pingMany) - cpuSeconds(pingOne)) / Exchanges * 1e6;
    std::printf(
        "ping -q -i 0 127.0.0.1: %.2f us CPU per exchange inside its loop (-c %d: %.0f us "
        "CPU, -c 1: %.0f us CPU, the whole processes)\n",
        pingUs, Exchanges + 1, cpuSeconds(pingMany) * 1e6, cpuSeconds(pingOne) * 1e6);
    const double ratio = pingUs > 0 ? oursUs / pingUs : 0;
    const bool withinTarget = ratio > 0 && ratio <= 3.0;
    std::printf(
        "CPU ratio per exchange inside the loop, PingOnce/ping: %.2f (target at most "
        "3.00): %s\n",
        ratio, withinTarget ? "ok" : "OVER TARGET");
    if (ours.OwnEchoes != Exchanges) {
        std::printf("  not every exchange ended with its own Echo: %s\n", ours.LastProblem.c_str());
        ok = false;
    }
    return ok && withinTarget;
}

bool OwnEchoThroughFlood(TNetnsLab& ALab) {
    bool ok = true;
    TCountingSocketOs counting;
    TScopedSocketOs useCounting(counting);
    TEchoFlood flood(ALab.OpenSocket("client", AF_INET, SOCK_RAW, IPPROTO_ICMP), {127, 0, 0, 1},
                     FloodPerSecond, 10000, FloodFirstSequence);
    usleep(100 * 1000);  // let the flood reach its pace

    // (a) Back-to-back exchanges on loopback, each with a fresh socket amid the flood.
    TRunFigures loop;
    long loopSentBefore = flood.Sent();
    {
        TNetnsScope scope(ALab.Namespace("client"));
        loop = RunExchanges("127.0.0.1", Exchanges, "127.0.0.1");
    }
    const long loopForeign = counting.Received - loop.OwnEchoes;
    std::printf(
        "flood %d/s on loopback, PingOnce x%d to 127.0.0.1: %d/%d own Echo, "
        "%ld foreign datagrams read and skipped (%ld sent meanwhile)\n",
        FloodPerSecond, Exchanges, loop.OwnEchoes, Exchanges, loopForeign,
        flood.Sent() - loopSentBefore);
    if (loop.OwnEchoes != Exchanges) {
        std::printf("  FAILED: %s\n", loop.LastProblem.c_str());
        ok = false;
    }

    // (b) One real wait: the peer answers 200 ms late, the flood goes on meanwhile.
    TScriptedIcmpPeer peer(
        ALab.OpenSocket("peer", AF_INET, SOCK_RAW, IPPROTO_ICMP),
        [](const TBytes& ARequest) { return EchoReplyTo(ARequest); }, 200);
    TRunFigures late;
    const long receivedBefore = counting.Received;
    const long sentBefore = flood.Sent();
    {
        TNetnsScope scope(ALab.Namespace("client"));
        late = RunExchanges("198.18.0.2", 1, "198.18.0.2");
    }
    std::printf(
        "flood %d/s on loopback, one PingOnce waiting %.0f ms for a late peer: %s, "
        "%ld foreign datagrams read and skipped (%ld sent meanwhile)\n",
        FloodPerSecond, late.WallSeconds * 1000, late.OwnEchoes == 1 ? "own Echo" : "NO own Echo",
        counting.Received - receivedBefore - late.OwnEchoes, flood.Sent() - sentBefore);
    if (late.OwnEchoes != 1) {
        std::printf("  FAILED: %s\n", late.LastProblem.c_str());
        ok = false;
    }
    return ok;
}

}  // namespace
}  // namespace pingarnya

int main() {
    using namespace pingarnya;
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
        const bool cost = CostAgainstPing(lab);
        const bool flood = OwnEchoThroughFlood(lab);
        return cost && flood ? 0 : 1;
    } catch (const std::exception& e) {
        std::printf("bench_net: %s\n", e.what());
        return 2;
    }
}
