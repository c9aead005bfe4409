// The address texts of every reader (the host list's IPv4 and IPv6 hosts, the settings
// reader's and the endpoint's listen addresses) parsed by one parser: one table of cases a
// form, rows at the edges.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/net/IpAddress.h"

namespace pingarnya {
namespace {

TEST(Ipv4Literal, ReadsFourDecimalPartsAsInetPtonDoes) {
    const struct {
        const char* Text;
        std::optional<TIpv4Address> Address;
    } cases[] = {
        {"0.0.0.0", TIpv4Address{0, 0, 0, 0}},                  // the first address
        {"255.255.255.255", TIpv4Address{255, 255, 255, 255}},  // the last
        {"198.18.0.1", TIpv4Address{198, 18, 0, 1}},
        {"256.0.0.1", std::nullopt},
        {"1.2.3.256", std::nullopt},
        {"010.0.0.1", std::nullopt},  // a resolver reads a leading zero as octal
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1..2.3", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"+1.2.3.4", std::nullopt},
        {"0x1.2.3.4", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {"1000.2.3.4", std::nullopt},
        {"", std::nullopt},
        {"localhost", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseIpv4Literal(c.Text), c.Address) << c.Text;
}

TEST(HostFamily, IsIpv6ForAnIpv6LiteralOnlyAsTheHostListIsRead) {
    const struct {
        const char* Host;
        TAddressFamily Family;
    } cases[] = {
        {"198.18.0.2", TAddressFamily::Ipv4}, {"010.0.0.1", TAddressFamily::Ipv4},
        {"localhost", TAddressFamily::Ipv4},  {"", TAddressFamily::Ipv4},
        {"2001:2::2", TAddressFamily::Ipv6},  {"[2001:2::2]", TAddressFamily::Ipv6},
        {"fe80::2%v0", TAddressFamily::Ipv6}, {"::ffff:198.18.0.2", TAddressFamily::Ipv6},
        {"2001:2::2 ", TAddressFamily::Ipv4},  // no literal: a name for the lookup
        {"fe80::2%", TAddressFamily::Ipv4},
    };
    for (const auto& c : cases) EXPECT_EQ(HostFamily(c.Host), c.Family) << '"' << c.Host << '"';
    EXPECT_EQ(IpVersion(TAddressFamily::Ipv4), 4);
    EXPECT_EQ(IpVersion(TAddressFamily::Ipv6), 6);
}

TEST(ZoneNumber, ReadsDecimalZonesWithin32Bits) {
    EXPECT_EQ(ZoneNumber("0"), 0u);
    EXPECT_EQ(ZoneNumber("4294967295"), 4294967295u);
    EXPECT_EQ(ZoneNumber("4294967296"), std::nullopt);  // must not wrap to 0
    EXPECT_EQ(ZoneNumber("99999999999999999999"), std::nullopt);
    EXPECT_EQ(ZoneNumber("eth0"), std::nullopt);
    EXPECT_EQ(ZoneNumber(""), std::nullopt);
}

// The settings reader warned on a form the endpoint took ("localhost:9427", documented), and
// the endpoint took forms the settings reader refused ("010.0.0.1:9427", which a resolver
// binds as 8.0.0.1); both now ask this parser.
TEST(ListenAddress, NamesTheAddressesToBind) {
    const struct {
        const char* Listen;
        std::vector<TListenAddress> Addresses;  // empty: refused
    } cases[] = {
        {"9427", {{"127.0.0.1", 9427}, {"::1", 9427}}},
        {"1", {{"127.0.0.1", 1}, {"::1", 1}}},
        {"65535", {{"127.0.0.1", 65535}, {"::1", 65535}}},
        {"localhost:9427", {{"127.0.0.1", 9427}, {"::1", 9427}}},
        {"127.0.0.1:9427", {{"127.0.0.1", 9427}}},
        {"[::1]:9427", {{"::1", 9427}}},
        {"0.0.0.0:1", {{"0.0.0.0", 1}}},
        {"[::]:65535", {{"::", 65535}}},
        {"198.18.0.1:9427", {{"198.18.0.1", 9427}}},
        {"[::ffff:127.0.0.1]:9427", {{"::ffff:127.0.0.1", 9427}}},
        {"[2001:DB8::1]:9427", {{"2001:DB8::1", 9427}}},
        {"0", {}},
        {"65536", {}},
        {"09427", {}},
        {"127.0.0.1:0", {}},
        {"127.0.0.1:65536", {}},
        {"127.0.0.1:09427", {}},
        {"127.0.0.1:", {}},
        {"127.0.0.1", {}},
        {"127.0.0.256:9427", {}},
        {"010.0.0.1:9427", {}},
        {"127.1:9427", {}},
        {":9427", {}},
        {"example.org:9427", {}},
        {"LOCALHOST:9427", {}},
        {"::1:9427", {}},
        {"[::1]9427", {}},
        {"[::1]:", {}},
        {"[127.0.0.1]:9427", {}},
        {"[nonsense]:9427", {}},
        {"[::1%lo]:9427", {}},  // no zones: a listen address is this machine's own
        {"[[::1]]:9427", {}},
        {" 9427", {}},
        {"9427 ", {}},
        {"+9427", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        std::vector<TListenAddress> addresses{{"left", 1}};
        EXPECT_EQ(ParseListenAddress(c.Listen, addresses), !c.Addresses.empty()) << c.Listen;
        // A refused text leaves nothing behind from an earlier parse.
        EXPECT_EQ(addresses, c.Addresses) << c.Listen;
    }
}

}  // namespace
}  // namespace pingarnya
