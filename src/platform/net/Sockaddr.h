#pragma once

// The conversions between the program's addresses and the socket API's structures
// (sockaddr_storage, a lookup's hostent), the same on every platform: included by each platform's
// seam (SocketOs_posix.cpp, SocketOs_win.cpp) after its own socket headers, which declare those
// types (netinet/in.h and netdb.h, winsock2.h and ws2tcpip.h). No system calls here.

#include <cstring>

#include "platform/net/IpAddress.h"

namespace pingarnya::socketaddress {

// AAddress:APort as the socket API takes it; gives the length of the sockaddr written.
inline int ToSockaddr(const TIpAddress& AAddress, uint16_t APort, sockaddr_storage& AOut) {
    AOut = sockaddr_storage{};
    if (AAddress.Family == TAddressFamily::Ipv6) {
        auto& address = reinterpret_cast<sockaddr_in6&>(AOut);
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(APort);
        std::memcpy(&address.sin6_addr, AAddress.Bytes.data(), 16);
        address.sin6_scope_id = AAddress.ScopeId;
        return static_cast<int>(sizeof address);
    }
    auto& address = reinterpret_cast<sockaddr_in&>(AOut);
    address.sin_family = AF_INET;
    address.sin_port = htons(APort);
    std::memcpy(&address.sin_addr.s_addr, AAddress.Bytes.data(), 4);  // already network order
    return static_cast<int>(sizeof address);
}

// The sender the socket API told, of either family.
inline TIpAddress FromSockaddr(const sockaddr_storage& AAddress) {
    if (AAddress.ss_family == AF_INET6) {
        const auto& address = reinterpret_cast<const sockaddr_in6&>(AAddress);
        TIpv6Bytes bytes{};
        std::memcpy(bytes.data(), &address.sin6_addr, 16);
        return TIpAddress::FromIpv6(bytes, address.sin6_scope_id);
    }
    const auto& address = reinterpret_cast<const sockaddr_in&>(AAddress);
    TIpv4Address bytes{};
    std::memcpy(bytes.data(), &address.sin_addr.s_addr, 4);
    return TIpAddress::FromIpv4(bytes);
}

// The first IPv4 address of a lookup's answer (gethostbyname's hostent): false when the
// answer holds none (another family, or no address at all).
inline bool FirstIpv4Address(const hostent& AAnswer, TIpv4Address& AAddress) {
    if (AAnswer.h_addrtype != AF_INET || AAnswer.h_length != 4 || AAnswer.h_addr_list == nullptr ||
        AAnswer.h_addr_list[0] == nullptr)
        return false;
    std::memcpy(AAddress.data(), AAnswer.h_addr_list[0], 4);
    return true;
}

}  // namespace pingarnya::socketaddress
