#include "platform/net/EchoStandIn.h"

#include "platform/net/Inet6Headers.h"
#include "platform/net/InetHeaders.h"

namespace pingarnya {

TEchoStandIn& TEchoStandIn::Instance() {
    static auto* standIn = new TEchoStandIn;
    return *standIn;
}

// Only echo requests can go out through a stand-in.
TSocket TEchoStandIn::Open(TAddressFamily AFamily, int AProtocol, int& AError) {
    const int icmp = AFamily == TAddressFamily::Ipv6 ? Icmp6ProtocolNumber : IcmpProtocolNumber;
    // The protocol must match the family: ICMPv6 asked for with IPv4 is refused too.
    if (AProtocol != icmp) {
        AError = 10043;  // protocol not supported
        return InvalidSocket;
    }
    return OpenIcmp(AFamily, AError);
}

std::optional<uint16_t> RequestIdentifier(const uint8_t* ARequest, int ALength) {
    if (ARequest == nullptr || ALength < IcmpEcho::IdentifierOffset + 2) return std::nullopt;
    // Bytes 0x34 0x12 give 0x1234, whatever the host's byte order.
    return static_cast<uint16_t>(ARequest[IcmpEcho::IdentifierOffset] |
                                 ARequest[IcmpEcho::IdentifierOffset + 1] << 8);
}

}  // namespace pingarnya
