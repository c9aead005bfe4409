// The Windows socket seam against Winsock itself, without opening a socket: library start-up
// and its pairing, error numbers passed on as Winsock gives them, and the kernel's ticks.
#include <gtest/gtest.h>

// Winsock 2 before windows.h, which would otherwise bring in the old winsock.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <string>

#include "platform/net/SocketLibrary.h"
#include "platform/net/SocketOs.h"
#include "platform/net/Ticks.h"

namespace pingarnya {
namespace {

constexpr int WsaNotInitialised = 10093;  // no table text: its message ends in the line break
constexpr int WsaNotSocket = 10038;
constexpr int WsaSocketTypeNotSupported = 10044;

// A handle value Winsock never hands out (handles are multiples of four).
constexpr TSocket NoSuchSocket = 0x7FFFFFF1;

// Whether Winsock is started, told by a call that needs it: closing a non-socket fails with
// "not a socket" when it is, "not initialised" when it is not.
int CloseProbe() {
    NativeSocketOs().Close(NoSuchSocket);
    return NativeSocketOs().LastError();
}

TEST(SocketLibraryTest, StartsAndStopsInPairsAndTheLastStopCleansUp) {
    EXPECT_EQ(CloseProbe(), WsaNotInitialised);
    StartSocketLibrary();
    StartSocketLibrary();
    EXPECT_EQ(CloseProbe(), WsaNotSocket);
    StopSocketLibrary();
    // One start is still in force.
    EXPECT_EQ(CloseProbe(), WsaNotSocket);
    StopSocketLibrary();
    EXPECT_EQ(CloseProbe(), WsaNotInitialised);
    // A stop without a start is harmless.
    StopSocketLibrary();
    EXPECT_EQ(CloseProbe(), WsaNotInitialised);
}

TEST(SocketLibraryTest, StartsAgainAfterTheLastStop) {
    StartSocketLibrary();
    StopSocketLibrary();
    StartSocketLibrary();
    EXPECT_EQ(CloseProbe(), WsaNotSocket);
    StopSocketLibrary();
}

// Failures come back as -1 (or no socket) with Winsock's own number, untranslated.
class WinsockSeamTest : public ::testing::Test {
protected:
    WinsockSeamTest() { StartSocketLibrary(); }
    ~WinsockSeamTest() override { StopSocketLibrary(); }
    TSocketOs& Os = NativeSocketOs();
};

TEST_F(WinsockSeamTest, CallsOnANonSocketGiveWinsocksNumber) {
    EXPECT_EQ(Os.Close(NoSuchSocket), SocketErrorResult);
    EXPECT_EQ(Os.LastError(), WsaNotSocket);
    EXPECT_EQ(Os.Shutdown(NoSuchSocket, SdSend), SocketErrorResult);
    EXPECT_EQ(Os.LastError(), WsaNotSocket);
    EXPECT_EQ(Os.WaitReadable(NoSuchSocket, 0), SocketErrorResult);
    EXPECT_EQ(Os.LastError(), WsaNotSocket);
    const int ttl = 128;
    EXPECT_EQ(Os.SetSocketOption(NoSuchSocket, IpProtoIp, IpTtl, &ttl, sizeof ttl),
              SocketErrorResult);
    EXPECT_EQ(Os.LastError(), WsaNotSocket);
}

TEST_F(WinsockSeamTest, OnlyRawSocketsAreOpened) {
    EXPECT_EQ(Os.OpenRawSocket(TAddressFamily::Ipv4, SOCK_DGRAM, IPPROTO_ICMP), InvalidSocket);
    EXPECT_EQ(Os.LastError(), WsaSocketTypeNotSupported);
}

TEST_F(WinsockSeamTest, ErrorIsKeptAcrossLaterSuccessfulCalls) {
    EXPECT_EQ(Os.Close(NoSuchSocket), SocketErrorResult);
    std::string name;
    EXPECT_EQ(Os.GetHostName(name), 0);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(Os.LastError(), WsaNotSocket);
}

TEST(WinsockLookupTest, LookupBeforeStartUpFailsWithWinsocksNumber) {
    // Winsock refuses before any query leaves the process.
    TIpv4Address address{};
    EXPECT_FALSE(NativeSocketOs().LookupHost("localhost", address));
    EXPECT_EQ(NativeSocketOs().LastError(), WsaNotInitialised);
}

TEST(WindowsTicksTest, AreTheKernelsCount) {
    const DWORD before = ::GetTickCount();
    const uint32_t ours = GetTickCount();
    const DWORD after = ::GetTickCount();
    EXPECT_LE(static_cast<uint32_t>(ours - before), static_cast<uint32_t>(after - before));
    EXPECT_EQ(GetCurrentProcessId(), static_cast<uint32_t>(::GetCurrentProcessId()));
}

}  // namespace
}  // namespace pingarnya
