#include <gtest/gtest.h>

#include "platform/rtl/Text.h"

namespace pingarnya {
namespace {

TEST(FinalDotRule, DotAddedOnlyAfterBytesSortingAfterDot) {
    const struct {
        const char* Message;
        const char* Shown;
    } cases[] = {
        {"File not found", "File not found."},
        {"I/O error 32", "I/O error 32."},
        {"Disk full.", "Disk full."},
        {"", ""},
        {"ends in blank ", "ends in blank "},
        {"wow!", "wow!"},
        {"(x)", "(x)"},
        {"a,", "a,"},
        {"a-", "a-"},
        {"a/", "a/."},
        {"Socket Error # 1\r\n", "Socket Error # 1\r\n"},
        {"\xCE\xF8\xE8\xE1\xEA\xE0",
         "\xCE\xF8\xE8\xE1\xEA\xE0."},  // a Cyrillic last byte sorts high
    };
    for (const auto& c : cases) EXPECT_EQ(AddFinalDot(c.Message), c.Shown) << c.Message;
}

TEST(CodePages, FixedCyrillicTextConvertsToWindows1251Bytes) {
    EXPECT_EQ(Utf8ToCp1251(" Создание лога!"),
              " \xD1\xEE\xE7\xE4\xE0\xED\xE8\xE5 \xEB\xEE\xE3\xE0!");
    EXPECT_EQ(Utf8ToCp1251("Ёё№"), "\xA8\xB8\xB9");
    EXPECT_EQ(Utf8ToCp1251("日"), "?");
    EXPECT_EQ(Cp1251ToUtf8("\xCF\xE8\xED\xE3\xE0\xF0\xED\xFF."), "Пингарня.");
}

TEST(CodePages, ValidUtf8IsShownAsUtf8OtherBytesAsWindows1251) {
    const struct {
        std::string Bytes;
        std::string Shown;
    } cases[] = {
        {"plain ascii", "plain ascii"},
        {"Сервер", "Сервер"},                      // UTF-8 stays
        {"\xD1\xE5\xF0\xE2\xE5\xF0", "Сервер"},    // Windows-1251
        {"\xEF\xBB\xBFname", "\xEF\xBB\xBFname"},  // a UTF-8 BOM is valid UTF-8
        {"\xC0\x80", "АЂ"},                        // overlong: not UTF-8
        {"\xED\xA0\x80", "н\u00A0Ђ"},              // a surrogate: not UTF-8
        {"\xD0", "Р"},                             // a cut sequence
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayUtf8(c.Bytes), c.Shown);
}

std::string Repeat(std::string_view APiece, std::size_t ACount) {
    std::string text;
    for (std::size_t i = 0; i < ACount; ++i) text += APiece;
    return text;
}

TEST(CodePages, LongTextIsCheckedToItsLastByte) {
    // Plain bytes are skipped eight at a time: a bad byte at any offset of the stride counts.
    const std::string plain(1 << 20, 'a');
    EXPECT_TRUE(IsValidUtf8(plain));
    for (std::size_t at : {std::size_t{0}, std::size_t{3}, std::size_t{7}, std::size_t{8},
                           plain.size() - 9, plain.size() - 2, plain.size() - 1}) {
        std::string bad = plain;
        bad[at] = '\xE9';
        EXPECT_FALSE(IsValidUtf8(bad)) << at;
        bad.replace(at, 1, "\xC3\xA9");  // a whole sequence there is fine
        EXPECT_TRUE(IsValidUtf8(bad)) << at;
    }
    EXPECT_FALSE(IsValidUtf8(plain + "\xE6\x97"));  // cut at the very end
}

TEST(ShownPrefix, AtMost4096CharactersThenAnEllipsisNeverCuttingACharacter) {
    const std::string ellipsis = "\u2026";
    const std::string a4095(4095, 'a');
    const struct {
        const char* What;
        std::string Bytes;
        std::string Shown;
    } cases[] = {
        {"short", "lo", "lo"},
        {"exactly 4096", std::string(4096, 'x'), std::string(4096, 'x')},
        {"4097", std::string(4097, 'x'), std::string(4096, 'x') + ellipsis},
        {"a megabyte", std::string(1 << 20, 'x'), std::string(4096, 'x') + ellipsis},
        // Two-byte Cyrillic: more bytes than 4096, but no more characters, shows whole.
        {"3000 Cyrillic", Repeat("ж", 3000), Repeat("ж", 3000)},
        {"4097 Cyrillic", Repeat("ж", 4097), Repeat("ж", 4096) + ellipsis},
        // The 4096th character is three or four bytes long (four: a surrogate pair in Qt's
        // text): it is shown whole, or the cut falls before it.
        {"three-byte last", a4095 + "日本", a4095 + "日" + ellipsis},
        {"four-byte last", a4095 + "\U0001F600" + "b", a4095 + "\U0001F600" + ellipsis},
        {"four-byte first cut", a4095 + "b\U0001F600", a4095 + "b" + ellipsis},
        {"4096 four-byte", Repeat("\U0001F600", 4096), Repeat("\U0001F600", 4096)},
        // Windows-1251 bytes: one character each.
        {"Windows-1251", std::string(5000, '\xE6'), Repeat("ж", 4096) + ellipsis},
        // One byte that is no UTF-8, far beyond what is shown, makes all of it Windows-1251.
        // ("ж" in UTF-8 is D0 B6, which Windows-1251 reads as "Р¶".)
        {"UTF-8 but for its end", Repeat("ж", 4000) + "\xE6", Repeat("Р¶", 2048) + ellipsis},
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayUtf8Prefix(c.Bytes), c.Shown) << c.What;
    EXPECT_EQ(DisplayUtf8Prefix("abcdef", 3), "abc" + ellipsis);
}

// A cell too long to show whole is read in the same code page as a short one: the user's
// (the ANSI code page on Windows), never a fixed one.
TEST(CodePages, LongCellIsShownInTheCodePageOfAShortOne) {
    const std::string ellipsis = "\xE2\x80\xA6";
    for (const char byte : {'\xE6', '\x98', '\xC0', '\xFF'}) {
        EXPECT_EQ(DisplayUtf8Prefix(std::string(5000, byte)),
                  DisplayUtf8(std::string(MaxShownChars, byte)) + ellipsis)
            << static_cast<int>(static_cast<unsigned char>(byte));
    }
}

TEST(CodePages, PathLengthCountsCharacters) {
    EXPECT_EQ(PathLength("/a/b"), 4u);
    EXPECT_EQ(PathLength("/пинг"), 5u);
    EXPECT_EQ(PathLength("/\xEF\xF0"), 3u);  // not UTF-8: bytes
}

}  // namespace
}  // namespace pingarnya
