/*
 * Drives TRawClient and TIcmpClient against a fake socket system that records opens, options,
 * lookups, sends, waits and closes, then checks those records. A client opens its socket only when
 * EnsureSocket, or a call that needs the socket, first runs, and it keeps that socket and its TTL
 * setting for later calls. Each test creates the fake before its clients, so that the clients are
 * destroyed first and their closing calls still reach it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "FakeSocketOs.h"
#include "icmp/IcmpClient.h"
#include "icmp/RawClient.h"
#include "platform/net/NetExceptions.h"
#include "platform/net/SocketStack.h"

namespace pingarnya {
namespace {

// Searching with rfind from position 0 can match only at the start of a line, so APrefix appearing
// later in a trace line is not counted.
int CountOf(const std::vector<std::string>& ATrace, const std::string& APrefix) {
    return static_cast<int>(
        std::count_if(ATrace.begin(), ATrace.end(),
                      [&](const std::string& ALine) { return ALine.rfind(APrefix, 0) == 0; }));
}

TEST(RawBaseTest, ConstructionDefaults) {
    fake::TFakeSocketOs os;
    TRawClient raw;
    EXPECT_EQ(raw.BufferSize(), 8192);
    EXPECT_EQ(raw.Host(), "");
    EXPECT_EQ(raw.Port(), 0);
    EXPECT_EQ(raw.Protocol(), 255);
    EXPECT_EQ(raw.ReceiveTimeout(), 0);
    EXPECT_EQ(raw.OutgoingTtl(), 128);
    TIcmpClient icmp;
    EXPECT_EQ(icmp.Protocol(), 1);
    EXPECT_EQ(icmp.ReceiveTimeout(), 5000);
    EXPECT_EQ(icmp.SequenceCounter(), 3489);
    EXPECT_EQ(icmp.RequestLength(), 0);
    EXPECT_EQ(icmp.LastReplyStatus().FromIpAddress, "");
    EXPECT_EQ(os.OpenCount(), 0);  // no socket before the first send
}

TEST(RawBaseTest, EnsureSocketOpensOnceAndSetsTtlOnce) {
    fake::TFakeSocketOs os;
    TRawClient raw;
    raw.SetProtocol(1);
    const TSocket socket = raw.EnsureSocket().Handle();
    raw.EnsureSocket();
    raw.EnsureSocket();
    EXPECT_EQ(os.OpenCount(), 1);
    EXPECT_EQ(os.Trace().front(), "socket(3,1)=" + std::to_string(socket));
    // Three calls to EnsureSocket leave one option call, so the two later calls neither reopen the
    // socket nor set the TTL again.
    ASSERT_EQ(os.Options().size(), 1u);
    for (const fake::TOptionCall& option : os.Options()) {
        EXPECT_EQ(option.Socket, socket);
        EXPECT_EQ(option.Level, IpProtoIp);
        EXPECT_EQ(option.Option, IpTtl);
        EXPECT_EQ(option.Value, 128);
        EXPECT_EQ(option.Length, 4);
    }
}

TEST(RawBaseTest, RefusedTtlOptionRaisesWithTheSocketLeftOpen) {
    fake::TFakeSocketOs os;
    TRawClient raw;
    os.FailNext(fake::TOsCall::SetOption, 10042);
    EXPECT_THROW(raw.EnsureSocket(), ESocketError);
    EXPECT_EQ(os.OpenSocketCount(), 1);
    // The next call sets it again on the same socket, and only that once.
    raw.EnsureSocket();
    raw.EnsureSocket();
    EXPECT_EQ(os.OpenCount(), 1);
    // The fake records the refused call too: one refused, one accepted on the retry, none from the
    // last EnsureSocket.
    EXPECT_EQ(os.Options().size(), 2u);
}

// A fresh socket after a close gets its TTL again.
TEST(RawBaseTest, ReopenedSocketGetsTheTtlAgain) {
    fake::TFakeSocketOs os;
    TRawClient raw;
    raw.EnsureSocket().CloseRawSocket();
    raw.EnsureSocket();
    EXPECT_EQ(os.OpenCount(), 2);
    ASSERT_EQ(os.Options().size(), 2u);
    EXPECT_NE(os.Options()[0].Socket, os.Options()[1].Socket);
}

TEST(RawBaseTest, ReceiveWithoutRoomDoesNotTouchTheSocket) {
    fake::TFakeSocketOs os;
    TRawClient raw;
    uint8_t buffer[8];
    EXPECT_EQ(raw.ReceiveDatagram(buffer, 0, 100), 0);
    EXPECT_EQ(raw.ReceiveDatagram(buffer, -5, 100), 0);
    // A null buffer counts as no room even with a positive length.
    EXPECT_EQ(raw.ReceiveDatagram(nullptr, 8, 100), 0);
    EXPECT_TRUE(os.Trace().empty());
}

TEST(RawBaseTest, NegativeTimeOutWaitsReceiveTimeout) {
    fake::TFakeSocketOs os;
    TRawClient raw;
    raw.SetReceiveTimeout(700);
    uint8_t buffer[64];
    EXPECT_EQ(raw.ReceiveDatagram(buffer, sizeof buffer, -1), 0);
    EXPECT_EQ(os.WaitTimeouts(), std::vector<int>{700});  // no anti-freeze: one wait
}

TEST(RawBaseTest, ReceiveThatFindsDataSetsNoOption) {
    fake::TFakeSocketOs os;
    TRawClient raw;
    raw.EnsureSocket();
    os.Deliver(5, fake::TFakeSocketOs::EchoReplyDatagram("198.18.0.2", 9));
    uint8_t buffer[1024];
    // Counted after EnsureSocket, because opening already set the TTL; the difference is then what
    // receiving alone adds.
    const size_t before = os.Options().size();
    EXPECT_EQ(raw.ReceiveDatagram(buffer, sizeof buffer, 100), 72);
    EXPECT_EQ(os.Options().size() - before, 0u);
}

TEST(RawBaseTest, SendResolvesEveryTimeAndLookupFailureOpensNothing) {
    fake::TFakeSocketOs os;
    os.AddHost("peer", "198.18.0.2");
    TRawClient raw;
    const uint8_t bytes[4] = {1, 2, 3, 4};
    raw.SendDatagram("peer", 0, bytes, 4);
    raw.SendDatagram("peer", 0, bytes, 4);
    // Two sends to one name make two lookups, so the address is not kept between sends.
    EXPECT_EQ(os.Lookups().size(), 2u);
    EXPECT_EQ(os.Sends().back().To, "198.18.0.2");
    TRawClient other;
    // The lookup runs before the socket is opened, so its failure leaves the open count at 1.
    EXPECT_THROW(other.SendDatagram("unknown", 0, bytes, 4), ESocketError);
    EXPECT_EQ(os.OpenCount(), 1);  // only the first client's
}

TEST(RawBaseTest, SocketIsClosedBeforeTheStackGoes) {
    fake::TFakeSocketOs os;
    {
        // The inner scope ends the client while the fake is still alive, so the checks below can
        // see what its destructor did.
        TIcmpClient client;
        client.EnsureSocket();
    }
    EXPECT_EQ(os.CloseCount(), 1);
    EXPECT_EQ(os.ClosesWithoutStack(), 0);
    EXPECT_FALSE(SocketStackExists());
    // A raw socket is never connected: shutting it down could only fail.
    EXPECT_EQ(CountOf(os.Trace(), "shutdown("), 0);
}

}  // namespace
}  // namespace pingarnya
