// iphlpapi's interface names are the LUID-based ones ("ethernet_32768"), which is what
// Windows itself prints after the "%" of a link-local address, so a zone copied from ipconfig
// or ping works as a number and as a name.
#include <iphlpapi.h>
#include <netioapi.h>
#include <winsock2.h>
#include <ws2ipdef.h>

#include "platform/net/Interfaces.h"

namespace pingarnya {

uint32_t InterfaceIndex(const std::string& AName) { return if_nametoindex(AName.c_str()); }

std::string InterfaceName(uint32_t AIndex) {
    char name[IF_NAMESIZE + 1] = {};
    if (if_indextoname(AIndex, name) == nullptr) return {};
    return name;
}

}  // namespace pingarnya
