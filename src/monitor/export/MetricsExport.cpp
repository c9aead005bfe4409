#include "monitor/export/MetricsExport.h"

#include "ProgramVersion.h"
#include "platform/rtl/ProgramFolder.h"

namespace pingarnya {

TMetricsExport::TMetricsExport(const std::string& ATextfile, const std::string& AListen,
                               double AStartWallSeconds, std::vector<std::string>& AWarnings,
                               std::function<void(const std::string&)> AOnTextfileFailure,
                               TEndpointLimits ALimits, const std::string& ASettingsFolder)
    : FShelf(TMetricsBook(ProgramVersion, AStartWallSeconds)) {
    if (!AListen.empty()) {
        std::vector<TListenAddress> addresses;
        if (!ParseListen(AListen, addresses)) {
            AWarnings.push_back("[metrics] listen = " + AListen + ": expected " + ListenExpected);
        } else {
            FEndpoint = std::make_unique<TMetricsEndpoint>(FShelf, ALimits);
            FEndpoint->Start(addresses, AWarnings);
            if (FEndpoint->Serving() == 0) FEndpoint.reset();
        }
    }
    if (!ATextfile.empty())
        FTextfile = std::make_unique<TMetricsTextfile>(
            FShelf, PathFromFolder(ATextfile, ASettingsFolder), std::move(AOnTextfileFailure));
}

// The writer first: its last write may still read the shelf.
TMetricsExport::~TMetricsExport() {
    FTextfile.reset();
    FEndpoint.reset();
}

void TMetricsExport::SetHosts(const TGridCells& ACells) {
    std::vector<THostLine> hosts;
    for (int row = 1; row < ACells.RowCount(); ++row)
        hosts.push_back({ACells.Cell(NameColumn, row), ACells.Cell(AddressColumn, row)});
    FShelf.SetHosts(hosts);
}

}  // namespace pingarnya
