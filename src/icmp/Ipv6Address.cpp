/*
 * Maps IPv6 zones to interface numbers, strictly for sending and leniently for comparing, and
 * matches a reply's source to a listed host by text, then by address bytes and zone.
 */
#include "icmp/Ipv6Address.h"

#include "platform/net/Interfaces.h"

namespace pingarnya {

uint32_t ZoneIndex(const std::string& AZone) {
    if (AZone.empty()) return 0;
    if (const std::optional<uint32_t> number = ZoneNumber(AZone)) return *number;
    return InterfaceIndex(AZone);
}

std::optional<uint32_t> ZoneInterface(const std::string& AZone) {
    if (AZone.empty()) return 0;
    if (const std::optional<uint32_t> number = ZoneNumber(AZone)) {
        // Unlike ZoneIndex, checks the number: "0" is refused, since 0 means no zone to the
        // caller.
        if (*number != 0 && InterfaceExists(*number)) return *number;
        return std::nullopt;
    }
    const uint32_t index = InterfaceIndex(AZone);
    if (index == 0) return std::nullopt;
    return index;
}

bool SameIpv6Zone(const std::string& AZone, const std::string& AOther) {
    if (AZone == AOther) return true;
    if (AZone.empty() || AOther.empty()) return false;
    const uint32_t index = ZoneIndex(AZone);
    // Two different unknown names both give 0, so without the non-zero test they would match.
    return index != 0 && index == ZoneIndex(AOther);
}

bool IsAnswerFromHost(const std::string& AHost, const std::string& AFromIpAddress) {
    if (AFromIpAddress == AHost) return true;
    const std::optional<TIpv6Address> listed = ParseIpv6Literal(AHost);
    // A name or IPv4 host ends here, matched by text alone.
    if (!listed) return false;
    const std::optional<TIpv6Address> from = ParseIpv6Literal(AFromIpAddress);
    return from && from->Bytes == listed->Bytes && SameIpv6Zone(from->Zone, listed->Zone);
}

}  // namespace pingarnya
