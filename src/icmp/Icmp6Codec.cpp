/*
 * Builds the ICMPv6 echo request and decides whether a received ICMPv6 message ends a given
 * exchange. The request is the IPv4 one with its first bytes rewritten. Decoding goes from type to
 * length to the two numbers, and the status is written only once all of them fit, so a caller can
 * go on waiting with the same status after a false.
 */
#include "icmp/Icmp6Codec.h"

#include <algorithm>

namespace pingarnya {

int ComposeRequest6(TRequestBuffer& ABuffer, const std::string& APayload, uint32_t AIdentifier,
                    uint16_t ASequence, uint32_t AOriginateTime) {
    const int length = ComposeRequest(ABuffer, APayload, AIdentifier, ASequence, AOriginateTime);
    ABuffer[Echo6Request::TypeOffset] = Icmp6EchoRequest;
    // Cleared after ComposeRequest has run, since a sum made over the bytes before the type
    // changed would no longer fit them.
    ABuffer[Echo6Request::ChecksumOffset] = 0;
    ABuffer[Echo6Request::ChecksumOffset + 1] = 0;
    return length;
}

bool DecodeIcmp6Datagram(const TReplyBuffer& AReplyBuffer, int ACount, const TIcmp6Source& ASource,
                         uint16_t ASequenceCounter, uint16_t AIdentifier, TReplyStatus& AStatus) {
    namespace r6 = ReceivedIcmp6;
    if (ACount == 0) {
        SetNoAnswer(AStatus, TAddressFamily::Ipv6, ASequenceCounter);
        return true;
    }
    // Bounds the length checks below to bytes the buffer really has.
    const int count = std::min(ACount, ReplyBufferSize);
    const uint8_t type = AReplyBuffer[r6::TypeOffset];
    ReplyOutcome outcome;
    // The four error types share this place, 52; only an echo reply moves it, to 4.
    int identifierOffset = r6::QuotedIdentifierOffset;
    switch (type) {
    case Icmp6EchoReply:
        outcome = ReplyOutcome::Echo;
        identifierOffset = r6::EchoIdentifierOffset;
        break;
    case Icmp6DestinationUnreachable: outcome = ReplyOutcome::Unreachable; break;
    case Icmp6PacketTooBig: outcome = ReplyOutcome::PacketTooBig; break;
    case Icmp6TimeExceeded: outcome = ReplyOutcome::TtlExceeded; break;
    case Icmp6ParameterProblem: outcome = ReplyOutcome::ParameterProblem; break;
    default:
        // Our own request looped back, neighbour discovery, router adverts, listener reports:
        // the kernel filter lets none of them through, and none answers us.
        return false;
    }
    if (outcome == ReplyOutcome::Echo) {
        if (count < r6::MinimumEchoLength) return false;
    } else {
        // Unlike IPv4's, the kernel filter looks at types only, so the length and the quoted
        // request are checked here before any number is read from it.
        if (count < r6::MinimumErrorLength ||
            AReplyBuffer[r6::QuotedNextHeaderOffset] != Icmp6ProtocolNumber ||
            AReplyBuffer[r6::QuotedTypeOffset] != Icmp6EchoRequest)
            return false;
    }
    const uint16_t identifier = ReceivedDatagram::ReadLsbFirst16(AReplyBuffer, identifierOffset);
    // The distance is 2, so the sequence number is read at 6 or 54.
    const uint16_t sequence = ReceivedDatagram::ReadLsbFirst16(
        AReplyBuffer,
        identifierOffset + (EchoRequest::SequenceOffset - EchoRequest::IdentifierOffset));
    if (identifier != AIdentifier || sequence != ASequenceCounter) return false;
    AStatus.Outcome = outcome;
    // A 52-byte echo reply is reported as 92 bytes.
    AStatus.BytesReceived = Icmp6BytesReceived(count);
    AStatus.FromIpAddress = FormatIpv6Address(ASource.From);
    AStatus.IcmpType = type;
    AStatus.SequenceNumber = sequence;
    AStatus.TimeToLive = ASource.HopLimit;
    AStatus.Family = TAddressFamily::Ipv6;
    return true;
}

}  // namespace pingarnya
