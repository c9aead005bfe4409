#pragma once

#include <cstdint>

#include "platform/net/Icmp6Os.h"

namespace pingarnya {

// The one ICMPv6 socket of an echo exchange, opened by the constructor and closed by the
// destructor; its failures raised as the IPv4 socket's are (SocketHandle.h). Main thread only.
class TIcmp6Handle {
public:
    // Raises EInvalidSocket "Cannot allocate socket." when every kind of socket is refused for
    // lack of rights, and ESocketError with the system's number for any other failure (10047
    // when the kernel has no IPv6 at all, 10043 where there is no ICMPv6 socket).
    TIcmp6Handle();
    ~TIcmp6Handle();
    TIcmp6Handle(const TIcmp6Handle&) = delete;
    TIcmp6Handle& operator=(const TIcmp6Handle&) = delete;

    // Raises ESocketError when refused.
    void SetHopLimit(int AHopLimit);
    // Raises EPackageSizeTooBig, ESocketError (10051 no route, 10065 host unreachable, 10022
    // a link-local address without its zone...) or ENotAllBytesSent.
    void SendTo(const uint8_t* ABuffer, int ALength, const TIpv6Bytes& AAddress, uint32_t AScopeId);
    // As TSocketHandle::WaitReadable: in slices with the anti-freeze's message step.
    bool WaitReadable(int ATimeout);
    // The byte count or -1, as TSocketOs::Receive.
    int Receive(uint8_t* ABuffer, int ALength, TIpv6Bytes& AFrom, uint32_t& AScopeId,
                uint8_t& AHopLimit);
    int LastError() { return Icmp6Os().LastError(); }

private:
    TSocket FHandle = InvalidSocket;
};

}  // namespace pingarnya
