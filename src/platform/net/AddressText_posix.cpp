#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

#include "platform/net/AddressText.h"

namespace pingarnya {

namespace {

bool IsLiteral(int AFamily, std::string_view AText) {
    // inet_pton reads a C string: a text with a NUL inside is no literal, whatever precedes it.
    if (AText.find('\0') != std::string_view::npos) return false;
    const std::string text(AText);
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AFamily, text.c_str(), address) == 1;
}

}  // namespace

bool IsIpv4Literal(std::string_view AText) { return IsLiteral(AF_INET, AText); }
bool IsIpv6Literal(std::string_view AText) { return IsLiteral(AF_INET6, AText); }

}  // namespace pingarnya
