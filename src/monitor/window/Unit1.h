#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "icmp/IcmpClient.h"
#include "monitor/EventLog.h"
#include "monitor/Settings.h"
#include "monitor/Sweep.h"
#include "monitor/loop/ParallelSweepLoop.h"
#include "monitor/window/Parts.h"
#include "platform/gui/Timer.h"
#include "platform/net/AntiFreeze.h"
#include "platform/rtl/ProgramFolder.h"

namespace pingarnya {

class TSweep;
class TForm1SweepWindow;
class TMetricsExport;
struct TExchangeEnd;
class TAlertOutlet;
class THistoryWriter;
class THistoryTips;
class THistoryWindow;

// The periods the window is built with: the sweep's.
using TForm1Periods = TSweepPeriods;

// The text of the about notice: three lines separated by LF CR, no line end after the last.
std::string AboutNoticeText();

// What becomes of a window after its close handler; for the main window caHide means: end
// the program.
enum class TCloseAction { caNone, caHide, caFree, caMinimize };

// The monitor's one window. Its parts are public, as the window's other handlers (and the
// tests) use them directly.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Builds the parts (an error there propagates: the program cannot start), then runs
    // FormCreate under the guard.
    explicit TForm1(const TForm1Periods& APeriods = {}, QWidget* AParent = nullptr);
    ~TForm1() override;

    // The parts, in the order they are built.
    TSplitter* Splitter1 = nullptr;
    TMemo* Memo1 = nullptr;
    TStringGrid* StringGrid1 = nullptr;
    std::unique_ptr<TIcmpClient> IcmpClient1;
    TTimer* Timer1 = nullptr;
    std::unique_ptr<TAntiFreeze> AntiFreeze1;
    TTimer* tmPing = nullptr;

    int CurrentRow = 0;  // the grid row pinged now or next
    // Where this copy keeps config.ini, pingarnya.ini and log/: decided once, when the window
    // is made.
    TFileFolders Folders = FileFolders();
    TSettings Settings;  // pingarnya.ini's, read by FormCreate before the about notice
    // The alerts as Settings asks for them; made by ApplySettings.
    std::unique_ptr<TAlertOutlet> Alerts;

    void FormCreate(QObject* ASender);
    // Writes the close line and leaves AAction as it is; raises when the line was not written.
    void FormClose(QObject* ASender, TCloseAction& AAction);
    void Timer1Timer(QObject* ASender);
    void tmPingTimer(QObject* ASender);
    void IcmpClient1Reply(TNetComponent& ASender, const TReplyStatus& AReplyStatus);

    // Appends AText and a line end to the day's log file; raises EInOutError.
    void WriteLog(std::string_view AText);
    // For an installed copy, makes the folders of Folders and the samples; a first
    // start's pane line says where they are. Raises EInOutError.
    void PrepareFolders();
    // Loads config.ini of Folders into StringGrid1; raises EInOutError.
    void LoadHostList();
    // The alerts that Settings ask for, and one warning box for what it did not understand.
    void ApplySettings();
    // Starts the metrics that Settings ask for, over the loaded host list; what could not
    // start (a port in use) is one warning box, and the monitor runs on without it.
    void StartMetrics();
    // One exchange for the metrics, from the sweep's report of it (nothing when they are off).
    void MetricsExchangeEnded(const TExchangeEnd& AEnd);
    // ACount more late turns of the parallel sweep for the metrics.
    void MetricsTurnsLate(uint64_t ACount);
    // Starts the history that Settings ask for, in the log folder. A file that cannot be
    // kept is one line in the pane, found and said off the window's thread.
    void StartHistory();
    // The grid's tooltip of the history, when it is kept.
    THistoryTips* HistoryTips() const { return FHistoryTips; }
    // Opens the history window of the host of grid row ARow (from a double click).
    THistoryWindow* OpenHistoryWindow(int ARow);
    // One exchange for the history (nothing when it is off).
    void HistoryExchangeEnded(const TExchangeEnd& AEnd);

    // True once the session has ended (SIGTERM, SIGHUP, logout): the program ends without a
    // close line.
    bool SessionEnding() const { return FSessionEnding; }

protected:
    void closeEvent(QCloseEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;

private:
    void BuildParts(const TForm1Periods& APeriods);
    // Whether a link at the settings file's place is followed (not with raised rights).
    static fileos::TLinks SettingsLinks();
    void SetGridHeight(int AHeight);
    void EndSession();

    // The log's folder found once, before the start line (Folders, declared before it): every
    // entry goes where the copy that started keeps its log.
    TEventLog FEventLog{Folders.State};
    std::unique_ptr<TForm1SweepWindow> FSweepWindow;  // the parts above, as the sweep sees them
    std::unique_ptr<TSweep> FSweep;
    // [sweep] mode = parallel: the parallel sweep in place of FSweep's, from FormCreate on.
    std::unique_ptr<TParallelSweepLoop> FParallel;
    std::unique_ptr<TMetricsExport> FMetrics;
    std::unique_ptr<THistoryWriter> FHistory;
    THistoryTips* FHistoryTips = nullptr;                   // the grid's child
    std::vector<QPointer<THistoryWindow>> FHistoryWindows;  // open, each closes itself
    int FGridHeight;                                        // px; the pane takes the rest
    bool FSessionEnding = false;
};

// The program after QApplication exists: the regional settings read, the window built (an
// error while its parts are built shows the last-resort "Application Error" box and gives
// exit code 1, nothing logged), shown, and the message loop run until the quit request.
int RunProgram(const std::function<std::unique_ptr<TForm1>()>& ACreateForm);

}  // namespace pingarnya
