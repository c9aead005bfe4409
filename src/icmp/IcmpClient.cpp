#include "icmp/IcmpClient.h"

#include <algorithm>

#include "icmp/EchoMatch.h"
#include "icmp/Icmp6Codec.h"
#include "platform/net/Interfaces.h"
#include "platform/net/SocketStack.h"
#include "platform/net/Ticks.h"

namespace pingarnya {

bool DecodeDatagram(const TReplyBuffer& AReplyBuffer, int ACount, uint16_t ASequenceCounter,
                    uint16_t AIdentifier, TReplyStatus& AStatus) {
    namespace rd = ReceivedDatagram;
    if (ACount == 0) {
        SetNoAnswer(AStatus, TAddressFamily::Ipv4, ASequenceCounter);
        return true;
    }
    const int headerLength = rd::HeaderLength(AReplyBuffer);
    if (ACount < rd::MinimumLength(headerLength)) {
        AStatus.Outcome = ReplyOutcome::Error;
        throw EIcmpException("Not enough bytes received");
    }
    const uint8_t type = AReplyBuffer[rd::TypeOffset(headerLength)];
    ReplyOutcome outcome = ReplyOutcome::Error;
    switch (ClassifyEcho(type, headerLength).Kind) {
    case TEchoKind::Echo: outcome = ReplyOutcome::Echo; break;
    case TEchoKind::Unreachable: outcome = ReplyOutcome::Unreachable; break;
    case TEchoKind::TtlExceeded: outcome = ReplyOutcome::TtlExceeded; break;
    case TEchoKind::OtherError:
        // Error messages the client has no outcome for: about our request they end the
        // exchange as a failure, about anything else they are none of its business.
        break;
    case TEchoKind::Unrelated:
        // Timestamp and address-mask requests, router adverts and the like, sent by anyone
        // to anyone: nothing to do with our request, so skipped as an unmatched datagram is.
        return false;
    }
    // A datagram concerns the request when it carries both our identifier and the request's
    // sequence number: a reply to another program's request that happens to carry the same
    // number is not ours. The rule is the kernel filter's, asked of the whole reply buffer
    // rather than of the ACount bytes received: the numbers of an error message too short to
    // quote them are read from what the wait left there.
    const bool ours =
        EchoConcerns(AReplyBuffer.data(), ReplyBufferSize, AIdentifier, ASequenceCounter);
    if (outcome == ReplyOutcome::Error) {
        if (ours) throw EIcmpException("Non-echo type response received");
        return false;
    }
    AStatus.Outcome = outcome;
    if (!ours) return false;
    // The receive asked for at most 1024 bytes; the clamp only guards against a layer that
    // reports more than it was given room for.
    AStatus.BytesReceived = std::min(ACount, ReplyBufferSize);
    AStatus.FromIpAddress = FormatDottedAddress(AReplyBuffer.data() + rd::SourceAddressOffset);
    AStatus.IcmpType = type;
    AStatus.SequenceNumber = ASequenceCounter;
    AStatus.TimeToLive = AReplyBuffer[rd::TtlOffset];
    AStatus.Family = TAddressFamily::Ipv4;
    return true;
}

void SetNoAnswer(TReplyStatus& AStatus, TAddressFamily AFamily, uint16_t ASequence) {
    AStatus.BytesReceived = 0;
    AStatus.FromIpAddress = AFamily == TAddressFamily::Ipv6 ? Ipv6NoAnswerAddress : "0.0.0.0";
    AStatus.IcmpType = 0;
    AStatus.SequenceNumber = ASequence;
    AStatus.TimeToLive = 0;
    AStatus.Outcome = ReplyOutcome::TimedOut;
    AStatus.Family = AFamily;
}

uint32_t ElapsedTicks(uint32_t AEarlier, uint32_t ALater) { return ALater - AEarlier; }

namespace {

// What differs between the two families of an echo exchange; everything else is one path.
struct TEchoFamily {
    // The request's bytes: IPv4's ICMP echo request or ICMPv6's (type 128, checksum the
    // kernel's).
    int (*Compose)(TRequestBuffer& ABuffer, const std::string& APayload, uint32_t AIdentifier,
                   uint16_t ASequence, uint32_t AOriginateTime);
    // Whether the decoder needs the sender and the hop limit told beside the message: an
    // ICMPv6 socket gives no IPv6 header, where IPv4's datagram carries both.
    bool SenderBeside;
    // Whether a kernel filter program is put on the socket once a foreign datagram has woken
    // the wait: IPv4's raw socket gets every ICMP datagram of the host; an ICMPv6 socket lets
    // only the answer types through from its opening (ICMP6_FILTER).
    bool FilterOnceForeign;
    // Whether the wait's time running out right after a datagram that was not ours reports a
    // time-out (ICMPv6), or what IPv4 has always reported then: nothing filled in but that
    // datagram's classification.
    bool LateForeignIsTimeOut;
    // Whether a failed exchange closes its socket (ICMPv6), or leaves it open for the next
    // exchange to reuse (IPv4, as it always has).
    bool FailureClosesSocket;
};

int ComposeIpv4(TRequestBuffer& ABuffer, const std::string& APayload, uint32_t AIdentifier,
                uint16_t ASequence, uint32_t AOriginateTime) {
    return ComposeRequest(ABuffer, APayload, AIdentifier, ASequence, AOriginateTime);
}

constexpr TEchoFamily EchoFamilies[] = {
    {ComposeIpv4, false, true, false, false},    // TAddressFamily::Ipv4
    {ComposeRequest6, true, false, true, true},  // TAddressFamily::Ipv6
};

const TEchoFamily& EchoFamily(TAddressFamily AFamily) {
    return EchoFamilies[AFamily == TAddressFamily::Ipv6 ? 1 : 0];
}

}  // namespace

TIcmpClient::TIcmpClient() {
    SetProtocol(IcmpProtocolNumber);
    SetReceiveTimeout(EchoReplyWait);
}

void TIcmpClient::PingOnce(const std::string& AText, uint16_t ASequence) {
    if (ASequence != 0) FSequenceCounter = ASequence;
    FTimings = {};
    const uint64_t begun = MonotonicMicroseconds();
    ComposeRequest(AText);
    const uint32_t start = GetTickCount();
    try {
        SendRequest();
        CollectReply();
    } catch (const EIcmpException&) {
        // An ICMP report about the request: the socket itself is sound.
        NoteTimings(begun);
        if (EchoFamily(Family()).FailureClosesSocket) CloseSocket();
        throw;
    } catch (...) {
        // A failed exchange still tells how far it got. A kept socket that failed (the
        // network down, the interface gone, a send refused) is not trusted with the next
        // exchange: that one opens a new socket, so one fault does not stick.
        NoteTimings(begun);
        if (EchoFamily(Family()).FailureClosesSocket || KeepSockets()) CloseSocket();
        throw;
    }
    const uint32_t elapsed = ElapsedTicks(start, GetTickCount());
    NoteTimings(begun);
    // Every exchange has a socket as fresh as a new one, so answers that arrive between
    // exchanges are lost rather than read by the next one: closed here (through EnsureSocket,
    // which finds it open), or, kept, drained before the next send.
    if (KeepSockets()) RetireSocket();
    else EnsureSocket().CloseRawSocket();
    FLastReplyStatus.Timings = FTimings;
    FLastReplyStatus.RoundTripMs = elapsed;
    NotifyReply();
    ++FSequenceCounter;  // 65535 is followed by 0
}

void TIcmpClient::NoteTimings(uint64_t ABegunUs) {
    const uint64_t now = MonotonicMicroseconds();
    const TSendTimes& send = LastSendTimes();
    FTimings.ResolveUs = send.ResolveUs;
    FTimings.SetupUs = send.SetupUs;
    // SentAtUs is zero when the send never got that far in this exchange.
    if (send.SentAtUs >= ABegunUs) FTimings.RttUs = now - send.SentAtUs;
    FTimings.TotalUs = now - ABegunUs;
}

void TIcmpClient::ComposeRequest(const std::string& AText) {
    FRequestLength = EchoFamily(Family()).Compose(FRequestBuffer, AText, EchoIdentifier(),
                                                  FSequenceCounter, GetTickCount());
}

void TIcmpClient::SendRequest() {
    SendDatagram(Host(), Port(), FRequestBuffer.data(), FRequestLength);
}

void TIcmpClient::CollectReply() {
    TReplyStatus status;
    AwaitReply(ReceiveTimeout(), status);
    FLastReplyStatus = status;
}

void TIcmpClient::AwaitReply(int AWait, TReplyStatus& AStatus) {
    const TEchoFamily& family = EchoFamily(Family());
    // Once per wait, not per datagram: a short error message's quoted sequence number is read
    // from whatever an earlier datagram of this wait left here, or zero.
    FReplyBuffer.fill(0);
    const uint32_t start = GetTickCount();
    int32_t remaining = AWait;
    bool filtered = !family.FilterOnceForeign;
    for (;;) {
        TReceivedFrom from;
        const int count = ReceiveDatagram(FReplyBuffer.data(), ReplyBufferSize, remaining,
                                          family.SenderBeside ? &from : nullptr);
        SocketStack().CheckSocketResult(count);
        if (DecodeDatagram(count, from, AStatus)) return;
        // A raw socket gets every ICMP datagram the host receives. Once one that is not ours
        // has woken this wait, the kernel keeps the rest of them from the socket (the match
        // rule as a filter program): under a flood the wait then costs one filter, not a
        // wake-up per datagram. A quiet exchange, the common one, never pays for the
        // filter's checking and compiling, which would cost several times the exchange.
        if (!filtered) {
            FilterSocket(EchoFilterProgram(EchoIdentifier(), FSequenceCounter));
            filtered = true;
        }
        // Computed in 64 bits: a wait near INT32_MAX minus a small elapsed time must not wrap.
        const int64_t left =
            static_cast<int64_t>(AWait) - static_cast<int64_t>(ElapsedTicks(start, GetTickCount()));
        if (left <= 0) {
            if (family.LateForeignIsTimeOut) DecodeDatagram(0, from, AStatus);
            return;
        }
        remaining = static_cast<int32_t>(left);
    }
}

bool TIcmpClient::DecodeDatagram(int ACount, const TReceivedFrom& AFrom, TReplyStatus& AStatus) {
    if (Family() == TAddressFamily::Ipv4)
        return pingarnya::DecodeDatagram(FReplyBuffer, ACount, FSequenceCounter, EchoIdentifier(),
                                         AStatus);
    // The sender's interface by name, as an operator writes a zone.
    const uint32_t scope = AFrom.From.ScopeId;
    const TIcmp6Source source{{AFrom.From.Bytes, scope != 0 ? InterfaceName(scope) : std::string()},
                              AFrom.HopLimit};
    return DecodeIcmp6Datagram(FReplyBuffer, ACount, source, FSequenceCounter, EchoIdentifier(),
                               AStatus);
}

void TIcmpClient::NotifyReply() {
    if (OnReply) OnReply(*this, FLastReplyStatus);
}

}  // namespace pingarnya
