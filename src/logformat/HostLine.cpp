/*
 * Cuts a host line at its first semicolon into owned copies: "a;b;c" gives "a" and "b;c".
 */
#include "logformat/HostLine.h"

namespace pingarnya {

THostLine SplitHostLine(std::string_view ALine) {
    const auto semicolon = ALine.find(';');
    if (semicolon == std::string_view::npos) return {std::string(ALine), std::string(ALine)};
    return {std::string(ALine.substr(0, semicolon)), std::string(ALine.substr(semicolon + 1))};
}

}  // namespace pingarnya
