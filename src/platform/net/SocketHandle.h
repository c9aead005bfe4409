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

    // The family of the open socket (or of the last one opened).
    TAddressFamily Family() const { return FFamily; }

    // Closes an open socket first, then opens one of AFamily through the one policy for raw
    // sockets and their stand-ins (TSocketOs::OpenEchoSocket). Raises EInvalidSocket "Cannot
    // allocate socket." and is left without a socket when the platform refuses; with
    // ANameFailure, a failure that is no refusal of rights raises ESocketError with its own
    // number instead (10047: the system has no such family).
    void OpenRawSocket(int AType, int AProtocol, TAddressFamily AFamily = TAddressFamily::Ipv4,
                       bool ANameFailure = false);
    // setsockopt, its result through CheckSocketResult.
    void SetSocketOption(int ALevel, int AOption, const void* AValue, int ALength);
    // Sends to AAddress at APort's low 16 bits. Raises EPackageSizeTooBig, ESocketError or
    // ENotAllBytesSent.
    void SendTo(const TIpAddress& AAddress, int APort, const uint8_t* ABuffer, int ALength);
    // Asks the platform to keep from the socket what AProgram drops
    // (TSocketOs::SetReceiveFilter). Best effort: raises nothing; true when the filter is in
    // place.
    bool SetReceiveFilter(const TFilterProgram& AProgram);
    // True when the socket became readable within ATimeout ms (WaitForever: no limit). With
    // the anti-freeze in force the wait runs in slices with its message step between them.
    // Raises EConnClosedGracefully without an open socket.
    bool WaitReadable(int ATimeout);
    // recv's result unchanged: the byte count, or -1. Raises nothing. AFrom, when given, is
    // told the sender and the hop limit (TSocketOs::Receive).
    int ReceiveBytes(uint8_t* ABuffer, int ALength, TReceivedFrom* AFrom = nullptr);
    // Reads and drops what is queued on the open socket, without waiting and without the
    // anti-freeze's message step: at most AMost datagrams. True when nothing is left queued
    // (or no socket is open); false when more than AMost were queued, or the socket failed.
    bool DiscardQueued(int AMost);
    // close, its result ignored; nothing without an open socket.
    void CloseRawSocket();

private:
    TSocket FHandle = InvalidSocket;
    bool FHandleAllocated = false;
    TAddressFamily FFamily = TAddressFamily::Ipv4;
};

// A wait of ATimeout ms (WaitForever: no limit) as TSocketHandle::WaitReadable cuts it, each
// slice waited by AWaitSlice (a time-out in ms: true when readable) and followed by the
// anti-freeze's message step.
bool WaitInSlices(int ATimeout, const std::function<bool(int)>& AWaitSlice);

}  // namespace pingarnya
