/*
 * Presents the grid's cells to Qt's views and tells them what changed. A single write through
 * SetCell is told at once or, with a period set, noted and told with others by a timer; bulk
 * writes go between BeginUpdate and EndUpdate and end in one model reset. Decoded texts of long
 * cells are cached, so each path that changes cells must also drop the cached texts it may have
 * made stale.
 */
#include "monitor/window/HostGridModel.h"

#include <utility>

#include "monitor/Layout.h"
#include "platform/gui/Dialogs.h"
#include "platform/rtl/Text.h"

namespace pingarnya {

namespace {

// Column 3, row 5 gives 0x0000000300000005. The row passes through quint32 so that a negative one
// cannot spill into the column's half.
quint64 CellKey(int ACol, int ARow) { return (quint64(quint32(ACol)) << 32) | quint32(ARow); }

}  // namespace

THostGridModel::THostGridModel(QObject* AParent)
    : QAbstractTableModel(AParent), FCells(layout::InitialRowCount) {
    FNotifyDue.setSingleShot(true);
    FNotifyDue.setTimerType(Qt::PreciseTimer);  // never early: the period is a bound
    connect(&FNotifyDue, &QTimer::timeout, this, [this] { NotifyWritten(); });
}

int THostGridModel::rowCount(const QModelIndex& AParent) const {
    return AParent.isValid() ? 0 : FCells.RowCount() - 1;
}

int THostGridModel::columnCount(const QModelIndex& AParent) const {
    return AParent.isValid() ? 0 : TGridCells::ColCount - 1;
}

QVariant THostGridModel::data(const QModelIndex& AIndex, int ARole) const {
    if (ARole != Qt::DisplayRole || !AIndex.isValid()) return {};
    return ShownCell(AIndex.column() + 1, AIndex.row() + 1);
}

QVariant THostGridModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
    if (ARole != Qt::DisplayRole) return {};
    return AOrientation == Qt::Horizontal ? ShownCell(ASection + 1, 0) : ShownCell(0, ASection + 1);
}

Qt::ItemFlags THostGridModel::flags(const QModelIndex& AIndex) const {
    // Selectable, never editable.
    return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Short cells are decoded at each call; only those with more bytes than MaxShownChars are worth a
// place in the cache.
QString THostGridModel::ShownCell(int ACol, int ARow) const {
    const std::string& bytes = FCells.Cell(ACol, ARow);
    if (bytes.size() <= MaxShownChars) return ShownText(bytes);
    const quint64 key = CellKey(ACol, ARow);
    auto found = FLongCells.constFind(key);
    if (found == FLongCells.constEnd()) found = FLongCells.insert(key, ShownText(bytes));
    return *found;
}

void THostGridModel::SetRowCount(int ARowCount) {
    const int oldCount = FCells.RowCount();
    const int newCount = ARowCount < 1 ? 1 : ARowCount;
    // A row added again later would otherwise find the cached text of the one removed.
    if (newCount < oldCount) FLongCells.clear();
    if (FUpdating > 0 || newCount == oldCount) {
        FCells.SetRowCount(newCount);
        return;
    }
    if (newCount > oldCount) {
        // Qt's rows are one less than the grid's: growing from 5 to 8 inserts Qt rows 4 to 6, and
        // shrinking back removes the same. Qt requires the begin call before the count changes and
        // the end call after.
        beginInsertRows({}, oldCount - 1, newCount - 2);
        FCells.SetRowCount(newCount);
        endInsertRows();
    } else {
        beginRemoveRows({}, newCount - 1, oldCount - 2);
        FCells.SetRowCount(newCount);
        endRemoveRows();
    }
}

void THostGridModel::SetCell(int ACol, int ARow, std::string AText) {
    FCells.SetCell(ACol, ARow, std::move(AText));
    FLongCells.remove(CellKey(ACol, ARow));
    // During an update the closing reset covers the cell; one outside the grid has nothing to
    // tell.
    if (FUpdating > 0 || ARow < 0 || ARow >= FCells.RowCount() || ACol < 0 ||
        ACol >= TGridCells::ColCount)
        return;
    if (FNotifyPeriod == 0) {
        Notify(ACol, ARow);
        return;
    }
    const quint64 key = CellKey(ACol, ARow);
    if (!FWrittenSet.contains(key)) {
        FWrittenSet.insert(key);
        FWritten.push_back(key);
    }
    // The timer already running will tell this cell too; restarting it would put the news off
    // again and again.
    if (FNotifyDue.isActive()) return;
    // With a period of 200 ms, a write 150 ms after the last telling waits 50 ms. After 200 ms or
    // more, or before any telling, the wait is 0: the timer fires once control is back in the
    // event loop, so writes made in one go are still told together.
    const qint64 since = FNotified.isValid() ? FNotified.elapsed() : FNotifyPeriod;
    FNotifyDue.start(static_cast<int>(since >= FNotifyPeriod ? 0 : FNotifyPeriod - since));
}

void THostGridModel::SetNotifyPeriod(int AMs) {
    FNotifyPeriod = AMs > 0 ? AMs : 0;
    // Cells still waiting are told now, as later writes no longer start the timer.
    if (FNotifyPeriod == 0) NotifyWritten();
}

void THostGridModel::NotifyWritten() {
    // Exchanges that end by the hundred a second would each have the window repaint and
    // send its picture to the display for a row or two; told together, the cells of a period
    // are one repaint of those cells.
    FNotifyDue.stop();
    FNotified.start();
    // Taken out before any signal goes, so a slot that writes a cell adds to a fresh list, not to
    // the one being walked.
    const std::vector<quint64> written = std::move(FWritten);
    FWritten.clear();
    FWrittenSet.clear();
    for (const quint64 key : written) {
        const int col = static_cast<int>(key >> 32);
        const int row = static_cast<int>(quint32(key));
        if (row < FCells.RowCount()) Notify(col, row);  // the row may have gone since
    }
}

void THostGridModel::Notify(int ACol, int ARow) {
    if (ARow == 0 && ACol > 0) emit headerDataChanged(Qt::Horizontal, ACol - 1, ACol - 1);
    else if (ACol == 0 && ARow > 0) emit headerDataChanged(Qt::Vertical, ARow - 1, ARow - 1);
    else if (ACol > 0 && ARow > 0)
        emit dataChanged(index(ARow - 1, ACol - 1), index(ARow - 1, ACol - 1));
    else emit headerDataChanged(Qt::Horizontal, 0, 0);  // the corner; its painter listens here
}

void THostGridModel::BeginUpdate() {
    // Updates may nest: only the outermost pair begins and ends the reset, so each call needs its
    // EndUpdate.
    if (FUpdating++ == 0) {
        beginResetModel();
        // The reset tells the views of every cell.
        FWritten.clear();
        FWrittenSet.clear();
    }
    FLongCells.clear();  // the cells may now be written behind the model's back
}

void THostGridModel::EndUpdate() {
    // Dropped before the reset ends, as the views may have asked for texts during the update and
    // will read the cells afresh after it.
    FLongCells.clear();
    if (--FUpdating == 0) endResetModel();
}

}  // namespace pingarnya
