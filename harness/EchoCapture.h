#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace pingarnya::e2e {

// One ICMP echo message as tcpdump saw it; Time in microseconds since the epoch (the
// kernel's receive or send stamp, on the same clock as CLOCK_REALTIME).
struct TEchoPacket {
    int64_t Time = 0;  // us
    std::string From;
    std::string To;
    bool Request = false;
    unsigned Id = 0;
    unsigned Sequence = 0;
    // A router's "destination unreachable" instead of an echo (Request false, no numbers):
    // the address it says cannot be reached.
    bool Unreachable = false;
    std::string About;
};

// A request and, when one came, the reply that carries its identifier and sequence number, or
// the "unreachable" that came back for it.
struct TEchoExchange {
    TEchoPacket Request;
    std::optional<TEchoPacket> Reply;
    std::optional<TEchoPacket> Unreachable;
};

// Parses tcpdump's text output (-n -tt), IPv4 and IPv6; lines that are neither an ICMP echo nor
// a destination unreachable are skipped.
std::vector<TEchoPacket> ParseTcpdump(const std::string& AText);
// Pairs every request with its reply, in send order; a request without one with the first
// "unreachable" about its address that came after it and answers no earlier request.
std::vector<TEchoExchange> PairExchanges(const std::vector<TEchoPacket>& APackets);

// tcpdump capturing ICMP on every interface of a network namespace into a text file.
class TEchoCapture {
public:
    struct TOptions {
        // "lo" alone sees each loopback packet once; "any" sees it leave and arrive.
        std::string Interface = "any";
        bool Ipv6 = false;   // ICMPv6 too
        int MaxPackets = 0;  // tcpdump stops after so many (0: no bound)
    };

    TEchoCapture(const std::string& ANamespace, const std::string& AFolder)
        : TEchoCapture(ANamespace, AFolder, TOptions{}) {}
    TEchoCapture(const std::string& ANamespace, const std::string& AFolder,
                 const TOptions& AOptions);
    std::vector<TEchoPacket> Packets() const;
    // The exchanges so far, as soon as AReady holds for them, or when ATimeout has passed.
    // tcpdump writes a packet a little after the kernel saw it: a test waits for it here.
    std::vector<TEchoExchange> WaitExchanges(
        const std::function<bool(const std::vector<TEchoExchange>&)>& AReady,
        std::chrono::milliseconds ATimeout) const;

private:
    std::string FPath;
    std::unique_ptr<TChildProcess> FTcpdump;
};

// The send times (us) of the requests to ATo, in send order.
std::vector<int64_t> RequestTimes(const std::vector<TEchoExchange>& AExchanges,
                                  const std::string& ATo);

// Median and largest value of a list of gaps (ms); both 0 for an empty list.
struct TGapFigures {
    double Median = 0;
    double Max = 0;
};
TGapFigures Figures(std::vector<double> AGaps);

}  // namespace pingarnya::e2e
