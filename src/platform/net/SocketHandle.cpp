#include "platform/net/SocketHandle.h"

#include "platform/net/AntiFreeze.h"
#include "platform/net/NetExceptions.h"
#include "platform/net/SocketStack.h"

namespace pingarnya {

TSocketHandle::~TSocketHandle() { CloseRawSocket(); }

void TSocketHandle::OpenRawSocket(int AType, int AProtocol, TAddressFamily AFamily,
                                  bool ANameFailure) {
    CloseRawSocket();
    int error = 0;
    const TSocket socket = SocketOs().OpenEchoSocket(AFamily, AType, AProtocol, error);
    if (socket == InvalidSocket) {
        // "Cannot allocate socket." stands for the rights failure. Anything else (a kernel
        // without IPv6: 10047; a system without an ICMPv6 socket: 10043) can say so at once by
        // its own number.
        if (ANameFailure && error != WsaEAcces) SocketStack().RaiseSocketError(error);
        throw EInvalidSocket("Cannot allocate socket.");
    }
    FHandle = socket;
    FHandleAllocated = true;
    FFamily = AFamily;
}

void TSocketHandle::SetSocketOption(int ALevel, int AOption, const void* AValue, int ALength) {
    SocketStack().CheckSocketResult(
        SocketOs().SetSocketOption(FHandle, ALevel, AOption, AValue, ALength));
}

void TSocketHandle::SendTo(const TIpAddress& AAddress, int APort, const uint8_t* ABuffer,
                           int ALength) {
    TSocketOs& os = SocketOs();
    const int result =
        os.SendTo(FHandle, ABuffer, ALength, AAddress, static_cast<uint16_t>(APort & 0xFFFF));
    if (result == SocketErrorResult) {
        const int code = os.LastError();
        if (code == WsaEMsgSize) throw EPackageSizeTooBig("Package Size Too Big.");
        SocketStack().RaiseSocketError(code);
    }
    if (result != ALength) throw ENotAllBytesSent("Not all bytes sent.");
}

bool TSocketHandle::SetReceiveFilter(const TFilterProgram& AProgram) {
    return FHandleAllocated && SocketOs().SetReceiveFilter(FHandle, AProgram);
}

namespace {

// One select-like slice and the anti-freeze's step after it.
bool WaitSlice(const std::function<bool(int)>& AWaitSlice, int ATimeout) {
    // A negative time-out other than WaitForever has no meaning for the platform: a poll.
    const int timeout = ATimeout < 0 && ATimeout != WaitForever ? 0 : ATimeout;
    const bool readable = AWaitSlice(timeout);
    TAntiFreeze::DoProcess(!readable);
    return readable;
}

}  // namespace

// With the anti-freeze in force a wait of t > I ms is ceil(t / I) slices: first the remainder
// t - (ceil(t / I) - 1) * I, then slices of I; it stops after the first slice that finds data.
// So 5000 ms is 20 x 250 and 5100 ms is 100 then 20 x 250. Time the message step takes is not
// counted: a wait lasts t plus that time. Done as a loop, so a very long wait cannot exhaust
// the stack as a recursion per slice would.
bool WaitInSlices(int ATimeout, const std::function<bool(int)>& AWaitSlice) {
    const TAntiFreeze* antiFreeze = TAntiFreeze::InForce() ? TAntiFreeze::Instance() : nullptr;
    const int slice = antiFreeze ? antiFreeze->IdleTimeOut() : 0;  // ms
    if (slice <= 0) return WaitSlice(AWaitSlice, ATimeout);
    if (ATimeout == WaitForever) {
        while (!WaitSlice(AWaitSlice, slice)) {
        }
        return true;
    }
    if (ATimeout <= slice) return WaitSlice(AWaitSlice, ATimeout);
    const int slices = ATimeout / slice + (ATimeout % slice != 0 ? 1 : 0);
    if (WaitSlice(AWaitSlice, ATimeout - (slices - 1) * slice)) return true;
    for (int i = 1; i < slices; ++i) {
        if (WaitSlice(AWaitSlice, slice)) return true;
    }
    return false;
}

bool TSocketHandle::WaitReadable(int ATimeout) {
    if (!FHandleAllocated) throw EConnClosedGracefully("Connection Closed Gracefully.");
    const TSocket socket = FHandle;
    return WaitInSlices(ATimeout, [socket](int ASlice) {
        return SocketOs().WaitReadable(socket, ASlice) == 1;  // failure: not readable
    });
}

int TSocketHandle::ReceiveBytes(uint8_t* ABuffer, int ALength, TReceivedFrom* AFrom) {
    return SocketOs().Receive(FHandle, ABuffer, ALength, AFrom);
}

bool TSocketHandle::DiscardQueued(int AMost) {
    if (!FHandleAllocated) return true;
    TSocketOs& os = SocketOs();
    // A datagram longer than this is cut to it and its rest dropped, which is all that is
    // wanted of it.
    uint8_t scratch[1024];
    for (int read = 0;; ++read) {
        const int readable = os.WaitReadable(FHandle, 0);
        if (readable == 0) return true;
        if (readable < 0 || read == AMost) return false;
        if (os.Receive(FHandle, scratch, static_cast<int>(sizeof scratch), nullptr) < 0)
            return false;
    }
}

void TSocketHandle::CloseRawSocket() {
    if (!FHandleAllocated) return;
    // Marked closed first: whatever the call below reports, the socket is given up. No
    // shutdown before it: a raw socket is never connected, so shutting down its sending side
    // can only fail (ENOTCONN, WSAENOTCONN), and the close ends both directions anyway.
    FHandleAllocated = false;
    const TSocket socket = FHandle;
    FHandle = InvalidSocket;
    SocketOs().Close(socket);
}

}  // namespace pingarnya
