// The event log where POSIX shows its faults: modes, links, special files, two forked writers,
// a full or read-only file system of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

#include "BoundedChild.h"
#include "EventLogFixture.h"
#include "TempFolder.h"
#include "TinyMount.h"
#include "logformat/FixedTexts.h"
#include "monitor/EventLog.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Regional.h"

namespace pingarnya {
namespace {

using testing::TTinyMount;

namespace fs = std::filesystem;
using testing::At;
using testing::EventLog;
using testing::Fixed;
using testing::kCreation;

TEST_F(EventLog, UnwritableFolderOrFileIsAccessDenied) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes whatever the mode; the read-only mount test covers root";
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

// What a path holds, to show that a refused write changed nothing there: a file's bytes, a
// folder's names and files' bytes, or that nothing is there.
std::string Snapshot(const fs::path& APath) {
    std::error_code error;
    if (fs::is_symlink(APath, error) || !fs::exists(APath, error)) return "absent";
    if (!fs::is_directory(APath, error)) return testing::ReadBytes(APath);
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(APath)) {
        entries[entry.path().lexically_relative(APath).string()] =
            entry.is_directory() ? "/" : testing::ReadBytes(entry.path());
    }
    std::string text;
    for (const auto& [name, bytes] : entries) text += name + "=" + bytes + ";";
    return text;
}

// Run as root, the log's appends followed a link planted in the log folder and wrote into a
// root-only file. A link where the folder or the day's file should be must be refused, and
// whatever it points at stay as it was.
TEST(EventLogLinks, AreRefusedWhereTheFolderOrTheFileShouldBe) {
    const struct {
        const char* What;
        const char* LinkAt;    // below the program folder
        const char* PointsAt;  // below the target folder, prepared as the test says
    } cases[] = {
        {"day file links to a file", "log/l_240201.log", "secret.log"},
        {"day file links to a folder", "log/l_240201.log", "folder"},
        {"day file dangles", "log/l_240201.log", "folder/absent.log"},
        {"log folder links to a folder", "log", "folder"},
        {"log folder dangles", "log", "absent"},
    };
    for (const auto& c : cases) {
        testing::TTempFolder program("links"), target("target");
        // Root's own, read and written by root only when the test runs as root.
        testing::WriteBytes(target.Path() / "secret.log", "root only\r\n");
        fs::permissions(target.Path() / "secret.log",
                        fs::perms::owner_read | fs::perms::owner_write);
        fs::create_directory(target.Path() / "folder");
        testing::WriteBytes(target.Path() / "folder" / "l_240201.log", "kept\r\n");
        fs::create_directories((program.Path() / c.LinkAt).parent_path());
        fs::create_symlink(target.Path() / c.PointsAt, program.Path() / c.LinkAt);
        const std::string before = Snapshot(target.Path());
        std::string message;
        try {
            WriteLogEntry(program.Folder(), "entry", Fixed(At(2024, 2, 1, 12, 0, 0)));
        } catch (const EInOutError& e) {
            message = e.Message();
        }
        EXPECT_EQ(message, "File access denied") << c.What;
        EXPECT_EQ(Snapshot(target.Path()), before) << c.What;
        EXPECT_TRUE(fs::is_symlink(program.Path() / c.LinkAt)) << c.What;
    }
}

// Made 0777 and 0666, the folder and files let anyone plant a link under umask 000.
TEST_F(EventLog, NewFolderAndFileAreWritableByTheirOwnerOnly) {
    const mode_t saved = ::umask(0);
    const std::string message = TryWrite("a");
    ::umask(saved);
    ASSERT_EQ(message, "");
    EXPECT_EQ(fs::status(LogFolder()).permissions(), static_cast<fs::perms>(0755));
    EXPECT_EQ(fs::status(LogFolder() / "l_240201.log").permissions(), static_cast<fs::perms>(0644));
}

TEST_F(EventLog, ExistingFileKeepsItsModeAndOwner) {
    fs::create_directory(LogFolder());
    const fs::path file = LogFolder() / "l_240201.log";
    testing::WriteBytes(file, "old\r\n");
    ::chmod(file.c_str(), 0600);
    // Root can give it to somebody else, whose file it must stay.
    const uid_t owner = ::geteuid() == 0 ? 65534 : ::geteuid();
    const gid_t group = ::geteuid() == 0 ? 65534 : ::getegid();
    ASSERT_EQ(::chown(file.c_str(), owner, group), 0);
    ASSERT_EQ(TryWrite("new"), "");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(Log("l_240201.log"), "old\r\nnew\r\n");
}

// A FIFO as the day's file would hold the open until a reader came; it is refused at once.
// The write runs in a child that is killed after 10 s, so a blocking open fails here.
TEST_F(EventLog, SpecialFileWhereTheFolderOrTheFileShouldBeIsRefusedAtOnce) {
    fs::create_directory(LogFolder());
    const fs::path fifo = LogFolder() / "l_240201.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const struct {
        const char* What;
        bool ReaderOpen;
        const char* Message;
    } cases[] = {
        {"FIFO as the day file", false, "File access denied"},
        {"FIFO with a reader as the day file", true, "File access denied"},
    };
    for (const auto& c : cases) {
        const int reader = c.ReaderOpen ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        const int result = testing::RunInChildWithin(10, [&] {
            const std::string message = TryWrite("a");
            if (message != c.Message) std::fprintf(stderr, "%s: \"%s\"\n", c.What, message.c_str());
            return message == c.Message ? 0 : 1;
        });
        EXPECT_EQ(result, 0) << c.What << (result < 0 ? ": the open blocked" : "");
        if (reader >= 0) ::close(reader);
    }
    // Something that is not a folder where the folder should be: its path holds no folder.
    fs::remove_all(LogFolder());
    ASSERT_EQ(::mkfifo(LogFolder().c_str(), 0644), 0);
    EXPECT_EQ(
        testing::RunInChildWithin(10, [&] { return TryWrite("a") == "Invalid filename" ? 0 : 1; }),
        0);
}

// A device node as the day's file is refused before anything is written to it: the null
// device would take the entry without a word. Whichever way the file is reached (one open
// that refuses all but regular files, or an open and a look at the kind), the answer is the
// same.
TEST_F(EventLog, DeviceWhereTheDayFileShouldBeIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a device node";
    fs::create_directory(LogFolder());
    const fs::path device = LogFolder() / "l_240201.log";
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0644, ::makedev(1, 3)), 0);
    EXPECT_EQ(TryWrite("a"), "File access denied");
    EXPECT_EQ(TryWrite("b"), "File access denied");  // and again, once the way is known
}

// The path's limit counts characters, as Windows counts them, not bytes: a UTF-8 path of 259
// characters is written though its bytes are more, one of 260 is refused.
TEST_F(EventLog, PathLimitCountsCharactersNotBytes) {
    const std::size_t base = Folder.Folder().size();
    for (const std::size_t total : {std::size_t{259}, std::size_t{260}}) {
        // Two folders of Cyrillic letters (two bytes each, a name holds at most 255 bytes),
        // then "/", "log/l_240201.log".
        const std::size_t letters = total - base - 16 - 2;
        std::string first, second;
        for (std::size_t i = 0; i < letters; ++i) (i % 2 == 0 ? first : second) += "\xD0\xB4";
        const fs::path program = Folder.Path() / first / second;
        fs::create_directories(program);
        const std::string programFolder = program.string() + "/";
        ASSERT_GT(programFolder.size() + 16, std::size_t{260});
        std::string message;
        try {
            WriteLogEntry(programFolder, "x", Fixed(At(2024, 2, 1, 12, 0, 0)));
        } catch (const EInOutError& e) {
            message = e.Message();
        }
        EXPECT_EQ(message, total == 259 ? "" : "Invalid filename") << total;
        EXPECT_EQ(fs::exists(program / "log" / "l_240201.log"), total == 259) << total;
        fs::remove_all(Folder.Path() / first);
    }
}

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// The program folder on a tiny tmpfs of its own that holds the day's file with one entry, and
// a filler file that takes the rest of the room. Only root can mount it.
class EventLogOnAFullDisk : public EventLog {
protected:
    void SetUp() override {
        EventLog::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a tiny tmpfs";
        Mount.emplace(Program, "size=128k,nr_inodes=64");
        ASSERT_TRUE(Mount->Mounted()) << "mount failed";
        ASSERT_NO_THROW(WriteLogEntry(ProgramFolder, "first", Noon));
        Filler = ::open((Program / "fill").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(Filler, 0);
        const std::string block(4096, 'f');
        for (ssize_t n; (n = ::write(Filler, block.data(), block.size())) > 0;) Filled += n;
    }
    void TearDown() override {
        if (Filler >= 0) ::close(Filler);
    }
    std::string DayFile() const { return testing::ReadBytes(Program / "log" / "l_240201.log"); }
    // Gives the filler's room back, down to AKeep bytes.
    void Free(off_t AKeep = 0) {
        Filled = std::min(Filled, AKeep);
        ASSERT_EQ(::ftruncate(Filler, Filled), 0);
    }
    // The message of one entry, "" when it went in.
    std::string TryWriteHere(std::string_view AText) {
        try {
            WriteLogEntry(ProgramFolder, AText, Noon);
        } catch (const EInOutError& e) {
            return e.Message();
        }
        return {};
    }

    const fs::path Program = Folder.Path() / "tiny";
    const std::string ProgramFolder = Program.string() + "/";
    const TClock Noon = Fixed(At(2024, 2, 1, 12, 0, 0));
    std::optional<TTinyMount> Mount;
    int Filler = -1;
    off_t Filled = 0;
};

// "I/O error 28" (ENOSPC), the system's own number, as on Windows (112): never "Disk full",
// which names no cause the operator can look up.
TEST_F(EventLogOnAFullDisk, IsIoErrorWithTheSystemsCodeAndClosesTheFile) {
    const int before = OpenDescriptors();
    EXPECT_EQ(TryWriteHere(std::string(8192, 'x')), "I/O error 28");
    EXPECT_EQ(OpenDescriptors(), before);  // the file opened in the failed call is closed
}

// A full disk cut the write short and left its first part without a line end, so the next
// entry was glued onto it. The part that got through must go again, and once there is room
// the next entry starts a line of its own.
TEST_F(EventLogOnAFullDisk, WriteCutShortLeavesTheFileAsItWas) {
    const std::string before = DayFile();
    // The day file's last page still has room: the long entry gets partly through.
    for (const std::size_t length : {std::size_t{8190}, std::size_t{100000}}) {
        EXPECT_EQ(TryWriteHere(std::string(length, 'x')), "I/O error 28") << length;
        EXPECT_EQ(DayFile(), before) << length;
    }
    Free();
    ASSERT_EQ(TryWriteHere("after"), "");
    EXPECT_EQ(DayFile(), before + "after\r\n");
}

// Two copies of the program on a disk that keeps filling up and getting room again: every
// line of the file must be one whole entry, and every entry that a copy was told went in
// must be there.
TEST_F(EventLogOnAFullDisk, TwoWritersLeaveOnlyWholeLines) {
    // Entry lengths that never fit a page evenly, so that writes are cut at page ends.
    const std::size_t lengths[2] = {700, 1900};
    int reports[2];
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        children[child] = ::fork();
        ASSERT_GE(children[child], 0);
        if (children[child] == 0) {
            ::close(pipeEnds[0]);
            const std::string text(lengths[child], static_cast<char>('A' + child));
            int written = 0, full = 0;
            for (int i = 0; i < 400; ++i) {
                const std::string message = TryWriteHere(text);
                if (message == "") ++written;
                else if (message == "I/O error 28") ++full;
                else ::_exit(1);
                ::usleep(200);
            }
            char report[64];
            const int size = std::snprintf(report, sizeof report, "%d %d", written, full);
            if (::write(pipeEnds[1], report, static_cast<std::size_t>(size)) != size) ::_exit(1);
            ::_exit(0);
        }
        ::close(pipeEnds[1]);
        reports[child] = pipeEnds[0];
    }
    // A page of room now and then, 40 times over about 80 ms.
    for (int step = 0; step < 40 && Filled > 0; ++step) {
        ::usleep(2000);
        Free(Filled - 4096);
    }
    int written[2] = {0, 0}, full[2] = {0, 0};
    for (int child = 0; child < 2; ++child) {
        int status = 0;
        ::waitpid(children[child], &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << child;
        char report[64] = {};
        ASSERT_GT(::read(reports[child], report, sizeof report - 1), 0);
        ::close(reports[child]);
        ASSERT_EQ(std::sscanf(report, "%d %d", &written[child], &full[child]), 2);
    }
    EXPECT_GT(full[0] + full[1], 0) << "the disk never filled up: the test shows nothing";
    const std::string log = DayFile();
    std::map<std::string, int> lines;
    for (std::size_t pos = 0; pos < log.size();) {
        const std::size_t end = log.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos) << "the file ends inside a line";
        const std::string line = log.substr(pos, end - pos);
        if (line == std::string(lengths[0], 'A') || line == std::string(lengths[1], 'B') ||
            line == "first" || line.ends_with(kCreation)) {
            ++lines[line.substr(0, 8)];
        } else {
            ADD_FAILURE() << "not a whole entry: " << line.size() << " bytes, "
                          << line.substr(0, 12) << "…";
        }
        pos = end + 2;
    }
    EXPECT_EQ(lines[std::string(8, 'A')], written[0]);
    EXPECT_EQ(lines[std::string(8, 'B')], written[1]);
}

TEST_F(EventLog, ReadOnlyProgramFolderGivesInvalidFilenameThenAccessDenied) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a read-only tmpfs";
    const fs::path program = Folder.Path() / "ro";
    {
        TTinyMount mount(program, "size=64k", MS_RDONLY);
        ASSERT_TRUE(mount.Mounted());
        // The log folder cannot be created: its path is not found.
        EXPECT_EQ(
            [&] {
                try {
                    WriteLogEntry(program.string() + "/", "a", Fixed(At(2024, 2, 1, 12, 0, 0)));
                } catch (const EInOutError& e) {
                    return e.Message();
                }
                return std::string();
            }(),
            "Invalid filename");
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
