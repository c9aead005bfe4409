// One socket shared by many hosts' exchanges: a table of datagrams, each received in turn into
// the same buffer while the exchanges of three hosts are open, and the host each must be
// credited to, or none.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FakeSocketOs.h"
#include "icmp/EchoBook.h"
#include "platform/net/IpAddress.h"

namespace pingarnya {
namespace {

using fake::TBytes;

// The three hosts, by key, and the address each answers from.
constexpr int HostA = 1, HostB = 2, HostC = 3;
const char* const AddressA = "198.18.0.11";
const char* const AddressB = "198.18.0.12";
const char* const Router = "198.18.0.254";

struct TSequences {
    uint16_t A, B, C;
};

// What a datagram must do: the host credited (0: none), and how it ended the exchange.
struct TExpected {
    int Key = 0;
    std::string From = {};
    ReplyOutcome Outcome = ReplyOutcome::Echo;
    std::string Failure = {};
};

struct TReceived {
    std::function<TBytes(const TSequences&)> Datagram;
    TExpected Expected;
};

struct TBookCase {
    std::string Name;
    std::vector<TReceived> Received;
    std::vector<int> ClosedFirst = {};  // exchanges forgotten before anything arrives (timed out)
};

TBytes Reply(const char* AFrom, uint16_t ASequence, uint16_t AIdentifier = fake::OurIdentifier()) {
    return fake::TFakeSocketOs::EchoReplyDatagram(AFrom, ASequence, 64, 5, AIdentifier);
}
TBytes ErrorAbout(uint8_t AType, uint16_t ASequence, size_t AQuotedBytes = 8) {
    return fake::IpDatagram(
        Router, 250,
        fake::ErrorMessage(AType, fake::EchoMessage(ASequence, IcmpEchoRequest), 5, AQuotedBytes));
}

const std::vector<TBookCase> BookCases = {
    {"ReplyGoesToTheHostWhoseRequestItCarries",
     {{[](const TSequences& S) { return Reply(AddressA, S.A); }, {HostA, AddressA}},
      {[](const TSequences& S) { return Reply(AddressB, S.B); }, {HostB, AddressB}}}},
    // Host B answering with A's numbers ends A's exchange, from B's address, as on a socket of
    // A's own: A's status rule (the exact address) then makes it Error. B's stays open.
    {"AnotherHostsSequenceEndsThatHostsExchange",
     {{[](const TSequences& S) { return Reply(AddressB, S.A); }, {HostA, AddressB}},
      {[](const TSequences& S) { return Reply(AddressB, S.B); }, {HostB, AddressB}}}},
    {"DuplicatedReplyIsCreditedOnce",
     {{[](const TSequences& S) { return Reply(AddressA, S.A); }, {HostA, AddressA}},
      {[](const TSequences& S) { return Reply(AddressA, S.A); }, {}}}},
    {"LateReplyAfterTheTimeoutIsNobodys",
     {{[](const TSequences& S) { return Reply(AddressA, S.A); }, {}},
      {[](const TSequences& S) { return Reply(AddressB, S.B); }, {HostB, AddressB}}},
     {HostA}},
    {"ForeignIdentifierIsNobodys",
     {{[](const TSequences& S) { return Reply(AddressA, S.A, fake::ForeignIdentifier()); }, {}}}},
    {"SequenceNeverSentIsNobodys",
     {{[](const TSequences& S) { return Reply(AddressA, static_cast<uint16_t>(S.C + 1)); }, {}}}},
    {"TimestampWithOurNumbersIsNobodys",
     {{[](const TSequences& S) {
           return fake::IpDatagram(AddressA, 64, fake::EchoMessage(S.A, 13));
       },
       {}}}},
    {"OurOwnRequestLoopedBackEndsItsExchange",
     {{[](const TSequences& S) {
           return fake::IpDatagram(AddressA, 64, fake::EchoMessage(S.A, IcmpEchoRequest));
       },
       {HostA, AddressA}}}},
    {"UnreachableGoesToTheHostWhoseRequestItQuotes",
     {{[](const TSequences& S) { return ErrorAbout(IcmpDestinationUnreachable, S.B); },
       {HostB, Router, ReplyOutcome::Unreachable}},
      {[](const TSequences& S) { return Reply(AddressA, S.A); }, {HostA, AddressA}}}},
    {"TimeExceededGoesToTheHostWhoseRequestItQuotes",
     {{[](const TSequences& S) { return ErrorAbout(IcmpTimeExceeded, S.C); },
       {HostC, Router, ReplyOutcome::TtlExceeded}}}},
    {"SourceQuenchEndsItsHostsExchangeAsAFailure",
     {{[](const TSequences& S) { return ErrorAbout(IcmpSourceQuench, S.A); },
       {HostA, "", ReplyOutcome::Echo, "Non-echo type response received"}}}},
    // A reply naming C leaves its bytes in the buffer; an error cut before its quoted numbers
    // must not be read as quoting C's request from them (on a socket of one exchange the
    // leftover bytes can only be that exchange's own; here they can be anyone's).
    {"ErrorCutBeforeItsQuoteIsNobodysOverLeftoverBytes",
     {{[](const TSequences& S) {
           TBytes leftover = ErrorAbout(IcmpDestinationUnreachable, S.C);
           leftover[20] = 99;  // an unrelated type: C's exchange stays open
           return leftover;
       },
       {}},
      {[](const TSequences& S) { return ErrorAbout(IcmpDestinationUnreachable, S.C, 4); }, {}}}},
    {"DatagramShorterThanItsHeadersIsNobodys",
     {{[](const TSequences& S) {
           TBytes d = Reply(AddressA, S.A);
           d.resize(24);
           return d;
       },
       {}}}},
};

class EchoBookCase : public testing::TestWithParam<TBookCase> {};

TEST_P(EchoBookCase, CreditsEachDatagramToTheRightHostOrNone) {
    const TBookCase& c = GetParam();
    TEchoBook book(fake::OurIdentifier());
    TSequences s{};
    s.A = book.Open(HostA);
    s.B = book.Open(HostB);
    s.C = book.Open(HostC);
    for (int key : c.ClosedFirst) book.Close(key);
    TReplyBuffer buffer{};
    int n = 0;
    for (const TReceived& r : c.Received) {
        SCOPED_TRACE("datagram " + std::to_string(++n));
        const TBytes datagram = r.Datagram(s);
        std::copy(datagram.begin(), datagram.end(), buffer.begin());
        const bool wasOpen = r.Expected.Key != 0 && book.IsOpen(r.Expected.Key);
        const std::optional<TEchoMatch> match =
            book.Match(buffer, static_cast<int>(datagram.size()));
        if (r.Expected.Key == 0) {
            EXPECT_FALSE(match.has_value()) << "credited to " << match->Key;
            continue;
        }
        ASSERT_TRUE(match.has_value());
        EXPECT_TRUE(wasOpen);
        EXPECT_EQ(match->Key, r.Expected.Key);
        EXPECT_FALSE(book.IsOpen(match->Key));
        if (!r.Expected.Failure.empty()) {
            EXPECT_EQ(match->Failure.value_or(""), r.Expected.Failure);
            continue;
        }
        EXPECT_FALSE(match->Failure.has_value());
        EXPECT_EQ(match->Status.FromIpAddress, r.Expected.From);
        EXPECT_EQ(match->Status.Outcome, r.Expected.Outcome);
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, EchoBookCase, testing::ValuesIn(BookCases),
                         [](const testing::TestParamInfo<TBookCase>& AInfo) {
                             return AInfo.param.Name;
                         });

// ICMPv6 messages as the socket gives them (no IPv6 header), the sender beside them.
TBytes Echo6(uint8_t AType, uint16_t AIdentifier, uint16_t ASequence) {
    TBytes m(52, 'E');
    m[0] = AType;
    m[1] = m[2] = m[3] = 0;
    m[4] = static_cast<uint8_t>(AIdentifier);
    m[5] = static_cast<uint8_t>(AIdentifier >> 8);
    m[6] = static_cast<uint8_t>(ASequence);
    m[7] = static_cast<uint8_t>(ASequence >> 8);
    return m;
}
TBytes Error6About(uint8_t AType, uint16_t AIdentifier, uint16_t ASequence) {
    TBytes m(Icmp6QuotedMessageOffset, 0);
    m[0] = AType;
    m[Icmp6QuotedHeaderOffset] = 0x60;
    m[Icmp6QuotedHeaderOffset + Ipv6Header::NextHeaderOffset] = Icmp6ProtocolNumber;
    const TBytes quoted = Echo6(Icmp6EchoRequest, AIdentifier, ASequence);
    m.insert(m.end(), quoted.begin(), quoted.end());
    return m;
}

TEST(EchoBook6, RepliesAndErrorsGoToTheHostWhoseRequestTheyCarryOrQuote) {
    TEchoBook book(fake::OurIdentifier());
    const uint16_t a = book.Open(HostA), b = book.Open(HostB);
    const TIcmp6Source host{*ParseIpv6Literal("2001:2::11"), 64};
    const TIcmp6Source router{*ParseIpv6Literal("2001:2::fe"), 63};
    auto match = [&](const TBytes& AMessage, const TIcmp6Source& AFrom) {
        TReplyBuffer buffer{};
        std::copy(AMessage.begin(), AMessage.end(), buffer.begin());
        return book.Match6(buffer, static_cast<int>(AMessage.size()), AFrom);
    };
    EXPECT_FALSE(match(Echo6(Icmp6EchoReply, fake::ForeignIdentifier(), a), host));
    EXPECT_FALSE(match(Echo6(Icmp6EchoReply, fake::OurIdentifier(), 0), host));
    const auto error =
        match(Error6About(Icmp6DestinationUnreachable, fake::OurIdentifier(), b), router);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Key, HostB);
    EXPECT_EQ(error->Status.Outcome, ReplyOutcome::Unreachable);
    EXPECT_EQ(error->Status.FromIpAddress, "2001:2::fe");
    const auto reply = match(Echo6(Icmp6EchoReply, fake::OurIdentifier(), a), host);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Key, HostA);
    EXPECT_EQ(reply->Status.FromIpAddress, "2001:2::11");
    EXPECT_FALSE(match(Echo6(Icmp6EchoReply, fake::OurIdentifier(), a), host));  // duplicate
    EXPECT_EQ(book.OpenCount(), 0u);
}

// Sequence numbers go round the 16-bit circle, never 0 and never one still in flight: a
// host that has waited through 65535 others' requests keeps its number.
TEST(EchoBook, SequenceNumbersSkipZeroAndThoseInFlight) {
    TEchoBook book(fake::OurIdentifier());
    const uint16_t held = book.Open(0);
    EXPECT_EQ(held, 1);
    uint16_t last = held;
    for (int i = 0; i < 70000; ++i) {
        last = book.Open(1);  // reopening closes the previous one
        ASSERT_NE(last, 0);
        ASSERT_NE(last, held);
    }
    EXPECT_EQ(book.OpenCount(), 2u);
    // A new exchange of a host replaces its open one: the old number is nobody's now.
    const uint16_t before = last;
    book.Open(1);
    TReplyBuffer buffer{};
    const TBytes late = Reply(AddressA, before);
    std::copy(late.begin(), late.end(), buffer.begin());
    EXPECT_FALSE(book.Match(buffer, static_cast<int>(late.size())));
}

}  // namespace
}  // namespace pingarnya
