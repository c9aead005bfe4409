/*
 * Stores the grid's texts column by column, resizing all columns together so that RowCount, read
 * from the first one, holds for each.
 */
#include "monitor/GridCells.h"

#include <utility>

namespace pingarnya {

TGridCells::TGridCells(int ARowCount) { SetRowCount(ARowCount); }

void TGridCells::SetRowCount(int ARowCount) {
    const auto rows = static_cast<std::size_t>(ARowCount < 1 ? 1 : ARowCount);
    for (auto& column : FColumns) column.resize(rows);
}

const std::string& TGridCells::Cell(int ACol, int ARow) const {
    // Static, because the caller gets a reference that must outlive this call.
    static const std::string empty;
    if (ACol < 0 || ACol >= ColCount || ARow < 0 || ARow >= RowCount()) return empty;
    return FColumns[ACol][static_cast<std::size_t>(ARow)];
}

void TGridCells::SetCell(int ACol, int ARow, std::string AText) {
    if (ACol < 0 || ACol >= ColCount || ARow < 0 || ARow >= RowCount()) return;
    FColumns[ACol][static_cast<std::size_t>(ARow)] = std::move(AText);
}

}  // namespace pingarnya
