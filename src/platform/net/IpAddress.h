#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Every address text the program reads or writes, parsed and formatted in one place: the host
// list's dotted IPv4 addresses (in the lenient form the Windows resolver skipped its lookup
// for), strict IPv4 and IPv6 literals (with brackets and zones), and the "host:port" addresses
// the metrics endpoint listens on. No system calls here: an interface named by a zone is looked
// up by the caller (Interfaces.h).
namespace pingarnya {

// The address family of an echo exchange: a value carried from the host list to the result,
// never a second path.
enum class TAddressFamily : uint8_t { Ipv4, Ipv6 };

// The IP version number of AFamily: 4 or 6.
constexpr int IpVersion(TAddressFamily AFamily) { return AFamily == TAddressFamily::Ipv6 ? 6 : 4; }

using TIpv4Address = std::array<uint8_t, 4>;  // network order: {127, 0, 0, 1}
using TIpv6Bytes = std::array<uint8_t, 16>;   // network order

// An IPv6 address (RFC 4291) with the zone (RFC 4007) that followed a "%" in its text, if any:
// an interface name ("eth0") or number ("2").
struct TIpv6Address {
    TIpv6Bytes Bytes{};
    std::string Zone;
    bool operator==(const TIpv6Address&) const = default;
};

// An address of either family as the socket layer sends to it and tells where a message came
// from: IPv4 in the first four bytes, IPv6 in all sixteen with the number of its interface
// (ScopeId, 0: none).
struct TIpAddress {
    TAddressFamily Family = TAddressFamily::Ipv4;
    TIpv6Bytes Bytes{};
    uint32_t ScopeId = 0;

    static TIpAddress FromIpv4(const TIpv4Address& AAddress);
    static TIpAddress FromIpv6(const TIpv6Bytes& ABytes, uint32_t AScopeId = 0);
    TIpv4Address Ipv4() const { return {Bytes[0], Bytes[1], Bytes[2], Bytes[3]}; }
    bool operator==(const TIpAddress&) const = default;
};

// The host list's dotted rule: four parts cut at the first three dots, the last holding the
// rest; each a whole number 0..255 after optional leading blanks and one optional sign, in
// decimal or in hex after "$", "x", "X", "0x" or "0X", with nothing after it.
bool IsDottedAddress(std::string_view AText);
// The four parts of a text IsDottedAddress accepts, each part's low byte.
TIpv4Address ParseDottedAddress(std::string_view AText);
// {192, 168, 0, 1} gives "192.168.0.1".
std::string FormatDottedAddress(const uint8_t* AAddress);
std::string FormatDottedAddress(const TIpv4Address& AAddress);

// A strict IPv4 literal, as inet_pton reads one: four decimal parts 0..255, without blanks,
// signs or leading zeros (a resolver would read "010" as octal).
std::optional<TIpv4Address> ParseIpv4Literal(std::string_view AText);

// An IPv6 literal as an operator writes one: "2001:db8::1", "2001:DB8:0:0::1",
// "::ffff:198.18.0.2" (a dotted tail), "fe80::1%eth0" (a zone), any of them in square
// brackets ("[2001:db8::1]", "[fe80::1%eth0]"). Nothing else: no blanks, no prefix length, no
// empty zone, no more than four hex digits to a group, no leading zeros in the dotted tail. A
// text that is no literal gives nothing, and stays a name for the lookup.
std::optional<TIpv6Address> ParseIpv6Literal(std::string_view AText);

// The RFC 5952 text of an address: hex digits in lower case without leading zeros, the longest
// run of two or more zero groups (the first of equally long ones) written "::", and an
// IPv4-mapped address (::ffff:0:0/96) with its last 32 bits in dotted form.
std::string FormatIpv6Address(const TIpv6Bytes& ABytes);
// The same, followed by "%" and AZone when AZone is not empty.
std::string FormatIpv6Address(const TIpv6Address& AAddress);

// The family an echo exchange with the host text AHost takes: IPv6 for an IPv6 literal, IPv4
// for anything else (a dotted address, a name, an empty text), as the host list has always
// been read.
TAddressFamily HostFamily(std::string_view AHost);

// A zone written as a number: its value, or nothing for a text that is no decimal number or
// one beyond 32 bits (which no interface has).
std::optional<uint32_t> ZoneNumber(std::string_view AZone);

// Where the endpoint listens: an address literal (IPv4 dotted, IPv6 without brackets) and a
// port.
struct TListenAddress {
    std::string Host;
    int Port = 0;
    friend bool operator==(const TListenAddress&, const TListenAddress&) = default;
};

// What a listen address must look like, for a message about one that does not.
constexpr const char* ListenAddressForms = "PORT, IPV4:PORT or [IPV6]:PORT";

// The addresses a listen text names: "PORT" or "localhost:PORT" is both loopbacks (127.0.0.1
// and ::1); "IPV4:PORT" (ParseIpv4Literal) and "[IPV6]:PORT" (ParseIpv6Literal, without a
// zone) are that address alone; the port 1..65535 in decimal. False for anything else, with
// AAddresses empty. Nothing is looked up.
bool ParseListenAddress(std::string_view AText, std::vector<TListenAddress>& AAddresses);

}  // namespace pingarnya
