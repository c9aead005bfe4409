// The Windows file layer: GetLastError's numbers as the I/O error codes, share modes, and
// appends of two processes to one file.
#include <windows.h>

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "ReadLines.h"
#include "TempFolder.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileOs_win.h"
#include "platform/rtl/TextFile.h"
#include "platform/rtl/TextOs_win.h"

namespace pingarnya {
namespace {

TEST(IoErrorWin, LastErrorIsTheCodeExceptAFullDiskOrATooLongName) {
    const struct {
        DWORD Error;
        int Code;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, 2},   {ERROR_PATH_NOT_FOUND, 3},       {ERROR_TOO_MANY_OPEN_FILES, 4},
        {ERROR_ACCESS_DENIED, 5},    {ERROR_SHARING_VIOLATION, 32},   {ERROR_LOCK_VIOLATION, 33},
        {ERROR_DISK_FULL, 101},      {ERROR_HANDLE_DISK_FULL, 101},   {ERROR_FILENAME_EXCED_RANGE, 3},
        {ERROR_INVALID_NAME, 123},   {ERROR_WRITE_PROTECT, 19},
    };
    for (const auto& c : cases) EXPECT_EQ(win::IoCodeOfLastError(c.Error), c.Code) << c.Error;
}

// The message and code a call raises, or "" when it raises nothing.
template <class F>
std::string Raised(F&& ACall, int* ACode = nullptr) {
    try {
        ACall();
    } catch (const EInOutError& e) {
        if (ACode) *ACode = e.ErrorCode();
        return e.Message();
    }
    return "";
}

// A handle of another program on a file of the test's folder, with the share mode it allows.
class THeldFile {
public:
    THeldFile(const std::string& APath, DWORD AAccess, DWORD AShare)
        : FHandle(CreateFileW(win::AnsiToWide(APath).c_str(), AAccess, AShare, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~THeldFile() {
        if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
    }
    THeldFile(const THeldFile&) = delete;
    THeldFile& operator=(const THeldFile&) = delete;
    bool Held() const { return FHandle != INVALID_HANDLE_VALUE; }

private:
    HANDLE FHandle;
};

class FileErrorsWin : public ::testing::Test {
protected:
    void SetUp() override { testing::WriteBytes(Folder.Path() / "f.txt", "line\r\n"); }
    std::string Path(const std::string& AName) const { return Folder.Folder() + AName; }
    testing::TTempFolder Folder {"fileos"};
};

TEST_F(FileErrorsWin, MissingFileMissingFolderAndFolderAsFile) {
    int code = 0;
    EXPECT_EQ(Raised([&] { TTextReader reader(Path("none.txt")); }, &code), "File not found");
    EXPECT_EQ(code, 2);
    EXPECT_EQ(Raised([&] { TTextReader reader(Path("none\\f.txt")); }, &code), "Invalid filename");
    EXPECT_EQ(code, 3);
    EXPECT_EQ(Raised([&] { AppendToTextFile(Path("none.txt"), "x"); }, &code), "File not found");
    EXPECT_EQ(code, 2);
    EXPECT_EQ(Raised([&] { AppendToTextFile(Path("none\\f.txt"), "x"); }, &code), "Invalid filename");
    EXPECT_EQ(code, 3);
    CreateFolder(Path("sub"));
    EXPECT_EQ(Raised([&] { TTextReader reader(Path("sub")); }, &code), "File access denied");
    EXPECT_EQ(code, 5);
}

TEST_F(FileErrorsWin, FileHeldWithoutSharingGivesTheSharingViolation) {
    THeldFile held(Path("f.txt"), GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_TRUE(held.Held());
    int code = 0;
    EXPECT_EQ(Raised([&] { TTextReader reader(Path("f.txt")); }, &code), "I/O error 32");
    EXPECT_EQ(code, 32);
    EXPECT_EQ(Raised([&] { AppendToTextFile(Path("f.txt"), "x\r\n"); }, &code), "I/O error 32");
    EXPECT_EQ(code, 32);
}

TEST_F(FileErrorsWin, FileWrittenByAnotherWhoLetsOnlyReadersInGivesTheSharingViolation) {
    THeldFile held(Path("f.txt"), GENERIC_WRITE, FILE_SHARE_READ);
    ASSERT_TRUE(held.Held());
    int code = 0;
    EXPECT_EQ(Raised([&] { AppendToTextFile(Path("f.txt"), "x\r\n"); }, &code), "I/O error 32");
    EXPECT_EQ(code, 32);
    // Reading it is allowed.
    EXPECT_EQ(testing::ReadLines(Path("f.txt")), std::vector<std::string> {"line"});
}

TEST_F(FileErrorsWin, ReaderThatSharesEverythingDoesNotStopTheLog) {
    THeldFile held(Path("f.txt"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_TRUE(held.Held());
    AppendToTextFile(Path("f.txt"), "more\r\n");
    EXPECT_EQ(testing::ReadBytes(Folder.Path() / "f.txt"), "line\r\nmore\r\n");
    EXPECT_FALSE(CreateTextFileWith(Path("f.txt"), "wiped\r\n"));
}

// The path of a program beside this test binary.
std::wstring Beside(const wchar_t* AName) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + AName;
}

TEST_F(FileErrorsWin, TwoProcessesAppendingLoseAndInterleaveNothing) {
    // Entries long enough that two writers would mix them if the appends were not one piece.
    constexpr int kEntries = 300;
    const std::string path = Path("two.log");
    testing::WriteBytes(path, "");
    std::vector<PROCESS_INFORMATION> writers;
    for (const wchar_t* tag : {L"A", L"B"}) {
        std::wstring command = L"\"" + Beside(L"append_writer.exe") + L"\" \"" + win::AnsiToWide(path) + L"\" " +
                               tag + L" " + std::to_wstring(kEntries);
        STARTUPINFOW startup {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process {};
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &process))
            << GetLastError();
        writers.push_back(process);
    }
    for (const PROCESS_INFORMATION& process : writers) {
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
        DWORD exitCode = 1;
        GetExitCodeProcess(process.hProcess, &exitCode);
        EXPECT_EQ(exitCode, 0u);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    const std::vector<std::string> lines = testing::ReadLines(path);
    ASSERT_EQ(lines.size(), 2u * kEntries);
    std::map<char, int> next {{'A', 0}, {'B', 0}};
    for (const std::string& line : lines) {
        // Each line as its writer composed it, and each writer's in its order.
        ASSERT_FALSE(line.empty());
        const char tag = line[0];
        ASSERT_TRUE(next.count(tag)) << line.substr(0, 40);
        const std::string number = std::to_string(next[tag]++);
        ASSERT_EQ(line, tag + number + " " + std::string(4000, tag)) << line.substr(0, 40);
    }
    EXPECT_EQ(next['A'], kEntries);
    EXPECT_EQ(next['B'], kEntries);
}

}  // namespace
}  // namespace pingarnya
