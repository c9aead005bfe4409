#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "BoundedChild.h"
#include "TempFolder.h"
#include "monitor/GridCells.h"
#include "monitor/HostList.h"
#include "platform/rtl/Exception.h"

namespace pingarnya {
namespace {

struct THostListCase {
    const char* Name;
    std::string Bytes;
    int RowCount;
    std::vector<std::pair<std::string, std::string>> Hosts;  // name, address of rows 1..
};

class HostListFile : public ::testing::TestWithParam<THostListCase> {};

TEST_P(HostListFile, LoadsRowsAsTheLineRulesSay) {
    const THostListCase& c = GetParam();
    testing::TTempFolder folder("hosts");
    const std::string path = folder.Folder() + "config.ini";
    testing::WriteBytes(path, c.Bytes);
    TGridCells cells(5);
    int currentRow = 0;
    LoadHostListFile(path, cells, currentRow);
    EXPECT_EQ(currentRow, 1);
    EXPECT_EQ(cells.Cell(0, 0), "Name Object");
    EXPECT_EQ(cells.Cell(1, 0), "IPAdress");
    EXPECT_EQ(cells.Cell(2, 0), "Status connect");
    EXPECT_EQ(cells.Cell(3, 0), "Time to Change");
    ASSERT_EQ(cells.RowCount(), c.RowCount);
    for (std::size_t i = 0; i < c.Hosts.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        EXPECT_EQ(cells.Cell(0, row), c.Hosts[i].first) << "row " << row;
        EXPECT_EQ(cells.Cell(1, row), c.Hosts[i].second) << "row " << row;
        EXPECT_EQ(cells.Cell(2, row), "");
        EXPECT_EQ(cells.Cell(3, row), "");
    }
}

using H = std::vector<std::pair<std::string, std::string>>;

// A megabyte of every byte value but the line ends, Ctrl-Z and ";".
std::string MegabyteAddress() {
    std::string address;
    for (int i = 0; address.size() < (1u << 20); ++i) {
        const char c = static_cast<char>(i % 256);
        if (c != '\n' && c != '\r' && c != '\x1A' && c != ';') address += c;
    }
    return address;
}

INSTANTIATE_TEST_SUITE_P(
    LineRules, HostListFile,
    ::testing::Values(
        THostListCase {"Empty", "", 5, H {{"", ""}, {"", ""}, {"", ""}, {"", ""}}},
        THostListCase {"OneLineEndOnly", "\n", 2, H {{"", ""}}},
        THostListCase {"OneCrLfOnly", "\r\n", 2, H {{"", ""}}},
        THostListCase {"OneLineNoEnd", "a;1.2.3.4", 2, H {{"a", "1.2.3.4"}}},
        THostListCase {"FourLines", "a;1\nb;2\nc;3\nd;4\n", 5, H {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
        THostListCase {"LfAndCrLfAlike", "a;1\r\nb;2\nc;3\r\n", 4, H {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        THostListCase {"BareCrsDropped", "a;1\rb;2\rc;3\r", 2, H {{"a", "1b;2c;3"}}},
        THostListCase {"CrBeforeCrLf", "a\r\r\nb", 3, H {{"a", "a"}, {"b", "b"}}},
        THostListCase {"EmptyLinesMakeRows", "a;1\n\n\nb;2\n\n", 6, H {{"a", "1"}, {"", ""}, {"", ""}, {"b", "2"}, {"", ""}}},
        THostListCase {"NoSemicolonBoth", "host.example\n", 2, H {{"host.example", "host.example"}}},
        THostListCase {"LeadingSemicolon", ";10.0.0.1", 2, H {{"", "10.0.0.1"}}},
        THostListCase {"TrailingSemicolon", "name;", 2, H {{"name", ""}}},
        THostListCase {"TwoSemicolons", "n;a;b;", 2, H {{"n", "a;b;"}}},
        THostListCase {"BlanksKept", " n ; 127.0.0.1 \t", 2, H {{" n ", " 127.0.0.1 \t"}}},
        THostListCase {"BomKeptAsBytes", "\xEF\xBB\xBFn;1", 2, H {{"\xEF\xBB\xBFn", "1"}}},
        THostListCase {"CtrlZAtStartEndsFile", "\x1A" "a;1\n", 5, H {{"", ""}}},
        THostListCase {"CtrlZAtLineStart", "a;1\n\x1A" "b;2\n", 2, H {{"a", "1"}}},
        THostListCase {"CtrlZMidLineEndsLineAndFile", "a;1\x1Axx\nb;2\n", 2, H {{"a", "1"}}},
        THostListCase {"Windows1251Name", "\xD1\xE5\xF0\xE2\xE5\xF0;1", 2, H {{"\xD1\xE5\xF0\xE2\xE5\xF0", "1"}}},
        THostListCase {"NulBytesKept", std::string("a\0b;1", 5), 2, H {{std::string("a\0b", 3), "1"}}},
        THostListCase {"MegabyteAddressKeptWhole", "lo;127.0.0.1\r\nlong;" + MegabyteAddress() + "\r\nb;2", 4,
                       H {{"lo", "127.0.0.1"}, {"long", MegabyteAddress()}, {"b", "2"}}}),
    [](const ::testing::TestParamInfo<THostListCase>& AInfo) { return AInfo.param.Name; });

TEST(HostListFailures, MissingFileLeavesCaptionsCurrentRowAndInitialRows) {
    testing::TTempFolder folder("hosts");
    TGridCells cells(5);
    cells.SetCell(0, 2, "kept");
    int currentRow = 0;
    try {
        LoadHostListFile(folder.Folder() + "config.ini", cells, currentRow);
        FAIL();
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), "File not found");
    }
    EXPECT_EQ(currentRow, 1);
    EXPECT_EQ(cells.RowCount(), 5);
    EXPECT_EQ(cells.Cell(0, 0), "Name Object");
    EXPECT_EQ(cells.Cell(0, 2), "kept");
}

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
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const struct {
        const char* What;
        std::string Path;
        bool WriterOpen;  // a FIFO that a writer holds open reads without blocking, but is no list
    } cases[] = {
        {"FIFO without a writer", fifo, false},
        {"FIFO with a writer", fifo, true},
        {"socket", socketPath, false},
        {"character device", "/dev/null", false},
        {"folder", folder.Folder(), false},
    };
    for (const auto& c : cases) {
        const int writer = c.WriterOpen ? ::open(c.Path.c_str(), O_RDWR) : -1;  // O_RDWR never waits
        const int result = testing::RunInChildWithin(10, [&] {
            TGridCells cells(5);
            const std::string message = LoadMessage(c.Path, cells, fileos::TLinks::Follow);
            if (message != "File access denied" || cells.RowCount() != 5) {
                std::fprintf(stderr, "%s: \"%s\", %d rows\n", c.What, message.c_str(), cells.RowCount());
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
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);  // root's own, when run as root
    fs::create_directory(folder.Path() / "a-folder");
    const struct {
        const char* What;
        fs::path PointsAt;
        const char* Refused;   // message when links are refused
        const char* Followed;  // message when they are followed
    } cases[] = {
        {"link to a file", target, "File access denied", ""},
        {"dangling link", folder.Path() / "nothing", "File access denied", "File not found"},
        {"link to a folder", folder.Path() / "a-folder", "File access denied", "File access denied"},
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

TEST(GridCells, RowCountChangeKeepsTheRowsThatStay) {
    TGridCells cells(5);
    cells.SetCell(1, 1, "a");
    cells.SetCell(1, 4, "d");
    cells.SetRowCount(2);
    EXPECT_EQ(cells.Cell(1, 1), "a");
    EXPECT_EQ(cells.Cell(1, 4), "");  // gone, and out of range reads empty
    cells.SetRowCount(5);
    EXPECT_EQ(cells.Cell(1, 4), "");  // a row that comes back is new
    cells.SetRowCount(0);
    EXPECT_EQ(cells.RowCount(), 1);
    cells.SetCell(9, 9, "ignored");
    EXPECT_EQ(cells.Cell(9, 9), "");
}

}  // namespace
}  // namespace pingarnya
