/*
 * Answers interface questions through the POSIX calls if_nametoindex and if_indextoname, keeping
 * no state, so each answer describes the interfaces present at that moment.
 */
#include <net/if.h>

#include "platform/net/Interfaces.h"

namespace pingarnya {

uint32_t InterfaceIndex(const std::string& AName) { return if_nametoindex(AName.c_str()); }

bool InterfaceExists(uint32_t AIndex) {
    char name[IF_NAMESIZE] = {};
    return AIndex != 0 && if_indextoname(AIndex, name) != nullptr;
}

std::string InterfaceName(uint32_t AIndex) {
    char name[IF_NAMESIZE] = {};
    if (if_indextoname(AIndex, name) == nullptr) return {};
    return name;
}

}  // namespace pingarnya
