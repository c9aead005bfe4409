#include <gtest/gtest.h>
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "monitor/Layout.h"
#include "monitor/Sweep.h"
#include "monitor/window/Parts.h"

namespace pingarnya {
namespace {

TEST(SplitterLimits, GridKeepsBetweenMinimumAndWhatLeavesThePaneFiveAndCollapsesToZero) {
    const struct {
        int Requested;
        int Height;
    } cases[] = {
        {185, 185}, {6, 6}, {5, 0}, {1, 0}, {-40, 0}, {519, 519}, {520, 519}, {2000, 519},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitterGridHeight(c.Requested, 529), c.Height) << c.Requested;
}

TEST(SplitterLimits, TallerWindowGivesAllExtraHeightToThePane) {
    const TPartsLayout stored = LayoutParts(529, 185);
    EXPECT_EQ(stored.Splitter.Top, 185);
    EXPECT_EQ(stored.Memo.Top, 190);
    EXPECT_EQ(stored.Memo.Height, 339);
    const TPartsLayout taller = LayoutParts(829, 185);
    EXPECT_EQ(taller.Grid.Height, 185);
    EXPECT_EQ(taller.Memo.Height, 639);
    EXPECT_EQ(LayoutParts(100, 185).Memo.Height, 0);
}

TEST(HostGrid, RowZeroAndColumnZeroAreTheHeadersAndCellsDisplayDecoded) {
    testing::TestApplication();
    TStringGrid grid;
    EXPECT_EQ(grid.RowCount(), 5);
    EXPECT_EQ(grid.model()->rowCount(), 4);
    EXPECT_EQ(grid.model()->columnCount(), 3);
    grid.SetCells(1, 0, "IPAdress");
    grid.SetCells(0, 1, "\xD1\xE5\xF0\xE2\xE5\xF0");  // Windows-1251
    grid.SetCells(1, 1, "Сервер");                    // UTF-8
    EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal).toString(), "IPAdress");
    EXPECT_EQ(grid.model()->headerData(0, Qt::Vertical).toString(), "Сервер");
    EXPECT_EQ(grid.model()->index(0, 0).data().toString(), "Сервер");
    EXPECT_EQ(grid.Cells(0, 1), "\xD1\xE5\xF0\xE2\xE5\xF0");  // kept as bytes
    EXPECT_EQ(grid.Cells(3, 4), "");
    EXPECT_FALSE(grid.model()->flags(grid.model()->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_EQ(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid.selectionMode(), QAbstractItemView::ContiguousSelection);
    grid.SetRowCount(2);
    EXPECT_EQ(grid.Cells(1, 1), "Сервер");
    EXPECT_EQ(grid.model()->rowCount(), 1);
}

// The paint regions a widget receives, while one of these watches it.
class TPaintRegions : public QObject {
public:
    explicit TPaintRegions(QWidget* AWidget) : FWidget(AWidget) {
        AWidget->installEventFilter(this);
    }
    ~TPaintRegions() override { FWidget->removeEventFilter(this); }
    QRegion Painted;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        if (AEvent->type() == QEvent::Paint) Painted += static_cast<QPaintEvent*>(AEvent)->region();
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    QWidget* FWidget;
};

// A status change writes two cells of a row; the grid repaints those cells and nothing else of
// its view (no other row, no header), whichever row it is.
TEST(HostGrid, ChangedCellsAreAllThatIsRepainted) {
    testing::TestApplication();
    TStringGrid grid;
    grid.resize(567, 185);
    grid.SetRowCount(6);
    for (int row = 1; row < 6; ++row) {
        grid.SetCells(0, row, "host " + std::to_string(row));
        grid.SetCells(1, row, "127.0.0." + std::to_string(row));
    }
    grid.show();
    QCoreApplication::processEvents();
    for (const int row : {1, 3, 5}) {
        SCOPED_TRACE(row);
        TPaintRegions regions(grid.viewport());
        grid.SetCells(2, row, "Connect");
        grid.SetCells(3, row, "22.12.2026 12:00:0" + std::to_string(row));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QRegion cells = grid.visualRect(grid.model()->index(row - 1, 1)) |
                              grid.visualRect(grid.model()->index(row - 1, 2));
        EXPECT_FALSE(regions.Painted.isEmpty());
        EXPECT_TRUE((regions.Painted - cells).isEmpty())
            << "painted beyond the changed cells: " << (regions.Painted - cells).boundingRect().x()
            << "," << (regions.Painted - cells).boundingRect().y();
    }
}

TEST(HostGrid, ColumnWidthsAndRowHeightsAreFixed) {
    testing::TestApplication();
    TStringGrid grid;
    grid.SetRowCount(50);
    EXPECT_EQ(grid.verticalHeader()->width(), 169);
    EXPECT_EQ(grid.horizontalHeader()->sectionSize(0), 131);
    EXPECT_EQ(grid.horizontalHeader()->sectionSize(1), 102);
    EXPECT_EQ(grid.horizontalHeader()->sectionSize(2), 153);
    EXPECT_EQ(grid.horizontalHeader()->height(), 24);
    EXPECT_EQ(grid.verticalHeader()->sectionSize(40), 24);
    EXPECT_EQ(grid.horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_EQ(grid.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_FALSE(grid.horizontalHeader()->sectionsMovable());
}

class ActivityPane : public ::testing::Test {
protected:
    void SetUp() override { Pane.resize(200, 300); }
    bool FApplication = (testing::TestApplication(), true);  // before any widget
    TMemo Pane;
};

TEST_F(ActivityPane, CountsAppendedLinesAndDeletesFromTheTop) {
    EXPECT_EQ(Pane.LogicalLineCount(), 0);
    Pane.AppendLine("one");
    Pane.AppendLine("two");
    Pane.AppendLine("three");
    EXPECT_EQ(Pane.LogicalLineCount(), 3);
    Pane.DeleteFirstLogicalLine();
    EXPECT_EQ(Pane.toPlainText(), "two\nthree");
    Pane.DeleteFirstLogicalLine();
    Pane.DeleteFirstLogicalLine();
    EXPECT_EQ(Pane.LogicalLineCount(), 0);
    Pane.DeleteFirstLogicalLine();  // nothing left: nothing happens
    EXPECT_EQ(Pane.toPlainText(), "");
}

TEST_F(ActivityPane, TypedTextCountsAndStays) {
    Pane.setPlainText("typed by the operator\n");  // ends in an empty line: not counted
    EXPECT_EQ(Pane.LogicalLineCount(), 1);
    Pane.AppendLine("line");
    EXPECT_TRUE(Pane.toPlainText().startsWith("typed by the operator"));
    EXPECT_FALSE(Pane.isReadOnly());
    EXPECT_EQ(Pane.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(Pane.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(ActivityPane, DeletingTheFirstLogicalLineTakesAllOfItsWrappedPieces) {
    const std::string wide(300, 'w');
    Pane.AppendLine(wide);
    Pane.AppendLine("second");
    // The wide line wraps on screen, and is still one line.
    ASSERT_GT(QFontMetrics(Pane.font()).horizontalAdvance(QString(300, 'w')),
              Pane.viewport()->width());
    EXPECT_EQ(Pane.LogicalLineCount(), 2);
    Pane.DeleteFirstLogicalLine();
    EXPECT_EQ(Pane.toPlainText(), "second");
    Pane.DeleteFirstLogicalLine();  // the last line, which has no break after it
    EXPECT_EQ(Pane.toPlainText(), "");
    Pane.DeleteFirstLogicalLine();
    EXPECT_EQ(Pane.LogicalLineCount(), 0);
}

// The pane repaints only what an exchange changes: the new line (scrolled into place by
// copying what is on screen up, when it follows its end), the text cursor that followed it,
// and nothing at all for a trimmed line out of view. What is on screen after every exchange
// must be, pixel for pixel, what a full repaint shows (the pane as it looked when every
// change repainted all of it), at the window's size and font, whether the pane is scrolled
// to its end, shows all its lines, wraps them, holds text the operator typed, or was scrolled
// back by the operator; and the 30-line rule keeps the same lines. A picture that differs is
// saved beside the test (pane-shown-N.png, pane-repainted-N.png).
TEST(ActivityPaneOnScreen, EveryExchangeShowsWhatAFullRepaintShows) {
    testing::TestApplication();
    const int savedFlash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);  // a steady cursor: the same in both pictures
    const struct {
        const char* Name;
        int Width;
        int Height;
        int ScrollBackTo;   // scroll bar value set by the operator after 40 exchanges, -1: none
        const char* Typed;  // typed by the operator before the sweep, or null
    } cases[] = {
        {"scrolled to its end", layout::ClientWidth, 339, -1, nullptr},
        {"all lines in view", layout::ClientWidth, 800, -1, nullptr},
        {"narrow, lines wrapped", 150, 339, -1, nullptr},
        {"scrolled back to the top", layout::ClientWidth, 339, 0, nullptr},
        {"scrolled back halfway", layout::ClientWidth, 339, 3, nullptr},
        {"typed text first", layout::ClientWidth, 339, -1, "typed by the operator"},
    };
    QWidget window;  // the window's font, as the program sets it
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(layout::FontPixelHeight);
    window.setFont(font);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        window.resize(c.Width, c.Height);
        TMemo pane(&window);
        pane.setUndoRedoEnabled(false);
        pane.setGeometry(0, 0, c.Width, c.Height);
        window.show();
        pane.setFocus();
        if (c.Typed) pane.setPlainText(c.Typed);
        QCoreApplication::processEvents();
        int firstDifference = -1;
        std::vector<std::string> kept;  // what the 30-line rule leaves, line by line
        if (c.Typed) kept.push_back(c.Typed);
        const auto append = [&](const std::string& ALine) {
            pane.AppendLine(ALine);
            kept.push_back(ALine);
            QCoreApplication::processEvents();
        };
        const auto exchange = [&](int ANumber) {
            const std::string now = "22.12.2026 12:00:" + std::to_string(ANumber % 60);
            append(now + " Star Ping: 198.18.0.2");
            while (pane.LogicalLineCount() > PaneKeptLines) {
                pane.DeleteFirstLogicalLine();
                kept.erase(kept.begin());
            }
            append(now + " BytesReceived:84 FromIpAddress:198.18.0.2 TimeToLive:64");
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            const QImage shown = pane.screen()
                                     ->grabWindow(window.winId(), 0, 0, c.Width, c.Height)
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
            const QImage repainted = pane.grab().toImage().convertToFormat(QImage::Format_RGB32);
            if (firstDifference < 0 && shown != repainted) {
                firstDifference = ANumber;
                const auto index = std::to_string(&c - cases);
                shown.save(QString::fromStdString("pane-shown-" + index + ".png"));
                repainted.save(QString::fromStdString("pane-repainted-" + index + ".png"));
            }
        };
        for (int i = 0; i < 40; ++i) exchange(i);
        if (c.ScrollBackTo >= 0) {
            pane.verticalScrollBar()->setValue(c.ScrollBackTo);
            QCoreApplication::processEvents();
        }
        for (int i = 40; i < 45; ++i) exchange(i);
        EXPECT_EQ(firstDifference, -1)
            << "the screen differs from a full repaint after exchange " << firstDifference;
        std::string expected;
        for (const auto& line : kept) expected += (expected.empty() ? "" : "\n") + line;
        EXPECT_EQ(pane.toPlainText().toStdString(), expected);
        EXPECT_EQ(pane.LogicalLineCount(), PaneKeptLines + 1);
        window.hide();
    }
    QApplication::setCursorFlashTime(savedFlash);
}

}  // namespace
}  // namespace pingarnya
