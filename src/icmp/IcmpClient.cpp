#include "icmp/IcmpClient.h"

#include <algorithm>

#include "platform/net/SocketStack.h"
#include "platform/net/Ticks.h"

namespace pingarnya {

bool DecodeDatagram(const TReplyBuffer& AReplyBuffer, int ACount, uint16_t ASequenceCounter,
                    TReplyStatus& AStatus) {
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
    AStatus.Outcome = ReplyOutcome::Error;
    const int headerLength = rd::HeaderLength(AReplyBuffer);
    if (ACount < rd::MinimumLength(headerLength)) {
        throw EIcmpException("Not enough bytes received");
    }
    const uint8_t type = AReplyBuffer[rd::TypeOffset(headerLength)];
    int sequenceOffset;
    switch (type) {
    case IcmpEchoReply:
    case IcmpEchoRequest:  // our own request, as loopback hands it to the raw socket too
        AStatus.Outcome = ReplyOutcome::Echo;
        sequenceOffset = rd::EchoSequenceOffset(headerLength);
        break;
    case IcmpDestinationUnreachable:
        AStatus.Outcome = ReplyOutcome::Unreachable;
        sequenceOffset = rd::QuotedSequenceOffset(headerLength);
        break;
    case IcmpTimeExceeded:
        AStatus.Outcome = ReplyOutcome::TtlExceeded;
        sequenceOffset = rd::QuotedSequenceOffset(headerLength);
        break;
    default:
        throw EIcmpException("Non-echo type response received");
    }
    // Matching rests on the sequence number alone; the identifier is not compared.
    const uint16_t sequence = rd::ReadLsbFirst16(AReplyBuffer, sequenceOffset);
    if (sequence != ASequenceCounter) return false;
    // The receive asked for at most 1024 bytes; the clamp only guards against a layer that
    // reports more than it was given room for.
    AStatus.BytesReceived = std::min(ACount, ReplyBufferSize);
    AStatus.FromIpAddress =
        TSocketStack::FormatDottedAddress(AReplyBuffer.data() + rd::SourceAddressOffset);
    AStatus.IcmpType = type;
    AStatus.SequenceNumber = sequence;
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
    ComposeRequest(AText);
    const uint32_t start = GetTickCount();
    SendRequest();
    CollectReply();
    const uint32_t elapsed = ElapsedTicks(start, GetTickCount());
    // Through EnsureSocket, which finds the socket open and only sets the TTL again: every
    // exchange then opens a fresh one, so answers that arrive between exchanges are lost
    // rather than read by the next one.
    EnsureSocket().CloseRawSocket();
    FLastReplyStatus.RoundTripMs = elapsed;
    NotifyReply();
    ++FSequenceCounter;  // 65535 is followed by 0
}

void TIcmpClient::ComposeRequest(const std::string& AText) {
    FRequestLength = pingarnya::ComposeRequest(FRequestBuffer, AText, GetCurrentProcessId(),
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
    for (;;) {
        const int count = ReceiveDatagram(FReplyBuffer.data(), ReplyBufferSize, remaining);
        SocketStack().CheckSocketResult(count);
        if (DecodeDatagram(count, AStatus)) return;
        // Computed in 64 bits: a wait near INT32_MAX minus a small elapsed time must not wrap.
        const int64_t left =
            static_cast<int64_t>(AWait) - static_cast<int64_t>(ElapsedTicks(start, GetTickCount()));
        if (left <= 0) return;
        remaining = static_cast<int32_t>(left);
    }
}

bool TIcmpClient::DecodeDatagram(int ACount, TReplyStatus& AStatus) {
    return pingarnya::DecodeDatagram(FReplyBuffer, ACount, FSequenceCounter, AStatus);
}

void TIcmpClient::NotifyReply() {
    if (OnReply) OnReply(*this, FLastReplyStatus);
}

}  // namespace pingarnya
