#include "icmp/IcmpClient.h"

#include <algorithm>
#include <optional>

#include "icmp/EchoMatch.h"
#include "icmp/Icmp6Codec.h"
#include "platform/net/Icmp6Handle.h"
#include "platform/net/Interfaces.h"
#include "platform/net/SocketStack.h"
#include "platform/net/Ticks.h"

namespace pingarnya {

bool DecodeDatagram(const TReplyBuffer& AReplyBuffer, int ACount, uint16_t ASequenceCounter,
                    uint16_t AIdentifier, TReplyStatus& AStatus) {
    namespace rd = ReceivedDatagram;
    if (ACount == 0) {
        AStatus.BytesReceived = 0;
        AStatus.FromIpAddress = "0.0.0.0";
        AStatus.IcmpType = 0;
        AStatus.SequenceNumber = ASequenceCounter;
        AStatus.TimeToLive = 0;
        AStatus.Outcome = ReplyOutcome::TimedOut;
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
    case EchoKind::Echo: outcome = ReplyOutcome::Echo; break;
    case EchoKind::Unreachable: outcome = ReplyOutcome::Unreachable; break;
    case EchoKind::TtlExceeded: outcome = ReplyOutcome::TtlExceeded; break;
    case EchoKind::OtherError:
        // Error messages the client has no outcome for: about our request they end the
        // exchange as a failure, about anything else they are none of its business.
        break;
    case EchoKind::Unrelated:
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
    AStatus.FromIpAddress =
        TSocketStack::FormatDottedAddress(AReplyBuffer.data() + rd::SourceAddressOffset);
    AStatus.IcmpType = type;
    AStatus.SequenceNumber = ASequenceCounter;
    AStatus.TimeToLive = AReplyBuffer[rd::TtlOffset];
    return true;
}

uint32_t ElapsedTicks(uint32_t AEarlier, uint32_t ALater) { return ALater - AEarlier; }

TIcmpClient::TIcmpClient() {
    SetProtocol(IcmpProtocolNumber);
    SetReceiveTimeout(EchoReplyWait);
}

void TIcmpClient::PingOnce(const std::string& AText, uint16_t ASequence) {
    if (ASequence != 0) FSequenceCounter = ASequence;
    FTimings = {};
    const uint64_t begun = MonotonicMicroseconds();
    uint32_t elapsed;
    const std::optional<TIpv6Address> target = ParseIpv6Literal(Host());
    FIpVersion = target ? 6 : 4;
    if (target) {
        elapsed = Exchange6(*target, AText, begun);
    } else {
        ComposeRequest(AText);
        const uint32_t start = GetTickCount();
        try {
            SendRequest();
            CollectReply();
        } catch (...) {
            // A failed exchange still tells how far it got.
            NoteTimings(begun);
            throw;
        }
        elapsed = ElapsedTicks(start, GetTickCount());
        NoteTimings(begun);
        // Through EnsureSocket, which finds the socket open: every exchange then opens a fresh
        // one, so answers that arrive between exchanges are lost rather than read by the next
        // one.
        EnsureSocket().CloseRawSocket();
    }
    FLastReplyStatus.Timings = FTimings;
    FLastReplyStatus.RoundTripMs = elapsed;
    NotifyReply();
    ++FSequenceCounter;  // 65535 is followed by 0
}

uint32_t TIcmpClient::Exchange6(const TIpv6Address& ATarget, const std::string& AText,
                                uint64_t ABegunUs) {
    const uint16_t identifier = EchoIdentifier();
    FRequestLength =
        ComposeRequest6(FRequestBuffer, AText, identifier, FSequenceCounter, GetTickCount());
    // A socket of its own for this one exchange, closed at its end whatever happens: nothing
    // of one exchange is left for the next to read.
    // No lookup: the literal is the address. A failure still tells how far it got.
    uint64_t sentAt = 0;
    const auto noteTimings = [&] {
        const uint64_t now = MonotonicMicroseconds();
        if (sentAt != 0) FTimings.RttUs = now - sentAt;
        FTimings.TotalUs = now - ABegunUs;
    };
    try {
        const uint64_t setupBegun = MonotonicMicroseconds();
        TIcmp6Handle socket;
        socket.SetHopLimit(OutgoingTtl());
        FTimings.SetupUs = MonotonicMicroseconds() - setupBegun;
        const uint32_t start = GetTickCount();
        sentAt = MonotonicMicroseconds();
        // A zone naming no interface gives 0: the kernel then treats a link-local address as one
        // written without a zone (it refuses it, or picks the one link there is, whose name the
        // answer then carries, so that it is not the host the list wrote).
        socket.SendTo(FRequestBuffer.data(), FRequestLength, ATarget.Bytes,
                      ZoneIndex(ATarget.Zone));
        FReplyBuffer.fill(0);
        TReplyStatus status;
        int32_t remaining = ReceiveTimeout();
        for (;;) {
            TIpv6Bytes from{};
            uint32_t scope = 0;
            uint8_t hopLimit = 0;
            const int count =
                socket.WaitReadable(remaining)
                    ? socket.Receive(FReplyBuffer.data(), ReplyBufferSize, from, scope, hopLimit)
                    : 0;
            if (count == SocketErrorResult) SocketStack().RaiseSocketError(socket.LastError());
            const TIcmp6Source source{{from, scope != 0 ? InterfaceName(scope) : std::string()},
                                      hopLimit};
            if (pingarnya::DecodeIcmp6Datagram(FReplyBuffer, count, source, FSequenceCounter,
                                               identifier, status))
                break;
            const int64_t left = static_cast<int64_t>(ReceiveTimeout()) -
                                 static_cast<int64_t>(ElapsedTicks(start, GetTickCount()));
            // Time ran out over messages that were not ours: as if nothing had come.
            if (left <= 0) {
                pingarnya::DecodeIcmp6Datagram(FReplyBuffer, 0, source, FSequenceCounter,
                                               identifier, status);
                break;
            }
            remaining = static_cast<int32_t>(left);
        }
        FLastReplyStatus = status;
        noteTimings();
        return ElapsedTicks(start, GetTickCount());
    } catch (...) {
        noteTimings();
        throw;
    }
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
    FRequestLength = pingarnya::ComposeRequest(FRequestBuffer, AText, EchoIdentifier(),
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
    // Once per wait, not per datagram: a short error message's quoted sequence number is read
    // from whatever an earlier datagram of this wait left here, or zero.
    FReplyBuffer.fill(0);
    const uint32_t start = GetTickCount();
    int32_t remaining = AWait;
    bool filtered = false;
    for (;;) {
        const int count = ReceiveDatagram(FReplyBuffer.data(), ReplyBufferSize, remaining);
        SocketStack().CheckSocketResult(count);
        if (DecodeDatagram(count, AStatus)) return;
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
        if (left <= 0) return;
        remaining = static_cast<int32_t>(left);
    }
}

bool TIcmpClient::DecodeDatagram(int ACount, TReplyStatus& AStatus) {
    return pingarnya::DecodeDatagram(FReplyBuffer, ACount, FSequenceCounter, EchoIdentifier(),
                                     AStatus);
}

void TIcmpClient::NotifyReply() {
    if (OnReply) OnReply(*this, FLastReplyStatus);
}

}  // namespace pingarnya
