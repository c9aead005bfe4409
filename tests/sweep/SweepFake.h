#pragma once

// The sweep's logic over plain fakes: a grid of strings, a pane of lines, two flags for the
// timers, a log of lines, a clock text that counts up, and an echo client whose every
// exchange is scripted.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "monitor/Sweep.h"
#include "platform/rtl/Exception.h"

namespace pingarnya::test {

// The fake window and the sweep over it in one object, so that a test drives the sweep and
// reads what it did to the window through the same name. TSweepWindow comes first: it is
// built before the sweep that is given it.
class TFakeSweep : public TSweepWindow, public TSweep {
public:
    // One exchange: given the fake, it either calls IcmpClient1Reply or raises.
    using TExchange = std::function<void(TFakeSweep&)>;

    // AAddresses: rows 1..N; the grid gets N + 1 rows.
    explicit TFakeSweep(std::vector<std::string> AAddresses)
        : TSweep(static_cast<TSweepWindow&>(*this)) {
        Grid.assign(AAddresses.size() + 1, std::vector<std::string>(4));
        for (size_t i = 0; i < AAddresses.size(); ++i) Grid[i + 1][AddressColumn] = AAddresses[i];
        Row = 1;  // as LoadHostList leaves it
    }

    // ---- scripting ----
    // Exchanges run in order; once they are used up, every host answers from its own address.
    std::deque<TExchange> Script;
    bool LogFails = false;
    // Runs inside the error box, while it is open.
    std::function<void(TFakeSweep&)> WhileBoxOpen;

    static TExchange AnswerFrom(std::string AFrom, int32_t ABytes = 72, uint8_t ATtl = 64) {
        return [=](TFakeSweep& ASweep) {
            TReplyStatus status;
            status.BytesReceived = ABytes;
            status.FromIpAddress = AFrom;
            status.TimeToLive = ATtl;
            ASweep.IcmpClient1Reply(status);
        };
    }
    static TExchange TimedOut() { return AnswerFrom("0.0.0.0", 0, 0); }
    static TExchange Raises(std::string AMessage) {
        return [=](TFakeSweep&) { throw Exception(AMessage); };
    }

    // ---- what happened ----
    std::vector<std::vector<std::string>> Grid;
    int Row = 0;
    std::deque<std::string> Pane;
    std::vector<std::string> Log;
    std::vector<std::string> Boxes;
    std::vector<std::string> PingedHosts;
    // ExchangeEnded's calls, with the answer's source address ("" for a raised exchange) and
    // the status cell as it stood at the call.
    struct TEnded {
        TExchangeEnd End;
        std::string From;
        std::string StatusCell;
    };
    std::vector<TEnded> Ended;
    uint64_t LateTurns = 0;  // as TurnsLate told them
    bool Timer1Enabled = true;
    bool tmPingEnabled = false;
    int ExchangesUnderWay = 0;  // PingOnce calls not yet returned
    int MostExchangesAtOnce = 0;
    int BoxesOpen = 0;
    int MostBoxesAtOnce = 0;
    std::string NowPrefix;
    int Clock = 0;

    const std::string& Status(int ARow) const { return Grid[ARow][StatusColumn]; }
    const std::string& ChangeTime(int ARow) const { return Grid[ARow][ChangeTimeColumn]; }

    // Plays tmPing's tick, as the event loop would once the timer is due.
    void TickPing() { tmPingTimer(); }

protected:
    int RowCount() const override { return static_cast<int>(Grid.size()); }
    const std::string& Cell(int ACol, int ARow) const override { return Grid.at(ARow).at(ACol); }
    void SetCell(int ACol, int ARow, const std::string& AText) override {
        Grid.at(ARow).at(ACol) = AText;
    }
    int CurrentRow() const override { return Row; }
    void SetCurrentRow(int ARow) override { Row = ARow; }

    int PaneLineCount() const override { return static_cast<int>(Pane.size()); }
    void DeletePaneFirstLine() override {
        if (!Pane.empty()) Pane.pop_front();
    }
    void AppendPaneLine(const std::string& ALine) override { Pane.push_back(ALine); }

    void SetTimer1Enabled(bool AEnabled) override { Timer1Enabled = AEnabled; }
    void SettmPingEnabled(bool AEnabled) override { tmPingEnabled = AEnabled; }

    void WriteLog(const std::string& AText) override {
        if (LogFails) throw EInOutError(32, "I/O error 32");
        Log.push_back(AText);
    }
    // "t1", "t2", ...: every reading differs, so a test sees which one went where. A test
    // may put a regional text in front.
    std::string NowText() override { return NowPrefix + "t" + std::to_string(++Clock); }

    const std::string& Host() const override { return FHost; }
    void SetHost(const std::string& AHost) override { FHost = AHost; }
    void PingOnce() override {
        PingedHosts.push_back(FHost);
        ++ExchangesUnderWay;
        if (ExchangesUnderWay > MostExchangesAtOnce) MostExchangesAtOnce = ExchangesUnderWay;
        struct TDone {
            int& Count;
            ~TDone() { --Count; }
        } done{ExchangesUnderWay};
        TExchange exchange = AnswerFrom(FHost);
        if (!Script.empty()) {
            exchange = std::move(Script.front());
            Script.pop_front();
        }
        exchange(*this);
    }

    void ShowErrorBox(const std::string& AMessage) override {
        Boxes.push_back(AMessage);
        ++BoxesOpen;
        if (BoxesOpen > MostBoxesAtOnce) MostBoxesAtOnce = BoxesOpen;
        if (WhileBoxOpen) {
            auto whileOpen = std::move(WhileBoxOpen);
            WhileBoxOpen = nullptr;
            whileOpen(*this);
        }
        --BoxesOpen;
    }

    void ExchangeEnded(const TExchangeEnd& AEnd) override {
        Ended.push_back({AEnd, AEnd.Reply ? AEnd.Reply->FromIpAddress : "", Status(AEnd.Row)});
    }
    void TurnsLate(uint64_t ACount) override { LateTurns += ACount; }

private:
    std::string FHost;
};

}  // namespace pingarnya::test
