#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "logformat/FixedTexts.h"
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

// The sweep's view of a grid and of nothing else: what an exchange's end does to the grid.
class TGridOnlyWindow final : public TSweepWindow {
public:
    explicit TGridOnlyWindow(TStringGrid& AGrid) : FGrid(AGrid) {}
    int RowCount() const override { return FGrid.RowCount(); }
    const std::string& Cell(int ACol, int ARow) const override { return FGrid.Cells(ACol, ARow); }
    void SetCell(int ACol, int ARow, const std::string& AText) override {
        FGrid.SetCells(ACol, ARow, AText);
    }
    int CurrentRow() const override { return 1; }
    void SetCurrentRow(int) override {}
    bool HasPane() const override { return false; }
    int PaneLineCount() const override { return 0; }
    void DeletePaneFirstLine() override {}
    void AppendPaneLine(const std::string&) override {}
    void SetTimer1Enabled(bool) override {}
    void SettmPingEnabled(bool) override {}
    void WriteLog(const std::string&) override {}
    std::string NowText() override { return "22.12.2026 12:00:" + std::to_string(++FSecond % 60); }
    const std::string& Host() const override { return FHost; }
    void SetHost(const std::string&) override {}
    void PingOnce() override {}
    void ShowErrorBox(const std::string&) override {}

private:
    TStringGrid& FGrid;
    std::string FHost;
    int FSecond = 0;
};

// What the grid's model told its views while one of these lived, counted.
struct TModelSignals : QObject {
    explicit TModelSignals(QAbstractItemModel& AModel) {
        connect(&AModel, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& AFrom, const QModelIndex& ATo) {
                    Changed.push_back({AFrom, ATo});
                });
        connect(&AModel, &QAbstractItemModel::modelReset, this, [this] { ++Other; });
        connect(&AModel, &QAbstractItemModel::layoutChanged, this, [this] { ++Other; });
        connect(&AModel, &QAbstractItemModel::headerDataChanged, this, [this] { ++Other; });
        connect(&AModel, &QAbstractItemModel::rowsInserted, this, [this] { ++Other; });
        connect(&AModel, &QAbstractItemModel::rowsRemoved, this, [this] { ++Other; });
    }
    std::vector<std::pair<QModelIndex, QModelIndex>> Changed;
    int Other = 0;
};

// The time a burst of exchanges is fed for (ms), and how often (ms).
constexpr int kBurstMs = 1000;
constexpr int kBurstTickMs = 5;

// A list of 1,000 hosts: an exchange that changes a row's status tells the views of that
// row's two changed cells only (no reset, no layout change), and the grid repaints those cells
// and nothing else of its view; one whose row is out of view repaints nothing, and one that
// changes nothing neither signals nor repaints. Rows at the top, the middle and the end; the
// views told at once, and (the parallel sweep's) at most once per 100 ms, when a burst of
// exchanges on the rows in view repaints at most ten times a second and only their cells.
TEST(HostGrid, ThousandHostsAnExchangeRepaintsOnlyTheRowItChanged) {
    testing::TestApplication();
    constexpr int kHosts = 1000;
    for (const int period : {0, 100}) {
        SCOPED_TRACE(period);
        TStringGrid grid;
        grid.resize(layout::ClientWidth, layout::GridHeight);
        THostGridModel& model = grid.Model();
        model.SetNotifyPeriod(period);
        model.BeginUpdate();
        model.CellsForUpdate().SetRowCount(kHosts + 1);
        for (int row = 1; row <= kHosts; ++row) {
            model.CellsForUpdate().SetCell(0, row, "host " + std::to_string(row));
            model.CellsForUpdate().SetCell(1, row, "198.18.0." + std::to_string(row % 250 + 1));
        }
        model.EndUpdate();
        grid.show();
        QCoreApplication::processEvents();
        // What is due is told and painted: at once, or within the period.
        const auto settle = [&] {
            QElapsedTimer waited;
            waited.start();
            do {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            } while (waited.elapsed() < period + 20);
        };
        TGridOnlyWindow window(grid);
        TReplyStatus answer;
        answer.FromIpAddress = "198.18.0.2";
        for (const int row : {1, 500, kHosts}) {
            SCOPED_TRACE(row);
            grid.scrollTo(model.index(row - 1, 0), QAbstractItemView::PositionAtCenter);
            settle();
            const int outOfView = row > kHosts / 2 ? row - 300 : row + 300;
            for (const int changed : {row, outOfView}) {
                for (const bool connected : {true, false}) {
                    TModelSignals told(model);
                    TPaintRegions regions(grid.viewport());
                    RecordExchange(window, changed, connected, &answer, TAddressFamily::Ipv4);
                    settle();
                    EXPECT_EQ(told.Other, 0);
                    ASSERT_EQ(told.Changed.size(), 2u);
                    for (const auto& [from, to] : told.Changed) {
                        EXPECT_EQ(from, to);
                        EXPECT_EQ(from.row(), changed - 1);
                    }
                    const QRegion cells = grid.visualRect(model.index(changed - 1, 1)) |
                                          grid.visualRect(model.index(changed - 1, 2));
                    if (changed == row) EXPECT_FALSE(regions.Painted.isEmpty());
                    else EXPECT_TRUE(regions.Painted.isEmpty());
                    EXPECT_TRUE((regions.Painted - cells).isEmpty())
                        << "painted beyond the changed cells: "
                        << (regions.Painted - cells).boundingRect().y();
                    EXPECT_EQ(grid.Cells(StatusColumn, changed),
                              connected ? ConnectStatusText() : ErrorStatusText());
                }
            }
            // The same status again: nothing to tell, nothing to draw.
            TModelSignals told(model);
            TPaintRegions regions(grid.viewport());
            RecordExchange(window, row, false, nullptr, TAddressFamily::Ipv4);
            settle();
            EXPECT_EQ(told.Other, 0);
            EXPECT_TRUE(told.Changed.empty());
            EXPECT_TRUE(regions.Painted.isEmpty());
        }
        if (period == 0) continue;
        // A burst on the rows in view, every status flipping at every exchange.
        grid.scrollToTop();
        settle();
        QRegion cells;
        for (int row = 1; row <= 6; ++row)
            cells |= grid.visualRect(model.index(row - 1, 1)) |
                     grid.visualRect(model.index(row - 1, 2));
        int paints = 0;
        QRegion painted;
        struct TCountPaints : QObject {
            int& Paints;
            QRegion& Painted;
            TCountPaints(int& APaints, QRegion& APainted) : Paints(APaints), Painted(APainted) {}
            bool eventFilter(QObject*, QEvent* AEvent) override {
                if (AEvent->type() != QEvent::Paint) return false;
                ++Paints;
                Painted += static_cast<QPaintEvent*>(AEvent)->region();
                return false;
            }
        } counter(paints, painted);
        grid.viewport()->installEventFilter(&counter);
        // The burst is counted in exchanges, not in time: a machine that stalls the loop (Wine
        // on a loaded one) feeds fewer per second, and the bound on paints follows its clock.
        int exchanges = 0;
        QEventLoop loop;
        QTimer feed;
        feed.setTimerType(Qt::PreciseTimer);
        QObject::connect(&feed, &QTimer::timeout, [&] {
            RecordExchange(window, exchanges % 6 + 1, exchanges / 6 % 2 == 0, &answer,
                           TAddressFamily::Ipv4);
            if (++exchanges == kBurstMs / kBurstTickMs) loop.quit();
        });
        QTimer::singleShot(30 * kBurstMs, &loop, [&] { loop.quit(); });
        QElapsedTimer clock;
        clock.start();
        feed.start(kBurstTickMs);
        loop.exec();
        feed.stop();
        const qint64 fedMs = clock.elapsed();
        grid.viewport()->removeEventFilter(&counter);
        EXPECT_GT(exchanges, 20);
        EXPECT_GE(paints, 1);
        EXPECT_LE(paints, fedMs / period + 1) << exchanges << " exchanges in " << fedMs << " ms";
        EXPECT_TRUE((painted - cells).isEmpty())
            << "painted beyond the changed cells: " << (painted - cells).boundingRect().y();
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

// A pane that puts its changes in once a period counts its lines at every step as one that
// puts each in at once, and holds the same text once its changes are in: trimmed past all its
// lines, past text the operator typed, or with lines that never reached the document.
TEST(ActivityPaneOnce, CountsEveryStepAndEndsWithTheTextOfTheImmediatePane) {
    testing::TestApplication();
    const struct {
        const char* Name;
        const char* Typed;  // by the operator first, or null
        int Kept;           // lines kept before each append, as the sweep keeps 30
        int Deletes;        // extra deletes after every fifth append
        const char* Odd;    // appended once in the middle, or null
    } cases[] = {
        {"as the sweep trims", nullptr, 3, 0, nullptr},
        {"typed text first", "typed by the operator\n", 3, 0, nullptr},
        {"two typed lines", "one\ntwo", 2, 1, nullptr},
        {"deleted past the end", nullptr, 1, 4, nullptr},
        {"nothing kept", nullptr, 0, 2, ""},
        {"a line of two blocks (U+2029)", nullptr, 4, 1,
         "two\xE2\x80\xA9"
         "blocks"},
        {"an empty line", nullptr, 3, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemo immediate, once;
        once.SetRepaintPeriod(100);
        for (TMemo* pane : {&immediate, &once}) {
            pane->resize(200, 300);
            pane->show();
            if (c.Typed) pane->setPlainText(c.Typed);
        }
        for (int k = 0; k < 40; ++k) {
            for (TMemo* pane : {&immediate, &once}) {
                while (pane->LogicalLineCount() > c.Kept) pane->DeleteFirstLogicalLine();
                pane->AppendLine("line " + std::to_string(k));
                if (k == 12 && c.Odd) pane->AppendLine(c.Odd);
                for (int d = 0; k % 5 == 4 && d < c.Deletes; ++d) pane->DeleteFirstLogicalLine();
            }
            ASSERT_EQ(once.LogicalLineCount(), immediate.LogicalLineCount()) << k;
            if (k == 20) QCoreApplication::processEvents();  // a period may end in between
        }
        once.SetRepaintPeriod(0);  // what is kept aside goes in now
        EXPECT_EQ(once.toPlainText(), immediate.toPlainText());
        EXPECT_EQ(once.LogicalLineCount(), immediate.LogicalLineCount());
    }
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

// The parallel sweep's pane: exchanges end by the hundred a second, each one a start line and
// a reply line trimmed in as the sweep does, and the pane is repainted at most once per
// 100 ms however many came, yet keeps the last lines in order, and what is on screen once
// its repaint has come is what a full repaint shows.
TEST(ActivityPaneOnScreen, BurstOfExchangesRepaintsAtMostTenTimesASecondAndKeepsTheLastLines) {
    testing::TestApplication();
    const int savedFlash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);  // a blinking cursor repaints on its own
    QWidget window;
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(layout::FontPixelHeight);
    window.setFont(font);
    window.resize(layout::ClientWidth, 339);
    TMemo pane(&window);
    pane.setUndoRedoEnabled(false);
    pane.setGeometry(0, 0, layout::ClientWidth, 339);
    pane.SetRepaintPeriod(100);
    window.show();
    pane.setFocus();
    QCoreApplication::processEvents();

    std::vector<std::string> fed;
    int exchanges = 0;
    const auto trimAndAppend = [&](const std::string& ALine) {
        while (pane.LogicalLineCount() > PaneKeptLines) pane.DeleteFirstLogicalLine();
        pane.AppendLine(ALine);
        fed.push_back(ALine);
    };
    int paints = 0;
    QElapsedTimer clock;
    struct TCountPaints : QObject {
        int& Paints;
        TCountPaints(int& APaints) : Paints(APaints) {}
        bool eventFilter(QObject*, QEvent* AEvent) override {
            Paints += AEvent->type() == QEvent::Paint;
            return false;
        }
    } counter(paints);
    pane.viewport()->installEventFilter(&counter);
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        for (int k = 0; k < 4; ++k, ++exchanges) {
            const std::string now = "22.12.2026 12:00:" + std::to_string(exchanges % 60);
            const std::string address = "198.18." + std::to_string(exchanges / 250 % 4 + 16) + "." +
                                        std::to_string(exchanges % 250 + 1);
            trimAndAppend(now + " Star Ping: " + address);
            trimAndAppend(now + " BytesReceived:72 FromIpAddress:" + address + " TimeToLive:64");
        }
    });
    QEventLoop loop;
    QTimer::singleShot(2000, &loop, [&] { loop.quit(); });
    clock.start();
    feed.start(5);
    loop.exec();
    feed.stop();
    const qint64 fedMs = clock.elapsed();
    const int paintsWhileFed = paints;
    // The changes of the last period are shown by the repaint still due.
    for (int k = 0; k < 100 && paints == paintsWhileFed; ++k) {
        QEventLoop wait;
        QTimer::singleShot(20, &wait, [&] { wait.quit(); });
        wait.exec();
    }
    pane.viewport()->removeEventFilter(&counter);

    EXPECT_GT(exchanges, 100);
    EXPECT_GE(paintsWhileFed, 1);
    EXPECT_LE(paintsWhileFed, fedMs / 100 + 1) << exchanges << " exchanges in " << fedMs << " ms";
    EXPECT_GT(paints, paintsWhileFed) << "the last changes were never shown";
    const QImage shown = pane.screen()
                             ->grabWindow(window.winId(), 0, 0, layout::ClientWidth, 339)
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const QImage repainted = pane.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(shown == repainted) << "the screen differs from a full repaint";
    // The sweep's rule: trimmed to 30 before each line, so the last 31 lines fed, in order.
    ASSERT_GE(fed.size(), std::size_t(PaneKeptLines + 1));
    std::string expected;
    for (auto line = fed.end() - (PaneKeptLines + 1); line != fed.end(); ++line)
        expected += (expected.empty() ? "" : "\n") + *line;
    EXPECT_EQ(pane.toPlainText().toStdString(), expected);
    EXPECT_EQ(pane.LogicalLineCount(), PaneKeptLines + 1);
    QApplication::setCursorFlashTime(savedFlash);
}

}  // namespace
}  // namespace pingarnya
