// The sweeps' echo client keeps its socket from one exchange to the next (SetKeepSockets), on
// real sockets of both ways out: the raw socket (root) and Linux's echo socket (nobody). A
// scripted peer answers late, twice, or with another program's reply, each time while the
// client's next exchange waits; each exchange must still end as on a socket of its own, and
// the kernel filter that a stray datagram put on the socket must not silence the exchange
// after it. The client runs in a forked child inside the lab's client namespace.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "CountingSocketOs.h"
#include "IcmpPeer.h"
#include "NetnsLab.h"
#include "PingInLab.h"
#include "Topologies.h"
#include "platform/net/NetExceptions.h"

namespace pingarnya {
namespace {

constexpr TChildIdentity Nobody{65534, 65534};
constexpr int KeptWait = 1000;  // ms: the client's reply wait, short to keep the lab quick

// What the peer sends when it sees a request: an echo reply to one of the requests seen so
// far (by its place in the run), or another program's echo reply carrying the sequence
// number of that request.
struct TPeerSend {
    enum { Reply, Foreign } Kind;
    int Of;
};

// A peer that, on the n-th echo request it sees, sends what row n of its script says (nothing
// past the script's end). Its kernel must not answer (TNetnsLab::DropEchoRequests). Bounded:
// a few datagrams per request, for at most 30 s or until destroyed. Owns the socket.
class TScriptPeer {
public:
    TScriptPeer(int ARawSocket, std::vector<std::vector<TPeerSend>> AScript)
        : FSocket(ARawSocket), FScript(std::move(AScript)), FThread([this] { Run(); }) {}
    ~TScriptPeer() {
        FStop = true;
        FThread.join();
        close(FSocket);
    }
    TScriptPeer(const TScriptPeer&) = delete;
    TScriptPeer& operator=(const TScriptPeer&) = delete;

private:
    void Run() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::vector<TBytes> requests;
        TBytes buffer(65536);
        while (!FStop && std::chrono::steady_clock::now() < end) {
            pollfd p{FSocket, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = recv(FSocket, buffer.data(), buffer.size(), 0);
            if (n <= 0) continue;
            const TBytes request(buffer.begin(), buffer.begin() + n);
            if (!IsIcmpOfType(request, 8)) continue;
            requests.push_back(request);
            const size_t at = requests.size() - 1;
            if (at >= FScript.size()) continue;
            for (const TPeerSend& send : FScript[at]) {
                const TBytes& of = requests[static_cast<size_t>(send.Of)];
                const size_t h = Ipv4HeaderLength(of);
                const uint16_t identifier = static_cast<uint16_t>(of[h + 4] | of[h + 5] << 8);
                const uint16_t sequence = static_cast<uint16_t>(of[h + 6] | of[h + 7] << 8);
                const TBytes message =
                    send.Kind == TPeerSend::Reply
                        ? EchoReplyTo(of)
                        : ForeignEchoReply(static_cast<uint16_t>(identifier ^ 0x5A5A), sequence);
                SendIcmp(FSocket, message, SourceOf(of));
            }
        }
    }

    int FSocket;
    std::vector<std::vector<TPeerSend>> FScript;
    std::atomic<bool> FStop{false};
    std::thread FThread;  // last: starts once the fields above exist
};

// How AExchanges exchanges of one kept client with APeer ended, one line each ("Echo
// 198.18.0.2 #3490", "TimedOut 0.0.0.0 #3489", or what was raised), then the sockets it opened.
// ABefore runs before each exchange (its number given).
std::string KeptRun(const std::string& APeer, int AExchanges,
                    const std::function<void(int)>& ABefore = {}) {
    TCountingSocketOs counting;
    TScopedSocketOs scope(counting);
    TIcmpClient client;
    client.SetKeepSockets(true);
    client.SetReceiveTimeout(KeptWait);
    client.SetHost(APeer);
    std::string ends;
    client.OnReply = [&ends](TNetComponent&, const TReplyStatus& AStatus) {
        ends += (AStatus.Outcome == ReplyOutcome::Echo       ? "Echo "
                 : AStatus.Outcome == ReplyOutcome::TimedOut ? "TimedOut "
                                                             : "Other ") +
                AStatus.FromIpAddress + " #" + std::to_string(AStatus.SequenceNumber) + "\n";
    };
    for (int i = 0; i < AExchanges; ++i) {
        if (ABefore) ABefore(i);
        try {
            client.PingOnce("", 0);
        } catch (const ENetException& e) {
            ends += std::string(e.ClassName()) + ": " + EscapeLineBreaks(e.Message()) + "\n";
        }
    }
    return ends + "opened " + std::to_string(counting.Opened);
}

struct TKeptLabCase {
    const char* Name;
    std::vector<std::vector<TPeerSend>> Script;
    const char* Ends;  // the exchanges' lines, without the count of sockets
};

void PrintTo(const TKeptLabCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

enum class TWay { RawSocket, EchoSocket };

class KeptSocketNetns : public ::testing::TestWithParam<std::tuple<TKeptLabCase, TWay>> {};

TEST_P(KeptSocketNetns, EachExchangeEndsAsOnASocketOfItsOwn) {
    SKIP_UNLESS_ROOT();
    const auto& [row, way] = GetParam();
    TNetnsLab lab("kept");
    BuildClientAndPeer(lab);
    lab.DropEchoRequests("peer");
    if (way == TWay::EchoSocket) lab.Sysctl("client", "net.ipv4.ping_group_range", "65534 65534");
    TScriptPeer peer(lab.OpenSocket("peer", AF_INET, SOCK_RAW, IPPROTO_ICMP), row.Script);
    const int exchanges = static_cast<int>(row.Script.size());
    const TChildResult child = lab.RunInChild(
        "client", [exchanges] { return KeptRun("198.18.0.2", exchanges); }, 20000,
        way == TWay::EchoSocket ? std::optional<TChildIdentity>(Nobody) : std::nullopt);
    ASSERT_TRUE(child.Completed) << child.Output;
    const std::string ends = child.Output.substr(0, child.Output.rfind("opened "));
    EXPECT_EQ(ends, row.Ends) << child.Output;
}

const TPeerSend Reply0{TPeerSend::Reply, 0}, Reply1{TPeerSend::Reply, 1},
    Reply2{TPeerSend::Reply, 2}, Foreign1{TPeerSend::Foreign, 1};

INSTANTIATE_TEST_SUITE_P(
    Lab, KeptSocketNetns,
    ::testing::Combine(
        ::testing::Values(
            // The first request is answered only once the second has gone out, long after
            // its wait: the second exchange's wait sees it first and must pass it by. On the
            // raw socket it puts the filter on (the second exchange's numbers); the third
            // exchange must be answered all the same.
            TKeptLabCase{"LateAnswerDuringTheNextWait",
                         {{}, {Reply0, Reply1}, {Reply2}},
                         "TimedOut 0.0.0.0 #3489\nEcho 198.18.0.2 #3490\nEcho 198.18.0.2 #3491\n"},
            TKeptLabCase{"DuplicateAnswerDuringTheNextWait",
                         {{Reply0}, {Reply0, Reply1}, {Reply2}},
                         "Echo 198.18.0.2 #3489\nEcho 198.18.0.2 #3490\nEcho 198.18.0.2 #3491\n"},
            TKeptLabCase{"ForeignEchoReplyDuringTheWait",
                         {{Reply0}, {Foreign1, Reply1}, {Reply2}},
                         "Echo 198.18.0.2 #3489\nEcho 198.18.0.2 #3490\nEcho 198.18.0.2 #3491\n"}),
        ::testing::Values(TWay::RawSocket, TWay::EchoSocket)),
    [](const auto& AInfo) {
        return std::string(std::get<0>(AInfo.param).Name) +
               (std::get<1>(AInfo.param) == TWay::RawSocket ? "_Raw" : "_EchoSocket");
    });

// The client's link goes down under the kept socket and comes back: the exchange in between
// fails, and the one after has a new socket rather than the one that failed.
TEST(KeptSocketFailureNetns, SocketFailingMidRunIsReplacedAndTheRunRecovers) {
    SKIP_UNLESS_ROOT();
    TNetnsLab lab("keptdown");
    BuildClientAndPeer(lab);
    const std::string clientNamespace = lab.Namespace("client");
    const TChildResult child = lab.RunInChild("client", [&clientNamespace] {
        return KeptRun("198.18.0.2", 4, [&clientNamespace](int AExchange) {
            if (AExchange == 1 || AExchange == 2)
                CheckCommand({"ip", "link", "set", "v0", AExchange == 1 ? "down" : "up"}, 10000,
                             clientNamespace);
            // Up again once the kernel says so (the carrier is the veth peer's, at once on an
            // idle machine); the link's route comes back with it.
            for (int i = 0; AExchange == 2 && i < 100; ++i) {
                const TCommandResult link =
                    RunCommand({"ip", "-o", "link", "show", "v0"}, 10000, clientNamespace);
                if (link.Output.find("LOWER_UP") != std::string::npos) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    });
    ASSERT_TRUE(child.Completed) << child.Output;
    EXPECT_EQ(child.Output,
              "Echo 198.18.0.2 #3489\n"
              "ESocketError: Socket Error # 10051\\r\\nNetwork is unreachable.\n"
              "Echo 198.18.0.2 #3490\n"
              "Echo 198.18.0.2 #3491\n"
              "opened 2");
}

}  // namespace
}  // namespace pingarnya
