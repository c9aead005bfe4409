// IPv6 literals as the host list holds them, their RFC 5952 text, and the Connect rule that
// compares IPv6 as addresses and IPv4 as exact text.

#include <gtest/gtest.h>

#include "icmp/Ipv6Address.h"
#include "platform/net/Interfaces.h"

namespace pingarnya {
namespace {

TIpv6Bytes Bytes(std::initializer_list<uint16_t> AGroups) {
    TIpv6Bytes bytes{};
    int i = 0;
    for (uint16_t g : AGroups) {
        bytes[2 * i] = static_cast<uint8_t>(g >> 8);
        bytes[2 * i + 1] = static_cast<uint8_t>(g);
        ++i;
    }
    return bytes;
}

struct TLiteralCase {
    const char* Text;
    TIpv6Bytes Bytes;
    const char* Zone;
};

class ParseIpv6LiteralTest : public ::testing::TestWithParam<TLiteralCase> {};

TEST_P(ParseIpv6LiteralTest, ReadsTheAddressAndZone) {
    const auto parsed = ParseIpv6Literal(GetParam().Text);
    ASSERT_TRUE(parsed) << GetParam().Text;
    EXPECT_EQ(parsed->Bytes, GetParam().Bytes) << GetParam().Text;
    EXPECT_EQ(parsed->Zone, GetParam().Zone) << GetParam().Text;
}

INSTANTIATE_TEST_SUITE_P(
    Literals, ParseIpv6LiteralTest,
    ::testing::Values(
        TLiteralCase{"::", Bytes({}), ""},  // the first address
        TLiteralCase{"::1", Bytes({0, 0, 0, 0, 0, 0, 0, 1}), ""},
        TLiteralCase{"2001:db8::1", Bytes({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), ""},
        TLiteralCase{"2001:DB8:0:0::1", Bytes({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), ""},
        TLiteralCase{"2001:0db8:0000:0000:0000:0000:0000:0001",
                     Bytes({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), ""},
        TLiteralCase{"[2001:db8::1]", Bytes({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), ""},
        TLiteralCase{"fe80::1%eth0", Bytes({0xfe80, 0, 0, 0, 0, 0, 0, 1}), "eth0"},
        TLiteralCase{"[fe80::1%2]", Bytes({0xfe80, 0, 0, 0, 0, 0, 0, 1}), "2"},
        TLiteralCase{"2001:2::", Bytes({0x2001, 2}), ""},
        TLiteralCase{"1::2:3:4:5:6:7", Bytes({1, 0, 2, 3, 4, 5, 6, 7}), ""},
        TLiteralCase{"::ffff:198.18.0.2", Bytes({0, 0, 0, 0, 0, 0xffff, 0xc612, 0x0002}), ""},
        TLiteralCase{"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",  // the last address
                     Bytes({0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff}), ""}));

TEST(ParseIpv6Literal, RefusesWhatIsNoLiteral) {
    const char* texts[] = {"",
                           "198.18.0.2",  // IPv4 keeps its own path
                           "localhost",
                           ":",
                           ":::",
                           "1::2::3",
                           "1:2:3:4:5:6:7:8:9",
                           "1:2:3:4:5:6:7",
                           "1:2:3:4::5:6:7:8",  // "::" stands for at least one group
                           "12345::1",
                           "g::1",
                           " ::1",
                           "::1 ",
                           "::1/128",
                           "fe80::1%",
                           "fe80::1%eth 0",
                           "[::1",
                           "::1]",
                           "[::1]:80",
                           "::ffff:198.18.0.02",
                           "::ffff:198.18.0",
                           "::ffff:256.0.0.1",
                           "1.2.3.4::"};
    for (const char* text : texts) EXPECT_FALSE(ParseIpv6Literal(text)) << "'" << text << "'";
}

struct TFormatCase {
    TIpv6Bytes Bytes;
    const char* Text;
};

class FormatIpv6AddressTest : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(FormatIpv6AddressTest, WritesRfc5952Text) {
    EXPECT_EQ(FormatIpv6Address(GetParam().Bytes), GetParam().Text);
    // And reads back to the same address.
    const auto back = ParseIpv6Literal(GetParam().Text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Bytes, GetParam().Bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Rfc5952, FormatIpv6AddressTest,
    ::testing::Values(
        TFormatCase{Bytes({}), "::"}, TFormatCase{Bytes({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
        TFormatCase{Bytes({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), "2001:db8::1"},
        // 4.2.2: one zero group is not shortened.
        TFormatCase{Bytes({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}), "2001:db8:0:1:1:1:1:1"},
        // 4.2.3: the longest run, the first of equal runs.
        TFormatCase{Bytes({0x2001, 0, 0, 1, 0, 0, 0, 1}), "2001:0:0:1::1"},
        TFormatCase{Bytes({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},
        // 4.1 and 4.3: no leading zeros, lower case.
        TFormatCase{Bytes({0x2001, 0x0DB8, 0xABCD, 0x0012, 0, 0, 0, 0}), "2001:db8:abcd:12::"},
        TFormatCase{Bytes({0, 0, 0, 0, 0, 0xffff, 0xc612, 0x0002}), "::ffff:198.18.0.2"},
        TFormatCase{Bytes({0xfe80, 0, 0, 0, 0x1234, 0, 0, 0}), "fe80::1234:0:0:0"},
        TFormatCase{Bytes({0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff}),
                    "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"}));

TEST(FormatIpv6Address, AppendsTheZone) {
    EXPECT_EQ(FormatIpv6Address(TIpv6Address{Bytes({0xfe80, 0, 0, 0, 0, 0, 0, 2}), "v0"}),
              "fe80::2%v0");
}

struct TAnswerCase {
    const char* Host;
    const char* From;
    bool Connect;
};

class AnswerFromHostTest : public ::testing::TestWithParam<TAnswerCase> {};

TEST_P(AnswerFromHostTest, FollowsTheConnectRule) {
    EXPECT_EQ(IsAnswerFromHost(GetParam().Host, GetParam().From), GetParam().Connect)
        << "host '" << GetParam().Host << "' from '" << GetParam().From << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Rule, AnswerFromHostTest,
    ::testing::Values(
        // IPv4 as ever: the exact text.
        TAnswerCase{"198.18.0.2", "198.18.0.2", true},
        TAnswerCase{"198.018.0.2", "198.18.0.2", false},
        TAnswerCase{" 198.18.0.2", "198.18.0.2", false},
        TAnswerCase{"localhost", "127.0.0.1", false},
        TAnswerCase{"198.18.0.2", "::ffff:198.18.0.2", false},
        // IPv6: one address, many spellings.
        TAnswerCase{"2001:db8::1", "2001:db8::1", true},
        TAnswerCase{"2001:DB8:0:0::1", "2001:db8::1", true},
        TAnswerCase{"[2001:db8::1]", "2001:db8::1", true},
        TAnswerCase{"2001:0db8::0001", "2001:db8::1", true},
        TAnswerCase{"2001:db8::1", "2001:db8::2", false},   // a router's error report
        TAnswerCase{"2001:db8::1", "::", false},            // no answer
        TAnswerCase{"2001:db8::1 ", "2001:db8::1", false},  // not a literal: a name
        // Zones: a zone never matches none, nor a zone naming no interface another.
        TAnswerCase{"fe80::1%1", "fe80::1%1", true}, TAnswerCase{"[fe80::1%1]", "fe80::1%01", true},
        TAnswerCase{"fe80::1%1", "fe80::1%2", false}, TAnswerCase{"fe80::1%1", "fe80::1", false},
        TAnswerCase{"fe80::1", "fe80::1%1", false},
        TAnswerCase{"fe80::1%nosuchif0", "fe80::1%nosuchif1", false}));

// The same interface by its name and by its number: interface 1 is the loopback on Linux
// ("lo"); Windows names zones by number, so there both spellings are the number.
TEST(AnswerFromHost, ZoneByNameMatchesZoneByNumber) {
    const std::string name = InterfaceName(1);
    if (name.empty()) GTEST_SKIP() << "no interface 1 on this machine";
    EXPECT_TRUE(IsAnswerFromHost("fe80::1%" + name, "fe80::1%1"));
    EXPECT_TRUE(IsAnswerFromHost("[fe80::1%1]", "fe80::1%" + name));
    EXPECT_FALSE(IsAnswerFromHost("fe80::1%" + name, "fe80::2%" + name));
}

TEST(ZoneIndex, ReadsNumbersAndInterfaceNames) {
    EXPECT_EQ(ZoneIndex("7"), 7u);
    EXPECT_EQ(ZoneIndex(""), 0u);
    EXPECT_EQ(ZoneIndex("nosuchif0"), 0u);
    EXPECT_EQ(ZoneIndex("99999999999"), 0u);  // beyond 32 bits: no interface has it as name
}

}  // namespace
}  // namespace pingarnya
