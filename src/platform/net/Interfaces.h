#pragma once

#include <cstdint>
#include <string>

namespace pingarnya {

// This machine's network interfaces by name and number, for the zones of IPv6 link-local
// addresses ("fe80::1%eth0"). One file per platform.

// The number of the interface named AName, 0 when there is none.
uint32_t InterfaceIndex(const std::string& AName);
// Whether this machine has an interface numbered AIndex.
bool InterfaceExists(uint32_t AIndex);
// The name of interface AIndex, empty when there is none.
std::string InterfaceName(uint32_t AIndex);

}  // namespace pingarnya
