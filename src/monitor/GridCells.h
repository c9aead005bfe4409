#pragma once

#include <string>
#include <vector>

namespace pingarnya {

// The host grid's columns: one host a row, from row 1 on.
constexpr int NameColumn = 0;
constexpr int AddressColumn = 1;
constexpr int StatusColumn = 2;
constexpr int ChangeTimeColumn = 3;

// The cells of the host grid as plain byte strings, one vector per column. Row 0 holds the
// header captions; a cell never written reads as empty text.
class TGridCells {
public:
    static constexpr int ColCount = 4;

    explicit TGridCells(int ARowCount = 5);

    int RowCount() const { return static_cast<int>(FColumns[0].size()); }
    // Rows that stay keep their texts; new rows are empty. Counts below 1 are taken as 1.
    void SetRowCount(int ARowCount);

    // Out-of-range cells read as empty text, and writes to them are ignored.
    const std::string& Cell(int ACol, int ARow) const;
    void SetCell(int ACol, int ARow, std::string AText);

private:
    std::vector<std::string> FColumns[ColCount];
};

}  // namespace pingarnya
