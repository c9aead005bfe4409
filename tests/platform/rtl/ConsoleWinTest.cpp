// The report's terminal output on Windows: wide text to a console, whatever its code page, and
// UTF-8 bytes to a pipe. The old output widened UTF-8 as if it were Latin-1 in a console.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/rtl/Console.h"

namespace pingarnya {
namespace {

// "Свой" in UTF-8.
const std::string Name = "\xD0\xA1\xD0\xB2\xD0\xBE\xD0\xB9";

// Puts AHandle in the place of standard output for its lifetime.
class TScopedStdOut {
public:
    explicit TScopedStdOut(HANDLE AHandle) : FPrevious(GetStdHandle(STD_OUTPUT_HANDLE)) {
        SetStdHandle(STD_OUTPUT_HANDLE, AHandle);
    }
    ~TScopedStdOut() { SetStdHandle(STD_OUTPUT_HANDLE, FPrevious); }
    TScopedStdOut(const TScopedStdOut&) = delete;
    TScopedStdOut& operator=(const TScopedStdOut&) = delete;

private:
    HANDLE FPrevious;
};

TEST(ConsoleOutput, PipeGetsTheUtf8Bytes) {
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 16));
    {
        TScopedStdOut scope(writeEnd);
        ASSERT_TRUE(console::Write(console::TStream::Out, Name + "\n"));
    }
    CloseHandle(writeEnd);
    std::string got(64, '\0');
    DWORD count = 0;
    ASSERT_TRUE(ReadFile(readEnd, got.data(), static_cast<DWORD>(got.size()), &count, nullptr));
    CloseHandle(readEnd);
    got.resize(count);
    EXPECT_EQ(got, Name + "\n");
}

// In a console of each code page the characters on the screen are the name's own.
TEST(ConsoleOutput, ConsoleShowsTheCharactersWhateverItsCodePage) {
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                      nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE) << GetLastError();
    CONSOLE_SCREEN_BUFFER_INFO probe{};
    if (!GetConsoleScreenBufferInfo(screen, &probe)) {
        CloseHandle(screen);
        FreeConsole();
        // Wine's console without a terminal keeps no screen to read back; the Linux-driven
        // ReportConsoleUnderWine test reads Wine's console on a pseudo-terminal instead.
        GTEST_SKIP() << "this console has no screen buffer to read back (Wine without a terminal)";
    }
    for (const UINT codePage : {866u, 1251u, 65001u, 1252u}) {
        SCOPED_TRACE(codePage);
        SetConsoleOutputCP(codePage);
        CONSOLE_SCREEN_BUFFER_INFO info{};
        ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
        const COORD at = info.dwCursorPosition;
        {
            TScopedStdOut scope(screen);
            ASSERT_TRUE(console::Write(console::TStream::Out, Name + "\n"));
        }
        wchar_t shown[4] = {};
        DWORD count = 0;
        ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, shown, 4, at, &count));
        EXPECT_EQ(std::wstring(shown, count), L"\u0421\u0432\u043e\u0439");
    }
    CloseHandle(screen);
    FreeConsole();
}

}  // namespace
}  // namespace pingarnya
