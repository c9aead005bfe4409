#pragma once

#include <cstdint>
#include <optional>

#include "platform/net/Inet6Headers.h"
#include "platform/net/SocketOs.h"

// Where a raw socket is refused, each platform has an unprivileged way to send echo requests:
// Linux's ICMP echo socket (SOCK_DGRAM, IPPROTO_ICMP), which gives each ICMP message without
// its IPv4 header and ICMP errors about our requests only on its error queue, and Windows'
// IcmpSendEcho2, which gives a parsed answer. The socket seams hand what they tell up as the
// datagrams a raw socket would have given, so that nothing above can tell the ways apart;
// this is where those datagrams are made, for both families. The IPv4 headers made here are 20
// bytes long and carry what the platform tells (TTL, source); what it does not tell
// (identification, our own address) is zero, and nothing above reads it. An ICMPv6 socket
// gives the message without its IPv6 header, so the ICMPv6 messages made here have none; the
// sender and the hop limit go beside them (TReceivedFrom). No system calls here.
namespace pingarnya {

// Both platforms put an identifier of their own into every request they send (Linux the echo
// socket's port, Windows one of iphlpapi's), and take only replies carrying it. A raw
// socket's datagram would carry the identifier we wrote, and the client looks for that: given
// it (AOurIdentifier, as the request carried it, least significant byte first), the datagrams
// made here carry it again where the platform's stands, in the reply and in the request
// quoted by an error.

// A received echo message: an IPv4 header (TTL ATtl, source AFrom) and then the message, with
// AOurIdentifier put back and the ICMP checksum made to fit. Writes at most ACapacity bytes
// and gives the count written, as a raw socket's recv gives a datagram cut to the buffer.
int SynthesizeEchoDatagram(uint8_t* ABuffer, int ACapacity, const uint8_t* AMessage,
                           int AMessageLength, uint8_t ATtl, const TIpv4Address& AFrom,
                           std::optional<uint16_t> AOurIdentifier = std::nullopt);

// What the platform tells about one ICMP error concerning a request of ours.
// Of either family: an ICMPv6 message has no IP header of its own to carry the reporter and the
// hop limit it came with, which go beside it (TReceivedFrom), so those two fields are IPv4's.
struct TIcmpErrorReport {
    // IPv4: 3 unreachable, 11 time exceeded, 5 redirect...; ICMPv6: 1 unreachable, 2 packet
    // too big, 3 time exceeded, 4 parameter problem.
    uint8_t Type = 0;
    uint8_t Code = 0;
    uint32_t Info = 0;                // host order: next-hop MTU, gateway, pointer
    uint8_t Ttl = 0;                  // IPv4: of the error datagram, 0 when not told
    TIpv4Address Reporter{};          // IPv4: the router or host that sent it
    TIpAddress Destination;           // where our request was going
    const uint8_t* Quoted = nullptr;  // our request's ICMP message, as far as it was quoted
    int QuotedLength = 0;
    int RequestLength = 0;                  // our request's ICMP length when sent (bytes)
    uint8_t RequestTtl = 0;                 // the TTL (hop limit) it was sent with
    std::optional<uint16_t> OurIdentifier;  // the identifier the request was given to send with
};

// The raw socket's view of that error: outer IPv4 header (from the reporter, with its TTL),
// the 8-byte ICMP error header (type, code, checksum, the type's info word), the quoted IPv4
// header of our request (as long as the outer one, where the client looks for it) and the
// quoted bytes of the request. At most ACapacity bytes; gives the count written.
int SynthesizeErrorDatagram(uint8_t* ABuffer, int ACapacity, const TIcmpErrorReport& AError);

// ICMPv6.

// An echo reply of AMessageLength bytes as received, with AOurIdentifier (as the request
// carried it, least significant byte first) put back where the platform's own stands. At
// most ACapacity bytes; gives the count written, as a raw socket's recv gives a message cut
// to the buffer.
int SynthesizeIcmp6EchoMessage(uint8_t* ABuffer, int ACapacity, const uint8_t* AMessage,
                               int AMessageLength,
                               std::optional<uint16_t> AOurIdentifier = std::nullopt);

// The raw socket's view of that error: the 8-byte ICMPv6 error header (type, code, checksum
// left 0, the type's info word), the IPv6 header of our request as sent (our own address,
// which the platform does not tell, left ::) and the quoted bytes of the request. At most
// ACapacity bytes; gives the count written.
int SynthesizeIcmp6ErrorMessage(uint8_t* ABuffer, int ACapacity, const TIcmpErrorReport& AError);

}  // namespace pingarnya
