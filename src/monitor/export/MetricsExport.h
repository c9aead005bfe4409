#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitor/GridCells.h"
#include "monitor/Settings.h"
#include "monitor/export/MetricsEndpoint.h"
#include "monitor/export/MetricsShelf.h"
#include "monitor/export/MetricsTextfile.h"
#include "platform/rtl/ProgramFolder.h"

namespace pingarnya {

// The metrics as the settings ask for them: written into a textfile folder, served on an
// HTTP endpoint, both or neither. Fed on the window's thread; all writing and serving runs on
// the exporters' own threads.
class TMetricsExport {
public:
    // ATextfile: the folder for pingarnya.prom (a relative one in ASettingsFolder, where the
    // settings file is: the program's folder, or a service's configuration folder), empty for
    // none. AListen: the endpoint's address and port (ParseListenAddress), empty for none. A
    // part that cannot start adds a line to AWarnings and the rest runs on. AOnTextfileFailure
    // is called on the writer's thread.
    TMetricsExport(const std::string& ATextfile, const std::string& AListen,
                   double AStartWallSeconds, std::vector<std::string>& AWarnings,
                   std::function<void(const std::string&)> AOnTextfileFailure = {},
                   TEndpointLimits ALimits = {},
                   const std::string& ASettingsFolder = ProgramFolder());
    ~TMetricsExport();

    // False when neither part runs: then feeding it is not worth the window's time.
    bool Active() const { return FTextfile != nullptr || FEndpoint != nullptr; }
    // Rows 1 to RowCount - 1 of the grid, as the sweep pings them.
    void SetHosts(const TGridCells& ACells);
    void ExchangeEnded(const TMetricsExchange& AExchange) { FShelf.ExchangeEnded(AExchange); }
    void TurnsLate(uint64_t ACount) { FShelf.TurnsLate(ACount); }
    TMetricsShelf& Shelf() { return FShelf; }

private:
    TMetricsShelf FShelf;
    std::unique_ptr<TMetricsTextfile> FTextfile;
    std::unique_ptr<TMetricsEndpoint> FEndpoint;
};

// The metrics as ASettings ask for them, started now over the host list ACells (rows 1 on):
// null when they are off or no part could start. What could not start is one text in
// AWarnings ("[metrics]:" and a line each), left empty when nothing failed. A relative
// textfile folder is in ASettingsFolder.
std::unique_ptr<TMetricsExport> StartMetricsExport(
    const TMetricsSettings& ASettings, const TGridCells& ACells, std::string& AWarnings,
    std::function<void(const std::string&)> AOnTextfileFailure = {},
    const std::string& ASettingsFolder = ProgramFolder());

}  // namespace pingarnya
