#pragma once

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QTimer>
#include <string>
#include <vector>

#include "monitor/GridCells.h"

namespace pingarnya {

// Qt's view of the host grid's cells. Grid row 0 is the horizontal header and grid column 0
// the vertical header (so both stay in view when scrolling, as fixed cells do); Qt's cell
// (r, c) is the grid's (column c + 1, row r + 1). The cells stay plain byte strings, whole;
// they are decoded for display only, and a cell shows at most MaxShownChars characters.
class THostGridModel : public QAbstractTableModel {
public:
    explicit THostGridModel(QObject* AParent = nullptr);

    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;

    int RowCount() const { return FCells.RowCount(); }
    void SetRowCount(int ARowCount);
    const std::string& Cell(int ACol, int ARow) const { return FCells.Cell(ACol, ARow); }
    void SetCell(int ACol, int ARow, std::string AText);
    // What the cell at grid (ACol, ARow) shows.
    QString ShownCell(int ACol, int ARow) const;

    // Between these, FCellsForUpdate() may be written directly without a signal per change;
    // the views are told once, at the end.
    void BeginUpdate();
    void EndUpdate();
    TGridCells& CellsForUpdate() { return FCells; }
    const TGridCells& Cells() const { return FCells; }

    // With a period (ms), the views hear of the cells written at most once a period: every
    // cell written since, each on its own (a view repaints those cells and nothing else), at
    // once after a quiet spell, else at the period's end. 0 (the default): each at once.
    void SetNotifyPeriod(int AMs);

private:
    // Tells the views of the cell at grid (ACol, ARow).
    void Notify(int ACol, int ARow);
    void NotifyWritten();

    TGridCells FCells;
    int FUpdating = 0;
    int FNotifyPeriod = 0;          // ms, 0: none
    std::vector<quint64> FWritten;  // CellKeys of the cells written, the views not yet told
    QSet<quint64> FWrittenSet;      // the same, to keep each once
    QTimer FNotifyDue;              // single-shot
    QElapsedTimer FNotified;        // since the views were last told
    // The shown texts of cells too long to be shown whole, by CellKey. Choosing the encoding
    // of such a cell reads all of it; the views ask for a cell at every repaint.
    mutable QHash<quint64, QString> FLongCells;
};

}  // namespace pingarnya
