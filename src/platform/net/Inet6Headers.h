#pragma once

#include <cstdint>

#include "platform/net/IpAddress.h"

// The IPv6 and ICMPv6 facts that the echo client and the socket layer's ICMPv6 sockets rely
// on, in one place (InetHeaders.h holds IPv4's).
namespace pingarnya {

// The fixed IPv6 header (RFC 8200), 40 bytes. A socket hands the ICMPv6 message without it
// (RFC 3542): it appears only quoted inside an ICMPv6 error message.
namespace Ipv6Header {
constexpr int NextHeaderOffset = 6;
constexpr int HopLimitOffset = 7;
constexpr int SourceAddressOffset = 8;        // 16 bytes
constexpr int DestinationAddressOffset = 24;  // 16 bytes
constexpr int Length = 40;
}  // namespace Ipv6Header

// The IPv6 next-header number of ICMPv6.
constexpr uint8_t Icmp6ProtocolNumber = 58;

// ICMPv6 types (RFC 4443) the echo client tells apart.
constexpr uint8_t Icmp6DestinationUnreachable = 1;
constexpr uint8_t Icmp6PacketTooBig = 2;
constexpr uint8_t Icmp6TimeExceeded = 3;
constexpr uint8_t Icmp6ParameterProblem = 4;
constexpr uint8_t Icmp6EchoRequest = 128;
constexpr uint8_t Icmp6EchoReply = 129;

// What can answer an echo request: the reply, and the four error messages, which quote it.
// The socket's ICMP6_FILTER lets these through and nothing else (neighbour discovery, router
// adverts and multicast listener reports flow on every IPv6 link); the decoder tells the same
// types apart.
constexpr uint8_t Icmp6AnswerTypes[] = {Icmp6EchoReply, Icmp6DestinationUnreachable,
                                        Icmp6PacketTooBig, Icmp6TimeExceeded,
                                        Icmp6ParameterProblem};

// Every ICMPv6 message starts with type, code, checksum and one word that depends on the type
// (unused, the MTU, the pointer; identifier and sequence number in an echo message): 8 bytes.
// The checksum covers a pseudo-header with both addresses, so the kernel computes it on send
// (RFC 3542 section 3.1) and checks it on receive.
constexpr int Icmp6HeaderLength = 8;

// An error message quotes, from its offset 8 on, as much of the failed packet as fits in the
// minimum MTU: the 40-byte IPv6 header, then our echo request, which sends no extension header.
constexpr int Icmp6QuotedHeaderOffset = Icmp6HeaderLength;
constexpr int Icmp6QuotedMessageOffset = Icmp6HeaderLength + Ipv6Header::Length;  // 48

}  // namespace pingarnya
