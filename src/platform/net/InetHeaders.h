#pragma once

#include <cstdint>

// The IPv4 and ICMP header facts that both the echo client and the socket layer's echo-socket
// datagrams rely on, in one place.
namespace pingarnya {

// The IPv4 header (RFC 791) at the start of every datagram a raw socket gives: a header of
// 4 x IHL bytes, 20 without options. Multi-byte fields in network order.
namespace Ipv4Header {
constexpr int VersionAndLengthOffset = 0;  // version in the high 4 bits, IHL in the low 4
constexpr int TotalLengthOffset = 2;
constexpr int TtlOffset = 8;
constexpr int ProtocolOffset = 9;
constexpr int ChecksumOffset = 10;
constexpr int SourceAddressOffset = 12;       // 4 bytes
constexpr int DestinationAddressOffset = 16;  // 4 bytes
constexpr int MinimumLength = 20;             // IHL 5
constexpr uint8_t Version4Ihl5 = 0x45;
}  // namespace Ipv4Header

// The IPv4 protocol number of ICMP.
constexpr uint8_t IcmpProtocolNumber = 1;

// Every ICMP message starts with a header of type, code, checksum and one word that depends
// on the type: 8 bytes.
constexpr int IcmpHeaderLength = 8;

// ICMP types (RFC 792) that the echo client tells apart.
constexpr uint8_t IcmpEchoReply = 0;
constexpr uint8_t IcmpDestinationUnreachable = 3;
constexpr uint8_t IcmpSourceQuench = 4;
constexpr uint8_t IcmpRedirect = 5;
constexpr uint8_t IcmpEchoRequest = 8;
constexpr uint8_t IcmpTimeExceeded = 11;
constexpr uint8_t IcmpParameterProblem = 12;

// The second word of an echo request or reply: identifier, then sequence number. This program
// writes both least significant byte first (not in network order) and reads them back so.
namespace IcmpEcho {
constexpr int IdentifierOffset = 4;
constexpr int SequenceOffset = 6;
}  // namespace IcmpEcho

// An ICMP error message quotes, from its offset 8 on, the IPv4 header and first bytes of the
// datagram it reports on. The echo client takes the quoted header to be as long as the outer
// one, so in a received datagram with an outer header of H bytes the quoted echo message
// starts at H + 8 + H.
constexpr int QuotedMessageOffset(int AHeaderLength) {
    return AHeaderLength + IcmpHeaderLength + AHeaderLength;
}

// RFC 1071 one's-complement checksum of ALength bytes, words read LSB first (an odd last byte
// counts as a low byte); store the result LSB first. Summing a message with its checksum in
// place and folding gives 0xFFFF. The sum does not depend on the order the words are read in,
// so the bytes stored LSB first are the standard checksum on the wire, for IPv4 headers and
// ICMP messages alike.
uint16_t ComputeChecksum(const uint8_t* AData, int ALength);

}  // namespace pingarnya
