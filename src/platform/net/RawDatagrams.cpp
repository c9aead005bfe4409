/*
 * Builds, in memory, the bytes a raw socket would have delivered for an echo message or an ICMP
 * error. Each builder assembles the full datagram in a vector, writes headers, copies the message
 * or quote, puts the caller's identifier back, and finally copies as much as fits into the
 * caller's buffer. Where a checksum is computed here, it comes after the bytes it covers are
 * final. The builders share no state, so their calls are independent of each other.
 */
#include "platform/net/RawDatagrams.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/net/InetHeaders.h"

namespace pingarnya {

namespace {

constexpr int Ipv4HeaderLength = Ipv4Header::MinimumLength;

void StoreBigEndian32(uint8_t* AOut, uint32_t AValue) {
    for (int i = 0; i < 4; ++i) AOut[i] = static_cast<uint8_t>(AValue >> (24 - 8 * i));
}

// Takes 32 bits but stores only the low 16, so a caller can write a longer value as two halves.
void StoreBigEndian16(uint8_t* AOut, uint32_t AValue) {
    AOut[0] = static_cast<uint8_t>(AValue >> 8);
    AOut[1] = static_cast<uint8_t>(AValue);
}

// ComputeChecksum's result goes in LSB first, which is the wire's checksum.
void StoreChecksum(uint8_t* AOut, uint16_t AChecksum) {
    AOut[0] = static_cast<uint8_t>(AChecksum);
    AOut[1] = static_cast<uint8_t>(AChecksum >> 8);
}

// A 20-byte IPv4 header for ATotalLength bytes of ICMP datagram; our own address, where it
// is not known, is left 0.0.0.0.
void WriteIpv4Header(uint8_t* AOut, size_t ATotalLength, uint8_t ATtl, const TIpv4Address& ASource,
                     const TIpv4Address& ADestination) {
    using namespace Ipv4Header;
    std::memset(AOut, 0, Ipv4HeaderLength);
    AOut[VersionAndLengthOffset] = Version4Ihl5;
    // The field holds 16 bits, so a longer datagram is recorded as 65535 instead of wrapping round
    // to a small length.
    StoreBigEndian16(AOut + TotalLengthOffset,
                     static_cast<uint32_t>(std::min<size_t>(ATotalLength, 0xFFFF)));
    AOut[TtlOffset] = ATtl;
    AOut[ProtocolOffset] = IcmpProtocolNumber;
    std::memcpy(AOut + SourceAddressOffset, ASource.data(), 4);
    std::memcpy(AOut + DestinationAddressOffset, ADestination.data(), 4);
    // Must come last: the sum covers the finished header, with the checksum field itself still
    // zero from the memset.
    StoreChecksum(AOut + ChecksumOffset, ComputeChecksum(AOut, Ipv4HeaderLength));
}

// The echo message's identifier field, least significant byte first as the client writes it;
// at the same place in ICMP and ICMPv6.
void PutIdentifier(uint8_t* AMessage, int ALength, std::optional<uint16_t> AIdentifier) {
    // A quote may be cut before the identifier field; writing then would run past the end of the
    // message.
    if (!AIdentifier || ALength < IcmpEcho::IdentifierOffset + 2) return;
    AMessage[IcmpEcho::IdentifierOffset] = static_cast<uint8_t>(*AIdentifier);
    AMessage[IcmpEcho::IdentifierOffset + 1] = static_cast<uint8_t>(*AIdentifier >> 8);
}

// Returns the bytes copied, not the datagram's full length: 48 bytes into a 28-byte buffer give
// 28. A zero or negative capacity copies nothing and leaves ABuffer untouched.
int CopyCut(uint8_t* ABuffer, int ACapacity, const std::vector<uint8_t>& ADatagram) {
    const size_t room = ACapacity > 0 ? static_cast<size_t>(ACapacity) : 0;
    const int count = static_cast<int>(std::min(ADatagram.size(), room));
    if (count > 0) std::memcpy(ABuffer, ADatagram.data(), static_cast<size_t>(count));
    return count;
}

}  // namespace

int SynthesizeEchoDatagram(uint8_t* ABuffer, int ACapacity, const uint8_t* AMessage,
                           int AMessageLength, uint8_t ATtl, const TIpv4Address& AFrom,
                           std::optional<uint16_t> AOurIdentifier) {
    // A negative length counts as an empty message, which leaves just the 20-byte header.
    const size_t length = static_cast<size_t>(std::max(AMessageLength, 0));
    std::vector<uint8_t> datagram(Ipv4HeaderLength + length);
    WriteIpv4Header(datagram.data(), datagram.size(), ATtl, AFrom, TIpv4Address{});
    if (length > 0) std::memcpy(datagram.data() + Ipv4HeaderLength, AMessage, length);
    uint8_t* icmp = datagram.data() + Ipv4HeaderLength;
    const int icmpLength = static_cast<int>(length);
    // Without an identifier the message keeps its bytes and checksum as received. Replacing the
    // identifier changes the sum, so the checksum field is zeroed and the sum taken again over the
    // whole message.
    if (AOurIdentifier && icmpLength >= IcmpHeaderLength) {
        PutIdentifier(icmp, icmpLength, AOurIdentifier);
        icmp[2] = icmp[3] = 0;
        StoreChecksum(icmp + 2, ComputeChecksum(icmp, icmpLength));
    }
    return CopyCut(ABuffer, ACapacity, datagram);
}

int SynthesizeErrorDatagram(uint8_t* ABuffer, int ACapacity, const TIcmpErrorReport& AError) {
    const size_t quoted = static_cast<size_t>(std::max(AError.QuotedLength, 0));
    // Outer header, error header, quoted header, quote: 8 quoted bytes make 20 + 8 + 20 + 8 = 56.
    // The vector starts zeroed, so info bytes that no branch below sets stay 0.
    std::vector<uint8_t> datagram(Ipv4HeaderLength + IcmpHeaderLength + Ipv4HeaderLength + quoted);
    WriteIpv4Header(datagram.data(), datagram.size(), AError.Ttl, AError.Reporter, TIpv4Address{});
    uint8_t* icmp = datagram.data() + Ipv4HeaderLength;
    icmp[0] = AError.Type;
    icmp[1] = AError.Code;
    // The second word of the error header, where the type has one, kept in host order.
    if (AError.Type == 3 && AError.Code == 4) {  // fragmentation needed: next-hop MTU
        StoreBigEndian16(icmp + 6, AError.Info);
    } else if (AError.Type == 5) {  // redirect: the gateway
        StoreBigEndian16(icmp + 4, AError.Info >> 16);
        StoreBigEndian16(icmp + 6, AError.Info);
    } else if (AError.Type == 12) {  // parameter problem: the pointer
        icmp[4] = static_cast<uint8_t>(AError.Info);
    }
    // The quoted header is 20 bytes like the outer one: the client takes it to be as long
    // as the outer header when it looks for the quoted sequence number.
    WriteIpv4Header(icmp + IcmpHeaderLength,
                    Ipv4HeaderLength + static_cast<size_t>(std::max(AError.RequestLength, 0)),
                    AError.RequestTtl, TIpv4Address{}, AError.Destination.Ipv4());
    // The quoted header above states the length of the request as sent, not of this quote: a
    // 40-byte request gives 60 there even if only 8 bytes are quoted.
    if (quoted > 0) std::memcpy(icmp + IcmpHeaderLength + Ipv4HeaderLength, AError.Quoted, quoted);
    // Has to follow the copy, which would otherwise overwrite the identifier.
    PutIdentifier(icmp + IcmpHeaderLength + Ipv4HeaderLength, static_cast<int>(quoted),
                  AError.OurIdentifier);
    StoreChecksum(icmp + 2,
                  ComputeChecksum(icmp, static_cast<int>(datagram.size()) - Ipv4HeaderLength));
    return CopyCut(ABuffer, ACapacity, datagram);
}

int SynthesizeIcmp6EchoMessage(uint8_t* ABuffer, int ACapacity, const uint8_t* AMessage,
                               int AMessageLength, std::optional<uint16_t> AOurIdentifier) {
    // The checksum bytes stay as received: an ICMPv6 checksum also covers the IP addresses, which
    // are not passed in here.
    std::vector<uint8_t> message(AMessage, AMessage + std::max(AMessageLength, 0));
    PutIdentifier(message.data(), static_cast<int>(message.size()), AOurIdentifier);
    return CopyCut(ABuffer, ACapacity, message);
}

int SynthesizeIcmp6ErrorMessage(uint8_t* ABuffer, int ACapacity, const TIcmpErrorReport& AError) {
    const size_t quoted = static_cast<size_t>(std::max(AError.QuotedLength, 0));
    std::vector<uint8_t> message(Icmp6QuotedMessageOffset + quoted, 0);
    message[0] = AError.Type;
    message[1] = AError.Code;
    // Unlike the IPv4 error, the info word fills the same four bytes for every type: an MTU of
    // 1280 becomes 00 00 05 00.
    StoreBigEndian32(message.data() + 4, AError.Info);
    uint8_t* header = message.data() + Icmp6QuotedHeaderOffset;
    header[0] = 0x60;  // version 6, no traffic class, no flow label
    // IPv6 counts the payload without its own header, so a 40-byte request gives 40 here, where
    // the IPv4 total length would be 60.
    const uint32_t payload = static_cast<uint32_t>(std::max(AError.RequestLength, 0));
    header[4] = static_cast<uint8_t>(payload >> 8);
    header[5] = static_cast<uint8_t>(payload);
    header[Ipv6Header::NextHeaderOffset] = Icmp6ProtocolNumber;
    header[Ipv6Header::HopLimitOffset] = AError.RequestTtl;
    std::memcpy(header + Ipv6Header::DestinationAddressOffset, AError.Destination.Bytes.data(), 16);
    if (quoted > 0) std::memcpy(message.data() + Icmp6QuotedMessageOffset, AError.Quoted, quoted);
    PutIdentifier(message.data() + Icmp6QuotedMessageOffset, static_cast<int>(quoted),
                  AError.OurIdentifier);
    return CopyCut(ABuffer, ACapacity, message);
}

}  // namespace pingarnya
