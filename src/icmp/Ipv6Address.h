#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/net/Inet6Headers.h"

namespace pingarnya {

// An IPv6 address (RFC 4291) as 16 bytes in network order (TIpv6Bytes), with the zone (RFC 4007)
// that followed a "%" in its text, if any: an interface name ("eth0") or number ("2").
struct TIpv6Address {
    TIpv6Bytes Bytes{};
    std::string Zone;
    bool operator==(const TIpv6Address&) const = default;
};

// Reads a literal as an operator writes one in the host list: "2001:db8::1", "2001:DB8:0:0::1",
// "::ffff:198.18.0.2" (a dotted tail), "fe80::1%eth0" (a zone), any of them in square
// brackets ("[2001:db8::1]", "[fe80::1%eth0]"). Nothing else is accepted: no blanks, no
// prefix length, no empty zone, no more than four hex digits to a group, no leading zeros in
// the dotted tail. A text that is no literal gives nothing, and stays a name for the lookup.
std::optional<TIpv6Address> ParseIpv6Literal(const std::string& AText);

// The RFC 5952 text of an address: hex digits in lower case without leading zeros, the longest
// run of two or more zero groups (the first of equally long ones) written "::", and an
// IPv4-mapped address (::ffff:0:0/96) with its last 32 bits in dotted form.
std::string FormatIpv6Address(const TIpv6Bytes& ABytes);
// The same, followed by "%" and AZone when AZone is not empty.
std::string FormatIpv6Address(const TIpv6Address& AAddress);

// Whether two zones name the same one: the same text, or the same interface number, a name
// standing for its interface's number on this machine (ZoneIndex). No zone matches only no
// zone.
bool SameIpv6Zone(const std::string& AZone, const std::string& AOther);

// A zone's interface number: a number as written ("2"), an interface name's number on this
// machine, 0 for a name no interface has.
uint32_t ZoneIndex(const std::string& AZone);

// The Connect rule: whether an answer from AFromIpAddress (the reply's source as the echo
// client reports it) comes from the host listed as AHost. IPv4 keeps the comparison of the
// exact texts, so that what every IPv4 list does stays as it was (a listed "010.0.0.1" or a
// name never turns Connect). IPv6 has many spellings of one address ("2001:DB8:0:0::1",
// "[2001:db8::1]") and the reply's is RFC 5952's, so where both are IPv6 literals they are
// compared as addresses, zones included.
bool IsAnswerFromHost(const std::string& AHost, const std::string& AFromIpAddress);

}  // namespace pingarnya
