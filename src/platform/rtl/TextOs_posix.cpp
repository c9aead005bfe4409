// The user's 8-bit code page on POSIX: the operators' files come from Windows, in
// Windows-1251, whatever the locale says.
#include "platform/rtl/Text.h"
#include "platform/rtl/TextOs.h"

namespace pingarnya {

std::string CodePageToUtf8(std::string_view ABytes) { return Cp1251ToUtf8(ABytes); }

std::size_t CodePagePrefixLength(std::string_view ABytes, std::size_t AMaxChars) {
    return ABytes.size() < AMaxChars ? ABytes.size() : AMaxChars;
}

}  // namespace pingarnya
