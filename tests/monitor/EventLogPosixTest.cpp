// The event log where POSIX shows its faults: modes, two forked writers, a full or read-only
// file system of its own.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "EventLogFixture.h"
#include "TempFolder.h"
#include "monitor/EventLog.h"
#include "monitor/FixedTexts.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Regional.h"

namespace pingarnya {
namespace {

namespace fs = std::filesystem;
using testing::At;
using testing::EventLog;
using testing::Fixed;
using testing::kCreation;

TEST_F(EventLog, UnwritableFolderOrFileIsAccessDenied) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes whatever the mode; the read-only mount test covers root";
    fs::create_directory(LogFolder());
    fs::permissions(LogFolder(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(TryWrite("a"), "File access denied");
    fs::permissions(LogFolder(), fs::perms::owner_all);
    ASSERT_EQ(TryWrite("a"), "");
    fs::permissions(LogFolder() / "l_240201.log", fs::perms::owner_read);
    EXPECT_EQ(TryWrite("b"), "File access denied");
}

// Two copies of the program writing the same day's file: no line may be lost or torn.
TEST_F(EventLog, TwoProcessesAppendingNeverInterleaveOrLoseLines) {
    constexpr int kEntries = 400;
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        children[child] = ::fork();
        ASSERT_GE(children[child], 0);
        if (children[child] == 0) {
            const std::string text = std::string(200, static_cast<char>('A' + child));
            for (int i = 0; i < kEntries; ++i) {
                try {
                    WriteLogEntry(Folder.Folder(), text, Fixed(At(2024, 2, 1, 12, 0, 0)));
                } catch (...) {
                    ::_exit(1);
                }
            }
            ::_exit(0);
        }
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string log = Log("l_240201.log");
    int creation = 0, a = 0, b = 0;
    for (std::size_t pos = 0; pos < log.size();) {
        const std::size_t end = log.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        const std::string line = log.substr(pos, end - pos);
        if (line == std::string(200, 'A')) ++a;
        else if (line == std::string(200, 'B')) ++b;
        else if (line.size() > kCreation.size() && line.ends_with(kCreation)) ++creation;
        else ADD_FAILURE() << "torn line: " << line.substr(0, 40);
        pos = end + 2;
    }
    EXPECT_EQ(creation, 1);
    EXPECT_EQ(a, kEntries);
    EXPECT_EQ(b, kEntries);
}

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// A tiny tmpfs of its own, unmounted in every case.
class TTinyMount {
public:
    TTinyMount(const fs::path& APath, const char* AOptions, unsigned long AFlags = 0) : FPath(APath) {
        fs::create_directories(APath);
        FMounted = ::mount("tmpfs", APath.c_str(), "tmpfs", AFlags, AOptions) == 0;
    }
    ~TTinyMount() {
        if (FMounted) ::umount2(FPath.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return FMounted; }

private:
    fs::path FPath;
    bool FMounted = false;
};

TEST_F(EventLog, FullDiskIsDiskFullAndClosesTheFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a tiny tmpfs";
    const fs::path program = Folder.Path() / "tiny";
    TTinyMount mount(program, "size=64k,nr_inodes=64");
    ASSERT_TRUE(mount.Mounted()) << "mount failed";
    const std::string folder = program.string() + "/";
    ASSERT_NO_THROW(WriteLogEntry(folder, "first", Fixed(At(2024, 2, 1, 12, 0, 0))));
    // Fill what is left of the disk.
    {
        const int fill = ::open((program / "fill").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fill, 0);
        const std::string block(4096, 'f');
        while (::write(fill, block.data(), block.size()) > 0) {
        }
        ::close(fill);
    }
    const int before = OpenDescriptors();
    std::string message;
    try {
        WriteLogEntry(folder, std::string(8192, 'x'), Fixed(At(2024, 2, 1, 12, 0, 0)));
    } catch (const EInOutError& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, "Disk full");
    EXPECT_EQ(OpenDescriptors(), before);  // the file opened in the failed call is closed
}

TEST_F(EventLog, ReadOnlyProgramFolderGivesInvalidFilenameThenAccessDenied) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a read-only tmpfs";
    const fs::path program = Folder.Path() / "ro";
    {
        TTinyMount mount(program, "size=64k", MS_RDONLY);
        ASSERT_TRUE(mount.Mounted());
        // The log folder cannot be created: its path is not found.
        EXPECT_EQ([&] {
            try {
                WriteLogEntry(program.string() + "/", "a", Fixed(At(2024, 2, 1, 12, 0, 0)));
            } catch (const EInOutError& e) {
                return e.Message();
            }
            return std::string();
        }(), "Invalid filename");
    }
    // A log folder that exists on a read-only disk: the file may not be written.
    const fs::path logFolder = Folder.Path() / "ro2";
    fs::create_directories(logFolder / "log");
    TTinyMount mount(logFolder / "log", "size=64k", MS_RDONLY);
    ASSERT_TRUE(mount.Mounted());
    try {
        WriteLogEntry(logFolder.string() + "/", "a", Fixed(At(2024, 2, 1, 12, 0, 0)));
        ADD_FAILURE();
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), "File access denied");
    }
}

}  // namespace
}  // namespace pingarnya
