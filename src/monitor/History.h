#pragma once

#include <functional>
#include <memory>
#include <string>

#include "history/HistoryWriter.h"
#include "monitor/GridCells.h"
#include "monitor/Sweep.h"

namespace pingarnya {

// The history as both monitors keep it: none when [history] turns it off, else a writer of
// ALogFolder + history.sqlite (ALogFolder ends in a separator). AOnFault gets, once and on
// the writer's thread, the line the monitor shows for a history it cannot keep.
std::unique_ptr<THistoryWriter> StartHistory(const THistorySettings& ASettings,
                                             const std::string& ALogFolder,
                                             std::function<void(const std::string&)> AOnFault);

// The line for a history that cannot be kept: what failed, and that the monitor goes on.
std::string HistoryFaultLine(const std::string& AMessage);

// The history's row of an exchange the sweep reported, ended now: the row's name and address
// as the grid shows them, and the round-trip time of an answer from the host pinged.
THistoryRow HistoryRowOf(const TExchangeEnd& AEnd, const TGridCells& ACells);

}  // namespace pingarnya
