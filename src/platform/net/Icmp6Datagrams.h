#pragma once

#include <cstdint>
#include <optional>

#include "platform/net/Inet6Headers.h"

// Where a raw ICMPv6 socket is refused, Linux's ICMPv6 echo socket and Windows'
// Icmp6SendEcho2 send our requests instead; they tell what came back in their own ways (the
// echo socket rewrites the identifier and queues errors apart, iphlpapi parses the answer).
// The socket seams hand it up as the ICMPv6 message a raw socket would have given, so that
// nothing above can tell the ways apart; this is where those messages are made. No system
// calls here.
namespace pingarnya {

// An echo reply of AMessageLength bytes as received, with AOurIdentifier (as the request
// carried it, least significant byte first) put back where the platform's own stands. At
// most ACapacity bytes; gives the count written, as a raw socket's recv gives a message cut
// to the buffer.
int SynthesizeIcmp6EchoMessage(uint8_t* ABuffer, int ACapacity, const uint8_t* AMessage,
                               int AMessageLength,
                               std::optional<uint16_t> AOurIdentifier = std::nullopt);

// What the platform tells about one ICMPv6 error concerning a request of ours.
struct TIcmp6ErrorReport {
    uint8_t Type = 0;  // 1 unreachable, 2 packet too big, 3 time exceeded, 4 parameter problem
    uint8_t Code = 0;
    uint32_t Info = 0;                // host order: the MTU (2), the pointer (4)
    TIpv6Bytes Destination{};         // where our request was going
    const uint8_t* Quoted = nullptr;  // our request's ICMPv6 message, as far as it was quoted
    int QuotedLength = 0;
    int RequestLength = 0;  // our request's length when sent (bytes)
    uint8_t RequestHopLimit = 0;
    std::optional<uint16_t> OurIdentifier;
};

// The raw socket's view of that error: the 8-byte ICMPv6 error header (type, code, checksum
// left 0, the type's info word), the IPv6 header of our request as sent (our own address,
// which the platform does not tell, left ::) and the quoted bytes of the request. At most
// ACapacity bytes; gives the count written.
int SynthesizeIcmp6ErrorMessage(uint8_t* ABuffer, int ACapacity, const TIcmp6ErrorReport& AError);

}  // namespace pingarnya
