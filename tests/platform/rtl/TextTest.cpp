#include <gtest/gtest.h>

#include "platform/rtl/Text.h"

namespace pingarnya {
namespace {

TEST(FinalDotRule, DotAddedOnlyAfterBytesSortingAfterDot) {
    const struct {
        const char* Message;
        const char* Shown;
    } cases[] = {
        {"File not found", "File not found."}, {"I/O error 32", "I/O error 32."}, {"Disk full.", "Disk full."},
        {"", ""},                               {"ends in blank ", "ends in blank "}, {"wow!", "wow!"},
        {"(x)", "(x)"},                         {"a,", "a,"},                     {"a-", "a-"},
        {"a/", "a/."},                          {"Socket Error # 1\r\n", "Socket Error # 1\r\n"},
        {"\xCE\xF8\xE8\xE1\xEA\xE0", "\xCE\xF8\xE8\xE1\xEA\xE0."},  // a Cyrillic last byte sorts high
    };
    for (const auto& c : cases) EXPECT_EQ(AddFinalDot(c.Message), c.Shown) << c.Message;
}

TEST(CodePages, FixedCyrillicTextConvertsToWindows1251Bytes) {
    EXPECT_EQ(Utf8ToCp1251(" Создание лога!"), " \xD1\xEE\xE7\xE4\xE0\xED\xE8\xE5 \xEB\xEE\xE3\xE0!");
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
        {"Сервер", "Сервер"},                  // UTF-8 stays
        {"\xD1\xE5\xF0\xE2\xE5\xF0", "Сервер"},  // Windows-1251
        {"\xEF\xBB\xBFname", "\xEF\xBB\xBFname"},  // a UTF-8 BOM is valid UTF-8
        {"\xC0\x80", "АЂ"},                    // overlong: not UTF-8
        {"\xED\xA0\x80", "н\u00A0Ђ"},         // a surrogate: not UTF-8
        {"\xD0", "Р"},                         // a cut sequence
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayUtf8(c.Bytes), c.Shown);
}

TEST(CodePages, PathLengthCountsCharacters) {
    EXPECT_EQ(PathLength("/a/b"), 4u);
    EXPECT_EQ(PathLength("/пинг"), 5u);
    EXPECT_EQ(PathLength("/\xEF\xF0"), 3u);  // not UTF-8: bytes
}

}  // namespace
}  // namespace pingarnya
