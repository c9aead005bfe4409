#include <gtest/gtest.h>

#include <string>

#include "icmp/RawHeaders.h"

namespace pingarnya {
namespace {

// The 26 words read LSB first, checksum included, folded as the checksum folds.
uint32_t FoldedSum(const uint8_t* AData, int ALength) {
    uint32_t sum = 0;
    for (int i = 0; i < ALength; i += 2) sum += AData[i] | (AData[i + 1] << 8);
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum += sum >> 16;
    return sum & 0xFFFF;
}

struct TComposeCase {
    const char* Name;
    std::string Payload;
    uint16_t Sequence;
    std::string ExpectedPayload;  // offsets 20..51
};

void PrintTo(const TComposeCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class ComposeRequestTest : public ::testing::TestWithParam<TComposeCase> {};

TEST_P(ComposeRequestTest, LaysOutTheFiftyTwoBytes) {
    TRequestBuffer buffer;
    buffer.fill(0xAA);
    const TComposeCase& row = GetParam();
    ASSERT_EQ(ComposeRequest(buffer, row.Payload, 0x00ABCDEF, row.Sequence, 0x11223344), 52);
    EXPECT_EQ(buffer[0], 8);
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(buffer[4], 0xEF);  // low 16 bits of the identifier, LSB first
    EXPECT_EQ(buffer[5], 0xCD);
    EXPECT_EQ(buffer[6], row.Sequence & 0xFF);
    EXPECT_EQ(buffer[7], row.Sequence >> 8);
    EXPECT_EQ(buffer[8], 0x44);  // originate time LSB first
    EXPECT_EQ(buffer[9], 0x33);
    EXPECT_EQ(buffer[10], 0x22);
    EXPECT_EQ(buffer[11], 0x11);
    for (int i = 12; i < 20; ++i) EXPECT_EQ(buffer[i], 0) << "offset " << i;
    EXPECT_EQ(std::string(buffer.begin() + 20, buffer.begin() + 52), row.ExpectedPayload);
    EXPECT_EQ(FoldedSum(buffer.data(), 52), 0xFFFFu);
    EXPECT_EQ(buffer[52], 0xAA);  // nothing written beyond the request
}

INSTANTIATE_TEST_SUITE_P(
    Table, ComposeRequestTest,
    ::testing::Values(TComposeCase{"EmptyPayloadIsAllE", "", 3489, std::string(32, 'E')},
                      TComposeCase{"ThreeLettersThenE", "abc", 3489, "abc" + std::string(29, 'E')},
                      TComposeCase{"FortyBytesCutToThirtyTwo",
                                   std::string("0123456789abcdefghijklmnopqrstuvwxyzABCD"), 0,
                                   "0123456789abcdefghijklmnopqrstuv"},
                      TComposeCase{"ExactlyThirtyTwo", std::string(32, 'z'), 65535,
                                   std::string(32, 'z')},
                      TComposeCase{"HighBytesKept", std::string("\xFF\x00\x80", 3), 1,
                                   std::string("\xFF\x00\x80", 3) + std::string(29, 'E')}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(ComposeRequestTest, Sequence3489GoesOutAsA10D) {
    TRequestBuffer buffer{};
    ComposeRequest(buffer, "", 1, 3489, 0);
    EXPECT_EQ(buffer[6], 0xA1);
    EXPECT_EQ(buffer[7], 0x0D);
    ComposeRequest(buffer, "", 1, 0, 0);
    EXPECT_EQ(buffer[6], 0x00);
    EXPECT_EQ(buffer[7], 0x00);
}

TEST(ComputeChecksumTest, PutsTheRfc1071ChecksumOnTheWire) {
    // RFC 1071's example: the network-order sum of these bytes is DDF2, so the checksum on the
    // wire is 22 0D; stored LSB first that is the value 0x0D22.
    const uint8_t data[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    EXPECT_EQ(ComputeChecksum(data, sizeof data), 0x0D22);
    const uint8_t zeros[52] = {};
    EXPECT_EQ(ComputeChecksum(zeros, 52), 0xFFFF);
    // All-ones words: every fold carries; the complement of FFFF is 0.
    uint8_t ones[52];
    std::fill(std::begin(ones), std::end(ones), 0xFF);
    EXPECT_EQ(ComputeChecksum(ones, 52), 0x0000);
    // Words FFFF FFFF 0001 sum to 1FFFF; the first fold gives 10000, which carries again only
    // in the second: 0001, complemented FFFE (on the wire FE FF, as over network-order words).
    const uint8_t carriesTwice[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00};
    EXPECT_EQ(ComputeChecksum(carriesTwice, sizeof carriesTwice), 0xFFFE);
}

}  // namespace
}  // namespace pingarnya
