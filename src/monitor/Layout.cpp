/*
 * Computes where the window's stacked parts go and limits how far the splitter can be dragged.
 */
#include "monitor/Layout.h"

#include <algorithm>

namespace pingarnya {

TPartsLayout LayoutParts(int AClientHeight, int AGridHeight) {
    TPartsLayout parts;
    parts.Grid = {0, AGridHeight};
    parts.Splitter = {AGridHeight, layout::SplitterHeight};
    const int memoTop = AGridHeight + layout::SplitterHeight;
    parts.Memo = {memoTop, std::max(0, AClientHeight - memoTop)};
    return parts;
}

int SplitterGridHeight(int ARequested, int AClientHeight) {
    // In a client height of 529 the grid gets at most 519, leaving 5 each for splitter and pane.
    const int most = AClientHeight - layout::SplitterHeight - layout::MinPartHeight;
    const int height = std::min(ARequested, most);
    return height <= layout::MinPartHeight ? 0 : height;
}

}  // namespace pingarnya
