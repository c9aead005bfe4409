#pragma once

// A scripted stand-in for the socket layer's operating-system calls, with its own clock.
//
//   pingarnya::fake::TFakeSocketOs os;          // installed for its lifetime, as the socket
//                                               // seam and as GetTickCount's source
//   os.AnswerEchoRequests("", 20);              // every echo request answered after 20 ms by
//                                               // the host it was sent to
//   os.AnswerEchoRequestsTo("198.18.0.2", "198.18.0.1", 5, pingarnya::IcmpDestinationUnreachable);
//   os.Deliver(100, os.EchoReplyDatagram("198.18.0.9", 1234));  // a foreign reply 100 ms on
//   os.FailNext(pingarnya::fake::TOsCall::SendTo, 10065);        // next sendto: no route
//
// Waiting (the seam's select) is the only thing that moves the clock by itself: a wait of t
// ms ends at the first scheduled datagram within t, or after t. Advance() moves it by hand,
// for instance from an anti-freeze hook to stand for time spent handling window messages.
// Datagrams reach every socket open at their arrival time and are lost when none is open,
// as with raw sockets. Every call is written to Trace() ("select(3,250)=0", ...).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/net/SocketOs.h"
#include "platform/net/SocketStack.h"
#include "platform/net/Ticks.h"

namespace pingarnya::fake {

enum class TOsCall { Open, SetOption, SendTo, Wait, Receive, Shutdown, Close, GetHostName, Lookup };

using TBytes = std::vector<uint8_t>;

struct TSentDatagram {
    TSocket Socket = InvalidSocket;
    std::string To;  // dotted
    uint16_t Port = 0;
    TBytes Bytes;
    uint32_t AtTicks = 0;

    uint8_t Type() const { return Bytes.empty() ? 0 : Bytes[0]; }
    // The request's sequence number, read LSB first as the client writes it.
    uint16_t Sequence() const {
        return Bytes.size() < 8 ? 0 : static_cast<uint16_t>(Bytes[6] | (Bytes[7] << 8));
    }
};

struct TOptionCall {
    TSocket Socket;
    int Level;
    int Option;
    int Value;
    int Length;
};

// Internet checksum over bytes read as network-order words; kept apart from the code under
// test so the fixtures do not share its faults.
inline uint16_t FixtureChecksum(const TBytes& ABytes, size_t ABegin, size_t AEnd) {
    uint32_t sum = 0;
    for (size_t i = ABegin; i < AEnd; i += 2) {
        sum += static_cast<uint32_t>(ABytes[i] << 8) | (i + 1 < AEnd ? ABytes[i + 1] : 0u);
    }
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

inline TIpv4Address Dotted(const std::string& AText) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(AText.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) {
        throw std::invalid_argument("fixture address is not dotted: " + AText);
    }
    return {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
            static_cast<uint8_t>(d)};
}

// An IPv4 datagram (protocol 1) from AFrom to ATo around AIcmp; AIhl > 5 adds zero options.
inline TBytes IpDatagram(const std::string& AFrom, uint8_t ATtl, const TBytes& AIcmp, int AIhl = 5,
                         const std::string& ATo = "198.18.0.1") {
    const size_t headerLength = static_cast<size_t>(4 * AIhl);
    TBytes datagram(headerLength, 0);
    datagram[0] = static_cast<uint8_t>(0x40 | (AIhl & 0x0F));
    const size_t total = headerLength + AIcmp.size();
    datagram[2] = static_cast<uint8_t>(total >> 8);
    datagram[3] = static_cast<uint8_t>(total);
    datagram[8] = ATtl;
    datagram[9] = 1;
    const TIpv4Address from = Dotted(AFrom), to = Dotted(ATo);
    for (int i = 0; i < 4; ++i) {
        datagram[12 + i] = from[i];
        datagram[16 + i] = to[i];
    }
    const uint16_t checksum = FixtureChecksum(datagram, 0, headerLength);
    datagram[10] = static_cast<uint8_t>(checksum >> 8);
    datagram[11] = static_cast<uint8_t>(checksum);
    datagram.insert(datagram.end(), AIcmp.begin(), AIcmp.end());
    return datagram;
}

// The identifier the echo client under test puts in its requests (and looks for in answers).
inline uint16_t OurIdentifier() { return static_cast<uint16_t>(GetCurrentProcessId() & 0xFFFF); }
// Another program's identifier: never ours.
inline uint16_t ForeignIdentifier() { return static_cast<uint16_t>(OurIdentifier() ^ 0x5A5A); }

// An ICMP echo message (type 0 reply or 8 request) with ASequence LSB first and 44 data bytes,
// by default carrying our identifier.
inline TBytes EchoMessage(uint16_t ASequence, uint8_t AType = 0,
                          uint16_t AIdentifier = OurIdentifier()) {
    TBytes icmp(52, 'E');
    icmp[0] = AType;
    icmp[1] = 0;
    icmp[2] = icmp[3] = 0;
    icmp[4] = static_cast<uint8_t>(AIdentifier);
    icmp[5] = static_cast<uint8_t>(AIdentifier >> 8);
    icmp[6] = static_cast<uint8_t>(ASequence);
    icmp[7] = static_cast<uint8_t>(ASequence >> 8);
    for (int i = 8; i < 20; ++i) icmp[i] = 0;
    const uint16_t checksum = FixtureChecksum(icmp, 0, icmp.size());
    icmp[2] = static_cast<uint8_t>(checksum >> 8);
    icmp[3] = static_cast<uint8_t>(checksum);
    return icmp;
}

// An ICMP error message (3 unreachable, 11 time exceeded, 5 redirect, ...) quoting a 20-byte
// IPv4 header (plus AQuotedIhl - 5 option words) and the first bytes of AQuotedRequest.
inline TBytes ErrorMessage(uint8_t AType, const TBytes& AQuotedRequest, int AQuotedIhl = 5,
                           size_t AQuotedBytes = 8) {
    TBytes icmp(8, 0);
    icmp[0] = AType;
    TBytes quotedIcmp(AQuotedRequest.begin(),
                      AQuotedRequest.begin() + static_cast<std::ptrdiff_t>(
                                                   std::min(AQuotedBytes, AQuotedRequest.size())));
    const TBytes quoted = IpDatagram("198.18.0.1", 1, quotedIcmp, AQuotedIhl, "198.18.0.2");
    icmp.insert(icmp.end(), quoted.begin(), quoted.end());
    const uint16_t checksum = FixtureChecksum(icmp, 0, icmp.size());
    icmp[2] = static_cast<uint8_t>(checksum >> 8);
    icmp[3] = static_cast<uint8_t>(checksum);
    return icmp;
}

class TFakeSocketOs : public TSocketOs {
public:
    // AStartTicks: what GetTickCount reads before anything moved the clock.
    explicit TFakeSocketOs(uint32_t AStartTicks = 1000000)
        : FStartTicks(AStartTicks), FTickScope([this] { return Now(); }), FSocketScope(*this) {}

    // ---- the clock -------------------------------------------------------------------
    uint32_t Now() const { return static_cast<uint32_t>(FStartTicks + FElapsed); }
    uint64_t Elapsed() const { return FElapsed; }  // ms since construction, no wrap
    void Advance(uint32_t AMs) {
        FElapsed += AMs;
        Flush();
    }

    // ---- scripting -------------------------------------------------------------------
    // ADatagram (a whole IPv4 datagram) arrives AAfterMs from now.
    void Deliver(uint32_t AAfterMs, TBytes ADatagram) {
        FArrivals.insert({FElapsed + AAfterMs, {std::move(ADatagram), {}}});
        Flush();
    }
    // AMessage (an ICMPv6 message, as an ICMPv6 socket gives it without the IPv6 header)
    // arrives AAfterMs from now, from AFrom with hop limit AHopLimit.
    void Deliver6(uint32_t AAfterMs, TBytes AMessage, const TIpAddress& AFrom, uint8_t AHopLimit) {
        FArrivals.insert({FElapsed + AAfterMs, {std::move(AMessage), {AFrom, AHopLimit}}});
        Flush();
    }
    // Every echo request sent to any address is answered AAfterMs later with an echo reply
    // from AFrom (empty: from the address it was sent to) carrying its identifier and data.
    void AnswerEchoRequests(std::string AFrom = "", uint32_t AAfterMs = 1, uint8_t ATtl = 64) {
        FRules.push_back({"", std::move(AFrom), AAfterMs, IcmpEchoReplyType, ATtl});
    }
    // Echo requests sent to ADestination are answered AAfterMs later from AFrom with AType:
    // 0 an echo reply, 3 or 11 an error message quoting the request, any other type an error
    // message of that type (5: a redirect). Rules are tried in the order they were added.
    void AnswerEchoRequestsTo(std::string ADestination, std::string AFrom, uint32_t AAfterMs,
                              uint8_t AType = IcmpEchoReplyType, uint8_t ATtl = 64) {
        FRules.push_back({std::move(ADestination), std::move(AFrom), AAfterMs, AType, ATtl});
    }
    // Requests to ADestination get no answer even where a later catch-all rule would answer.
    void IgnoreEchoRequestsTo(std::string ADestination) {
        FRules.push_back({std::move(ADestination), "", 0, NoAnswer, 0});
    }
    // Called after every send is recorded; may Deliver() whatever it likes.
    std::function<void(TFakeSocketOs&, const TSentDatagram&)> OnSend;
    // The next call of ACall fails: gives AResult (-1; for a short send the byte count) with
    // LastError() AErrorCode. Queued per call kind.
    void FailNext(TOsCall ACall, int AErrorCode, int AResult = SocketErrorResult) {
        FFailures[ACall].push_back({AResult, AErrorCode});
    }
    void AddHost(const std::string& AName, const std::string& ADotted) {
        FHosts[AName] = Dotted(ADotted);
    }
    void SetHostName(std::string AName) { FHostName = std::move(AName); }
    // Lookups of AName take AMs of the fake clock before their answer is there (NeverEnds:
    // they never end, and a wait for one without limit is a fixture error).
    static constexpr uint64_t NeverEnds = ~0ull;
    void DelayLookup(const std::string& AName, uint64_t AMs) { FLookupDelays[AName] = AMs; }
    // Called when a lookup starts, after it is recorded.
    std::function<void(TFakeSocketOs&, const std::string&)> OnLookup;
    // The Wait calls made on lookups, their time-outs in order.
    const std::vector<int>& LookupWaits() const { return FLookupWaits; }

    // Datagram builders for Deliver().
    static TBytes EchoReplyDatagram(const std::string& AFrom, uint16_t ASequence, uint8_t ATtl = 64,
                                    int AIhl = 5, uint16_t AIdentifier = OurIdentifier()) {
        return IpDatagram(AFrom, ATtl, EchoMessage(ASequence, 0, AIdentifier), AIhl);
    }
    static TBytes ErrorDatagram(const std::string& AFrom, uint8_t AType, uint16_t AQuotedSequence,
                                uint8_t ATtl = 64, uint16_t AQuotedIdentifier = OurIdentifier()) {
        return IpDatagram(AFrom, ATtl,
                          ErrorMessage(AType, EchoMessage(AQuotedSequence, 8, AQuotedIdentifier)));
    }

    // ---- what happened ---------------------------------------------------------------
    const std::vector<std::string>& Trace() const { return FTrace; }
    void Note(std::string AText) { FTrace.push_back(std::move(AText)); }
    const std::vector<TSentDatagram>& Sends() const { return FSends; }
    const std::vector<TOptionCall>& Options() const { return FOptions; }
    const std::vector<int>& WaitTimeouts() const { return FWaitTimeouts; }
    const std::vector<std::string>& Lookups() const { return FLookups; }
    int OpenCount() const { return FOpenCount; }
    int CloseCount() const { return FCloseCount; }
    int OpenSocketCount() const { return static_cast<int>(FQueues.size()); }
    // Closes that ran when no socket stack existed any more.
    int ClosesWithoutStack() const { return FClosesWithoutStack; }
    int DroppedDatagrams() const { return FDropped; }

    // ---- the seam --------------------------------------------------------------------
    TSocket OpenRawSocket(TAddressFamily AFamily, int AType, int AProtocol) override {
        Flush();
        const std::string call =
            std::string(AFamily == TAddressFamily::Ipv6 ? "socket6(" : "socket(") +
            std::to_string(AType) + "," + std::to_string(AProtocol) + ")=";
        int result = 0;
        if (Failing(TOsCall::Open, result)) {
            Record(call + "-1");
            return InvalidSocket;
        }
        const TSocket socket = FNextSocket++;
        FQueues[socket];
        ++FOpenCount;
        Record(call + std::to_string(socket));
        return socket;
    }

    int SetSocketOption(TSocket ASocket, int ALevel, int AOption, const void* AValue,
                        int ALength) override {
        int value = 0;
        if (AValue != nullptr && ALength == 4) std::memcpy(&value, AValue, 4);
        FOptions.push_back({ASocket, ALevel, AOption, value, ALength});
        Record("setsockopt(" + std::to_string(ASocket) + "," + std::to_string(ALevel) + "," +
               std::to_string(AOption) + "," + std::to_string(value) + "," +
               std::to_string(ALength) + ")");
        int result = 0;
        if (Failing(TOsCall::SetOption, result)) return result;
        return Known(ASocket) ? 0 : Fail(10038);
    }

    int SendTo(TSocket ASocket, const uint8_t* ABuffer, int ALength, const TIpAddress& AAddress,
               uint16_t APort) override {
        Flush();
        std::string to = AAddress.Family == TAddressFamily::Ipv6
                             ? FormatIpv6Address(AAddress.Bytes)
                             : FormatDottedAddress(AAddress.Ipv4());
        if (AAddress.ScopeId != 0) to += "%" + std::to_string(AAddress.ScopeId);
        Record("sendto(" + std::to_string(ASocket) + "," + to + ":" + std::to_string(APort) + "," +
               std::to_string(ALength) + ")");
        int result = 0;
        if (Failing(TOsCall::SendTo, result)) return result;
        if (!Known(ASocket)) return Fail(10038);
        TSentDatagram sent{ASocket, to, APort, TBytes(ABuffer, ABuffer + ALength), Now()};
        FSends.push_back(sent);
        Answer(sent);
        if (OnSend) OnSend(*this, sent);
        return ALength;
    }

    int WaitReadable(TSocket ASocket, int ATimeout) override {
        Flush();
        FWaitTimeouts.push_back(ATimeout);
        int result = 0;
        if (Failing(TOsCall::Wait, result)) {
            Record("select(" + std::to_string(ASocket) + "," + std::to_string(ATimeout) + ")=-1");
            return result;
        }
        const bool unlimited = ATimeout == WaitForever;
        const uint64_t end = FElapsed + (unlimited ? 0 : static_cast<uint64_t>(ATimeout));
        for (;;) {
            auto queue = FQueues.find(ASocket);
            if (queue != FQueues.end() && !queue->second.empty()) {
                Record("select(" + std::to_string(ASocket) + "," + std::to_string(ATimeout) +
                       ")=1");
                return 1;
            }
            if (FArrivals.empty() || (!unlimited && FArrivals.begin()->first > end)) break;
            FElapsed = std::max(FElapsed, FArrivals.begin()->first);
            Flush();
        }
        if (unlimited)
            throw std::logic_error("fake socket: a wait without limit and nothing to come");
        FElapsed = end;
        if (FElapsed > RunawayMs) throw std::logic_error("fake socket: the clock ran away");
        Flush();
        Record("select(" + std::to_string(ASocket) + "," + std::to_string(ATimeout) + ")=0");
        return 0;
    }

    int Receive(TSocket ASocket, uint8_t* ABuffer, int ALength, TReceivedFrom* AFrom) override {
        Flush();
        int result = 0;
        if (Failing(TOsCall::Receive, result)) {
            Record("recv(" + std::to_string(ASocket) + "," + std::to_string(ALength) + ")=-1");
            return result;
        }
        auto queue = FQueues.find(ASocket);
        if (queue == FQueues.end()) return Fail(10038);
        if (queue->second.empty()) return Fail(10035);  // would block
        TArrival arrival = std::move(queue->second.front());
        queue->second.pop_front();
        const TBytes& datagram = arrival.Bytes;
        if (AFrom != nullptr) *AFrom = arrival.From;
        // Truncated to the room given, as a datagram socket does.
        const int count = std::min(ALength, static_cast<int>(datagram.size()));
        std::memcpy(ABuffer, datagram.data(), static_cast<size_t>(count));
        Record("recv(" + std::to_string(ASocket) + "," + std::to_string(ALength) +
               ")=" + std::to_string(count));
        return count;
    }

    // After StandInWakes, the sockets stand for a stand-in that no loop can watch through its
    // handle (Windows' iphlpapi handle): the wake and the time-out are kept, and the wake is
    // called at every arrival from then on.
    void StandInWakes() { FStandInWakes = true; }
    bool WakeOnAnswers(TSocket ASocket, int ATimeoutMs, std::function<void()> AWake) override {
        Record("wake(" + std::to_string(ASocket) + "," + std::to_string(ATimeoutMs) + ")");
        if (!FStandInWakes) return false;
        FAnswerTimeoutMs = ATimeoutMs;
        FWake = std::move(AWake);
        return true;
    }
    int AnswerTimeoutMs() const { return FAnswerTimeoutMs; }

    // Taken as a kernel would take it; the datagrams are delivered all the same (what the
    // program drops is the client's own test too). The programs are kept for a look.
    bool SetReceiveFilter(TSocket ASocket, const TFilterProgram& AProgram) override {
        Record("filter(" + std::to_string(ASocket) + "," + std::to_string(AProgram.size()) + ")");
        FFilters.push_back(AProgram);
        return Known(ASocket);
    }
    const std::vector<TFilterProgram>& Filters() const { return FFilters; }

    int Shutdown(TSocket ASocket, int AHow) override {
        Record("shutdown(" + std::to_string(ASocket) + "," + std::to_string(AHow) + ")");
        int result = 0;
        if (Failing(TOsCall::Shutdown, result)) return result;
        return Known(ASocket) ? 0 : Fail(10038);
    }

    int Close(TSocket ASocket) override {
        Record("close(" + std::to_string(ASocket) + ")");
        if (!SocketStackExists()) ++FClosesWithoutStack;
        int result = 0;
        if (Failing(TOsCall::Close, result)) return result;
        if (FQueues.erase(ASocket) == 0) return Fail(10038);
        ++FCloseCount;
        return 0;
    }

    int GetHostName(std::string& AName) override {
        Record("gethostname");
        int result = 0;
        if (Failing(TOsCall::GetHostName, result)) return result;
        AName = FHostName;
        return 0;
    }

    bool LookupHost(const std::string& AName, TIpv4Address& AAddress) override {
        Record("lookup(" + AName + ")");
        FLookups.push_back(AName);
        int result = 0;
        if (Failing(TOsCall::Lookup, result)) return false;
        auto host = FHosts.find(AName);
        if (host == FHosts.end()) {
            FLastError = WsaHostNotFound;
            return false;
        }
        AAddress = host->second;
        return true;
    }

    // The answer is LookupHost's, fixed when the lookup starts; only its arrival is delayed.
    std::shared_ptr<TLookup> StartLookup(const std::string& AName) override {
        auto lookup = std::make_shared<TFakeLookup>(*this);
        lookup->Found = LookupHost(AName, lookup->Address);
        lookup->Error = lookup->Found ? 0 : FLastError;
        const auto delay = FLookupDelays.find(AName);
        lookup->Remaining = delay == FLookupDelays.end() ? 0 : delay->second;
        if (OnLookup) OnLookup(*this, AName);
        return lookup;
    }

    int LastError() override { return FLastError; }

private:
    struct TFakeLookup final : TLookup {
        explicit TFakeLookup(TFakeSocketOs& AOs) : Os(AOs) {}
        bool Wait(int ATimeout) override {
            Os.FLookupWaits.push_back(ATimeout);
            if (Remaining == 0) return true;
            if (ATimeout == WaitForever) {
                if (Remaining == NeverEnds)
                    throw std::logic_error(
                        "fake socket: a wait without limit for a lookup that never ends");
                Os.Advance(static_cast<uint32_t>(Remaining));
                Remaining = 0;
                return true;
            }
            const uint64_t step = std::min<uint64_t>(Remaining, static_cast<uint64_t>(ATimeout));
            Os.Advance(static_cast<uint32_t>(step));
            if (Remaining != NeverEnds) Remaining -= step;
            if (Os.FElapsed > RunawayMs) throw std::logic_error("fake socket: the clock ran away");
            return Remaining == 0;
        }
        bool Result(TIpv4Address& AAddress, int& AError) const override {
            AAddress = Address;
            AError = Error;
            return Found;
        }
        TFakeSocketOs& Os;
        uint64_t Remaining = 0;
        bool Found = false;
        TIpv4Address Address{};
        int Error = 0;
    };

    static constexpr uint8_t IcmpEchoReplyType = 0;
    static constexpr uint8_t NoAnswer = 0xFF;
    static constexpr uint64_t RunawayMs = 10ull * 24 * 3600 * 1000;  // ten fake days

    struct TRule {
        std::string Destination;  // empty: any
        std::string From;         // empty: the destination
        uint32_t AfterMs;
        uint8_t Type;
        uint8_t Ttl;
    };

    void Record(std::string AText) { FTrace.push_back(std::move(AText)); }
    int Fail(int ACode) {
        FLastError = ACode;
        return SocketErrorResult;
    }
    bool Known(TSocket ASocket) const { return FQueues.count(ASocket) != 0; }

    bool Failing(TOsCall ACall, int& AResult) {
        auto failures = FFailures.find(ACall);
        if (failures == FFailures.end() || failures->second.empty()) return false;
        AResult = failures->second.front().first;
        FLastError = failures->second.front().second;
        failures->second.pop_front();
        return true;
    }

    // Hands every datagram due by now to every open socket; with none open it is lost.
    void Flush() {
        while (!FArrivals.empty() && FArrivals.begin()->first <= FElapsed) {
            if (FQueues.empty()) ++FDropped;
            for (auto& [socket, queue] : FQueues) queue.push_back(FArrivals.begin()->second);
            FArrivals.erase(FArrivals.begin());
            if (FWake) FWake();
        }
    }

    void Answer(const TSentDatagram& ASent) {
        if (ASent.Type() == 128 && ASent.Bytes.size() >= 8) return Answer6(ASent);
        if (ASent.Type() != 8 || ASent.Bytes.size() < 8) return;
        for (const TRule& rule : FRules) {
            if (!rule.Destination.empty() && rule.Destination != ASent.To) continue;
            if (rule.Type == NoAnswer) return;
            const std::string from = rule.From.empty() ? ASent.To : rule.From;
            TBytes icmp;
            if (rule.Type == IcmpEchoReplyType) {
                icmp = ASent.Bytes;
                icmp[0] = 0;
                icmp[2] = icmp[3] = 0;
                const uint16_t checksum = FixtureChecksum(icmp, 0, icmp.size());
                icmp[2] = static_cast<uint8_t>(checksum >> 8);
                icmp[3] = static_cast<uint8_t>(checksum);
            } else {
                icmp = ErrorMessage(rule.Type, ASent.Bytes);
            }
            Deliver(rule.AfterMs, IpDatagram(from, rule.Ttl, icmp));
            return;
        }
    }

    // ICMPv6 echo requests are answered by echo replies (type 129) only, from the address
    // they were sent to (its zone left out), with the rule's TTL as the hop limit.
    void Answer6(const TSentDatagram& ASent) {
        for (const TRule& rule : FRules) {
            if (!rule.Destination.empty() && rule.Destination != ASent.To) continue;
            if (rule.Type != IcmpEchoReplyType) return;
            TBytes reply = ASent.Bytes;
            reply[0] = 129;
            const std::string to = ASent.To.substr(0, ASent.To.find('%'));
            const std::optional<TIpv6Address> from =
                ParseIpv6Literal(rule.From.empty() ? to : rule.From);
            if (!from) return;
            Deliver6(rule.AfterMs, reply, TIpAddress::FromIpv6(from->Bytes), rule.Ttl);
            return;
        }
    }

    // A message as it arrives: the bytes and what the receive tells beside them.
    struct TArrival {
        TBytes Bytes;
        TReceivedFrom From;
    };

    uint32_t FStartTicks;
    uint64_t FElapsed = 0;                            // ms
    std::multimap<uint64_t, TArrival> FArrivals;      // by arrival, in ms since construction
    std::map<TSocket, std::deque<TArrival>> FQueues;  // the open sockets
    TSocket FNextSocket = 3;
    std::vector<TRule> FRules;
    std::map<TOsCall, std::deque<std::pair<int, int>>> FFailures;
    std::map<std::string, TIpv4Address> FHosts;
    std::string FHostName = "fakehost";
    int FLastError = 0;
    std::vector<std::string> FTrace;
    std::vector<TSentDatagram> FSends;
    std::vector<TOptionCall> FOptions;
    std::vector<TFilterProgram> FFilters;
    std::vector<int> FWaitTimeouts;
    std::vector<std::string> FLookups;
    std::map<std::string, uint64_t> FLookupDelays;
    std::vector<int> FLookupWaits;
    int FOpenCount = 0;
    int FCloseCount = 0;
    int FClosesWithoutStack = 0;
    int FDropped = 0;
    bool FStandInWakes = false;
    int FAnswerTimeoutMs = 0;
    std::function<void()> FWake;
    TScopedTickSource FTickScope;
    TScopedSocketOs FSocketScope;
};

}  // namespace pingarnya::fake
