/*
 * Builds the metrics exporters that the settings ask for around one shared shelf, and ends them
 * again. StartMetricsExport constructs the object, hands the host list to the shelf if a part
 * runs, and joins the warnings into one text. Later feeds go through the same shelf, from which
 * the exporters take what they put out.
 */
#include "monitor/export/MetricsExport.h"

#include "ProgramVersion.h"
#include "platform/rtl/ProgramFolder.h"

#include <chrono>

namespace pingarnya {

TMetricsExport::TMetricsExport(const std::string& ATextfile, const std::string& AListen,
                               double AStartWallSeconds, std::vector<std::string>& AWarnings,
                               std::function<void(const std::string&)> AOnTextfileFailure,
                               TEndpointLimits ALimits, const std::string& ASettingsFolder)
    : FShelf(TMetricsBook(ProgramVersion, AStartWallSeconds)) {
    if (!AListen.empty()) {
        std::vector<TListenAddress> addresses;
        if (!ParseListenAddress(AListen, addresses)) {
            AWarnings.push_back("[metrics] listen = " + AListen +
                                ": expected an address and a port, as 127.0.0.1:9427, "
                                "[::1]:9427 or 9427");
        } else {
            FEndpoint = std::make_unique<TMetricsEndpoint>(FShelf, ALimits);
            FEndpoint->Start(addresses, AWarnings);
            // An endpoint that serves on no address is dropped, so a non-null FEndpoint can stand
            // for a running part in Active().
            if (FEndpoint->Serving() == 0) FEndpoint.reset();
        }
    }
    // The writer's thread starts here but passes over generation 0, so no file appears before
    // SetHosts.
    if (!ATextfile.empty())
        FTextfile = std::make_unique<TMetricsTextfile>(
            FShelf, PathFromFolder(ATextfile, ASettingsFolder), std::move(AOnTextfileFailure));
}

// The writer first: its last write may still read the shelf.
TMetricsExport::~TMetricsExport() {
    FTextfile.reset();
    FEndpoint.reset();
}

std::unique_ptr<TMetricsExport> StartMetricsExport(
    const TMetricsSettings& ASettings, const TGridCells& ACells, std::string& AWarnings,
    std::function<void(const std::string&)> AOnTextfileFailure,
    const std::string& ASettingsFolder) {
    // Cleared before the early return, so null with an empty text means the metrics are off.
    AWarnings.clear();
    if (ASettings.Textfile.empty() && ASettings.Listen.empty()) return nullptr;
    const double started =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::vector<std::string> warnings;
    auto metrics = std::make_unique<TMetricsExport>(ASettings.Textfile, ASettings.Listen, started,
                                                    warnings, std::move(AOnTextfileFailure),
                                                    TEndpointLimits{}, ASettingsFolder);
    // The writer already watches the shelf, so this change wakes it for its first file.
    if (metrics->Active()) metrics->SetHosts(ACells);
    else metrics.reset();
    if (!warnings.empty()) {
        AWarnings = "[metrics]:";
        for (const std::string& warning : warnings) AWarnings += "\n" + warning;
    }
    return metrics;
}

void TMetricsExport::SetHosts(const TGridCells& ACells) {
    std::vector<THostLine> hosts;
    // Row 0 is left out: a RowCount of 4 gives three hosts, and 1 gives an empty list.
    for (int row = 1; row < ACells.RowCount(); ++row)
        hosts.push_back({ACells.Cell(NameColumn, row), ACells.Cell(AddressColumn, row)});
    FShelf.SetHosts(hosts);
}

}  // namespace pingarnya
