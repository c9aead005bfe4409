#include "monitor/History.h"

#include "platform/rtl/Text.h"

namespace pingarnya {

std::unique_ptr<THistoryWriter> StartHistory(const THistorySettings& ASettings,
                                             const std::string& ALogFolder,
                                             std::function<void(const std::string&)> AOnFault) {
    if (!ASettings.Enabled) return nullptr;
    return std::make_unique<THistoryWriter>(
        ALogFolder + HistoryFileName, ASettings,
        [onFault = std::move(AOnFault)](const std::string& AMessage) {
            onFault(HistoryFaultLine(AMessage));
        });
}

std::string HistoryFaultLine(const std::string& AMessage) {
    return "History not kept: " + AMessage + "; the monitor goes on without it.";
}

THistoryRow HistoryRowOf(const TExchangeEnd& AEnd, const TGridCells& ACells) {
    THistoryRow row;
    row.TimeUs = HistoryNowUs();
    row.Name = DisplayUtf8(ACells.Cell(NameColumn, AEnd.Row));
    row.Address = DisplayUtf8(ACells.Cell(AddressColumn, AEnd.Row));
    row.Connected = AEnd.Connected;
    // Only an echo of the host pinged has a round-trip time; another host's answer (a
    // router's "unreachable") is a loss, as a time-out is.
    if (AEnd.Connected && AEnd.Reply && AEnd.Reply->Outcome == ReplyOutcome::Echo)
        row.RttUs = static_cast<int64_t>(AEnd.Reply->Timings.RttUs);
    return row;
}

}  // namespace pingarnya
