#pragma once

#include <string_view>

namespace pingarnya {

// Whether AText is an address literal as the system's own parser reads one (inet_pton): a
// dotted IPv4 address of four decimal parts, or an IPv6 address without brackets or zone.
// Syntax only: nothing is looked up or opened.
bool IsIpv4Literal(std::string_view AText);
bool IsIpv6Literal(std::string_view AText);

}  // namespace pingarnya
