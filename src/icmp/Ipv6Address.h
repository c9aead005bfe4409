#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/net/IpAddress.h"

namespace pingarnya {

// Whether two zones name the same one: the same text, or the same interface number, a name
// standing for its interface's number on this machine (ZoneIndex). No zone matches only no
// zone.
bool SameIpv6Zone(const std::string& AZone, const std::string& AOther);

// A zone's interface number: a number as written ("2"), an interface name's number on this
// machine, 0 for a name no interface has.
uint32_t ZoneIndex(const std::string& AZone);

// The interface an exchange with an address of zone AZone goes out on: 0 for no zone, else the
// interface the zone names on this machine (by name, or by number when one has that number),
// nothing when it names none. A zone naming no interface must not become 0, with which the
// kernel picks an interface of its own for a link-local address.
std::optional<uint32_t> ZoneInterface(const std::string& AZone);

// The Connect rule: whether an answer from AFromIpAddress (the reply's source as the echo
// client reports it) comes from the host listed as AHost. IPv4 keeps the comparison of the
// exact texts, so that what every IPv4 list does stays as it was (a listed "010.0.0.1" or a
// name never turns Connect). IPv6 has many spellings of one address ("2001:DB8:0:0::1",
// "[2001:db8::1]") and the reply's is RFC 5952's, so where both are IPv6 literals they are
// compared as addresses, zones included.
bool IsAnswerFromHost(const std::string& AHost, const std::string& AFromIpAddress);

}  // namespace pingarnya
