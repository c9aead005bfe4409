// Host lines of any length: the grid and the pane show at most 4,096 characters of a cell or
// line, then "…", while the cells keep every byte.
#include <gtest/gtest.h>
#include <QTextBlock>
#include <QTextDocument>

#include "QtTestApp.h"
#include "monitor/window/Parts.h"

namespace pingarnya {
namespace {

const QString kEllipsis = QStringLiteral("\u2026");

// A megabyte of address-like text that starts with ALead, so that lines can be told apart.
std::string MegabyteLine(const std::string& ALead) {
    std::string line = ALead;
    while (line.size() < (1u << 20)) line += "127.0.0.1;";
    return line;
}

// The text a line of ALead... shows: its first 4096 characters, then the ellipsis.
QString ShownLine(const std::string& ALead) {
    return QString::fromStdString(MegabyteLine(ALead).substr(0, 4096)) + kEllipsis;
}

class MegabyteHostLine : public ::testing::Test {
protected:
    bool FApplication = (testing::TestApplication(), true);  // before any widget
};

TEST_F(MegabyteHostLine, GridCellsShowAPrefixAndKeepEveryByte) {
    TStringGrid grid;
    const std::string address = MegabyteLine("10.");
    const std::string name = MegabyteLine("\xD1\xE5\xF0\xE2\xE5\xF0");  // Windows-1251 "Сервер"
    grid.SetRowCount(3);
    grid.SetCells(1, 1, address);
    grid.SetCells(0, 1, name);
    EXPECT_EQ(grid.Cells(1, 1), address);  // kept whole
    EXPECT_EQ(grid.Cells(0, 1), name);
    EXPECT_EQ(grid.model()->index(0, 0).data().toString(), ShownLine("10."));
    const QString shownName = grid.model()->headerData(0, Qt::Vertical).toString();
    EXPECT_EQ(shownName.size(), 4096 + 1);
    EXPECT_TRUE(shownName.startsWith(QStringLiteral("Сервер127.0.0.1;")));
    EXPECT_TRUE(shownName.endsWith(kEllipsis));

    // A new text in the cell is shown at once, long or short.
    grid.SetCells(1, 1, MegabyteLine("11."));
    EXPECT_EQ(grid.model()->index(0, 0).data().toString(), ShownLine("11."));
    grid.SetCells(1, 1, "lo");
    EXPECT_EQ(grid.model()->index(0, 0).data().toString(), QStringLiteral("lo"));

    // Written behind the model's back, as the host list is loaded, and after rows went.
    grid.Model().BeginUpdate();
    grid.Model().CellsForUpdate().SetCell(1, 2, MegabyteLine("12."));
    grid.Model().EndUpdate();
    EXPECT_EQ(grid.model()->index(1, 0).data().toString(), ShownLine("12."));
    grid.SetRowCount(2);
    grid.SetRowCount(3);
    EXPECT_EQ(grid.model()->index(1, 0).data().toString(), QString());
}

TEST_F(MegabyteHostLine, PaneShowsAPrefixOfEachLine) {
    TMemo pane;
    pane.resize(200, 300);
    pane.AppendLine("23.12.2026 18:00:00 Star Ping: " + MegabyteLine("10."));
    pane.AppendLine("short");
    ASSERT_EQ(pane.document()->blockCount(), 2);
    EXPECT_EQ(pane.document()->firstBlock().text(),
              ShownLine("23.12.2026 18:00:00 Star Ping: 10."));
    EXPECT_EQ(pane.document()->lastBlock().text(), QStringLiteral("short"));
    // The 4096th character needs a surrogate pair in Qt's text: both halves are shown.
    pane.AppendLine(std::string(4095, 'a') + "\U0001F600" + MegabyteLine("b"));
    EXPECT_EQ(pane.document()->lastBlock().text(),
              QString(4095, u'a') + QStringLiteral("\U0001F600") + kEllipsis);
}

TEST_F(MegabyteHostLine, TrimmingThePaneTakesWholeLongLinesFromTheTop) {
    TMemo pane;
    pane.resize(200, 300);
    pane.show();
    // Long start lines and short reply lines, trimmed to 30 lines before each reply line.
    auto trimmedTo30 = [&] {
        while (pane.document()->blockCount() > 30) pane.DeleteFirstLogicalLine();
    };
    for (int i = 0; i < 40; ++i) {
        pane.AppendLine("Star Ping: " + MegabyteLine(std::to_string(i) + "."));
        trimmedTo30();
        pane.AppendLine("reply " + std::to_string(i));
        QCoreApplication::processEvents();  // lays out and paints what is in view
    }
    ASSERT_EQ(pane.document()->blockCount(), 31);
    EXPECT_EQ(pane.document()->firstBlock().text(), QStringLiteral("reply 24"));
    QTextBlock block = pane.document()->firstBlock().next();
    for (int i = 25; i < 40; ++i, block = block.next().next()) {
        ASSERT_TRUE(block.isValid());
        EXPECT_EQ(block.text(), ShownLine("Star Ping: " + std::to_string(i) + ".")) << i;
        EXPECT_EQ(block.next().text(), QString::fromStdString("reply " + std::to_string(i)));
    }
}

}  // namespace
}  // namespace pingarnya
