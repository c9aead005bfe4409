// A host list the file's mode forbids reading, special files and links: POSIX's kinds of file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>

#include "BoundedChild.h"
#include "TempFolder.h"
#include "monitor/GridCells.h"
#include "monitor/HostList.h"
#include "platform/rtl/Exception.h"

namespace pingarnya {
namespace {

TEST(HostListFailures, UnreadableFileIsAccessDenied) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
    testing::TTempFolder folder("hosts");
    const std::string path = folder.Folder() + "config.ini";
    testing::WriteBytes(path, "a;1\n");
    std::filesystem::permissions(path, std::filesystem::perms::none);
    TGridCells cells(5);
    int currentRow = 0;
    EXPECT_THROW(
        try { LoadHostListFile(path, cells, currentRow); } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), "File access denied");
            throw;
        },
        EInOutError);
}

// The message of loading APath into a fresh five-row grid, "" when it loaded; the grid is
// left in ACells.
std::string LoadMessage(const std::string& APath, TGridCells& ACells, fileos::TLinks ALinks) {
    int currentRow = 0;
    try {
        LoadHostListFile(APath, ACells, currentRow, ALinks);
    } catch (const EInOutError& e) {
        return e.Message();
    }
    return {};
}

// A FIFO as config.ini held the open, and with it the window, until a writer came. Each
// special file must be refused at once and leave the initial grid; the load runs in a child
// that is killed after 10 s, so a blocking open fails here instead of hanging the suite.
TEST(HostListSpecialFiles, AreRefusedAtOnceAsAccessDenied) {
    testing::TTempFolder folder("special");
    const std::string fifo = folder.Folder() + "fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string socketPath = folder.Folder() + "socket.ini";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const struct {
        const char* What;
        std::string Path;
        bool WriterOpen;  // a FIFO that a writer holds open reads without blocking, but is no list
    } cases[] = {
        {"FIFO without a writer", fifo, false}, {"FIFO with a writer", fifo, true},
        {"socket", socketPath, false},          {"character device", "/dev/null", false},
        {"folder", folder.Folder(), false},
    };
    for (const auto& c : cases) {
        const int writer = c.WriterOpen ? ::open(c.Path.c_str(), O_RDWR)
                                        : -1;  // O_RDWR never waits
        const int result = testing::RunInChildWithin(10, [&] {
            TGridCells cells(5);
            const std::string message = LoadMessage(c.Path, cells, fileos::TLinks::Follow);
            if (message != "File access denied" || cells.RowCount() != 5) {
                std::fprintf(stderr, "%s: \"%s\", %d rows\n", c.What, message.c_str(),
                             cells.RowCount());
                return 1;
            }
            return 0;
        });
        EXPECT_EQ(result, 0) << c.What << (result < 0 ? ": the open blocked" : "");
        if (writer >= 0) ::close(writer);
    }
    ::close(listener);
}

// Under raised rights the program must not read through a link that the user who started
// it planted; otherwise a link is an ordinary way to place the list.
TEST(HostListLinks, RefusedUnderRaisedRightsFollowedOtherwise) {
    namespace fs = std::filesystem;
    testing::TTempFolder folder("links");
    const fs::path target = folder.Path() / "secret";
    const std::string secret = "secret;10.0.0.1\r\n";
    testing::WriteBytes(target, secret);
    fs::permissions(
        target, fs::perms::owner_read | fs::perms::owner_write);  // root's own, when run as root
    fs::create_directory(folder.Path() / "a-folder");
    const struct {
        const char* What;
        fs::path PointsAt;
        const char* Refused;   // message when links are refused
        const char* Followed;  // message when they are followed
    } cases[] = {
        {"link to a file", target, "File access denied", ""},
        {"dangling link", folder.Path() / "nothing", "File access denied", "File not found"},
        {"link to a folder", folder.Path() / "a-folder", "File access denied",
         "File access denied"},
    };
    const std::string config = folder.Folder() + "config.ini";
    for (const auto& c : cases) {
        fs::remove(config);
        fs::create_symlink(c.PointsAt, config);
        for (const fileos::TLinks links : {fileos::TLinks::Refuse, fileos::TLinks::Follow}) {
            const bool refuse = links == fileos::TLinks::Refuse;
            TGridCells cells(5);
            EXPECT_EQ(LoadMessage(config, cells, links), refuse ? c.Refused : c.Followed)
                << c.What << (refuse ? ", refused" : ", followed");
            if (refuse) {
                EXPECT_EQ(cells.RowCount(), 5) << c.What;
                EXPECT_EQ(cells.Cell(0, 1), "") << c.What;
            }
        }
        EXPECT_EQ(testing::ReadBytes(target), secret) << c.What;
    }
    // Followed, the link to a file gives the file's list.
    fs::remove(config);
    fs::create_symlink(target, config);
    TGridCells cells(5);
    ASSERT_EQ(LoadMessage(config, cells, fileos::TLinks::Follow), "");
    EXPECT_EQ(cells.Cell(0, 1), "secret");
    // A plain file reads the same either way.
    fs::remove(config);
    testing::WriteBytes(config, "lo;127.0.0.1\r\n");
    TGridCells plain(5);
    ASSERT_EQ(LoadMessage(config, plain, fileos::TLinks::Refuse), "");
    EXPECT_EQ(plain.Cell(1, 1), "127.0.0.1");
}

}  // namespace
}  // namespace pingarnya
