#include "monitor/SweepForm.h"

#include <QTextBlock>
#include <QTextDocument>

#include "monitor/Unit1.h"
#include "platform/gui/Dialogs.h"
#include "platform/rtl/Regional.h"

namespace pingarnya {

int LogicalLineCount(const QPlainTextEdit& APane) {
    const QTextDocument& document = *APane.document();
    const int blocks = document.blockCount();
    return document.lastBlock().length() <= 1 ? blocks - 1 : blocks;  // length counts the break
}

int TForm1Sweep::RowCount() const { return FForm.StringGrid1->RowCount(); }

std::string TForm1Sweep::Cell(int ACol, int ARow) const { return FForm.StringGrid1->Cells(ACol, ARow); }

void TForm1Sweep::SetCell(int ACol, int ARow, const std::string& AText) {
    FForm.StringGrid1->SetCells(ACol, ARow, AText);
}

int TForm1Sweep::CurrentRow() const { return FForm.CurrentRow; }

void TForm1Sweep::SetCurrentRow(int ARow) { FForm.CurrentRow = ARow; }

int TForm1Sweep::PaneLineCount() const { return LogicalLineCount(*FForm.Memo1); }

void TForm1Sweep::DeletePaneFirstLine() { FForm.Memo1->DeleteFirstLogicalLine(); }

void TForm1Sweep::AppendPaneLine(const std::string& ALine) {
    // The sweep edits the pane about twice a second for as long as the program runs. With
    // undo on, the document keeps every line ever appended or trimmed for its undo history
    // (about 0.3 kB a line, tens of MB a day); without it, the pane's memory stays flat.
    if (FForm.Memo1->isUndoRedoEnabled()) FForm.Memo1->setUndoRedoEnabled(false);
    FForm.Memo1->AppendLine(ALine);
}

void TForm1Sweep::SetTimer1Enabled(bool AEnabled) { FForm.Timer1->SetEnabled(AEnabled); }

void TForm1Sweep::SettmPingEnabled(bool AEnabled) { FForm.tmPing->SetEnabled(AEnabled); }

void TForm1Sweep::WriteLog(const std::string& AText) { FForm.WriteLog(AText); }

std::string TForm1Sweep::NowText() { return pingarnya::NowText(); }

std::string TForm1Sweep::Host() const { return FForm.IcmpClient1->Host(); }

void TForm1Sweep::SetHost(const std::string& AHost) { FForm.IcmpClient1->SetHost(AHost); }

void TForm1Sweep::PingOnce() { FForm.IcmpClient1->PingOnce("", 0); }

void TForm1Sweep::ShowErrorBox(const std::string& AMessage) { pingarnya::ShowErrorBox(AMessage); }

}  // namespace pingarnya
