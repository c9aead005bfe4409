#include "monitor/Sweep.h"

#include <exception>
#include <utility>

#include "icmp/Ipv6Address.h"
#include "logformat/FixedTexts.h"
#include "monitor/EventLog.h"

namespace pingarnya {

namespace {

constexpr const char* FirstStartText = " Start Ping: ";
constexpr const char* StartText = " Star Ping: ";

}  // namespace

std::unique_ptr<TIcmpClient> MakeSweepClient(const TSweepPeriods& APeriods) {
    auto client = std::make_unique<TIcmpClient>();
    client->SetReceiveTimeout(APeriods.ReceiveTimeout);
    client->SetKeepSockets(true);
    return client;
}

std::string FailureLine(const std::string& ANowText, const std::string& AMessage) {
    std::string line = ANowText + " ";
    line.reserve(line.size() + AMessage.size());
    // Socket errors carry "\r\n" between number and text; a pane line with a break in it
    // would count as two and push the pane past its bound.
    for (size_t i = 0; i < AMessage.size(); ++i) {
        const char c = AMessage[i];
        if (c == '\r' && i + 1 < AMessage.size() && AMessage[i + 1] == '\n') {
            line += ' ';
            ++i;
        } else if (c == '\r' || c == '\n') {
            line += ' ';
        } else {
            line += c;
        }
    }
    return line;
}

std::string ReplyLine(const std::string& ANowText, const TReplyStatus& AReplyStatus) {
    // TimeToLive is a byte: widened, so it is written as a number and not as a character.
    return ANowText + " BytesReceived:" + std::to_string(AReplyStatus.BytesReceived) +
           " FromIpAddress:" + AReplyStatus.FromIpAddress +
           " TimeToLive:" + std::to_string(static_cast<unsigned>(AReplyStatus.TimeToLive));
}

TSweepWindow::~TSweepWindow() = default;

void TSweepWindow::ExchangeEnded(const TExchangeEnd&) {}

void TSweepWindow::TurnsLate(uint64_t) {}

void TSweep::StartUpEnded() { FStartUpEnded = true; }

void TSweep::CloseAccepted() { FCloseAccepted = true; }

void TSweep::FirstPing() {
    if (FExchangeUnderWay || FCloseAccepted) return;
    Ping(FWindow.CurrentRow(), FirstStartText);
}

void TSweep::Timer1Timer() {
    // Before the start-up has ended the grid may not be loaded yet (the about notice, the box
    // of a failed start-up), and during an exchange a second PingOnce would re-enter the echo
    // client: such ticks are dropped, and the next one after them starts the sweep.
    if (!FStartUpEnded || FExchangeUnderWay || FCloseAccepted) return;
    FWindow.SetCurrentRow(1);
    Ping(1, StartText);
}

void TSweep::tmPingTimer() {
    FWindow.SettmPingEnabled(false);
    // Cannot happen while tmPing is only started at the end of a handling; kept so that no
    // path ever enters the echo client twice. The exchange under way restarts tmPing.
    if (FExchangeUnderWay || FCloseAccepted) return;
    Ping(FWindow.CurrentRow(), StartText);
}

void TSweep::IcmpClient1Reply(const TReplyStatus& AReplyStatus) {
    FReplyHandled = true;
    // IPv4: exact comparison, same bytes, same length; a host name or an address with blanks
    // or leading zeros never equals the dotted source address of an answer. IPv6 literals are
    // compared as addresses (IsAnswerFromHost).
    UpdateRow(IsAnswerFromHost(FWindow.Host(), AReplyStatus.FromIpAddress), &AReplyStatus);
    FinishHandling(FWindow.HasPane() ? ReplyLine(FWindow.NowText(), AReplyStatus) : std::string());
}

void TSweep::Ping(int ARow, const char* AStartText) {
    FWindow.SetHost(FWindow.Cell(AddressColumn, ARow));
    if (FWindow.HasPane()) FWindow.AppendPaneLine(FWindow.NowText() + AStartText + FWindow.Host());
    FExchangeUnderWay = true;
    FExchangeRow = ARow;
    FReplyHandled = false;
    FExchangeFailed = false;
    std::optional<std::string> failure;
    try {
        FWindow.PingOnce();
    } catch (const std::exception& AError) {
        failure = AError.what();
    }
    FExchangeUnderWay = false;
    if (failure) {
        if (FReplyHandled) {
            // The handling ran and something after it failed (tmPing could not start): the
            // row is done; only the failure is left to show.
            NoteFailure(*failure);
            if (FWindow.HasPane()) TrimAndAppend(FailureLine(FWindow.NowText(), *failure));
        } else {
            HandleFailedExchange(*failure);
        }
    }
    if (!FExchangeFailed) {
        FLastBoxMessage.reset();
        FRowBoxMessage.erase(ARow);
    }
    // Only now, with PingOnce returned: a box opened inside the reply handling would let
    // tmPing tick into an echo client that has not finished its exchange.
    ShowPendingErrorBox();
}

std::optional<std::string> RecordExchange(TSweepWindow& AWindow, int ARow, bool AConnected,
                                          const TReplyStatus* AReply, TAddressFamily AFamily) {
    const std::string& status = AConnected ? ConnectStatusText() : ErrorStatusText();
    const bool changed = AWindow.Cell(StatusColumn, ARow) != status;
    std::optional<std::string> failure;
    if (changed) {
        AWindow.SetCell(StatusColumn, ARow, status);
        AWindow.SetCell(ChangeTimeColumn, ARow, AWindow.NowText());
        // A full disk or a locked log file must not stop the monitor: the entry is lost,
        // the failure shown, and the handling goes on.
        try {
            AWindow.WriteLog(LogTimeText(AWindow.Cell(ChangeTimeColumn, ARow)) + " " +
                             AWindow.Cell(AddressColumn, ARow) + " " +
                             AWindow.Cell(StatusColumn, ARow));
        } catch (const std::exception& AError) {
            failure = AError.what();
        }
    }
    AWindow.ExchangeEnded({.Row = ARow,
                           .Connected = AConnected,
                           .StatusChanged = changed,
                           .Reply = AReply,
                           .Family = AFamily});
    return failure;
}

void TSweep::UpdateRow(bool AConnected, const TReplyStatus* AReply) {
    FWindow.SetTimer1Enabled(false);
    const int row = FWindow.CurrentRow();
    const std::optional<std::string> failure = RecordExchange(
        FWindow, row, AConnected, AReply, AReply ? AReply->Family : HostFamily(FWindow.Host()));
    if (failure) {
        NoteFailure(*failure);
        if (FWindow.HasPane()) TrimAndAppend(FailureLine(FWindow.NowText(), *failure));
    }
    FWindow.SetCurrentRow(row + 1);
}

void TSweep::FinishHandling(const std::string& ALine) {
    if (FWindow.HasPane()) TrimAndAppend(ALine);
    // ">=" rather than "==": the same in every state the sweep reaches, and a CurrentRow
    // beyond the grid cannot leave the sweep pinging rows that do not exist.
    if (FWindow.CurrentRow() >= FWindow.RowCount()) FWindow.SetCurrentRow(1);
    FWindow.SettmPingEnabled(true);
}

void TrimPaneAndAppend(TSweepWindow& AWindow, const std::string& ALine) {
    int count = AWindow.PaneLineCount();
    while (count > PaneKeptLines) {
        AWindow.DeletePaneFirstLine();
        const int next = AWindow.PaneLineCount();
        if (next >= count) break;  // nothing more can go
        count = next;
    }
    AWindow.AppendPaneLine(ALine);
}

void TSweep::TrimAndAppend(const std::string& ALine) { TrimPaneAndAppend(FWindow, ALine); }

void TSweep::HandleFailedExchange(const std::string& AMessage) {
    NoteFailure(AMessage);
    UpdateRow(false, nullptr);
    FinishHandling(FWindow.HasPane() ? FailureLine(FWindow.NowText(), AMessage) : std::string());
}

void TSweep::NoteFailure(const std::string& AMessage) {
    FExchangeFailed = true;
    if (FErrorBoxOpen || FPendingError || FCloseAccepted) return;
    if (FLastBoxMessage == AMessage) return;
    const auto shown = FRowBoxMessage.find(FExchangeRow);
    if (shown != FRowBoxMessage.end() && shown->second == AMessage) return;
    FPendingError = AMessage;
    FPendingRow = FExchangeRow;
}

void TSweep::ShowPendingErrorBox() {
    if (!FPendingError) return;
    const std::string message = std::move(*FPendingError);
    FPendingError.reset();
    if (FErrorBoxOpen || FCloseAccepted) return;
    // The box's modal loop runs the sweep on; failures meanwhile only add their pane lines,
    // so boxes never stack up one nested loop per failure.
    FErrorBoxOpen = true;
    // Set when the box opens, so that an exchange that succeeds while it waits counts.
    FLastBoxMessage = message;
    FRowBoxMessage[FPendingRow] = message;
    struct TBoxClosed {
        bool& Open;
        ~TBoxClosed() { Open = false; }
    } boxClosed{FErrorBoxOpen};
    FWindow.ShowErrorBox(message);
}

}  // namespace pingarnya
