/*
 * Converts between UTF-8, Windows-1251 and the user's code page, and prepares texts for showing.
 * AppendUtf8 and DecodeUtf8 handle one code point each, and the conversions and the validity check
 * are loops over them. The display functions first test the whole text with IsValidUtf8 and turn
 * to the code page functions of TextOs.h only when it fails. No state is kept between calls.
 */
#include "platform/rtl/Text.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/rtl/TextOs.h"

namespace pingarnya {

namespace {

// Code points of the bytes 0x80..0xFF in Windows-1251.
constexpr std::array<char16_t, 128> Cp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

}  // namespace

// The first byte carries the length and the top bits, each later one six bits more. U+2026 takes
// three bytes: 0xE2, 0x80, 0xA6.
void AppendUtf8(std::string& AText, char32_t ACode) {
    if (ACode < 0x80) {
        AText += static_cast<char>(ACode);
    } else if (ACode < 0x800) {
        AText += static_cast<char>(0xC0 | (ACode >> 6));
        AText += static_cast<char>(0x80 | (ACode & 0x3F));
    } else if (ACode < 0x10000) {
        AText += static_cast<char>(0xE0 | (ACode >> 12));
        AText += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
        AText += static_cast<char>(0x80 | (ACode & 0x3F));
    } else {
        AText += static_cast<char>(0xF0 | (ACode >> 18));
        AText += static_cast<char>(0x80 | ((ACode >> 12) & 0x3F));
        AText += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
        AText += static_cast<char>(0x80 | (ACode & 0x3F));
    }
}

// APos must be inside ABytes, as the lead byte is read without a test. On failure ACode may hold a
// partial value, and the caller has to step on by itself.
bool DecodeUtf8(std::string_view ABytes, std::size_t& APos, char32_t& ACode) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(ABytes[i]); };
    const std::uint8_t lead = byte(APos);
    std::size_t length;
    char32_t min;
    if (lead < 0x80) {
        ACode = lead;
        ++APos;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        // min is the smallest code point that needs this length; anything below it is an overlong
        // form. 0xC0 0x80 decodes to 0, under 0x80, and is refused.
        length = 2, min = 0x80, ACode = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min = 0x800, ACode = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, ACode = lead & 0x07;
    } else {
        return false;
    }
    // Tested before any later byte is read, so a sequence cut off by the end of the text is
    // malformed rather than read past.
    if (ABytes.size() - APos < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(APos + i) & 0xC0) != 0x80) return false;
        // Each continuation byte adds six bits: 0xC3 0xA9 gives 3, then 3 * 64 + 0x29 = 0xE9.
        ACode = (ACode << 6) | (byte(APos + i) & 0x3F);
    }
    if (ACode < min || ACode > 0x10FFFF || (ACode >= 0xD800 && ACode <= 0xDFFF)) return false;
    APos += length;
    return true;
}

bool IsValidUtf8(std::string_view ABytes) {
    // Host lines can be megabytes long and are mostly ASCII: skip eight plain bytes at a time.
    constexpr std::uint64_t highBits = 0x8080808080808080ULL;
    char32_t code;
    for (std::size_t pos = 0; pos < ABytes.size();) {
        std::uint64_t eight;
        if (ABytes.size() - pos >= sizeof eight) {
            // Copied rather than read through a pointer, since pos may be at any alignment.
            std::memcpy(&eight, ABytes.data() + pos, sizeof eight);
            // No high bit set means eight whole ASCII characters, so the skip cannot land inside a
            // sequence. Otherwise one character is decoded and the next eight bytes are tried from
            // there.
            if ((eight & highBits) == 0) {
                pos += sizeof eight;
                continue;
            }
        }
        if (!DecodeUtf8(ABytes, pos, code)) return false;
    }
    return true;
}

std::string Cp1251ToUtf8(std::string_view ABytes) {
    std::string text;
    // Enough for Cyrillic letters, at two bytes each; signs such as U+2026 take three, and the
    // string then grows by itself if it must.
    text.reserve(ABytes.size() * 2);
    for (const char c : ABytes) {
        const auto b = static_cast<std::uint8_t>(c);
        AppendUtf8(text, b < 0x80 ? char32_t{b} : char32_t{Cp1251High[b - 0x80]});
    }
    return text;
}

std::string Utf8ToCp1251(std::string_view AText) {
    std::string bytes;
    bytes.reserve(AText.size());
    char32_t code;
    for (std::size_t pos = 0; pos < AText.size();) {
        if (!DecodeUtf8(AText, pos, code)) {
            // One "?" for each malformed byte, not for each broken sequence.
            bytes += '?';
            ++pos;
            continue;
        }
        if (code < 0x80) {
            bytes += static_cast<char>(code);
            continue;
        }
        char mapped = '?';
        for (std::size_t i = 0; i < Cp1251High.size(); ++i) {
            // U+FFFD fills the table's unassigned place and must not match, or it would be written
            // as byte 0x98 instead of "?". U+0410 is found at index 64 and gives 0xC0.
            if (Cp1251High[i] == code && code != 0xFFFD) {
                mapped = static_cast<char>(0x80 + i);
                break;
            }
        }
        bytes += mapped;
    }
    return bytes;
}

std::string DisplayUtf8(std::string_view ABytes) {
    // The choice is made for the whole text: a single malformed sequence sends all of it through
    // the code page.
    return IsValidUtf8(ABytes) ? std::string(ABytes) : CodePageToUtf8(ABytes);
}

std::string DisplayUtf8Prefix(std::string_view ABytes, std::size_t AMaxChars) {
    // Either way a byte is at most one character: a text this short is shown whole.
    if (ABytes.size() <= AMaxChars) return DisplayUtf8(ABytes);
    static constexpr std::string_view ellipsis = "\xE2\x80\xA6";  // U+2026
    if (!IsValidUtf8(ABytes)) {
        // In the user's code page, as a short text is shown.
        const std::size_t end = CodePagePrefixLength(ABytes, AMaxChars);
        if (end >= ABytes.size()) return CodePageToUtf8(ABytes);
        return CodePageToUtf8(ABytes.substr(0, end)).append(ellipsis);
    }
    std::size_t end = 0;
    for (std::size_t count = 0; end < ABytes.size() && count < AMaxChars; ++count) {
        // Valid UTF-8: the lead byte gives the sequence's length.
        const auto lead = static_cast<std::uint8_t>(ABytes[end]);
        // Relies on the check above: in unchecked text a stray continuation byte would count as a
        // lead of two. For "Привет" and three characters, end goes 2, 4, 6, and the result is
        // "При…".
        end += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    }
    // A text with more bytes than AMaxChars may still have few enough characters: "При" is six
    // bytes but fits a limit of three, and gets no ellipsis.
    if (end >= ABytes.size()) return std::string(ABytes);
    return std::string(ABytes.substr(0, end)).append(ellipsis);
}

std::string AddFinalDot(std::string AMessage) {
    // Compared unsigned, so a last byte of 0x80 or above, as in a Cyrillic word, sorts after "."
    // and gets its dot.
    if (!AMessage.empty() && static_cast<std::uint8_t>(AMessage.back()) > '.') AMessage += '.';
    return AMessage;
}

std::size_t PathLength(std::string_view APath) {
    if (!IsValidUtf8(APath)) return APath.size();
    std::size_t count = 0;
    // Continuation bytes are skipped, which leaves one count for each character: "Лог" is six
    // bytes and counts 3.
    for (const char c : APath) count += (static_cast<std::uint8_t>(c) & 0xC0) != 0x80;
    return count;
}

}  // namespace pingarnya
