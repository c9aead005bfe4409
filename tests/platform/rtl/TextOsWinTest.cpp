// How Windows shows the bytes of config.ini: in the ANSI code page.
#include <windows.h>

#include <gtest/gtest.h>
#include <string>

#include "platform/rtl/Text.h"
#include "platform/rtl/TextOs.h"

namespace pingarnya {
namespace {

// On a Russian system (the tests run as one under Wine) the ANSI code page is 1251, and
// Windows' own table must show every byte as the log's Windows-1251 table does.
TEST(CodePagesWin, RussianAnsiCodePageShowsBytesAsWindows1251) {
    if (GetACP() != 1251) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1251";
    for (int b = 1; b < 256; ++b) {
        if (b == 0x98) continue;  // unassigned: Windows and our table give different stand-ins
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(CodePageToUtf8(byte), Cp1251ToUtf8(byte)) << b;
    }
    EXPECT_EQ(DisplayUtf8("\xD1\xE5\xF0\xE2\xE5\xF0"), "Сервер");
}

// Another code page: the same bytes are that code page's characters, and UTF-8 stays UTF-8.
TEST(CodePagesWin, BytesFollowTheAnsiCodePage) {
    wchar_t expected[2] = {};
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xC0", 1, expected, 1), 1);
    std::string utf8(8, '\0');
    utf8.resize(WideCharToMultiByte(CP_UTF8, 0, expected, 1, utf8.data(), 8, nullptr, nullptr));
    EXPECT_EQ(DisplayUtf8("\xC0"), utf8);
    EXPECT_EQ(DisplayUtf8("Сервер"), "Сервер");
}

}  // namespace
}  // namespace pingarnya
