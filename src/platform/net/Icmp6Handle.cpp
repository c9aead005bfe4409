/*
 * Owns one ICMPv6 socket for the object's lifetime and turns the failures of opening, setting the
 * hop limit and sending into exceptions. Each failure's number is read from the seam straight
 * after the failed call, before another call can replace it. Waiting and receiving report through
 * their results instead.
 */
#include "platform/net/Icmp6Handle.h"

#include "platform/net/NetExceptions.h"
#include "platform/net/SocketHandle.h"
#include "platform/net/SocketStack.h"

namespace pingarnya {

namespace {
constexpr int WsaEAcces = 10013;
}  // namespace

TIcmp6Handle::TIcmp6Handle() {
    TIcmp6Os& os = Icmp6Os();
    FHandle = os.Open();
    if (FHandle != InvalidSocket) return;
    // "Cannot allocate socket." stands for the rights failure, as for IPv4. Anything else (a
    // kernel without IPv6: 10047; a system that has no ICMPv6 socket: 10043) says so at once
    // by its own number.
    const int code = os.LastError();
    if (code != WsaEAcces) SocketStack().RaiseSocketError(code);
    throw EInvalidSocket("Cannot allocate socket.");
}

// Runs only after a constructor that succeeded, so the handle is an open one.
TIcmp6Handle::~TIcmp6Handle() { Icmp6Os().Close(FHandle); }

void TIcmp6Handle::SetHopLimit(int AHopLimit) {
    TIcmp6Os& os = Icmp6Os();
    if (os.SetHopLimit(FHandle, AHopLimit) == SocketErrorResult)
        SocketStack().RaiseSocketError(os.LastError());
}

void TIcmp6Handle::SendTo(const uint8_t* ABuffer, int ALength, const TIpv6Bytes& AAddress,
                          uint32_t AScopeId) {
    TIcmp6Os& os = Icmp6Os();
    const int result = os.SendTo(FHandle, ABuffer, ALength, AAddress, AScopeId);
    // Tested before the length comparison, since -1 differs from ALength too and would be reported
    // as a short send.
    if (result == SocketErrorResult) {
        const int code = os.LastError();
        if (code == WsaEMsgSize) throw EPackageSizeTooBig("Package Size Too Big.");
        SocketStack().RaiseSocketError(code);
    }
    if (result != ALength) throw ENotAllBytesSent("Not all bytes sent.");
}

bool TIcmp6Handle::WaitReadable(int ATimeout) {
    const TSocket socket = FHandle;
    // Only 1 counts as readable; a failed slice (-1) is treated like one that ran out (0).
    return WaitInSlices(
        ATimeout, [socket](int ASlice) { return Icmp6Os().WaitReadable(socket, ASlice) == 1; });
}

int TIcmp6Handle::Receive(uint8_t* ABuffer, int ALength, TIpv6Bytes& AFrom, uint32_t& AScopeId,
                          uint8_t& AHopLimit) {
    // Nothing is raised here: after -1 the caller asks LastError(). On Windows 0 can also mean
    // that the echo request timed out.
    return Icmp6Os().Receive(FHandle, ABuffer, ALength, AFrom, AScopeId, AHopLimit);
}

}  // namespace pingarnya
