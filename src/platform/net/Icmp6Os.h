#pragma once

#include <cstdint>

#include "platform/net/Inet6Headers.h"
#include "platform/net/SocketOs.h"

namespace pingarnya {

// Every operating-system call of an ICMPv6 echo exchange, and nothing else; one
// implementation per platform (Icmp6Os_posix.cpp, Icmp6Os_win.cpp). Results follow the
// socket seam's convention (SocketOs.h): -1 or InvalidSocket on failure, LastError() then
// giving it as a Windows Sockets number.
class TIcmp6Os {
public:
    virtual ~TIcmp6Os();

    // An ICMPv6 socket for echo exchanges. Raw where this process may open one: the kernel
    // fills in the checksum, lets through only Icmp6AnswerTypes (ICMP6_FILTER) and tells each
    // message's hop limit. Where raw sockets are refused, the platform's unprivileged way to
    // send echo requests, handing up what it tells as the messages a raw socket would give.
    // A kernel without IPv6 fails with 10047 (address family not supported).
    virtual TSocket Open() = 0;
    // The hop limit of what the socket sends to unicast addresses (IPV6_UNICAST_HOPS).
    virtual int SetHopLimit(TSocket ASocket, int AHopLimit) = 0;
    // sendto: ALength bytes of ICMPv6 message to AAddress on interface AScopeId (0: none).
    virtual int SendTo(TSocket ASocket, const uint8_t* ABuffer, int ALength,
                       const TIpv6Bytes& AAddress, uint32_t AScopeId) = 0;
    // 1 readable, 0 nothing within ATimeout ms (>= 0, or WaitForever), -1 failure.
    virtual int WaitReadable(TSocket ASocket, int ATimeout) = 0;
    // One ICMPv6 message, cut to ALength bytes: its byte count with its sender (address and
    // interface) and the hop limit it arrived with (0 when not told), or -1.
    virtual int Receive(TSocket ASocket, uint8_t* ABuffer, int ALength, TIpv6Bytes& AFrom,
                        uint32_t& AScopeId, uint8_t& AHopLimit) = 0;
    virtual int Close(TSocket ASocket) = 0;
    virtual int LastError() = 0;
};

// The platform's implementation.
TIcmp6Os& Icmp6Os();

}  // namespace pingarnya
