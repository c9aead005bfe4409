/*
 * Builds, in memory, the ICMPv6 messages a raw socket would have delivered. Both public functions
 * assemble the whole message in a vector first, put our identifier back, and only then cut the
 * copy to the caller's buffer. Nothing is kept between calls, and the input bytes are left
 * unchanged.
 */
#include "platform/net/Icmp6Datagrams.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pingarnya {

namespace {

constexpr int IdentifierOffset = 4;  // of an echo message, as IPv4's (InetHeaders.h)

// Least significant byte first: 0x1234 is stored as 34 12. A message under 6 bytes, such as a
// short quote, has no room for the field and stays as it is.
void PutIdentifier(uint8_t* AMessage, int ALength, std::optional<uint16_t> AIdentifier) {
    if (!AIdentifier || ALength < IdentifierOffset + 2) return;
    AMessage[IdentifierOffset] = static_cast<uint8_t>(*AIdentifier);
    AMessage[IdentifierOffset + 1] = static_cast<uint8_t>(*AIdentifier >> 8);
}

void StoreBigEndian32(uint8_t* AOut, uint32_t AValue) {
    for (int i = 0; i < 4; ++i) AOut[i] = static_cast<uint8_t>(AValue >> (24 - 8 * i));
}

// A capacity of zero or less gives 0 without touching ABuffer.
int CopyCut(uint8_t* ABuffer, int ACapacity, const std::vector<uint8_t>& AMessage) {
    const size_t room = ACapacity > 0 ? static_cast<size_t>(ACapacity) : 0;
    const int count = static_cast<int>(std::min(AMessage.size(), room));
    if (count > 0) std::memcpy(ABuffer, AMessage.data(), static_cast<size_t>(count));
    return count;
}

}  // namespace

int SynthesizeIcmp6EchoMessage(uint8_t* ABuffer, int ACapacity, const uint8_t* AMessage,
                               int AMessageLength, std::optional<uint16_t> AOurIdentifier) {
    std::vector<uint8_t> message(AMessage, AMessage + std::max(AMessageLength, 0));
    PutIdentifier(message.data(), static_cast<int>(message.size()), AOurIdentifier);
    return CopyCut(ABuffer, ACapacity, message);
}

int SynthesizeIcmp6ErrorMessage(uint8_t* ABuffer, int ACapacity, const TIcmp6ErrorReport& AError) {
    const size_t quoted = static_cast<size_t>(std::max(AError.QuotedLength, 0));
    // The zero fill supplies every field not written below, among them the checksum and the source
    // address.
    std::vector<uint8_t> message(Icmp6QuotedMessageOffset + quoted, 0);
    message[0] = AError.Type;
    message[1] = AError.Code;
    StoreBigEndian32(message.data() + 4, AError.Info);
    uint8_t* header = message.data() + Icmp6QuotedHeaderOffset;
    header[0] = 0x60;  // version 6, no traffic class, no flow label
    // The length comes from the request as sent, not from the quote: 1000 bytes sent and 100
    // quoted still gives 03 E8. Only the low 16 bits are kept.
    const uint32_t payload = static_cast<uint32_t>(std::max(AError.RequestLength, 0));
    header[4] = static_cast<uint8_t>(payload >> 8);
    header[5] = static_cast<uint8_t>(payload);
    header[Ipv6Header::NextHeaderOffset] = Icmp6ProtocolNumber;
    header[Ipv6Header::HopLimitOffset] = AError.RequestHopLimit;
    std::memcpy(header + Ipv6Header::DestinationAddressOffset, AError.Destination.data(), 16);
    if (quoted > 0) std::memcpy(message.data() + Icmp6QuotedMessageOffset, AError.Quoted, quoted);
    // Must follow the copy of the quote, which would otherwise overwrite the identifier.
    PutIdentifier(message.data() + Icmp6QuotedMessageOffset, static_cast<int>(quoted),
                  AError.OurIdentifier);
    return CopyCut(ABuffer, ACapacity, message);
}

}  // namespace pingarnya
