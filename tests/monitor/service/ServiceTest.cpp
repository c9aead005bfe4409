// The service's command line, its default folders, the statuses a reload carries over, and
// the built program's answers to a command line it cannot run with (no packet is sent: each
// of these ends before the first exchange).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "NetnsLab.h"
#include "TempFolder.h"
#include "monitor/GridCells.h"
#include "monitor/service/ServiceMonitor.h"
#include "monitor/service/ServiceOptions.h"

namespace pingarnya {
namespace {

using TAction = TServiceOptions::TAction;

// One row of the command line table: the arguments without the program's name, and what
// ParseServiceOptions must make of them. The members are filled by position in the table below, so
// a new one in the middle shifts the values of every row.
struct TOptionsCase {
    const char* Name;
    std::vector<std::string> Arguments;
    TAction Action;
    std::string Config;  // for Run
    std::string Log;     // for Run
    std::string Error;   // for Fail
};

// The two folders differ, so a parser that mixed up config and log would be caught by the rows
// that keep a default.
const TServiceFolders Defaults{"/etc/pingarnya/", "/var/log/pingarnya/"};

// Adds nothing to its base: TEST_P needs a fixture type of this kind, through which GetParam hands
// over the row.
class ServiceOptions : public ::testing::TestWithParam<TOptionsCase> {};

TEST_P(ServiceOptions, ReadAsTheOperatorMeantOrRefusedWithTheReason) {
    const TOptionsCase& c = GetParam();
    const TServiceOptions options = ParseServiceOptions(c.Arguments, Defaults);
    EXPECT_EQ(options.Action, c.Action);
    // The folders are compared only for a command line that runs; the other rows leave them empty
    // in the table without claiming anything about them.
    if (c.Action == TAction::Run) {
        EXPECT_EQ(options.ConfigFolder, c.Config);
        EXPECT_EQ(options.LogFolder, c.Log);
    }
    // Compared for every action, so the empty text in the Run, Help and Version rows asserts that
    // no error is reported there.
    EXPECT_EQ(options.Error, c.Error);
}

// A folder may follow its option or be joined to it by "=", and it comes out with one "/" at its
// end: "/srv/p" gives "/srv/p/", "/srv/p/days/" stays as it is, and the relative "logs" gives
// "logs/" with no folder put before it. An option left out keeps its default, while one given
// twice is an error and not a case of the last one winning. --help is accepted alone but fails
// beside another option. The lambda makes each Name the test's suffix, so names must be unique and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ServiceOptions,
    ::testing::Values(
        TOptionsCase{"Nothing", {}, TAction::Run, "/etc/pingarnya/", "/var/log/pingarnya/", ""},
        TOptionsCase{"BothFolders",
                     {"--config", "/srv/p", "--log=/srv/p/days/"},
                     TAction::Run,
                     "/srv/p/",
                     "/srv/p/days/",
                     ""},
        TOptionsCase{"OneFolderKeepsTheOthersDefault",
                     {"--log", "logs"},
                     TAction::Run,
                     "/etc/pingarnya/",
                     "logs/",
                     ""},
        TOptionsCase{"Help", {"--help"}, TAction::Help, "", "", ""},
        TOptionsCase{"ShortHelp", {"-h"}, TAction::Help, "", "", ""},
        TOptionsCase{"Version", {"--version"}, TAction::Version, "", "", ""},
        TOptionsCase{"UnknownOption",
                     {"--daemon"},
                     TAction::Fail,
                     "",
                     "",
                     "unknown option --daemon (see --help)"},
        TOptionsCase{"StrayArgument",
                     {"/etc/pingarnya"},
                     TAction::Fail,
                     "",
                     "",
                     "unexpected argument \"/etc/pingarnya\" (see --help)"},
        TOptionsCase{"FolderMissingAtTheEnd",
                     {"--log", "l", "--config"},
                     TAction::Fail,
                     "",
                     "",
                     "--config needs a folder"},
        TOptionsCase{"EmptyFolder",
                     {"--config="},
                     TAction::Fail,
                     "",
                     "",
                     "--config needs a folder, not an empty text"},
        TOptionsCase{
            "GivenTwice", {"--log", "a", "--log", "b"}, TAction::Fail, "", "", "--log given twice"},
        TOptionsCase{"HelpAmongOthers",
                     {"--config", "c", "--help"},
                     TAction::Fail,
                     "",
                     "",
                     "--help takes no other option beside it"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// The rule shared with the packages: config.ini beside the program makes a portable copy.
TEST(ServiceFolders, PortableBesideTheProgramElseTheInstalledFolders) {
    // With the flag true both folders come from the program's own, the log in "log/" below it, and
    // the installed pair passed in is ignored.
    const TServiceFolders portable =
        DefaultServiceFolders("/opt/p/", true, "/etc/pingarnya/", "/var/log/pingarnya/");
    EXPECT_EQ(portable.Config, "/opt/p/");
    EXPECT_EQ(portable.Log, "/opt/p/log/");
    // With the flag false the program's folder plays no part: nothing of "/usr/sbin/" is in either
    // result.
    const TServiceFolders installed =
        DefaultServiceFolders("/usr/sbin/", false, "/etc/pingarnya/", "/var/log/pingarnya/");
    EXPECT_EQ(installed.Config, "/etc/pingarnya/");
    EXPECT_EQ(installed.Log, "/var/log/pingarnya/");
}

// Builds a grid from rows of cells in column order. Row 0 is left for the captions, hence one row
// more than given and ARows[0] landing in row 1. A short row leaves its later columns unset, which
// is how a freshly read list without statuses is made.
TGridCells Grid(const std::vector<std::vector<std::string>>& ARows) {
    TGridCells cells(static_cast<int>(ARows.size()) + 1);
    for (std::size_t row = 0; row < ARows.size(); ++row)
        for (std::size_t col = 0; col < ARows[row].size(); ++col)
            cells.SetCell(static_cast<int>(col), static_cast<int>(row) + 1, ARows[row][col]);
    return cells;
}

// A host is the same host when both its name and its address are; a host written twice is
// two hosts, matched in order; a renamed or readdressed one is new.
TEST(ServiceReload, StatusesFollowTheirHostsToTheirNewRows) {
    // The two rows for "b" differ only in status and time, so the results tell which of them was
    // matched.
    const TGridCells old = Grid({{"a", "198.18.0.1", "Connect", "t1"},
                                 {"b", "198.18.0.2", "Error", "t2"},
                                 {"c", "198.18.0.3", "Connect", "t3"},
                                 {"b", "198.18.0.2", "Connect", "t4"}});
    TGridCells fresh = Grid({{"new", "198.18.0.9"},
                             {"b", "198.18.0.2"},
                             {"a", "198.18.0.1"},
                             {"c", "198.18.0.33"},
                             {"b", "198.18.0.2"},
                             {"b", "198.18.0.2"}});
    // The index is the new row and the value the old row its status came from, 0 for none; entry 0
    // is the caption row. The first "b" (new row 2) takes old row 2, the second (row 5) takes old
    // row 4, and the third (row 6) finds none left. "c" in row 4 has another address, so it gets 0
    // too.
    EXPECT_EQ(CarryStatuses(old, fresh), (std::vector<int>{0, 0, 2, 1, 0, 4, 0}));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"", ""}, {"Error", "t2"}, {"Connect", "t1"}, {"", ""}, {"Connect", "t4"}, {"", ""}};
    // The expected list has no entry for the caption row, so grid row 1 is compared with entry 0.
    for (int row = 1; row < fresh.RowCount(); ++row) {
        EXPECT_EQ(fresh.Cell(StatusColumn, row), expected[row - 1].first) << "row " << row;
        EXPECT_EQ(fresh.Cell(ChangeTimeColumn, row), expected[row - 1].second) << "row " << row;
    }
}

// One command line the built program must refuse, with the single line it prints.
struct TRefusalCase {
    const char* Name;
    std::vector<std::string> Arguments;  // "@" stands for the test's folder
    std::string Line;                    // what standard error says, "@" as above
};

class ServiceProgramRefuses : public ::testing::TestWithParam<TRefusalCase> {};

// One clear line and exit status 2, before anything is sent or written.
TEST_P(ServiceProgramRefuses, WithExitStatusTwoAndOneLine) {
    const TRefusalCase& c = GetParam();
    testing::TTempFolder folder("service");
    const std::string at = folder.Path().string();
    // A usable host list, so that the row passing "@" as its config folder gets past that check
    // and is refused for its log folder.
    testing::WriteBytes(folder.Folder() + "config.ini", "a;127.0.0.1\r\n");
    // An ordinary file standing where a folder is wanted: one row names it as the config folder,
    // another asks for a log folder below it.
    testing::WriteBytes(folder.Folder() + "file", "");
    // Puts the test's folder in place of each "@", in the arguments and in the expected line
    // alike, since the messages quote the path.
    auto place = [&](std::string AText) {
        for (std::size_t k; (k = AText.find('@')) != std::string::npos;) AText.replace(k, 1, at);
        return AText;
    };
    std::vector<std::string> command = {std::string(std::getenv("PINGARNYA_BIN_DIR")) +
                                        "/pingarnyad"};
    for (const std::string& argument : c.Arguments) command.push_back(place(argument));
    const TCommandResult result = RunCommand(command, 10000);
    EXPECT_EQ(result.ExitCode, 2) << result.Output;
    // The whole output is compared, so a second line or a missing line end fails the test as well.
    EXPECT_EQ(result.Output, place(c.Line) + "\n");
    // Two rows name "@/log" together with a bad config folder: the refusal must come before the
    // log folder is made.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "log"));
}

// The expected lines show folders with the "/" added at their end: "@/missing" is reported as
// "@/missing/".
INSTANTIATE_TEST_SUITE_P(
    Table, ServiceProgramRefuses,
    ::testing::Values(TRefusalCase{"UnknownOption",
                                   {"--foreground"},
                                   "pingarnyad: unknown option --foreground (see --help)"},
                      TRefusalCase{"ConfigFolderMissing",
                                   {"--config", "@/missing", "--log", "@/log"},
                                   "pingarnyad: config folder @/missing/: no such folder"},
                      TRefusalCase{"ConfigFolderIsAFile",
                                   {"--config", "@/file", "--log", "@/log"},
                                   "pingarnyad: config folder @/file/: no such folder"},
                      TRefusalCase{"LogFolderUnderAFile",
                                   {"--config", "@", "--log", "@/file/log"},
                                   "pingarnyad: log folder @/file/log/: Invalid filename."}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
}  // namespace pingarnya
