// What may stand at an output's name: a new name or a regular file is replaced by the file
// written beside it; a device, a FIFO or a link root owns to one of them (/dev/stdout) is
// written in place and stays what it was, and a link root owns to a regular file writes that
// file; the user's own link to a FIFO (the shell's >(...)) is written through; a FIFO nobody
// reads is refused, not waited on; "-" is standard output; a link anyone else planted is
// replaced, never followed. Each case runs in a child process, once as root and
// once as an ordinary user, so that a write gone astray cannot touch this process's own files.
//
// No case writes at the real /dev/null or /dev/stdout as root: there the device is a node made
// with mknod in the test's folder, and /dev/stdout a link root makes there to the same place.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <functional>

#include "MonitorLog.h"
#include "TempFolder.h"
#include "report/ReportCommand.h"
#include "report/ReportOutput.h"

namespace pingarnya {
namespace {

using testing::ReadBytes;
using testing::TMonitorLog;
using testing::TTempFolder;
using testing::WriteBytes;

namespace fs = std::filesystem;

constexpr uid_t Nobody = 65534;
constexpr uid_t Planter = 65533;  // another ordinary user, who may write the output's folder

TFormatSettings German() { return testing::DottedDateSettings(); }

// What the case expects to find once the report has run.
enum class TLands {
    NewFile,         // a regular file of the report's at the name, nothing else touched
    InPlace,         // what stood there still stands, and the bytes went into it
    StandardOutput,  // the CSV on standard output, no file named "-"
    LinkTarget,      // the link stays, and the file it leads to holds the CSV alone
    Refused,         // exit status 1 and why; what stood there still stands
};

struct TWorld {
    fs::path Folder;     // the output's folder, the child's working folder
    std::string Csv;     // what the report writes
    bool AsRoot = true;  // the row's user
    int Reader = -1;     // a FIFO's read end, held open while the child writes
};

struct TTargetCase {
    const char* Name;
    // Makes what stands at the output's name; gives the name to pass to --csv, or empty with
    // ASkip saying why the case cannot be made here.
    std::function<std::string(TWorld& AWorld, std::string& ASkip)> Make;
    TLands Lands;
};

// The output folder's files other than the ones the report reads and the child's captures.
std::vector<std::string> StrayNames(const fs::path& AFolder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(AFolder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp") != std::string::npos) names.push_back(name);
    }
    return names;
}

class OutputTargets : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        FWorld.AsRoot = GetParam();
        if (FWorld.AsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root: the row is root's";
        {
            TMonitorLog log(FLogs.Folder(), German());
            log.At(2026, 3, 5, 9, 0, 0).Start();
            log.At(2026, 3, 5, 9, 0, 1).Change("10.0.0.1", false);
            log.At(2026, 3, 5, 9, 5, 0).Change("10.0.0.1", true);
            log.At(2026, 3, 5, 12, 0, 0).Close();
        }
        TReportRequest request;
        request.LogFolder = Log();
        FWorld.Csv = OutageCsv(BuildReport(request, German()));
        FWorld.Folder = FOut.Path();
        // The ordinary user may write the output's folder and read the logs.
        if (!FWorld.AsRoot && ::geteuid() == 0) {
            ASSERT_EQ(::chown(FOut.Path().c_str(), Nobody, Nobody), 0);
        }
    }
    std::string Log() const { return FLogs.Folder() + "log"; }

    // Runs the report with --csv AName in a child, as the row's user, its standard output a
    // terminal of its own; gives the exit code, and the child's standard output in AOut.
    int RunChild(const std::string& AName, std::string& AOut) {
        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
            termios raw{};
            ::tcgetattr(slave, &raw);
            ::cfmakeraw(&raw);  // the bytes as written, CR LF not doubled
            ::tcsetattr(slave, TCSANOW, &raw);
        } else {
            // A machine without terminals (no /dev/pts): standard output a pipe, which
            // /dev/stdout then leads to as it does in a shell's pipeline.
            int ends[2];
            if (::pipe(ends) != 0) return -2;
            master = ends[0];
            slave = ends[1];
        }
        const bool drop = !FWorld.AsRoot && ::geteuid() == 0;
        if (drop && ::fchown(slave, Nobody, Nobody) != 0) return -3;
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(20);  // a write that waits for ever is a failure, not a hung suite
            ::dup2(slave, STDOUT_FILENO);
            if (::chdir(FWorld.Folder.c_str()) != 0) ::_exit(90);
            if (drop &&
                (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
                ::_exit(91);
            // As a process started by that user is: its own /proc/self/fd/1 may be opened.
            if (drop) ::prctl(PR_SET_DUMPABLE, 1);
            std::string out, err;
            const int code = RunReport({Log(), "--csv", AName}, Log(), German(), 0, out, err);
            // Standard output as the program's entry writes it.
            for (std::size_t done = 0; done < out.size();) {
                const ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
                if (n <= 0) ::_exit(92);
                done += static_cast<std::size_t>(n);
            }
            if (!err.empty()) WriteBytes(FWorld.Folder / "err.txt", err);
            ::_exit(code);
        }
        ::close(slave);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The terminal keeps what was written until it is read (the CSV is far below its room).
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(master, buffer, sizeof buffer)) > 0)
            AOut.append(buffer, static_cast<std::size_t>(got));
        ::close(master);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TWorld FWorld;
    TTempFolder FLogs{"targets-logs"};
    TTempFolder FOut{"targets-out"};
};

// A character device node like /dev/null's (1, 3) in the test's folder, writable by all.
std::string NullNode(TWorld& AWorld, std::string& ASkip) {
    if (::geteuid() != 0) {
        // An ordinary user cannot replace the real one: its folder is root's.
        return "/dev/null";
    }
    const std::string node = (AWorld.Folder / "null").string();
    if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
        ASkip = "mknod refused here: " + std::string(std::strerror(errno));
        return "";
    }
    ::chmod(node.c_str(), 0666);
    // A temp folder on a file system mounted nodev opens no device at all.
    const int probe = ::open(node.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) {
        ASkip = "devices do not open here (nodev): " + std::string(std::strerror(errno));
        ::unlink(node.c_str());
        return "";
    }
    ::close(probe);
    return node;
}

const std::vector<TTargetCase>& Cases() {
    static const std::vector<TTargetCase> cases = {
        {"a regular file",
         [](TWorld& AWorld, std::string&) {
             WriteBytes(AWorld.Folder / "old.csv", "old");
             if (::geteuid() == 0 && !AWorld.AsRoot)
                 ::chown((AWorld.Folder / "old.csv").c_str(), Nobody, Nobody);
             return (AWorld.Folder / "old.csv").string();
         },
         TLands::NewFile},
        {"a new name",
         [](const TWorld& AWorld, std::string&) { return (AWorld.Folder / "new.csv").string(); },
         TLands::NewFile},
        {"-", [](TWorld&, std::string&) { return std::string("-"); }, TLands::StandardOutput},
        {"/dev/null", NullNode, TLands::InPlace},
        {"/dev/stdout",
         [](TWorld& AWorld, std::string&) {
             if (::geteuid() != 0) return std::string("/dev/stdout");
             // Root's own link, as /dev/stdout is.
             const std::string link = (AWorld.Folder / "stdout").string();
             ::symlink("/proc/self/fd/1", link.c_str());
             return link;
         },
         TLands::InPlace},
        {"a FIFO with a reader",
         [](TWorld& AWorld, std::string& ASkip) {
             const std::string fifo = (AWorld.Folder / "fifo").string();
             if (::mkfifo(fifo.c_str(), 0666) != 0) {
                 ASkip = "mkfifo refused";
                 return std::string();
             }
             ::chmod(fifo.c_str(), 0666);
             // A reader is there before the writer comes, and keeps what it is sent.
             AWorld.Reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             return fifo;
         },
         TLands::InPlace},
        {"the user's own link to a FIFO with a reader, as the shell's >(...) gives",
         [](TWorld& AWorld, std::string& ASkip) {
             const std::string fifo = (AWorld.Folder / "pipe").string();
             if (::mkfifo(fifo.c_str(), 0666) != 0) {
                 ASkip = "mkfifo refused";
                 return std::string();
             }
             ::chmod(fifo.c_str(), 0666);
             AWorld.Reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             const std::string link = (AWorld.Folder / "fd-63").string();
             ::symlink(fifo.c_str(), link.c_str());
             if (::geteuid() == 0 && !AWorld.AsRoot) ::lchown(link.c_str(), Nobody, Nobody);
             return link;
         },
         TLands::InPlace},
        {"a FIFO nobody reads",
         [](TWorld& AWorld, std::string& ASkip) {
             const std::string fifo = (AWorld.Folder / "lonely").string();
             if (::mkfifo(fifo.c_str(), 0666) != 0) ASkip = "mkfifo refused";
             ::chmod(fifo.c_str(), 0666);
             return ASkip.empty() ? fifo : std::string();
         },
         TLands::Refused},
        {"root's link to a regular file, as /dev/stdout sent to a file",
         [](TWorld& AWorld, std::string& ASkip) {
             if (::geteuid() != 0) {
                 ASkip = "needs root: only root can make a link root owns";
                 return std::string();
             }
             WriteBytes(AWorld.Folder / "sent.csv", "an older and longer text than the CSV's own");
             ::chown((AWorld.Folder / "sent.csv").c_str(), AWorld.AsRoot ? 0 : Nobody, Nobody);
             const std::string link = (AWorld.Folder / "out-link").string();
             ::symlink((AWorld.Folder / "sent.csv").c_str(), link.c_str());
             return link;
         },
         TLands::LinkTarget},
        {"a link planted by another user",
         [](TWorld& AWorld, std::string& ASkip) {
             if (::geteuid() != 0) {
                 ASkip = "needs root: only root can make a link another user owns";
                 return std::string();
             }
             // It points at a file the row's user may write, and at nothing it may create.
             WriteBytes(AWorld.Folder / "victim", "untouched");
             ::chown((AWorld.Folder / "victim").c_str(), AWorld.AsRoot ? 0 : Nobody, Nobody);
             const std::string link = (AWorld.Folder / "planted.csv").string();
             ::symlink((AWorld.Folder / "victim").c_str(), link.c_str());
             ::lchown(link.c_str(), Planter, Planter);
             return link;
         },
         TLands::NewFile},
    };
    return cases;
}

TEST_P(OutputTargets, EachKindOfNameIsWrittenItsOwnWay) {
    struct stat devNull {};
    ASSERT_EQ(::stat("/dev/null", &devNull), 0);
    for (const TTargetCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        std::string skip;
        const std::string name = c.Make(FWorld, skip);
        if (name.empty()) {
            std::printf("  [ skipped ] %s: %s\n", c.Name, skip.c_str());
            continue;
        }
        struct stat before {};
        const bool existed = ::lstat(name.c_str(), &before) == 0;
        struct stat reached {};  // where a link at the name leads
        ::stat(name.c_str(), &reached);
        std::string out;
        const int code = RunChild(name, out);
        EXPECT_EQ(code, c.Lands == TLands::Refused ? 1 : 0) << ReadBytes(FWorld.Folder / "err.txt");
        struct stat after {};
        switch (c.Lands) {
        case TLands::Refused:
            // Said at once, not waited on: the child's alarm would have ended it otherwise.
            EXPECT_EQ(ReadBytes(FWorld.Folder / "err.txt"),
                      "pingarnya-report: cannot write " + name + ": I/O error 6\n");
            ASSERT_EQ(::lstat(name.c_str(), &after), 0);
            EXPECT_TRUE(S_ISFIFO(after.st_mode));
            break;
        case TLands::LinkTarget: {
            ASSERT_EQ(::lstat(name.c_str(), &after), 0);
            EXPECT_TRUE(S_ISLNK(after.st_mode));
            struct stat target {};
            ASSERT_EQ(::stat(name.c_str(), &target), 0);
            EXPECT_EQ(target.st_ino, reached.st_ino);
            EXPECT_EQ(ReadBytes(name), FWorld.Csv);
            break;
        }
        case TLands::NewFile:
            ASSERT_EQ(::lstat(name.c_str(), &after), 0);
            EXPECT_TRUE(S_ISREG(after.st_mode));
            EXPECT_EQ(ReadBytes(name), FWorld.Csv);
            EXPECT_EQ(after.st_uid, FWorld.AsRoot ? 0u : ::geteuid() == 0 ? Nobody : ::geteuid());
            if (fs::exists(FWorld.Folder / "victim")) {
                EXPECT_EQ(ReadBytes(FWorld.Folder / "victim"), "untouched");
            }
            EXPECT_EQ(out.rfind("Log folder: ", 0), 0u) << out;  // the table, as always
            break;
        case TLands::InPlace:
            ASSERT_TRUE(existed);
            ASSERT_EQ(::lstat(name.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_rdev, before.st_rdev);
            if (S_ISLNK(before.st_mode) && FWorld.Reader < 0) {
                EXPECT_EQ(out.rfind(FWorld.Csv + "Log folder: ", 0), 0u) << out;  // /dev/stdout
            }
            if (FWorld.Reader >= 0) {
                std::string got(64 * 1024, '\0');
                const ssize_t n = ::read(FWorld.Reader, got.data(), got.size());
                got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
                EXPECT_EQ(got, FWorld.Csv);
                ::close(FWorld.Reader);
                FWorld.Reader = -1;
            }
            break;
        case TLands::StandardOutput:
            EXPECT_EQ(out, FWorld.Csv);
            EXPECT_FALSE(fs::exists(FWorld.Folder / "-"));
            break;
        }
        EXPECT_EQ(StrayNames(FWorld.Folder), std::vector<std::string>{});
        fs::remove(FWorld.Folder / "err.txt");
    }
    // The machine's own nodes are as they were.
    struct stat now {};
    ASSERT_EQ(::stat("/dev/null", &now), 0);
    EXPECT_TRUE(S_ISCHR(now.st_mode));
    EXPECT_EQ(now.st_rdev, devNull.st_rdev);
    ASSERT_EQ(::lstat("/dev/stdout", &now), 0);
    EXPECT_TRUE(S_ISLNK(now.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Users, OutputTargets, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& AInfo) {
                             return AInfo.param ? "AsRoot" : "AsOrdinaryUser";
                         });

}  // namespace
}  // namespace pingarnya
