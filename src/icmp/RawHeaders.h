#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/net/InetHeaders.h"

namespace pingarnya {

// The echo request, 52 bytes, carried as the payload of an IPv4 datagram (protocol 1):
//
//    0               1               2               3
//   +---------------+---------------+---------------+---------------+
//   | Type = 8      | Code = 0      | Checksum (LSB first)          |  0
//   +---------------+---------------+---------------+---------------+
//   | Identifier (LSB first)        | Sequence number (LSB first)   |  4
//   +---------------+---------------+---------------+---------------+
//   | Originate time, ms tick count (LSB first)                     |  8
//   +---------------------------------------------------------------+
//   | Zero (receive time)                                           | 12
//   +---------------------------------------------------------------+
//   | Zero (transmit time)                                          | 16
//   +---------------------------------------------------------------+
//   | Payload: the caller's text, then "E" up to 32 bytes           | 20..51
//   +---------------------------------------------------------------+
//
// Byte-order trap: the identifier, sequence number and originate time go out least
// significant byte first, NOT in network order, and the sequence number of an answer is
// read back the same way. The checksum is computed over words read LSB first and stored LSB
// first, which puts the standard RFC 1071 checksum on the wire.
namespace EchoRequest {
constexpr int TypeOffset = 0;
constexpr int CodeOffset = 1;
constexpr int ChecksumOffset = 2;
constexpr int IdentifierOffset = IcmpEcho::IdentifierOffset;
constexpr int SequenceOffset = IcmpEcho::SequenceOffset;
constexpr int OriginateTimeOffset = 8;
constexpr int ReceiveTimeOffset = 12;
constexpr int TransmitTimeOffset = 16;
constexpr int PayloadOffset = 20;
constexpr int PayloadLength = 32;
constexpr int Length = 52;
constexpr uint8_t PayloadFill = 'E';
}  // namespace EchoRequest

// The ICMP types the echo client tells apart are InetHeaders.h's.

constexpr int RequestBufferSize = 1024;
constexpr int ReplyBufferSize = 1024;
using TRequestBuffer = std::array<uint8_t, RequestBufferSize>;
using TReplyBuffer = std::array<uint8_t, ReplyBufferSize>;

// Writes the request into the first 52 bytes of ABuffer (the rest untouched) and gives 52.
// Only the low 16 bits of AIdentifier are used; APayload beyond 32 bytes is cut.
int ComposeRequest(TRequestBuffer& ABuffer, const std::string& APayload, uint32_t AIdentifier,
                   uint16_t ASequence, uint32_t AOriginateTime);

// The request's checksum is ComputeChecksum's (platform/net/InetHeaders.h).

// Places read in a received datagram, which starts with its IPv4 header of H = 4 x IHL bytes.
// Each function reads only inside the 1024-byte reply buffer, whatever the datagram's length:
// the largest offset is 2H + 15 = 135 (IHL 15).
namespace ReceivedDatagram {
constexpr int TtlOffset = Ipv4Header::TtlOffset;
constexpr int SourceAddressOffset = Ipv4Header::SourceAddressOffset;  // 4 bytes, network order
// Header length H in bytes, from the low 4 bits of byte 0.
inline int HeaderLength(const TReplyBuffer& ABuffer) {
    return 4 * (ABuffer[Ipv4Header::VersionAndLengthOffset] & 0x0F);
}
// A datagram must hold the IPv4 header and the 8-byte ICMP header: H + 8 bytes.
inline int MinimumLength(int AHeaderLength) { return AHeaderLength + IcmpHeaderLength; }
inline int TypeOffset(int AHeaderLength) { return AHeaderLength; }
// Echo reply or request: the identifier at H + 4 and the sequence number at H + 6, LSB first.
inline int EchoIdentifierOffset(int AHeaderLength) {
    return AHeaderLength + EchoRequest::IdentifierOffset;
}
inline int EchoSequenceOffset(int AHeaderLength) {
    return AHeaderLength + EchoRequest::SequenceOffset;
}
// An ICMP error message (unreachable, time exceeded, ...): the ICMP error header (8 bytes)
// quotes the failed datagram's IPv4 header, taken to be as long as the outer one (its own IHL
// is not read), then the quoted echo request, whose identifier stands 4 bytes in and whose
// sequence number 6: H + 8 + H + 4 = 2H + 12 and 2H + 14. These places are not covered by the
// length test; a short datagram leaves the buffer's bytes there.
inline int QuotedIdentifierOffset(int AHeaderLength) {
    return QuotedMessageOffset(AHeaderLength) + EchoRequest::IdentifierOffset;
}
inline int QuotedSequenceOffset(int AHeaderLength) {
    return QuotedMessageOffset(AHeaderLength) + EchoRequest::SequenceOffset;
}
inline uint16_t ReadLsbFirst16(const TReplyBuffer& ABuffer, int AOffset) {
    return static_cast<uint16_t>(ABuffer[AOffset] | (ABuffer[AOffset + 1] << 8));
}
}  // namespace ReceivedDatagram

}  // namespace pingarnya
