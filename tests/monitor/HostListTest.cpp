/*
 * Writes small host lists as exact bytes into a temporary folder, loads them into a grid and
 * compares the cells. The parameterised test runs the LineRules table, so a new line rule is a new
 * table row. Row 0 of the grid holds the captions and hosts start at row 1, which makes an
 * expected row count one more than the number of hosts. The plain tests cover a file that isn't
 * there and the grid's own row counts and out-of-range cells.
 */
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "monitor/GridCells.h"
#include "monitor/HostList.h"
#include "platform/rtl/Exception.h"

namespace pingarnya {
namespace {

// Bytes is a std::string, so a case can hold NUL bytes. Name becomes part of the gtest name and
// has to be unique, without blanks or punctuation.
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
    // Starting with five rows shows resizing both ways: one host line shrinks the grid to 2, five
    // lines grow it to 6, and a file without a single line leaves it at 5.
    TGridCells cells(5);
    int currentRow = 0;
    LoadHostListFile(path, cells, currentRow);
    EXPECT_EQ(currentRow, 1);
    EXPECT_EQ(cells.Cell(0, 0), "Name Object");
    EXPECT_EQ(cells.Cell(1, 0), "IPAdress");
    EXPECT_EQ(cells.Cell(2, 0), "Status connect");
    EXPECT_EQ(cells.Cell(3, 0), "Time to Change");
    // Cells out of range read as empty, so a missing row would pass for a blank host; the count is
    // what proves that blank rows exist.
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
    // The size is tested, not i, because four of every 256 values are skipped: 4161 full turns
    // give 1,048,572 bytes, and the values 0 to 3 fill the last four.
    for (int i = 0; address.size() < (1u << 20); ++i) {
        const char c = static_cast<char>(i % 256);
        if (c != '\n' && c != '\r' && c != '\x1A' && c != ';') address += c;
    }
    return address;
}

// The first semicolon splits a line, so "n;a;b;" gives "n" and "a;b;"; a line without one fills
// both cells. Carriage returns are dropped wherever they stand, and a final line feed opens no
// further row. Ctrl-Z ends the file. Literals are split after \x1A because a following a or b
// would be read as part of the hex escape, and the NUL case passes its length because a C string
// would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    LineRules, HostListFile,
    ::testing::Values(
        THostListCase{"Empty", "", 5, H{{"", ""}, {"", ""}, {"", ""}, {"", ""}}},
        THostListCase{"OneLineEndOnly", "\n", 2, H{{"", ""}}},
        THostListCase{"OneCrLfOnly", "\r\n", 2, H{{"", ""}}},
        THostListCase{"OneLineNoEnd", "a;1.2.3.4", 2, H{{"a", "1.2.3.4"}}},
        THostListCase{"FourLines", "a;1\nb;2\nc;3\nd;4\n", 5,
                      H{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
        THostListCase{"LfAndCrLfAlike", "a;1\r\nb;2\nc;3\r\n", 4,
                      H{{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        THostListCase{"BareCrsDropped", "a;1\rb;2\rc;3\r", 2, H{{"a", "1b;2c;3"}}},
        THostListCase{"CrBeforeCrLf", "a\r\r\nb", 3, H{{"a", "a"}, {"b", "b"}}},
        THostListCase{"EmptyLinesMakeRows", "a;1\n\n\nb;2\n\n", 6,
                      H{{"a", "1"}, {"", ""}, {"", ""}, {"b", "2"}, {"", ""}}},
        THostListCase{"NoSemicolonBoth", "host.example\n", 2, H{{"host.example", "host.example"}}},
        THostListCase{"LeadingSemicolon", ";10.0.0.1", 2, H{{"", "10.0.0.1"}}},
        THostListCase{"TrailingSemicolon", "name;", 2, H{{"name", ""}}},
        THostListCase{"TwoSemicolons", "n;a;b;", 2, H{{"n", "a;b;"}}},
        THostListCase{"BlanksKept", " n ; 127.0.0.1 \t", 2, H{{" n ", " 127.0.0.1 \t"}}},
        THostListCase{"BomKeptAsBytes", "\xEF\xBB\xBFn;1", 2, H{{"\xEF\xBB\xBFn", "1"}}},
        THostListCase{"CtrlZAtStartEndsFile",
                      "\x1A"
                      "a;1\n",
                      5, H{{"", ""}}},
        THostListCase{"CtrlZAtLineStart",
                      "a;1\n\x1A"
                      "b;2\n",
                      2, H{{"a", "1"}}},
        THostListCase{"CtrlZMidLineEndsLineAndFile", "a;1\x1Axx\nb;2\n", 2, H{{"a", "1"}}},
        THostListCase{"Windows1251Name", "\xD1\xE5\xF0\xE2\xE5\xF0;1", 2,
                      H{{"\xD1\xE5\xF0\xE2\xE5\xF0", "1"}}},
        THostListCase{"NulBytesKept", std::string("a\0b;1", 5), 2,
                      H{{std::string("a\0b", 3), "1"}}},
        THostListCase{"MegabyteAddressKeptWhole",
                      "lo;127.0.0.1\r\nlong;" + MegabyteAddress() + "\r\nb;2", 4,
                      H{{"lo", "127.0.0.1"}, {"long", MegabyteAddress()}, {"b", "2"}}}),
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
    // Captions and current row are set although the load throws, so a caller that catches the
    // error still has a grid with its heading.
    EXPECT_EQ(currentRow, 1);
    EXPECT_EQ(cells.RowCount(), 5);
    EXPECT_EQ(cells.Cell(0, 0), "Name Object");
    EXPECT_EQ(cells.Cell(0, 2), "kept");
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
    // The count doesn't go below 1, which keeps the caption row.
    cells.SetRowCount(0);
    EXPECT_EQ(cells.RowCount(), 1);
    cells.SetCell(9, 9, "ignored");
    EXPECT_EQ(cells.Cell(9, 9), "");
}

}  // namespace
}  // namespace pingarnya
