#include "monitor/service/ServiceMonitor.h"

#include <QCoreApplication>
#include <limits>
#include <map>
#include <utility>

#include "logformat/FixedTexts.h"
#include "monitor/EventLog.h"
#include "monitor/History.h"
#include "monitor/HostList.h"
#include "monitor/Metrics.h"
#include "monitor/Sweep.h"
#include "monitor/export/MetricsExport.h"
#include "platform/gui/AlertCommand.h"
#include "platform/rtl/Console.h"
#include "platform/rtl/IoError.h"
#include "platform/rtl/Privilege.h"
#include "platform/rtl/Regional.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "platform/service/ServiceOs.h"

namespace pingarnya {

namespace {

fileos::TLinks ListLinks() {
    // As the window: with more rights than its user (the unit's ambient raw-socket right
    // counts), a link where a list should be is not followed.
    return RunsWithRaisedRights() ? fileos::TLinks::Refuse : fileos::TLinks::Follow;
}

// Whether a host list names any host at all: an emptied file on a reload is far likelier a
// save half done than an operator's wish to watch nothing.
bool ListsAHost(const TGridCells& ACells) {
    for (int row = 1; row < ACells.RowCount(); ++row) {
        if (!ACells.Cell(NameColumn, row).empty() || !ACells.Cell(AddressColumn, row).empty())
            return true;
    }
    return false;
}

// The alert's UTF-8 texts, as the window's outlet hands them to the command.
void RunCommand(TAlertCommand& ACommand, const THostAlert& AAlert) {
    ACommand.Run(DisplayUtf8Prefix(AAlert.Name), DisplayUtf8Prefix(AAlert.Address),
                 AAlert.Up ? ConnectStatusText() : ErrorStatusText(), AAlert.Time);
}

}  // namespace

// The sweep's view of the service: the grid that nobody sees, no pane, the two timers, the
// event log, the echo client and standard error for the error box.
class TServiceSweepWindow final : public TSweepWindow {
public:
    explicit TServiceSweepWindow(TServiceMonitor& AMonitor) : FMonitor(AMonitor) {}

    int RowCount() const override { return FMonitor.FCells.RowCount(); }
    const std::string& Cell(int ACol, int ARow) const override {
        return FMonitor.FCells.Cell(ACol, ARow);
    }
    void SetCell(int ACol, int ARow, const std::string& AText) override {
        FMonitor.FCells.SetCell(ACol, ARow, AText);
    }
    int CurrentRow() const override { return FMonitor.FCurrentRow; }
    void SetCurrentRow(int ARow) override { FMonitor.FCurrentRow = ARow; }

    // A service has no pane: its lines would only cost the journal a line a second.
    bool HasPane() const override { return false; }
    int PaneLineCount() const override { return 0; }
    void DeletePaneFirstLine() override {}
    void AppendPaneLine(const std::string&) override {}

    // As the window's timers: enabling a running timer changes nothing.
    void SetTimer1Enabled(bool AEnabled) override { SetEnabled(FMonitor.FTimer1, AEnabled); }
    void SettmPingEnabled(bool AEnabled) override { SetEnabled(FMonitor.FtmPing, AEnabled); }

    void WriteLog(const std::string& AText) override { FMonitor.WriteLog(AText); }
    std::string NowText() override { return pingarnya::NowText(); }

    const std::string& Host() const override { return FMonitor.FClient->Host(); }
    void SetHost(const std::string& AHost) override { FMonitor.FClient->SetHost(AHost); }
    void PingOnce() override {
        if (!FMonitor.FReadyTold) {
            // The start line is written, the lists are read, the first request goes out now.
            TellServiceManager("READY=1");
            FMonitor.FReadyTold = true;
        }
        FMonitor.FInExchange = true;
        try {
            FMonitor.FClient->PingOnce("", 0);
        } catch (...) {
            FMonitor.ExchangeReturned();
            throw;
        }
        FMonitor.ExchangeReturned();
    }

    void ShowErrorBox(const std::string& AMessage) override {
        TServiceMonitor::SayLine(AddFinalDot(AMessage));
    }

    void ExchangeEnded(const TExchangeEnd& AEnd) override { FMonitor.ExchangeEnded(AEnd); }
    void TurnsLate(uint64_t ACount) override {
        if (FMonitor.FMetrics) FMonitor.FMetrics->TurnsLate(ACount);
    }

private:
    static void SetEnabled(QTimer& ATimer, bool AEnabled) {
        if (!AEnabled) ATimer.stop();
        else if (!ATimer.isActive()) ATimer.start();
    }

    TServiceMonitor& FMonitor;
};

template <class F>
void TServiceMonitor::Guarded(F&& AHandler) noexcept {
    try {
        AHandler();
    } catch (const std::exception& e) {
        SayLine(AddFinalDot(e.what()));
    } catch (...) {
        SayLine("Unknown exception.");
    }
}

TServiceMonitor::TServiceMonitor(const TServiceOptions& AOptions, const TSweepPeriods& APeriods)
    : FOptions(AOptions),
      FSweepWindow(std::make_unique<TServiceSweepWindow>(*this)),
      FSweep(std::make_unique<TSweep>(*FSweepWindow)) {
    FClock.start();
    FClient = MakeSweepClient(APeriods);
    FClient->OnReply = [this](TNetComponent&, const TReplyStatus& AReplyStatus) {
        FSweep->IcmpClient1Reply(AReplyStatus);
    };
    // Timer1 counts from here, as the window's does from its parts' building.
    FTimer1.setInterval(APeriods.Timer1Interval);
    connect(&FTimer1, &QTimer::timeout, this,
            [this] { Guarded([this] { FSweep->Timer1Timer(); }); });
    FTimer1.start();
    FAntiFreeze = std::make_unique<TAntiFreeze>();
    // Between the slices of an exchange's wait: the supervisor's requests, the alert
    // command's ends, the metrics' failures. Timer ticks that fall due there are handled too,
    // and the sweep drops those that would start a second exchange.
    TAntiFreeze::SetMessageHook(
        [](bool) { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    FtmPing.setInterval(APeriods.tmPingInterval);
    connect(&FtmPing, &QTimer::timeout, this,
            [this] { Guarded([this] { FSweep->tmPingTimer(); }); });
}

TServiceMonitor::~TServiceMonitor() { TAntiFreeze::SetMessageHook({}); }

void TServiceMonitor::SayLine(std::string_view AText) {
    // The journal takes a line as one message: the text's own line breaks become blanks.
    std::string line = FailureLine("", DisplayUtf8(AText)).substr(1);
    line += '\n';
    console::Write(console::TStream::Err, line);
}

bool TServiceMonitor::Start() {
    if (!FolderExists(FOptions.ConfigFolder))
        throw EServiceFolder("config folder " + FOptions.ConfigFolder + ": no such folder");
    try {
        WriteLog(LogTimeText(NowText()) + StartLineText());
    } catch (const std::exception& e) {
        throw EServiceFolder("log folder " + FOptions.LogFolder + ": " + AddFinalDot(e.what()));
    }
    FSettings = ReadSettings(FOptions.ConfigFolder + "pingarnya.ini", ListLinks());
    if (!FSettings.Warnings.empty()) SayLine(SettingsWarningsText(FSettings.Warnings));
    FAlerts = TAlertCentre(FSettings.Alerts.Confirm);
    ApplyCommand(FSettings.Alerts.Command);
    // As the window's FormCreate: a list that cannot be read ends the start-up there, and
    // Timer1's tick begins a sweep of what the grid holds.
    Guarded([this] {
        LoadHostList();
        StartMetrics();
        StartHistory();
        if (FStopAccepted) return;
        if (FSettings.Sweep.Mode == TSweepMode::Parallel) StartParallel();
        else FSweep->FirstPing();
    });
    FSweep->StartUpEnded();
    if (!FReadyTold) {
        // No exchange started (the list could not be read): the service runs all the same.
        TellServiceManager("READY=1");
        FReadyTold = true;
    }
    return !FStopAccepted;
}

int TServiceMonitor::Run() {
    if (FStopAccepted) return FExitStatus;
    return QCoreApplication::exec();
}

void TServiceMonitor::WriteLog(std::string_view AText) {
    WriteLogEntryInFolder(FOptions.LogFolder, AText, LocalClock());
}

void TServiceMonitor::LoadHostList() {
    LoadHostListFile(FOptions.ConfigFolder + "config.ini", FCells, FCurrentRow, ListLinks());
}

void TServiceMonitor::ApplyCommand(const std::string& ACommand) {
    // A command that stays keeps its runs; another one ends them.
    if (FCommand && ACommand == FCommandText) return;
    FCommand.reset();
    FCommandText = ACommand;
    if (!ACommand.empty())
        FCommand = std::make_unique<TAlertCommand>(
            ACommand, FOptions.ConfigFolder, [](const std::string& ALine) { SayLine(ALine); });
}

void TServiceMonitor::StartMetrics() {
    // Found on the writer's thread; said on this one, once until another failure.
    auto textfileFailed = [this](const std::string& AMessage) {
        QMetaObject::invokeMethod(
            this,
            [this, AMessage] {
                if (AMessage == FLastMetricsFailure) return;
                FLastMetricsFailure = AMessage;
                SayLine(AMessage);
            },
            Qt::QueuedConnection);
    };
    // A relative textfile folder is in the configuration folder, beside config.ini.
    std::string warnings;
    FMetrics = StartMetricsExport(FSettings.Metrics, FCells, warnings, textfileFailed,
                                  FOptions.ConfigFolder);
    if (!warnings.empty()) SayLine(warnings);
}

void TServiceMonitor::StartParallel() {
    FTimer1.stop();
    FParallel = std::make_unique<TParallelSweepLoop>(*FSweepWindow, FSettings.Sweep);
    // The start line is written, the lists are read, the first requests go out now.
    TellServiceManager("READY=1");
    FReadyTold = true;
    FParallel->Start();
}

void TServiceMonitor::StartHistory() {
    // Said from the writer's thread: one whole line, as the journal takes it.
    FHistory = pingarnya::StartHistory(FSettings.History, FOptions.LogFolder,
                                       [](const std::string& ALine) { SayLine(ALine); });
}

void TServiceMonitor::ExchangeEnded(const TExchangeEnd& AEnd) {
    // The parallel sweep's exchanges carry their timings in their answer; the sequential
    // one's are the echo client's.
    const TExchangeTimings timings = !FParallel   ? FClient->LastExchangeTimings()
                                     : AEnd.Reply ? AEnd.Reply->Timings
                                                  : TExchangeTimings{};
    if (FMetrics) FMetrics->ExchangeEnded(MetricsExchangeOf(AEnd, timings));
    if (FHistory) FHistory->Add(HistoryRowOf(AEnd, FCells));
    // The alert centre's decisions reach the operator only through the command here (the
    // notifications and the tray are the desktop's): without one, it is not fed.
    if (!FCommand) return;
    // An alert that cannot be delivered must not cut the sweep's handling short.
    try {
        FAlerts.Exchange(AEnd.Row, FCells.RowCount(), FCells.Cell(NameColumn, AEnd.Row),
                         FCells.Cell(AddressColumn, AEnd.Row), AEnd.Connected, NowText(),
                         FClock.elapsed());
        for (const THostAlert& alert : FAlerts.TakeCommandAlerts()) {
            if (FCommand) RunCommand(*FCommand, alert);
        }
        // Notifications and the tray are the desktop's: taken, so that none piles up.
        FAlerts.TakeNotes(std::numeric_limits<std::int64_t>::max());
        FAlerts.TakeTrayChanged();
    } catch (...) {
    }
}

void TServiceMonitor::ExchangeReturned() {
    FInExchange = false;
    if (FReloadDue) QTimer::singleShot(0, this, [this] { Reload(); });
}

void TServiceMonitor::Stop() {
    if (FStopAccepted) return;
    FStopAccepted = true;
    TellServiceManager("STOPPING=1");
    // A service stop is an operator's close. The exchange under way (whose wait this may
    // interrupt) still ends and is handled; no other starts.
    try {
        WriteLog(LogTimeText(NowText()) + CloseLineText());
    } catch (const std::exception& e) {
        SayLine(AddFinalDot(e.what()));
        FExitStatus = 1;
    }
    FSweep->CloseAccepted();
    FTimer1.stop();
    FtmPing.stop();
    if (FParallel) FParallel->Stop();
    QCoreApplication::exit(FExitStatus);
}

void TServiceMonitor::Reload() {
    if (FStopAccepted) return;
    // The grid is the exchange's while it waits: the lists change between exchanges.
    if (FInExchange) {
        FReloadDue = true;
        return;
    }
    FReloadDue = false;
    TellServiceManager("RELOADING=1");
    TSettings settings = ReadSettings(FOptions.ConfigFolder + "pingarnya.ini", ListLinks());
    TGridCells cells;
    int firstRow = 0;
    std::string failure;
    try {
        LoadHostListFile(FOptions.ConfigFolder + "config.ini", cells, firstRow, ListLinks());
        if (!ListsAHost(cells)) failure = "config.ini lists no host";
    } catch (const std::exception& e) {
        failure = "config.ini: " + AddFinalDot(e.what());
    }
    if (failure.empty() && !settings.Warnings.empty())
        failure = SettingsWarningsText(settings.Warnings);
    if (!failure.empty()) {
        SayLine("Not re-read, the hosts and settings stay as they were: " + failure);
        TellServiceManager("READY=1");
        return;
    }

    const std::vector<int> oldRows = CarryStatuses(FCells, cells);
    // The host that was to be pinged next still is, wherever its row is now; when it is
    // gone, the next one after it that stayed, else the list starts again.
    std::vector<int> newRowOf(static_cast<std::size_t>(FCells.RowCount()) + 1, 0);
    int kept = 0, added = 0;
    for (std::size_t row = 1; row < oldRows.size(); ++row) {
        if (oldRows[row] > 0) {
            newRowOf[static_cast<std::size_t>(oldRows[row])] = static_cast<int>(row);
            ++kept;
        } else {
            ++added;
        }
    }
    int current = 1;
    for (int old = FCurrentRow < 1 ? 1 : FCurrentRow; old < FCells.RowCount(); ++old) {
        if (newRowOf[static_cast<std::size_t>(old)] > 0) {
            current = newRowOf[static_cast<std::size_t>(old)];
            break;
        }
    }
    const int removed = FCells.RowCount() - 1 - kept;
    // The parallel sweep's exchanges in flight are the old rows': forgotten before the grid
    // changes, and the new rows start afresh.
    if (FParallel) FParallel->Stop();
    FCells = std::move(cells);
    FCurrentRow = current;
    // A centre not fed (no command until now) or fed for another command starts afresh.
    if (settings.Alerts.Command == FCommandText && FCommand)
        FAlerts.Reorder(oldRows, settings.Alerts.Confirm);
    else FAlerts = TAlertCentre(settings.Alerts.Confirm);
    const bool metricsMoved = settings.Metrics.Textfile != FSettings.Metrics.Textfile ||
                              settings.Metrics.Listen != FSettings.Metrics.Listen;
    const bool historyChanged = settings.History.Enabled != FSettings.History.Enabled ||
                                settings.History.Keep != FSettings.History.Keep;
    ApplyCommand(settings.Alerts.Command);
    const TSweepSettings& was = FSettings.Sweep;
    const TSweepSettings& now = settings.Sweep;
    if (now.Mode != was.Mode || now.Interval != was.Interval || now.Timeout != was.Timeout ||
        now.Spread != was.Spread)
        SayLine("[sweep] is read at start: its changes apply from the next start");
    settings.Sweep = FSettings.Sweep;  // the mode and its periods are the start's
    FSettings = std::move(settings);
    if (metricsMoved) {
        FMetrics.reset();
        StartMetrics();
    } else if (FMetrics) {
        FMetrics->SetHosts(FCells);
    }
    if (historyChanged) {
        // What the old writer holds is committed before the new one opens the file.
        FHistory.reset();
        StartHistory();
    }
    SayLine("Re-read config.ini and pingarnya.ini: " + std::to_string(FCells.RowCount() - 1) +
            " rows, " + std::to_string(added) + " new, " + std::to_string(removed) + " removed");
    if (FParallel) FParallel->Start();
    TellServiceManager("READY=1");
}

std::vector<int> CarryStatuses(const TGridCells& AOld, TGridCells& ANew) {
    std::map<std::pair<std::string, std::string>, std::vector<int>> oldRows;
    // Reversed, so that each list's back is its first row not yet taken.
    for (int row = AOld.RowCount() - 1; row >= 1; --row)
        oldRows[{AOld.Cell(NameColumn, row), AOld.Cell(AddressColumn, row)}].push_back(row);
    std::vector<int> result(static_cast<std::size_t>(ANew.RowCount()), 0);
    for (int row = 1; row < ANew.RowCount(); ++row) {
        const auto found =
            oldRows.find({ANew.Cell(NameColumn, row), ANew.Cell(AddressColumn, row)});
        if (found == oldRows.end() || found->second.empty()) continue;
        const int old = found->second.back();
        found->second.pop_back();
        result[static_cast<std::size_t>(row)] = old;
        ANew.SetCell(StatusColumn, row, AOld.Cell(StatusColumn, old));
        ANew.SetCell(ChangeTimeColumn, row, AOld.Cell(ChangeTimeColumn, old));
    }
    return result;
}

}  // namespace pingarnya
