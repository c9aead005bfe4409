#pragma once

#include <string>
#include <string_view>

namespace pingarnya {

// One line of the host list: the name before the first ";", the address after it (further
// ";" stay in the address); a line without ";" is both. Nothing is trimmed.
struct THostLine {
    std::string Name;
    std::string Address;
};
THostLine SplitHostLine(std::string_view ALine);

}  // namespace pingarnya
