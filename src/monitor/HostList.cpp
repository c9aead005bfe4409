/*
 * Fills the grid from a host list file, one line a row, growing the grid as lines are read.
 */
#include "monitor/HostList.h"

#include "monitor/GridCells.h"
#include "platform/rtl/TextFile.h"

namespace pingarnya {

const char* const HostGridCaptions[TGridCells::ColCount] = {"Name Object", "IPAdress",
                                                            "Status connect", "Time to Change"};

void LoadHostListFile(const std::string& APath, TGridCells& ACells, int& ACurrentRow,
                      fileos::TLinks ALinks) {
    for (int col = 0; col < TGridCells::ColCount; ++col)
        ACells.SetCell(col, 0, HostGridCaptions[col]);
    ACurrentRow = 1;
    TTextReader file(APath, 64 * 1024, ALinks);
    std::string line;
    for (int k = 1; !file.Eof(); ++k) {
        file.ReadLine(line);
        THostLine host = SplitHostLine(line);
        // Line k needs k + 1 rows because of the header. The resize comes first, since SetCell
        // ignores rows out of range; it also drops rows left from a longer list.
        ACells.SetRowCount(k + 1);
        ACells.SetCell(AddressColumn, k, std::move(host.Address));
        ACells.SetCell(NameColumn, k, std::move(host.Name));
    }
    file.Close();
}

}  // namespace pingarnya
