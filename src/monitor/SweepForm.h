#pragma once

#include <QPlainTextEdit>
#include <string>

#include "monitor/Sweep.h"

namespace pingarnya {

class TForm1;

// The sweep over the window's parts: the grid StringGrid1, the pane Memo1, the timers Timer1
// and tmPing, the echo client IcmpClient1, WriteLog and the error box.
class TForm1Sweep final : public TSweep {
public:
    explicit TForm1Sweep(TForm1& AForm) : FForm(AForm) {}

protected:
    int RowCount() const override;
    std::string Cell(int ACol, int ARow) const override;
    void SetCell(int ACol, int ARow, const std::string& AText) override;
    int CurrentRow() const override;
    void SetCurrentRow(int ARow) override;
    int PaneLineCount() const override;
    void DeletePaneFirstLine() override;
    void AppendPaneLine(const std::string& ALine) override;
    void SetTimer1Enabled(bool AEnabled) override;
    void SettmPingEnabled(bool AEnabled) override;
    void WriteLog(const std::string& AText) override;
    std::string NowText() override;
    std::string Host() const override;
    void SetHost(const std::string& AHost) override;
    void PingOnce() override;
    void ShowErrorBox(const std::string& AMessage) override;

private:
    TForm1& FForm;
};

// The pane's logical lines: the text blocks as appended or typed, however the pane wraps
// them on screen. An empty last block (the pane empty, or its text ending in a line break)
// is no line.
int LogicalLineCount(const QPlainTextEdit& APane);

}  // namespace pingarnya
