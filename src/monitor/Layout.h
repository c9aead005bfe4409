#pragma once

#include "monitor/GridCells.h"

namespace pingarnya {

// The window's stored layout, in pixels at 96 dpi.
namespace layout {
constexpr int FormLeft = 417;  // outer frame, placed as stored
constexpr int FormTop = 241;
constexpr int ClientWidth = 567;
constexpr int ClientHeight = 529;
constexpr int GridHeight = 185;
constexpr int SplitterHeight = 5;
constexpr int MinPartHeight = 5;  // the least the grid (below it: collapsed) and the pane keep
constexpr int RowHeight = 24;
constexpr int InitialRowCount = 5;
constexpr int ColumnWidths[TGridCells::ColCount] = {169, 131, 102, 153};
constexpr int FontPixelHeight = 11;  // "MS Sans Serif" 8 pt
}  // namespace layout

struct TBand {
    int Top = 0;
    int Height = 0;
};

// Top to bottom: the grid keeps its height and the pane takes the rest (never below 0).
struct TPartsLayout {
    TBand Grid;
    TBand Splitter;
    TBand Memo;
};
TPartsLayout LayoutParts(int AClientHeight, int AGridHeight);

// The grid height a splitter drag to ARequested gives: at most what leaves the pane its
// minimum, and collapsed to 0 when it would be the minimum or less.
int SplitterGridHeight(int ARequested, int AClientHeight);

}  // namespace pingarnya
