#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/net/SocketFilter.h"
#include "platform/net/SocketOs.h"

namespace pingarnya {

// One socket and whether it is open. Owned by a network component; destroying it closes an
// open socket. Not thread-safe: everything runs on the component's (main) thread.
class TSocketHandle {
public:
    TSocketHandle() = default;
    ~TSocketHandle();
    TSocketHandle(const TSocketHandle&) = delete;
    TSocketHandle& operator=(const TSocketHandle&) = delete;

    bool HandleAllocated() const { return FHandleAllocated; }
    TSocket Handle() const { return FHandle; }

    // Closes an open socket first. Raises EInvalidSocket "Cannot allocate socket." and is
    // left without a socket when the platform refuses.
    void OpenRawSocket(int AType, int AProtocol);
    // setsockopt, its result through CheckSocketResult.
    void SetSocketOption(int ALevel, int AOption, const void* AValue, int ALength);
    // Sends to ADotted (a text ResolveHostAddress gave) at APort's low 16 bits. Raises
    // EPackageSizeTooBig, ESocketError or ENotAllBytesSent.
    void SendToAddress(const std::string& ADotted, int APort, const uint8_t* ABuffer, int ALength);
    // Asks the platform to keep from the socket what AProgram drops
    // (TSocketOs::SetReceiveFilter). Best effort: raises nothing.
    void SetReceiveFilter(const TFilterProgram& AProgram);
    // True when the socket became readable within ATimeout ms (WaitForever: no limit). With
    // the anti-freeze in force the wait runs in slices with its message step between them.
    // Raises EConnClosedGracefully without an open socket.
    bool WaitReadable(int ATimeout);
    // recv's result unchanged: the byte count, or -1. Raises nothing.
    int ReceiveBytes(uint8_t* ABuffer, int ALength);
    // close, its result ignored; nothing without an open socket.
    void CloseRawSocket();

private:
    TSocket FHandle = InvalidSocket;
    bool FHandleAllocated = false;
};

// A wait of ATimeout ms (WaitForever: no limit) as TSocketHandle::WaitReadable cuts it, each
// slice waited by AWaitSlice (a time-out in ms: true when readable) and followed by the
// anti-freeze's message step.
bool WaitInSlices(int ATimeout, const std::function<bool(int)>& AWaitSlice);

}  // namespace pingarnya
