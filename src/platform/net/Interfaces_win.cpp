// Windows writes a link-local address's zone as the interface's number ("fe80::1%12", in
// ipconfig and ping), so that is the name given here; iphlpapi's LUID-based names
// ("ethernet_32768") are read as zones too.

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include "platform/net/Interfaces.h"

namespace pingarnya {

uint32_t InterfaceIndex(const std::string& AName) {
    return static_cast<uint32_t>(if_nametoindex(AName.c_str()));
}

bool InterfaceExists(uint32_t AIndex) {
    NET_LUID luid{};
    return AIndex != 0 &&
           ConvertInterfaceIndexToLuid(static_cast<NET_IFINDEX>(AIndex), &luid) == NO_ERROR;
}

std::string InterfaceName(uint32_t AIndex) {
    return AIndex == 0 ? std::string() : std::to_string(AIndex);
}

}  // namespace pingarnya
