// The Windows file layer: GetLastError's numbers as the I/O error codes, share modes, and
// appends of two processes to one file.
#include <windows.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ios>
#include <map>
#include <string>
#include <vector>

#include "ReadLines.h"
#include "TempFolder.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileHandle.h"
#include "platform/rtl/FileOs.h"
#include "platform/rtl/FileOs_win.h"
#include "platform/rtl/TextFile.h"
#include "platform/rtl/TextOs_win.h"

namespace pingarnya {
namespace {

TEST(IoErrorWin, LastErrorIsTheCodeAFullDisksToo) {
    const struct {
        DWORD Error;
        int Code;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, 2}, {ERROR_PATH_NOT_FOUND, 3},     {ERROR_TOO_MANY_OPEN_FILES, 4},
        {ERROR_ACCESS_DENIED, 5},  {ERROR_SHARING_VIOLATION, 32}, {ERROR_LOCK_VIOLATION, 33},
        {ERROR_DISK_FULL, 112},    {ERROR_HANDLE_DISK_FULL, 39},  {ERROR_FILENAME_EXCED_RANGE, 206},
        {ERROR_INVALID_NAME, 123}, {ERROR_WRITE_PROTECT, 19},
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
        : FHandle(CreateFileW(win::AnsiToWide(APath).c_str(), AAccess, AShare, nullptr,
                              OPEN_EXISTING, 0, nullptr)) {}
    ~THeldFile() {
        if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
    }
    THeldFile(const THeldFile&) = delete;
    THeldFile& operator=(const THeldFile&) = delete;
    bool Held() const { return FHandle != INVALID_HANDLE_VALUE; }

private:
    HANDLE FHandle;
};

// One entry appended to the existing file AName of the folder AFolder, as the log appends.
void AppendIn(const std::string& AFolder, const std::string& AName, std::string_view ABytes) {
    TTextFolder folder(AFolder);
    folder.Append(AName, ABytes);
}

class FileErrorsWin : public ::testing::Test {
protected:
    void SetUp() override { testing::WriteBytes(Folder.Path() / "f.txt", "line\r\n"); }
    std::string Path(const std::string& AName) const { return Folder.Folder() + AName; }
    testing::TTempFolder Folder{"fileos"};
};

TEST_F(FileErrorsWin, MissingFileMissingFolderAndFolderAsFile) {
    int code = 0;
    EXPECT_EQ(Raised([&] { TTextReader reader(Path("none.txt")); }, &code), "File not found");
    EXPECT_EQ(code, 2);
    EXPECT_EQ(Raised([&] { TTextReader reader(Path("none\\f.txt")); }, &code), "Invalid filename");
    EXPECT_EQ(code, 3);
    EXPECT_EQ(Raised([&] { AppendIn(Folder.Folder(), "none.txt", "x\r\n"); }, &code),
              "File not found");
    EXPECT_EQ(code, 2);
    EXPECT_EQ(Raised([&] { AppendIn(Path("none\\deeper"), "f.txt", "x\r\n"); }, &code),
              "Invalid filename");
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
    EXPECT_EQ(Raised([&] { AppendIn(Folder.Folder(), "f.txt", "x\r\n"); }, &code), "I/O error 32");
    EXPECT_EQ(code, 32);
}

TEST_F(FileErrorsWin, FileWrittenByAnotherWhoLetsOnlyReadersInGivesTheSharingViolation) {
    THeldFile held(Path("f.txt"), GENERIC_WRITE, FILE_SHARE_READ);
    ASSERT_TRUE(held.Held());
    int code = 0;
    EXPECT_EQ(Raised([&] { AppendIn(Folder.Folder(), "f.txt", "x\r\n"); }, &code), "I/O error 32");
    EXPECT_EQ(code, 32);
    // Reading it is allowed.
    EXPECT_EQ(testing::ReadLines(Path("f.txt")), std::vector<std::string>{"line"});
}

// Another program that holds the file open for writing stops the entry even when it lets
// others write: the log is written by one program at a time.
TEST_F(FileErrorsWin, FileWrittenByAnotherWhoSharesWritingGivesTheSharingViolation) {
    THeldFile held(Path("f.txt"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(held.Held());
    int code = 0;
    EXPECT_EQ(Raised([&] { AppendIn(Folder.Folder(), "f.txt", "x\r\n"); }, &code), "I/O error 32");
    EXPECT_EQ(code, 32);
    EXPECT_EQ(testing::ReadBytes(Folder.Path() / "f.txt"), "line\r\n");
}

// While an entry goes in, another program may read the file but not open it for writing.
TEST_F(FileErrorsWin, WhileAnEntryGoesInOthersMayOnlyRead) {
    const fileos::TFolder folder = fileos::OpenFolder(Folder.Folder());
    ASSERT_NE(folder, fileos::NoFolder);
    const fileos::TFile file = fileos::OpenForAppendingIn(folder, "f.txt");
    fileos::CloseFolder(folder);
    ASSERT_NE(file, fileos::NoFile);
    THeldFile writer(Path("f.txt"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    THeldFile reader(Path("f.txt"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_FALSE(writer.Held());
    EXPECT_TRUE(reader.Held());
    fileos::Close(file);
}

TEST_F(FileErrorsWin, ReaderThatSharesEverythingDoesNotStopTheLog) {
    THeldFile held(Path("f.txt"), GENERIC_READ,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_TRUE(held.Held());
    AppendIn(Folder.Folder(), "f.txt", "more\r\n");
    EXPECT_EQ(testing::ReadBytes(Folder.Path() / "f.txt"), "line\r\nmore\r\n");
    TTextFolder folder(Folder.Folder());
    EXPECT_FALSE(folder.CreateFileWith("f.txt", "wiped\r\n"));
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
        // The folder without its final separator, which would escape the closing quote.
        std::wstring command = L"\"" + Beside(L"append_writer.exe") + L"\" \"" +
                               win::AnsiToWide(Folder.Path().string()) + L"\" two.log " + tag +
                               L" " + std::to_wstring(kEntries);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &process))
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
    std::map<char, int> next{{'A', 0}, {'B', 0}};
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

// The message of appending one entry to AName in AFolder as the log does (created with the
// entry when missing), "" when it went in.
std::string LogMessage(const std::string& AFolder, const std::string& AName) {
    return Raised([&] {
        TTextFolder folder(AFolder);
        if (!folder.AppendToExisting(AName, "entry\r\n")) {
            if (!folder.CreateFileWith(AName, "first\r\n")) folder.Append(AName, "entry\r\n");
        }
    });
}

// A device or a pipe where a file should be would be written to, or would hold the window
// until its other end came; each is refused at once.
TEST_F(FileErrorsWin, DeviceOrPipeWhereAFileShouldBeIsRefusedAtOnce) {
    const std::wstring pipeName =
        L"\\\\.\\pipe\\pingarnya-fileos-" + std::to_wstring(GetCurrentProcessId());
    const std::string pipePath = win::WideToAnsi(pipeName);
    for (const std::string& path : {std::string("NUL"), Path("NUL"), Path("nul.log"), pipePath}) {
        for (const fileos::TLinks links : {fileos::TLinks::Follow, fileos::TLinks::Refuse}) {
            // A pipe's server with an instance free, which the open connects to at once.
            const HANDLE pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX,
                                                 PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0,
                                                 nullptr);
            ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
            EXPECT_EQ(Raised([&] { TTextReader reader(path, 64, links); }), "File access denied")
                << path;
            CloseHandle(pipe);
        }
    }
    for (const char* name : {"NUL", "nul.log"}) {
        EXPECT_EQ(LogMessage(Folder.Folder(), name), "File access denied") << name;
    }
    // A file where the folder should be: its path holds no folder.
    EXPECT_EQ(LogMessage(Path("f.txt"), "l.log"), "Invalid filename");
    EXPECT_EQ(testing::ReadBytes(Folder.Path() / "f.txt"), "line\r\n");
}

// A symbolic link where the log folder or a day file should be would let whoever planted it
// choose what the program writes to. Both are refused, the target left alone; reading through
// a link works unless the caller refuses links.
TEST_F(FileErrorsWin, LinkWhereTheFolderOrTheFileShouldBeIsRefused) {
    CreateFolder(Path("target"));
    testing::WriteBytes(Folder.Path() / "target" / "l.log", "kept\r\n");
    CreateFolder(Path("log"));
    const struct {
        const char* What;
        const char* Link;    // below the test's folder
        const char* Target;  // the same
        DWORD Flags;
    } cases[] = {
        {"day file links to a file", "log\\l.log", "target\\l.log", 0},
        {"day file links to a folder", "log\\d.log", "target", SYMBOLIC_LINK_FLAG_DIRECTORY},
        {"day file dangles", "log\\x.log", "target\\absent.log", 0},
        {"log folder links to a folder", "linked", "target", SYMBOLIC_LINK_FLAG_DIRECTORY},
    };
    for (const auto& c : cases) {
        const std::wstring link = win::AnsiToWide(Path(c.Link));
        if (!CreateSymbolicLinkW(link.c_str(), win::AnsiToWide(Path(c.Target)).c_str(),
                                 c.Flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
            GTEST_SKIP() << "the system makes no symbolic link here (error " << GetLastError()
                         << ")";
        }
        const DWORD attributes = GetFileAttributesW(link.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            GTEST_SKIP()
                << "the system's symbolic link is no reparse point, so nothing tells it from its target";
        }
    }
    for (const auto& c : cases) {
        const std::string link = c.Link;
        const bool folderLink = link.find('\\') == std::string::npos;
        const std::string message = folderLink
                                        ? LogMessage(Path(c.Link), "l.log")
                                        : LogMessage(Path("log"), link.substr(link.find('\\') + 1));
        EXPECT_EQ(message, "File access denied") << c.What;
    }
    EXPECT_EQ(testing::ReadBytes(Folder.Path() / "target" / "l.log"), "kept\r\n");
    EXPECT_FALSE(std::filesystem::exists(Folder.Path() / "target" / "absent.log"));
    EXPECT_EQ(Raised([&] { TTextReader reader(Path("log\\l.log"), 64, fileos::TLinks::Refuse); }),
              "File access denied");
    std::string line;
    TTextReader followed(Path("log\\l.log"));
    followed.ReadLine(line);
    EXPECT_EQ(line, "kept");
}

// Only what names another place is a link: a cloud-sync client's placeholders and a
// deduplicated volume's files are reparse points as well, and must keep working.
TEST(ReparsePointsWin, OnlySymbolicLinksAndJunctionsAreLinks) {
    const struct {
        unsigned long Tag;
        bool Link;
    } cases[] = {
        {IO_REPARSE_TAG_SYMLINK, true},  {IO_REPARSE_TAG_MOUNT_POINT, true},
        {IO_REPARSE_TAG_DEDUP, false},   {IO_REPARSE_TAG_CLOUD, false},
        {IO_REPARSE_TAG_CLOUD_6, false}, {IO_REPARSE_TAG_APPEXECLINK, false},
        {IO_REPARSE_TAG_WOF, false},     {IO_REPARSE_TAG_HSM, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win::IsLinkReparseTag(c.Tag), c.Link) << std::hex << c.Tag;
}

// The mend of a cut-short write learns where the write ended from the append handle's
// position: just after what it wrote, at the end of the file. No second append handle can be
// opened meanwhile (the sharing violation): nothing can land after it.
TEST_F(FileErrorsWin, AppendHandleStandsAfterWhatItWrote) {
    const fileos::TFolder folder = fileos::OpenFolder(Folder.Folder());
    ASSERT_NE(folder, fileos::NoFolder);
    TFileHandle ours(fileos::OpenForAppendingIn(folder, "f.txt"));
    int code = 0;
    EXPECT_EQ(Raised([&] { fileos::OpenForAppendingIn(folder, "f.txt"); }, &code), "I/O error 32");
    fileos::CloseFolder(folder);
    ASSERT_EQ(fileos::AppendOnce(ours.Get(), "ours\r\n").Written, 6u);
    EXPECT_EQ(win::PositionOf(ours.Get()),
              static_cast<std::int64_t>(std::filesystem::file_size(Folder.Path() / "f.txt")));
    EXPECT_EQ(testing::ReadBytes(Folder.Path() / "f.txt"), "line\r\nours\r\n");
}

TEST_F(FileErrorsWin, FolderFileNamesInTheAnsiCodePage) {
    ASSERT_EQ(GetACP(), 1251u) << "the tests run as a Russian system";
    CreateFolder(Path("names"));
    testing::WriteBytes(Folder.Path() / "names" / "l_240201.log", "");
    CreateFolder(Path("names\\sub"));
    const std::string cyrillic = "\xEB\xEE\xE3.txt";  // "лог.txt" in Windows-1251
    const HANDLE made = CreateFileW(win::AnsiToWide(Path("names\\" + cyrillic)).c_str(),
                                    GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    CloseHandle(made);
    // A name the code page cannot spell: its 8-bit form would name nothing, or another file.
    const HANDLE foreign =
        CreateFileW(win::AnsiToWide(Path("names\\")).append(L"\x65E5.log").c_str(), GENERIC_WRITE,
                    0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(foreign, INVALID_HANDLE_VALUE);
    CloseHandle(foreign);
    std::vector<std::string> names{"stale"};
    ASSERT_TRUE(FolderFileNames(Path("names"), names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"l_240201.log", "sub", cyrillic}));
    EXPECT_FALSE(FolderFileNames(Path("absent"), names));
}

}  // namespace
}  // namespace pingarnya
