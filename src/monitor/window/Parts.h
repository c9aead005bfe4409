#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>

#include "monitor/window/HostGridModel.h"
#include "platform/rtl/Text.h"

class QAbstractButton;

namespace pingarnya {

// The host grid: four text columns, row 0 and column 0 fixed, 24-px rows, not editable,
// cells and rectangular ranges selectable. Cell and row access are by the grid's own
// coordinates (column, row), row 0 being the captions.
class TStringGrid : public QTableView {
public:
    explicit TStringGrid(QWidget* AParent = nullptr);

    const std::string& Cells(int ACol, int ARow) const { return FModel->Cell(ACol, ARow); }
    void SetCells(int ACol, int ARow, std::string AText) {
        FModel->SetCell(ACol, ARow, std::move(AText));
    }
    int RowCount() const { return FModel->RowCount(); }
    void SetRowCount(int ARowCount) { FModel->SetRowCount(ARowCount); }
    THostGridModel& Model() { return *FModel; }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    THostGridModel* FModel;
    QAbstractButton* FCorner = nullptr;  // shows cell (0, 0)
};

// The activity pane: word-wrapped, editable, no scroll bars. Its lines are counted and
// deleted as logical lines, the text blocks as appended or typed: a line that the pane wraps
// on screen over several display lines is still one line, and goes as a whole. An empty last
// block (the pane empty, or its text ending in a line break) is no line.
class TMemo : public QPlainTextEdit {
public:
    explicit TMemo(QWidget* AParent = nullptr);

    int LogicalLineCount() const;
    // Appends ABytes (decoded for display like the grid's cells) as a new line, at most
    // AMaxChars characters of it.
    void AppendLine(const std::string& ABytes, std::size_t AMaxChars = MaxShownChars);
    // Removes the first logical line (text block) with its line break, however many display
    // lines it takes.
    void DeleteFirstLogicalLine();

    // With a period (ms), the lines appended and deleted are kept aside, counted as the pane's
    // lines all the same, and go into the document together, at most once a period, with one
    // repaint of the whole pane however many came. 0 (the default): each change goes in at once
    // and repaints what it changed.
    void SetRepaintPeriod(int AMs);
    int RepaintPeriod() const { return FRepaintPeriod; }

private:
    void RemoveFirstBlock();
    bool KeptEmpty() const;
    // The changes kept aside are due: at once after a quiet spell, else at the period's end.
    void ChangesDue();
    // The changes kept aside put into the document in one edit, and the pane repainted.
    void PutChanges();

    int FRepaintPeriod = 0;         // ms, 0: none
    std::deque<QString> FAppended;  // lines appended, not in the document yet
    int FDeleted = 0;               // the document's first blocks deleted, still in it
    bool FFirstInEmpty = false;     // FAppended's first line fills an empty document
    QTimer FChangesDue;             // single-shot
    QElapsedTimer FChangesPut;      // since the changes last went in
};

// The bar under the grid: dragging it with the left button changes the grid's height when the
// button is released; a hatched line shows the new place meanwhile, Esc cancels.
class TSplitter : public QWidget {
public:
    // AOnMoved gets the new grid height.
    TSplitter(QWidget* AParent, std::function<int()> AGridHeight,
              std::function<void(int)> AOnMoved);

protected:
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void EndDrag(bool AApply);
    int RequestedHeight(int AGlobalY) const;

    std::function<int()> FGridHeight;
    std::function<void(int)> FOnMoved;
    QWidget* FLine = nullptr;  // the hatched line, while dragging
    int FStartGlobalY = 0;
    int FStartHeight = 0;
    int FNewHeight = 0;
};

}  // namespace pingarnya
