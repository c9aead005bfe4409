#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "icmp/Ipv6Address.h"
#include "icmp/RawClient.h"
#include "icmp/RawHeaders.h"
#include "platform/net/NetExceptions.h"

namespace pingarnya {

// PacketTooBig and ParameterProblem are ICMPv6's: IPv4's equivalents end an exchange with
// EIcmpException, as they always have.
enum class ReplyOutcome : uint8_t {
    Echo,
    Error,
    TimedOut,
    Unreachable,
    TtlExceeded,
    PacketTooBig,
    ParameterProblem
};

// How long one exchange and its phases took, in µs, as blackbox_exporter splits an ICMP
// probe: the lookup, the socket's setup, and from the send to the answer (or to the end of
// a wait that got none). A phase a failure cut short, or never reached, stays zero.
struct TExchangeTimings {
    uint64_t ResolveUs = 0;
    uint64_t SetupUs = 0;
    uint64_t RttUs = 0;
    uint64_t TotalUs = 0;  // the whole exchange, from the request's composing to its end
};

// The result of one echo exchange.
struct TReplyStatus {
    // Of the matched datagram, IPv4 header included; for ICMPv6 the message and the 40-byte
    // IPv6 header that the socket keeps back.
    int32_t BytesReceived = 0;
    // Dotted; "0.0.0.0" when timed out. IPv6: RFC 5952 text (with "%" and the interface of a
    // link-local sender), "::" when timed out.
    std::string FromIpAddress;
    uint8_t IcmpType = 0;
    uint16_t SequenceNumber = 0;
    uint32_t RoundTripMs = 0;  // ms
    uint8_t TimeToLive = 0;    // IPv6: the hop limit
    ReplyOutcome Outcome = ReplyOutcome::Echo;
    TExchangeTimings Timings;
    // The exchange's address family, set by the decoder of that family.
    TAddressFamily Family = TAddressFamily::Ipv4;
};

// AReplyStatus is valid for the call only; the next exchange overwrites it.
using TOnReplyEvent = std::function<void(TNetComponent& ASender, const TReplyStatus& AReplyStatus)>;

// "Not enough bytes received", "Non-echo type response received".
class EIcmpException : public ENetException {
public:
    using ENetException::ENetException;
    PINGARNYA_EXCEPTION_CLASS_NAME(EIcmpException)
};

// The pure part of decoding one received datagram of ACount bytes standing in AReplyBuffer,
// for the request with identifier AIdentifier and sequence number ASequenceCounter. True when
// the wait is done: nothing arrived (ACount 0: timed out) or the datagram answers the request
// (AStatus filled from it). A datagram answers it when it is an echo reply or request, or a
// destination-unreachable or time-exceeded message quoting one, that carries both numbers;
// any other is skipped, leaving at most its classification in AStatus.Outcome (a type the
// client does not classify leaves AStatus as it was). Raises EIcmpException "Not enough bytes
// received" for a datagram shorter than H + 8 bytes, and "Non-echo type response received"
// for a source-quench, redirect or parameter-problem message quoting the request.
bool DecodeDatagram(const TReplyBuffer& AReplyBuffer, int ACount, uint16_t ASequenceCounter,
                    uint16_t AIdentifier, TReplyStatus& AStatus);

// What an exchange of AFamily with request ASequence reports when nothing arrived: TimedOut
// from "0.0.0.0" (IPv4) or "::" (IPv6), the request's sequence number, every other field zero.
// Timings are left as they are.
void SetNoAnswer(TReplyStatus& AStatus, TAddressFamily AFamily, uint16_t ASequence);

// (ALater - AEarlier) modulo 2^32: true across the tick counter's wrap.
uint32_t ElapsedTicks(uint32_t AEarlier, uint32_t ALater);

// How long an exchange waits for its answer, in ms: the echo client's ReceiveTimeout from
// its construction on, and the program's reply wait.
constexpr int EchoReplyWait = 5000;

// Runs one ICMP or ICMPv6 echo exchange at a time with Host, on a fresh raw socket per
// exchange (or, with KeepSockets, on each family's socket kept open and drained of what queued
// between exchanges), and reports each completed one through OnReply. Not re-entrant: PingOnce must
// not be called while an exchange of the same client is under way (the anti-freeze runs window
// handlers during its wait).
class TIcmpClient : public TRawClient {
public:
    TIcmpClient();

    TOnReplyEvent OnReply;

    // Sends one request (ASequence 0 keeps SequenceCounter, another value replaces it), waits
    // up to ReceiveTimeout ms for the datagram carrying its identifier and sequence number,
    // closes the socket (with KeepSockets: retires it, RetireSocket), fires OnReply with
    // LastReplyStatus and advances SequenceCounter. A failure raises instead: OnReply not
    // fired, SequenceCounter and LastReplyStatus unchanged, an open IPv4 socket left open for
    // the next exchange to reuse, its queue unread (with KeepSockets only after an ICMP report
    // about the request, EIcmpException: a socket that failed is closed). The exchange's family is
    // Host's (HostFamily): an IPv6 literal is pinged with ICMPv6, on a socket that no failure
    // leaves open; any other Host as IPv4, names included. Both run the one path below; what
    // differs is a row of a small table per family (IcmpClient.cpp).
    void PingOnce(const std::string& AText, uint16_t ASequence);

    uint16_t SequenceCounter() const { return FSequenceCounter; }
    const TReplyStatus& LastReplyStatus() const { return FLastReplyStatus; }
    // The timings of the last exchange, also of one that failed (which leaves LastReplyStatus
    // as it was).
    const TExchangeTimings& LastExchangeTimings() const { return FTimings; }
    int RequestLength() const { return FRequestLength; }

protected:
    // PingOnce's steps, in the order it runs them.
    void ComposeRequest(const std::string& AText);
    void SendRequest();
    void CollectReply();
    void AwaitReply(int AWait, TReplyStatus& AStatus);
    // The exchange's decoder for ACount bytes received from AFrom (DecodeDatagram,
    // DecodeIcmp6Datagram).
    bool DecodeDatagram(int ACount, const TReceivedFrom& AFrom, TReplyStatus& AStatus);
    void NotifyReply();
    // The phases' timings of the exchange begun at ABegunUs, from LastSendTimes and now.
    void NoteTimings(uint64_t ABegunUs);

private:
    uint16_t FSequenceCounter = 3489;
    TRequestBuffer FRequestBuffer{};
    int FRequestLength = 0;
    TReplyBuffer FReplyBuffer{};
    TReplyStatus FLastReplyStatus;
    TExchangeTimings FTimings;
};

}  // namespace pingarnya
