/*
 * Runs tcpdump in a network namespace and turns its text output into echo exchanges that a test
 * can check. The TEchoCapture constructor starts tcpdump writing to a text file and returns once
 * it listens. Packets() and WaitExchanges() read that file afresh on every look, so a result
 * covers what tcpdump has written so far. ParseTcpdump makes packets of the lines and
 * PairExchanges joins the requests with their answers. RequestTimes and Figures work on plain
 * values and need no capture.
 */
#include "EchoCapture.h"

#include <algorithm>
#include <chrono>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace pingarnya::e2e {

std::vector<TEchoPacket> ParseTcpdump(const std::string& AText) {
    // 1766405000.123456 mon0  Out IP 198.18.1.1 > 198.18.1.2: ICMP echo request, id 517, seq 256,
    // length 32
    // 1766405000.123456 mon0  Out IP6 2001:2::1 > 2001:2::2: ICMP6, echo request, id 517, seq 1,
    // length 32
    static const std::regex line(
        R"(^(\d+)\.(\d{6}) .*IP6? (\S+) > (\S+): ICMP6?,? echo (request|reply), id (\d+), seq (\d+))");
    // ... IP 198.18.3.2 > 198.18.3.1: ICMP host 198.19.3.9 unreachable, length 92
    // ... IP6 2001:2:0:3::2 > 2001:2:0:3::1: ICMP6, destination unreachable, unreachable route
    // 2001:2:0:33::9, length 112
    static const std::regex unreachable(
        R"(^(\d+)\.(\d{6}) .*IP6? (\S+) > (\S+): ICMP(?: (?:host |net )?(\S+) unreachable|6, destination unreachable, .* (\S+), length))");
    std::vector<TEchoPacket> packets;
    std::istringstream in(AText);
    std::string text;
    while (std::getline(in, text)) {
        std::smatch match;
        if (std::regex_search(text, match, unreachable)) {
            TEchoPacket packet;
            // The pattern demands exactly six fraction digits, so they can be added as
            // microseconds: "1766405000.123456" becomes 1766405000123456.
            packet.Time = std::stoll(match[1]) * 1000000 + std::stoll(match[2]);
            packet.From = match[3];
            packet.To = match[4];
            packet.Unreachable = true;
            // The IPv4 wording fills group 5 and the ICMPv6 wording group 6; only one of them
            // takes part in a match.
            packet.About = match[5].matched ? match[5] : match[6];
            packets.push_back(packet);
            continue;
        }
        if (!std::regex_search(text, match, line)) continue;
        TEchoPacket packet;
        packet.Time = std::stoll(match[1]) * 1000000 + std::stoll(match[2]);
        packet.From = match[3];
        packet.To = match[4];
        packet.Request = match[5] == "request";
        packet.Id = unsigned(std::stoul(match[6]));
        packet.Sequence = unsigned(std::stoul(match[7]));
        packets.push_back(packet);
    }
    return packets;
}

// Each request yields one exchange, answered or not, so the result keeps the order and number of
// the requests. The searches look only at later packets, which relies on APackets being in capture
// order.
std::vector<TEchoExchange> PairExchanges(const std::vector<TEchoPacket>& APackets) {
    std::vector<TEchoExchange> exchanges;
    std::vector<bool> claimed(APackets.size(), false);  // an "unreachable" given to a request
    for (size_t i = 0; i < APackets.size(); ++i) {
        const TEchoPacket& request = APackets[i];
        if (!request.Request) continue;
        TEchoExchange exchange{request, std::nullopt, std::nullopt};
        for (size_t j = i + 1; j < APackets.size(); ++j) {
            const TEchoPacket& reply = APackets[j];
            // A reply is matched by swapped addresses, identifier and sequence number. It is not
            // claimed: when "any" shows the same request twice, both copies can pair with the same
            // reply.
            if (!reply.Request && !reply.Unreachable && reply.To == request.From &&
                reply.From == request.To && reply.Id == request.Id &&
                reply.Sequence == request.Sequence) {
                exchange.Reply = reply;
                break;
            }
        }
        // Skipped once a reply is found, so an answered request uses up no error. An error carries
        // no identifier or sequence here, only an address, hence the claiming: with requests at 0
        // and 1 to one address and errors at 2 and 3, request 0 takes 2 and request 1 takes 3.
        for (size_t j = i + 1; j < APackets.size() && !exchange.Reply; ++j) {
            const TEchoPacket& error = APackets[j];
            if (error.Unreachable && !claimed[j] && error.To == request.From &&
                error.About == request.To) {
                claimed[j] = true;
                exchange.Unreachable = error;
                break;
            }
        }
        exchanges.push_back(exchange);
    }
    return exchanges;
}

TEchoCapture::TEchoCapture(const std::string& ANamespace, const std::string& AFolder,
                           const TOptions& AOptions)
    : FPath(AFolder + "/capture.txt") {
    std::string errors = AFolder + "/tcpdump.err";
    // -l and -U: every packet is written as it comes, so the test can follow the sweep live.
    std::vector<std::string> argv = {"tcpdump", "-i", AOptions.Interface, "-n", "-tt", "-l", "-U"};
    if (AOptions.MaxPackets > 0)
        argv.insert(argv.end(), {"-c", std::to_string(AOptions.MaxPackets)});
    // The filter expression follows all the options on tcpdump's command line.
    argv.push_back(AOptions.Ipv6 ? "icmp or icmp6" : "icmp");
    FTcpdump = std::make_unique<TChildProcess>(TChildProcess::TOptions{
        .Argv = argv, .Namespace = ANamespace, .StdoutPath = FPath, .StderrPath = errors});
    // tcpdump says "listening on" once its filter is in place; packets before that are lost.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ReadBytes(errors).find("listening on") == std::string::npos) {
        // An early exit of tcpdump ends the wait at once instead of using up the 10 s; its own
        // error text goes into the exception.
        if (!FTcpdump->Running() || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("tcpdump did not start: " + ReadBytes(errors));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<TEchoPacket> TEchoCapture::Packets() const { return ParseTcpdump(ReadBytes(FPath)); }

// Parses the whole file again every 20 ms. AReady is called at least once, even with a zero
// time-out, and the returned list is the one it saw last. A time-out is not reported, so the
// caller has to check the list itself.
std::vector<TEchoExchange> TEchoCapture::WaitExchanges(
    const std::function<bool(const std::vector<TEchoExchange>&)>& AReady,
    std::chrono::milliseconds ATimeout) const {
    auto deadline = std::chrono::steady_clock::now() + ATimeout;
    auto exchanges = PairExchanges(Packets());
    while (!AReady(exchanges) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        exchanges = PairExchanges(Packets());
    }
    return exchanges;
}

std::vector<int64_t> RequestTimes(const std::vector<TEchoExchange>& AExchanges,
                                  const std::string& ATo) {
    std::vector<int64_t> times;
    // Requests without an answer count too. ATo must be spelled as tcpdump prints the address,
    // since the texts are compared.
    for (const TEchoExchange& exchange : AExchanges)
        if (exchange.Request.To == ATo) times.push_back(exchange.Request.Time);
    return times;
}

// AGaps is a copy, so sorting leaves the caller's order alone. For 5, 1, 3, 9 the sorted list is
// 1, 3, 5, 9: the median is (3 + 5) / 2 = 4 and the largest value 9.
TGapFigures Figures(std::vector<double> AGaps) {
    if (AGaps.empty()) return {};
    std::sort(AGaps.begin(), AGaps.end());
    size_t middle = AGaps.size() / 2;
    double median = AGaps.size() % 2 != 0 ? AGaps[middle] : (AGaps[middle - 1] + AGaps[middle]) / 2;
    return {median, AGaps.back()};
}

}  // namespace pingarnya::e2e
