// The user's 8-bit code page on Windows: the ANSI code page (GetACP), Windows-1251 on a
// Russian system.
#include <windows.h>

#include "platform/rtl/TextOs.h"
#include "platform/rtl/TextOs_win.h"

namespace pingarnya {

namespace win {

namespace {

// Asks for the length first, then converts into a string of exactly that size. Empty input returns
// early because the API treats a length of 0 as an error.
std::wstring ToWide(UINT ACodePage, std::string_view ABytes) {
    if (ABytes.empty()) return {};
    const int size = static_cast<int>(ABytes.size());
    const int count = MultiByteToWideChar(ACodePage, 0, ABytes.data(), size, nullptr, 0);
    if (count <= 0) return {};
    std::wstring text(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(ACodePage, 0, ABytes.data(), size, text.data(), count);
    return text;
}

// AUsedDefault must be null for UTF-8, or the call fails. For other code pages, the flag turns a
// character without an exact match into the default one, not a lookalike, so that the loss is
// reported.
std::string FromWide(UINT ACodePage, std::wstring_view AText, BOOL* AUsedDefault) {
    if (AText.empty()) return {};
    const int size = static_cast<int>(AText.size());
    // UTF-8 takes neither flags nor a default character.
    const DWORD flags = ACodePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int count =
        WideCharToMultiByte(ACodePage, flags, AText.data(), size, nullptr, 0, nullptr, nullptr);
    if (count <= 0) return {};
    std::string bytes(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(ACodePage, flags, AText.data(), size, bytes.data(), count, nullptr,
                        AUsedDefault);
    return bytes;
}

}  // namespace

std::wstring AnsiToWide(std::string_view ABytes) { return ToWide(CP_ACP, ABytes); }

std::string WideToAnsi(std::wstring_view AText, bool* ALossy) {
    // Stays FALSE for an empty text, where no conversion is made.
    BOOL usedDefault = FALSE;
    std::string bytes = FromWide(CP_ACP, AText, ALossy ? &usedDefault : nullptr);
    if (ALossy) *ALossy = usedDefault != FALSE;
    return bytes;
}

std::string WideToUtf8(std::wstring_view AText) { return FromWide(CP_UTF8, AText, nullptr); }

}  // namespace win

std::string CodePageToUtf8(std::string_view ABytes) {
    // Goes through UTF-16, as the Windows calls convert only to or from it.
    return win::WideToUtf8(win::AnsiToWide(ABytes));
}

std::size_t CodePagePrefixLength(std::string_view ABytes, std::size_t AMaxChars) {
    std::size_t end = 0;
    for (std::size_t count = 0; end < ABytes.size() && count < AMaxChars; ++count) {
        const bool lead = IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(ABytes[end])) != FALSE;
        // A lead byte at the very end counts as one, so end never passes the size. In code page
        // 932, bytes 82 A0 41 with a limit of 1 give 2.
        end += lead && end + 1 < ABytes.size() ? 2 : 1;
    }
    return end;
}

}  // namespace pingarnya
