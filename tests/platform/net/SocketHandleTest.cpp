/*
 * Runs TSocketHandle against a fake socket layer that can be told to fail its next call of a kind
 * and that records sends and calls. The tests open a raw socket, make one operation fail or
 * succeed, and then look at both the handle and the fake. A refused open, a failed or short send
 * and a failed option raise exceptions, while a failed receive is returned and a failed close is
 * ignored. After a failed send or option the socket stays open, so the caller can go on using it.
 */
#include <gtest/gtest.h>

#include "FakeSocketOs.h"
#include "platform/net/NetComponent.h"
#include "platform/net/NetExceptions.h"
#include "platform/net/SocketHandle.h"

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

// SocketHandleTest is already a googletest Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in Test a second time.
class SendToAddressFailureTest : public SocketHandleTest,
                                 public ::testing::WithParamInterface<TSendFailure> {};

TEST_P(SendToAddressFailureTest, RaisesAndKeepsTheSocket) {
    Handle.OpenRawSocket(SockRaw, 1);
    Os.FailNext(fake::TOsCall::SendTo, GetParam().Code, GetParam().Result);
    try {
        Handle.SendToAddress("198.18.0.2", 0, Bytes, 52);
        ADD_FAILURE() << "no exception";
    } catch (const ENetException& e) {
        // The catch takes the common base, so the class is told by its name.
        EXPECT_STREQ(e.ClassName(), GetParam().ClassName);
        EXPECT_EQ(e.Message(), GetParam().Message);
    }
    EXPECT_TRUE(Handle.HandleAllocated());
}

// 10040 has a class of its own, while the other codes become ESocketError with the table text. A
// result of 51 is one byte short, and 0 is a short send too, not a failure with a code.
INSTANTIATE_TEST_SUITE_P(
    Table, SendToAddressFailureTest,
    ::testing::Values(
        TSendFailure{-1, 10040, "EPackageSizeTooBig", "Package Size Too Big."},
        TSendFailure{-1, 10065, "ESocketError", "Socket Error # 10065\r\nNo route to host."},
        TSendFailure{-1, 10051, "ESocketError", "Socket Error # 10051\r\nNetwork is unreachable."},
        TSendFailure{-1, 10013, "ESocketError", "Socket Error # 10013\r\nAccess denied."},
        TSendFailure{51, 0, "ENotAllBytesSent", "Not all bytes sent."},
        TSendFailure{0, 0, "ENotAllBytesSent", "Not all bytes sent."}));

TEST_F(SocketHandleTest, SendsToTheDottedAddressAndLowPortBits) {
    Handle.OpenRawSocket(SockRaw, 1);
    // $C6 is 12 * 16 + 6 = 198 and x2 is 2. The port keeps its low 16 bits, so 0x12345 becomes
    // 0x2345.
    Handle.SendToAddress("$C6.18.0.x2", 0x12345, Bytes, 52);
    ASSERT_EQ(Os.Sends().size(), 1u);
    EXPECT_EQ(Os.Sends()[0].To, "198.18.0.2");
    EXPECT_EQ(Os.Sends()[0].Port, 0x2345);
    EXPECT_EQ(Os.Sends()[0].Bytes.size(), 52u);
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
