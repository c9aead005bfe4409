#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "icmp/IcmpClient.h"
#include "monitor/Alerts.h"
#include "monitor/GridCells.h"
#include "monitor/Settings.h"
#include "monitor/Sweep.h"
#include "monitor/loop/ParallelSweepLoop.h"
#include "monitor/service/ServiceOptions.h"
#include "platform/net/AntiFreeze.h"

namespace pingarnya {

class TServiceSweepWindow;
class TMetricsExport;
class TAlertCommand;
class THistoryWriter;

// A use of a folder the service cannot make: the command line's fault (exit status 2).
class EServiceFolder : public Exception {
public:
    using Exception::Exception;
    PINGARNYA_EXCEPTION_CLASS_NAME(EServiceFolder)
};

// The monitor without a window: the window's sweep over a grid that nobody sees, its event
// log, alert command and metrics, driven by Qt Core's event loop, which waits on the timers
// and the supervisor's requests (ServiceOs.h) and, through the anti-freeze's steps, also
// during each exchange's wait on the echo socket. What the window shows in a box is one line
// on standard error, with the same rule against repeats.
class TServiceMonitor : public QObject {
public:
    // Builds the parts (an error there propagates: the program cannot start).
    TServiceMonitor(const TServiceOptions& AOptions, const TSweepPeriods& APeriods = {});
    ~TServiceMonitor() override;

    // The start-up: the start line (a log folder that cannot be written raises
    // EServiceFolder, as does a config folder that cannot be opened), the settings, the host
    // list, the metrics and the first exchange. Gives false when a stop came during it.
    bool Start();
    // After Start: the event loop until a stop; the exit status (1 when the close line could
    // not be written).
    int Run();

    // The supervisor's requests, as ServiceOs hands them on.
    void Reload();
    void Stop();

    // The grid nobody sees, for the tests.
    const TGridCells& Cells() const { return FCells; }

    // One line on standard error: AText's line breaks folded into blanks.
    static void SayLine(std::string_view AText);

private:
    friend class TServiceSweepWindow;

    void WriteLog(std::string_view AText);
    void LoadHostList();
    void ApplyCommand(const std::string& ACommand);
    void StartMetrics();
    void StartHistory();
    void ExchangeEnded(const TExchangeEnd& AEnd);
    void ExchangeReturned();
    // [sweep] mode = parallel: the parallel sweep in place of the sequential one.
    void StartParallel();
    // Runs AHandler; what escapes it is a line on standard error, as a box of the window's.
    template <class F>
    void Guarded(F&& AHandler) noexcept;

    TServiceOptions FOptions;
    TGridCells FCells;
    int FCurrentRow = 0;
    TSettings FSettings;
    std::unique_ptr<TIcmpClient> FClient;
    std::unique_ptr<TAntiFreeze> FAntiFreeze;
    QTimer FTimer1;
    QTimer FtmPing;
    std::unique_ptr<TServiceSweepWindow> FSweepWindow;
    std::unique_ptr<TSweep> FSweep;
    // [sweep] mode = parallel, from the start on (a reload keeps the mode in force).
    std::unique_ptr<TParallelSweepLoop> FParallel;
    std::unique_ptr<TMetricsExport> FMetrics;
    std::unique_ptr<THistoryWriter> FHistory;
    TAlertCentre FAlerts{1};
    std::unique_ptr<TAlertCommand> FCommand;
    std::string FCommandText;  // what FCommand runs
    QElapsedTimer FClock;
    bool FInExchange = false;
    bool FReadyTold = false;
    bool FReloadDue = false;
    bool FStopAccepted = false;
    int FExitStatus = 0;
    std::string FLastMetricsFailure;
};

// The host list's statuses carried over to a new list: a row of ANew whose name and address
// equal those of a row of AOld not yet taken gets that row's status and time of change, so
// that an unchanged host shows no change. The old row of each new row, 0 for a new host, with
// [0] unused.
std::vector<int> CarryStatuses(const TGridCells& AOld, TGridCells& ANew);

}  // namespace pingarnya
