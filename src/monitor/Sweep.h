#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "icmp/IcmpClient.h"
#include "monitor/GridCells.h"

namespace pingarnya {

// The pane holds at most this many lines before each reply line is appended.
constexpr int PaneKeptLines = 30;

// The timer periods and the reply wait a monitor runs its sweep with (Timer1, tmPing and the
// echo client's ReceiveTimeout). The defaults are the program's; tests make them shorter.
struct TSweepPeriods {
    int Timer1Interval = 10000;          // ms
    int tmPingInterval = 1000;           // ms
    int ReceiveTimeout = EchoReplyWait;  // ms
};

// The echo client of a one-at-a-time sweep, waiting APeriods.ReceiveTimeout for each answer. It
// keeps a socket of each family open from one exchange to the next (TRawBase::SetKeepSockets):
// opening and closing a raw socket costs more than the whole exchange on it, and the kept one
// is drained of what queued between exchanges, so each exchange sees what a new socket would.
std::unique_ptr<TIcmpClient> MakeSweepClient(const TSweepPeriods& APeriods);

// One exchange as the grid took it, for what reports the hosts beside the grid (the
// metrics): the row, the status it holds now and whether this exchange changed it, and the
// echo client's answer (null when the exchange raised instead).
struct TExchangeEnd {
    int Row = 0;
    bool Connected = false;
    bool StatusChanged = false;
    const TReplyStatus* Reply = nullptr;
    // The exchange's address family: the reply's, or for one that raised the family the
    // echo client took for the row's address (HostFamily).
    TAddressFamily Family = TAddressFamily::Ipv4;
};

// What the sweep needs of the window: the grid's cells and CurrentRow, the activity pane,
// the two timers, the event log with its clock text, the echo client and the error box. The
// window implements it over its parts; the tests over plain fakes.
class TSweepWindow {
public:
    virtual ~TSweepWindow();

    // The host grid (row 0 holds the captions).
    virtual int RowCount() const = 0;
    virtual const std::string& Cell(int ACol, int ARow) const = 0;
    virtual void SetCell(int ACol, int ARow, const std::string& AText) = 0;
    virtual int CurrentRow() const = 0;
    virtual void SetCurrentRow(int ARow) = 0;

    // The activity pane, counted by its logical lines (a line the pane wraps on screen is
    // still one line, so trimming never leaves half a line behind).
    // False for a monitor without a pane (the service): its lines are then never made.
    virtual bool HasPane() const { return true; }
    virtual int PaneLineCount() const = 0;
    virtual void DeletePaneFirstLine() = 0;
    virtual void AppendPaneLine(const std::string& ALine) = 0;

    // Enabling an enabled timer changes nothing; each disabled-to-enabled change starts a
    // full period.
    virtual void SetTimer1Enabled(bool AEnabled) = 0;
    virtual void SettmPingEnabled(bool AEnabled) = 0;

    // Raises EInOutError when the log cannot be written.
    virtual void WriteLog(const std::string& AText) = 0;
    virtual std::string NowText() = 0;

    // The echo client: its target text, and one exchange (PingOnce with an empty payload and
    // sequence number 0), which either calls TSweep::IcmpClient1Reply before it returns or
    // raises.
    virtual const std::string& Host() const = 0;
    virtual void SetHost(const std::string& AHost) = 0;
    virtual void PingOnce() = 0;

    // The modal error box; returns when the user has dismissed it.
    virtual void ShowErrorBox(const std::string& AMessage) = 0;

    // Called once per exchange, right after its row's status cell (and a change's time and
    // log line) was written. Must not raise; nothing by default.
    virtual void ExchangeEnded(const TExchangeEnd& AEnd);
    // ACount more turns of the parallel sweep found their host's exchange still open and
    // waited for it. Must not raise; nothing by default.
    virtual void TurnsLate(uint64_t ACount);
};

// The sweep: pings the hosts of the grid one at a time, in row order, for as long as the
// program runs, and turns each answer into the row's status, a change line in the event log
// and a reply line in the activity pane.
//
// It has no Qt in it: all it touches of the window goes through the TSweepWindow it is given,
// which must outlive it.
//
// Everything runs on the window's one thread, but handlers nest: the echo client's wait and
// every modal box handle timer ticks and window messages. So the sweep keeps, besides the
// window's CurrentRow and the client's Host, what it must know to stay sound under nesting:
// whether the start-up has ended, whether an exchange is under way (the echo client is not
// re-entrant), whether the program was told to end, whether its error box is open and what
// the last box showed.
class TSweep {
public:
    explicit TSweep(TSweepWindow& AWindow) : FWindow(AWindow) {}
    TSweep(const TSweep&) = delete;
    TSweep& operator=(const TSweep&) = delete;

    // The last step of FormCreate: pings row CurrentRow (1 there) with the start line
    // " Start Ping: ".
    void FirstPing();
    // Called once FormCreate has returned or failed; Timer1's ticks before that are dropped.
    void StartUpEnded();
    // Called once a close request has been accepted (or the session ends): no ping starts
    // after this. An exchange under way still completes and is handled.
    void CloseAccepted();

    // Timer1's tick: begins a sweep at row 1 (" Star Ping: "). Dropped before the start-up
    // has ended, while an exchange is under way and after a close was accepted.
    void Timer1Timer();
    // tmPing's tick: stops tmPing and pings row CurrentRow (" Star Ping: ").
    void tmPingTimer();
    // The echo client's OnReply: Timer1 stopped, the row's status and change line, CurrentRow
    // advanced, the pane trimmed and the reply line appended, the wrap to row 1, tmPing
    // started. A failing WriteLog does not cut it short.
    void IcmpClient1Reply(const TReplyStatus& AReplyStatus);

private:
    // Sets Host to the address of ARow, appends the start line and runs one exchange.
    void Ping(int ARow, const char* AStartText);
    // The first half of a reply handling: Timer1 stopped, the row's status, its change line,
    // CurrentRow advanced.
    void UpdateRow(bool AConnected, const TReplyStatus* AReply);
    // The second half: the pane trimmed, ALine appended, the wrap, tmPing started.
    void FinishHandling(const std::string& ALine);
    // The pane trimmed to PaneKeptLines, then ALine appended.
    void TrimAndAppend(const std::string& ALine);
    // A failed exchange, handled as one whose answer never came from the pinged address.
    void HandleFailedExchange(const std::string& AMessage);
    // A failure the sweep has absorbed: keeps its message for the error box, unless a box is
    // open or due already, or the last box showed the same message and no exchange has
    // succeeded since.
    void NoteFailure(const std::string& AMessage);
    void ShowPendingErrorBox();

    TSweepWindow& FWindow;
    bool FStartUpEnded = false;
    bool FCloseAccepted = false;
    bool FExchangeUnderWay = false;
    bool FReplyHandled = false;  // the exchange under way has been handled
    bool FErrorBoxOpen = false;
    bool FExchangeFailed = false;  // something failed in the exchange under way or just ended
    std::optional<std::string> FPendingError;  // message for the next error box
    // The message of the last box shown, until an exchange ends with nothing failed: the
    // same failure again, every second while a network is gone, must not bring the box back
    // at once after each dismissal.
    std::optional<std::string> FLastBoxMessage;
    // For each row, the message of the last box its exchange brought, until that row's
    // exchange ends with nothing failed: a host that always fails (a name that does not
    // resolve) must not bring its box back every round because another host answered.
    std::map<int, std::string> FRowBoxMessage;
    int FExchangeRow = 0;  // the row of the exchange under way or just ended
    int FPendingRow = 0;   // the row whose failure FPendingError is
};

// The one place where the end of an exchange reaches the grid, the event log and what watches
// beside them (TSweepWindow::ExchangeEnded: alerts, metrics, the latency history), for either
// sweep: row ARow's status (Connect or Error), and on a change its time and the log's change
// line. AReply is the echo client's answer, null for an exchange that failed. A log that
// cannot be written does not cut it short: its message is given back for the caller to show.
std::optional<std::string> RecordExchange(TSweepWindow& AWindow, int ARow, bool AConnected,
                                          const TReplyStatus* AReply, TAddressFamily AFamily);

// The pane trimmed to PaneKeptLines logical lines, then ALine appended.
void TrimPaneAndAppend(TSweepWindow& AWindow, const std::string& ALine);

// The line written to the pane for a failure: NowText, a blank and the message, with each of
// the message's own line breaks folded into one blank, so that one failure is one line.
std::string FailureLine(const std::string& ANowText, const std::string& AMessage);

// NowText + " BytesReceived:" + n + " FromIpAddress:" + address + " TimeToLive:" + n.
std::string ReplyLine(const std::string& ANowText, const TReplyStatus& AReplyStatus);

}  // namespace pingarnya
