#pragma once

#include <cstdint>
#include <string>

#include "icmp/IcmpClient.h"
#include "icmp/Ipv6Address.h"
#include "icmp/RawHeaders.h"
#include "platform/net/Inet6Headers.h"

namespace pingarnya {

// The ICMPv6 echo request, 52 bytes, the payload of an IPv6 packet (next header 58):
//
//    0               1               2               3
//   +---------------+---------------+---------------+---------------+
//   | Type = 128    | Code = 0      | Checksum: 0, the kernel's     |  0
//   +---------------+---------------+---------------+---------------+
//   | Identifier (LSB first)        | Sequence number (LSB first)   |  4
//   +---------------+---------------+---------------+---------------+
//   | Originate time, ms tick count (LSB first)                     |  8
//   +---------------------------------------------------------------+
//   | Zero (receive time), zero (transmit time)                     | 12..19
//   +---------------------------------------------------------------+
//   | Payload: the caller's text, then "E" up to 32 bytes           | 20..51
//   +---------------------------------------------------------------+
//
// From offset 4 on these are the IPv4 request's bytes (RawHeaders.h), byte order trap
// included, so that one capture filter fits both and both decoders find the numbers at the
// same offsets of the echo message. The checksum covers a
// pseudo-header with our own source address, which only the kernel knows when it sends.
namespace Echo6Request {
constexpr int TypeOffset = 0;
constexpr int ChecksumOffset = 2;
constexpr int Length = EchoRequest::Length;
}  // namespace Echo6Request

// Writes the request into the first 52 bytes of ABuffer and gives 52; as ComposeRequest.
int ComposeRequest6(TRequestBuffer& ABuffer, const std::string& APayload, uint32_t AIdentifier,
                    uint16_t ASequence, uint32_t AOriginateTime);

// Places in a received ICMPv6 message (the socket gives no IPv6 header). An echo reply holds
// the identifier at 4 and the sequence number at 6. An error message is taken to quote, from
// its offset 8, a 40-byte IPv6 header whose next header is ICMPv6 (58), and right after it, at
// 48, an echo request (type 128), whose numbers then stand at 52 and 54. The decoder checks
// both of those bytes before it reads the numbers: a quote with an extension header between
// the two, or of anything but an echo request, is not about our request.
namespace ReceivedIcmp6 {
constexpr int TypeOffset = 0;
constexpr int QuotedNextHeaderOffset = Icmp6QuotedHeaderOffset + Ipv6Header::NextHeaderOffset;
constexpr int QuotedTypeOffset = Icmp6QuotedMessageOffset;
constexpr int EchoIdentifierOffset = EchoRequest::IdentifierOffset;
constexpr int QuotedIdentifierOffset = Icmp6QuotedMessageOffset + EchoRequest::IdentifierOffset;
// The shortest messages that can carry both numbers.
constexpr int MinimumEchoLength = EchoRequest::SequenceOffset + 2;  // 8
constexpr int MinimumErrorLength = QuotedIdentifierOffset + 4;      // 56
}  // namespace ReceivedIcmp6

// What a receive on an ICMPv6 socket gives for one message: the message itself in the reply
// buffer (ACount bytes), where it came from (the zone the interface's name, as the socket
// layer fills it in) and the hop limit it arrived with.
struct TIcmp6Source {
    TIpv6Address From;
    uint8_t HopLimit = 0;
};

// The figure BytesReceived gives for an ICMPv6 message of ACount bytes: the IPv6 header the
// socket keeps back counted in, as IPv4's figure counts the IPv4 header.
constexpr int32_t Icmp6BytesReceived(int ACount) { return Ipv6Header::Length + ACount; }

// The ICMPv6 counterpart of DecodeDatagram, for the request with AIdentifier and
// ASequenceCounter: true when the wait is done, because nothing arrived (ACount 0: timed out,
// from "::") or the message answers the request (AStatus filled from it). An answer is an
// echo reply (129) carrying both numbers, or a destination-unreachable (1, any code),
// packet-too-big (2), time-exceeded (3) or parameter-problem (4) message quoting an echo
// request that carries them; it is reported from its sender, with its hop limit. Anything
// else, a message too short to carry the numbers included, is none of this exchange's
// business: false, AStatus untouched.
bool DecodeIcmp6Datagram(const TReplyBuffer& AReplyBuffer, int ACount, const TIcmp6Source& ASource,
                         uint16_t ASequenceCounter, uint16_t AIdentifier, TReplyStatus& AStatus);

// What FromIpAddress says of an IPv6 exchange that timed out: the unspecified address.
inline const char* const Ipv6NoAnswerAddress = "::";

}  // namespace pingarnya
