#include <gtest/gtest.h>

#include "FakeSocketOs.h"
#include "platform/net/NetComponent.h"
#include "platform/net/NetExceptions.h"
#include "platform/net/SocketHandle.h"
#include "platform/net/SocketStack.h"

namespace pingarnya {
namespace {

class TStackUser : public TNetComponent {};

// The order of the members matters: they are destroyed in reverse, so Handle closes a socket left
// open by a test while User and the fake still exist.
class SocketHandleTest : public ::testing::Test {
protected:
    fake::TFakeSocketOs Os;
    TStackUser User;
    TSocketHandle Handle;
    const uint8_t Bytes[52] = {8};
};

TEST_F(SocketHandleTest, RefusedSocketRaisesAndLeavesNoneOpen) {
    // The failure is armed for one call. That is why the second OpenRawSocket below succeeds
    // without anything being reset.
    Os.FailNext(fake::TOsCall::Open, 10013);
    try {
        Handle.OpenRawSocket(SockRaw, 1);
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidSocket& e) {
        EXPECT_EQ(e.Message(), "Cannot allocate socket.");
    }
    EXPECT_FALSE(Handle.HandleAllocated());
    Handle.OpenRawSocket(SockRaw, 1);  // the next attempt tries again
    EXPECT_TRUE(Handle.HandleAllocated());
}

// A seam whose platform has a stand-in for a refused raw socket, as Linux's echo socket and
// Windows' iphlpapi are: the one policy above the seams decides when it is used.
class TStandInSocketOs final : public fake::TFakeSocketOs {
public:
    int StandInsOpened = 0;
    bool RefuseStandIn = false;
    TSocket OpenStandIn(TAddressFamily AFamily, int AProtocol) override {
        Note(std::string("standin(") + (AFamily == TAddressFamily::Ipv6 ? "6," : "4,") +
             std::to_string(AProtocol) + ")");
        if (RefuseStandIn) return InvalidSocket;
        ++StandInsOpened;
        return 900 + StandInsOpened;
    }
};

TEST(EchoSocketPolicy, OnlyARightsRefusalOfAnEchoSocketTurnsToTheStandInAndOnlyOnce) {
    const struct {
        const char* Name;
        TAddressFamily Family;
        int Protocol;
        int RawError;
        bool RefuseStandIn;
        bool StandInOpens;
        int Error;  // when nothing opens
    } cases[] = {
        {"Ipv4RefusedForRights", TAddressFamily::Ipv4, 1, 10013, false, true, 0},
        {"Ipv6RefusedForRights", TAddressFamily::Ipv6, 58, 10013, false, true, 0},
        {"NoSuchFamily", TAddressFamily::Ipv6, 58, 10047, false, false, 10047},
        {"NoDescriptorsLeft", TAddressFamily::Ipv4, 1, 10024, false, false, 10024},
        {"NotAnEchoProtocol", TAddressFamily::Ipv4, 6, 10013, false, false, 10013},
        {"StandInRefusedToo", TAddressFamily::Ipv4, 1, 10013, true, false, 10013},
    };
    for (const auto& c : cases) {
        TStandInSocketOs os;
        os.RefuseStandIn = c.RefuseStandIn;
        os.FailNext(fake::TOsCall::Open, c.RawError);
        int error = 0;
        const TSocket first = os.OpenEchoSocket(c.Family, SockRaw, c.Protocol, error);
        EXPECT_EQ(first != InvalidSocket, c.StandInOpens) << c.Name;
        if (!c.StandInOpens) {
            EXPECT_EQ(error, c.Error) << c.Name;
        }
        // Remembered only where the stand-in served: the rights do not change during a run,
        // so the next socket is the stand-in at once, and the raw socket is not asked again.
        EXPECT_EQ(os.RawRefusal(), c.StandInOpens ? 10013 : 0) << c.Name;
        const int opensBefore = os.OpenCount();
        const TSocket second = os.OpenEchoSocket(c.Family, SockRaw, c.Protocol, error);
        EXPECT_NE(second, InvalidSocket) << c.Name;
        EXPECT_EQ(os.OpenCount(), opensBefore + (c.StandInOpens ? 0 : 1)) << c.Name;
        EXPECT_EQ(os.StandInsOpened, c.StandInOpens ? 2 : 0) << c.Name;
    }
}

TEST_F(SocketHandleTest, Ipv6OpenFailureNamesItsNumberUnlessItIsTheRights) {
    Os.FailNext(fake::TOsCall::Open, 10047);
    try {
        Handle.OpenRawSocket(SockRaw, 58, TAddressFamily::Ipv6, true);
        ADD_FAILURE() << "no exception";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.Message(),
                  "Socket Error # 10047\r\nAddress family not supported by protocol family.");
    }
    Os.FailNext(fake::TOsCall::Open, 10013);
    EXPECT_THROW(Handle.OpenRawSocket(SockRaw, 58, TAddressFamily::Ipv6, true), EInvalidSocket);
    // IPv4 keeps its one message for any refusal.
    Os.FailNext(fake::TOsCall::Open, 10024);
    EXPECT_THROW(Handle.OpenRawSocket(SockRaw, 1), EInvalidSocket);
    EXPECT_FALSE(Handle.HandleAllocated());
}

TEST_F(SocketHandleTest, OpeningAgainClosesTheOpenSocketFirst) {
    Handle.OpenRawSocket(SockRaw, 1);
    const TSocket first = Handle.Handle();
    Handle.OpenRawSocket(SockRaw, 1);
    EXPECT_NE(Handle.Handle(), first);
    // Had the first socket been left open, the count would be 2.
    EXPECT_EQ(Os.OpenSocketCount(), 1);
}

// Result is what the faked send returns and Code the error it leaves behind. With -1 the code
// chooses the exception; another value is a byte count, compared with the 52 bytes asked for.
struct TSendFailure {
    int Result;
    int Code;
    const char* ClassName;
    const char* Message;
};

void PrintTo(const TSendFailure& ACase, std::ostream* AOut) {
    *AOut << ACase.ClassName << " for result " << ACase.Result << " code " << ACase.Code;
}

class SendToFailureTest : public SocketHandleTest,
                          public ::testing::WithParamInterface<TSendFailure> {};

TEST_P(SendToFailureTest, RaisesAndKeepsTheSocket) {
    Handle.OpenRawSocket(SockRaw, 1);
    Os.FailNext(fake::TOsCall::SendTo, GetParam().Code, GetParam().Result);
    try {
        Handle.SendTo(TIpAddress::FromIpv4({198, 18, 0, 2}), 0, Bytes, 52);
        ADD_FAILURE() << "no exception";
    } catch (const ENetException& e) {
        EXPECT_STREQ(e.ClassName(), GetParam().ClassName);
        EXPECT_EQ(e.Message(), GetParam().Message);
    }
    EXPECT_TRUE(Handle.HandleAllocated());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SendToFailureTest,
    ::testing::Values(
        TSendFailure{-1, 10040, "EPackageSizeTooBig", "Package Size Too Big."},
        TSendFailure{-1, 10065, "ESocketError", "Socket Error # 10065\r\nNo route to host."},
        TSendFailure{-1, 10051, "ESocketError", "Socket Error # 10051\r\nNetwork is unreachable."},
        TSendFailure{-1, 10013, "ESocketError", "Socket Error # 10013\r\nAccess denied."},
        TSendFailure{51, 0, "ENotAllBytesSent", "Not all bytes sent."},
        TSendFailure{0, 0, "ENotAllBytesSent", "Not all bytes sent."}));

TEST_F(SocketHandleTest, SendsToTheDottedAddressAndLowPortBits) {
    Handle.OpenRawSocket(SockRaw, 1);
    Handle.SendTo(TIpAddress::FromIpv4(ParseDottedAddress("$C6.18.0.x2")), 0x12345, Bytes, 52);
    ASSERT_EQ(Os.Sends().size(), 1u);
    EXPECT_EQ(Os.Sends()[0].To, "198.18.0.2");
    EXPECT_EQ(Os.Sends()[0].Port, 0x2345);
    EXPECT_EQ(Os.Sends()[0].Bytes.size(), 52u);
    // An IPv6 socket of the same kind, the address with its interface.
    Handle.OpenRawSocket(SockRaw, 58, TAddressFamily::Ipv6);
    EXPECT_EQ(Handle.Family(), TAddressFamily::Ipv6);
    Handle.SendTo(TIpAddress::FromIpv6(ParseIpv6Literal("fe80::2")->Bytes, 3), 0, Bytes, 52);
    ASSERT_EQ(Os.Sends().size(), 2u);
    EXPECT_EQ(Os.Sends()[1].To, "fe80::2%3");
    EXPECT_EQ(Os.Trace()[Os.Trace().size() - 2].substr(0, 13), "socket6(3,58)");
}

// A raw socket is never connected: a shutdown could only fail, so closing is the one call.
TEST_F(SocketHandleTest, CloseOnlyClosesAndIgnoresItsFailure) {
    Handle.OpenRawSocket(SockRaw, 1);
    const TSocket socket = Handle.Handle();
    Os.FailNext(fake::TOsCall::Close, 10009);
    EXPECT_NO_THROW(Handle.CloseRawSocket());
    EXPECT_FALSE(Handle.HandleAllocated());
    const auto& trace = Os.Trace();
    ASSERT_GE(trace.size(), 2u);
    // The open and the close must be neighbours in the trace; a shutdown between them would move
    // the open one place back.
    EXPECT_EQ(trace[trace.size() - 2], "socket(3,1)=" + std::to_string(socket));
    EXPECT_EQ(trace.back(), "close(" + std::to_string(socket) + ")");
    const size_t calls = trace.size();
    Handle.CloseRawSocket();  // nothing open: nothing done
    EXPECT_EQ(Os.Trace().size(), calls);
}

TEST_F(SocketHandleTest, ReceiveFailureIsGivenBackNotRaised) {
    Handle.OpenRawSocket(SockRaw, 1);
    Os.FailNext(fake::TOsCall::Receive, 10054);
    uint8_t buffer[16];
    EXPECT_EQ(Handle.ReceiveBytes(buffer, sizeof buffer), -1);
}

TEST_F(SocketHandleTest, FailedOptionRaisesSocketErrorAndKeepsTheSocket) {
    Handle.OpenRawSocket(SockRaw, 1);
    Os.FailNext(fake::TOsCall::SetOption, 10042);
    const int ttl = 128;
    try {
        Handle.SetSocketOption(IpProtoIp, IpTtl, &ttl, 4);
        ADD_FAILURE() << "no exception";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.ErrorCode(), 10042);
    }
    EXPECT_TRUE(Handle.HandleAllocated());
}

// The inner scope ends the handle before the fake and the component, so its close can be counted.
TEST(SocketHandleLifeTest, DestructionClosesAnOpenSocket) {
    fake::TFakeSocketOs os;
    TStackUser user;
    {
        TSocketHandle handle;
        handle.OpenRawSocket(SockRaw, 1);
    }
    EXPECT_EQ(os.CloseCount(), 1);
    EXPECT_EQ(os.OpenSocketCount(), 0);
}

}  // namespace
}  // namespace pingarnya
