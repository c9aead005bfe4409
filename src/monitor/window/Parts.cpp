#include "monitor/window/Parts.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionHeader>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "monitor/Layout.h"
#include "platform/gui/Dialogs.h"

namespace pingarnya {

// ---- TStringGrid ----

TStringGrid::TStringGrid(QWidget* AParent) : QTableView(AParent), FModel(new THostGridModel(this)) {
    setModel(FModel);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(ContiguousSelection);
    setSelectionBehavior(SelectItems);
    setWordWrap(false);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCornerButtonEnabled(false);

    // Grid row 0 and column 0: fixed sizes, neither movable nor clickable, captions left.
    for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
        header->setSectionResizeMode(QHeaderView::Fixed);
        header->setSectionsMovable(false);
        header->setSectionsClickable(false);
        header->setHighlightSections(false);
        header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        header->setMinimumSectionSize(1);
    }
    horizontalHeader()->setFixedHeight(layout::RowHeight);
    for (int col = 1; col < TGridCells::ColCount; ++col) {
        horizontalHeader()->resizeSection(col - 1, layout::ColumnWidths[col]);
    }
    verticalHeader()->setDefaultSectionSize(layout::RowHeight);
    verticalHeader()->setFixedWidth(layout::ColumnWidths[0]);

    // The corner button is the one QAbstractButton of a table view; it draws cell (0, 0).
    FCorner = findChild<QAbstractButton*>();
    if (FCorner) FCorner->installEventFilter(this);
    connect(FModel, &QAbstractItemModel::headerDataChanged, this, [this] {
        if (FCorner) FCorner->update();
    });
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
        if (FCorner) FCorner->update();
    });
}

bool TStringGrid::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched != FCorner || AEvent->type() != QEvent::Paint)
        return QTableView::eventFilter(AWatched, AEvent);
    Guarded([this] {
        QPainter painter(FCorner);
        QStyleOptionHeader option;
        option.initFrom(FCorner);
        // The corner button is disabled (it would select the whole grid), but its caption is
        // a heading like the others, not greyed out.
        option.state |= QStyle::State_Enabled;
        option.palette.setCurrentColorGroup(QPalette::Active);
        option.rect = FCorner->rect();
        option.text = FModel->ShownCell(0, 0);
        option.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        option.position = QStyleOptionHeader::OnlyOneSection;
        style()->drawControl(QStyle::CE_Header, &option, &painter, FCorner);
    });
    return true;
}

// ---- TMemo ----

TMemo::TMemo(QWidget* AParent) : QPlainTextEdit(AParent) {
    setLineWrapMode(WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setReadOnly(false);
    setTabChangesFocus(true);
    FChangesDue.setSingleShot(true);
    FChangesDue.setTimerType(Qt::PreciseTimer);  // never early: the period is a bound
    connect(&FChangesDue, &QTimer::timeout, this, [this] { PutChanges(); });
    // The pane's lines are Latin and Cyrillic text, which needs no OpenType shaping; without
    // it a line is laid out from the font's character map (no OpenType kerning pairs)
    // instead of through HarfBuzz, the largest cost of appending a line. Scripts that need
    // shaping still get it. Only the strategy is set: family and size follow the window.
    QFont noShaping;
    noShaping.setStyleStrategy(QFont::PreferNoShaping);
    setFont(noShaping);
    // A line's layout drops its shaped glyphs once laid out unless told to keep them, and
    // every repaint then shapes each visible line again. The pane holds some 30 short lines,
    // so keeping them costs little. Told before the document's layout lays the lines out
    // (contentsChange comes first); a changed text still drops them.
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int AFrom, int, int ACharsAdded) {
                const QTextBlock last = document()->findBlock(AFrom + ACharsAdded);
                for (QTextBlock block = document()->findBlock(AFrom); block.isValid();
                     block = block.next()) {
                    block.layout()->setCacheEnabled(true);
                    if (block == last) break;
                }
            });
}

bool TMemo::KeptEmpty() const {
    // What stays of the document once the deletes kept aside are done: its blocks from
    // FDeleted on, or one empty block when every block goes (a single block is emptied).
    const QTextDocument& text = *document();
    const int blocks = text.blockCount();
    return FDeleted >= blocks || (FDeleted == blocks - 1 && text.lastBlock().length() <= 1);
}

int TMemo::LogicalLineCount() const {
    // The lines as one append and one delete a line would have left them: the blocks the
    // document keeps, then a block a line appended (the first one into the document's only
    // block when that was empty). An empty last block is no line (length counts the break).
    const QTextDocument& text = *document();
    const int documentBlocks = text.blockCount();
    if (FAppended.empty()) {
        if (FDeleted >= documentBlocks) return 0;
        const int kept = documentBlocks - FDeleted;
        return text.lastBlock().length() <= 1 ? kept - 1 : kept;
    }
    const int blocks =
        (FFirstInEmpty ? 0 : documentBlocks - FDeleted) + static_cast<int>(FAppended.size());
    return FAppended.back().isEmpty() ? blocks - 1 : blocks;
}

namespace {

// Whether AText would become more than one block of the document.
bool BreaksBlocks(const QString& AText) {
    for (const QChar c : AText) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1) return true;
    }
    return false;
}

}  // namespace

void TMemo::AppendLine(const std::string& ABytes, std::size_t AMaxChars) {
    // Qt's plain-text layout asks for the whole pane to be repainted after any change of the
    // document, which here would draw every line on screen again twice an exchange for the
    // one line that is new. So its signals are held back while the line goes in, and what
    // changed is repainted instead: when the pane follows its last line, the editor scrolls
    // the lines on screen up by the new line's height (a copy of pixels) and repaints the
    // strip that scrolling uncovers; otherwise the new line's own rectangle is repainted.
    // The editor's own bookkeeping (scroll range, following the end) runs as usual; only a
    // pane that is hidden, or whose updates are off, takes the plain path.
    // A line of the host list may be megabytes long; laying out all of it would freeze the pane.
    const QString text = ShownText(ABytes, AMaxChars);
    if (FRepaintPeriod > 0 && !BreaksBlocks(text)) {
        if (FAppended.empty()) {
            FFirstInEmpty = KeptEmpty();
            if (FFirstInEmpty && text.isEmpty()) return;  // nothing appended to an empty pane
        }
        FAppended.push_back(text);
        ChangesDue();
        return;
    }
    // A line of several blocks goes in as it stands, after what was kept aside.
    if (FRepaintPeriod > 0) PutChanges();
    if (!isVisible() || !viewport()->updatesEnabled()) {
        appendPlainText(text);
        return;
    }
    {
        const QSignalBlocker quiet(document()->documentLayout());
        appendPlainText(text);
    }
    const QTextBlock added = document()->lastBlock();
    viewport()->update(blockBoundingGeometry(added)
                           .translated(contentOffset())
                           .toAlignedRect()
                           .intersected(viewport()->rect()));
    // A text cursor that stood at the end follows it: where it was drawn, at the end of the
    // line before, is repainted too.
    const QTextBlock before = added.previous();
    if (before.isValid()) {
        QTextCursor end(before);
        end.movePosition(QTextCursor::EndOfBlock);
        viewport()->update(cursorRect(end).adjusted(-2, -2, 2, 2).intersected(viewport()->rect()));
    }
}

void TMemo::RemoveFirstBlock() {
    const QTextBlock first = document()->firstBlock();
    QTextCursor cursor(document());  // at 0
    // Inside an edit block the cursor does not work out its x position after each move, which
    // would lay out and shape the line just to delete it.
    cursor.beginEditBlock();
    if (first.next().isValid()) {
        cursor.setPosition(first.next().position(), QTextCursor::KeepAnchor);
    } else {
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
    cursor.endEditBlock();
}

void TMemo::DeleteFirstLogicalLine() {
    // The text layout repaints all of the pane whenever a block goes, and the sweep trims the
    // pane once a reply. A first line scrolled out of view above changes nothing on screen
    // as long as the same line stays on top at the same height: then the pane's own repaints
    // (and a scroll it would undo again by repainting) are held back while it goes. Any other
    // case repaints as usual.
    if (FRepaintPeriod > 0) {
        // The first block is the document's while it keeps one, else the first line appended;
        // an empty pane stays as it is.
        if (!FAppended.empty() && FFirstInEmpty) {
            FAppended.pop_front();
        } else if (!FAppended.empty()) {
            // Its last block goes too: the lines appended after it are all that is left.
            if (++FDeleted >= document()->blockCount()) FFirstInEmpty = true;
        } else if (!KeptEmpty()) {
            ++FDeleted;
        }
        // An empty line left alone in the emptied pane is an empty pane.
        if (FFirstInEmpty && FAppended.size() == 1 && FAppended.front().isEmpty())
            FAppended.clear();
        ChangesDue();
        return;
    }
    const QTextBlock top = firstVisibleBlock();
    if (document()->firstBlock() == top || textCursor().hasSelection() ||
        !viewport()->updatesEnabled()) {
        RemoveFirstBlock();
        return;
    }
    const qreal topY = blockBoundingGeometry(top).translated(contentOffset()).top();
    viewport()->setAttribute(Qt::WA_UpdatesDisabled,
                             true);  // not setUpdatesEnabled: no repaint after
    RemoveFirstBlock();
    viewport()->setAttribute(Qt::WA_UpdatesDisabled, false);
    if (firstVisibleBlock() != top ||
        blockBoundingGeometry(top).translated(contentOffset()).top() != topY) {
        viewport()->update();
    }
}

void TMemo::SetRepaintPeriod(int AMs) {
    FRepaintPeriod = AMs > 0 ? AMs : 0;
    if (FRepaintPeriod == 0 && FChangesDue.isActive()) PutChanges();
}

void TMemo::ChangesDue() {
    if (FChangesDue.isActive()) return;
    const qint64 since = FChangesPut.isValid() ? FChangesPut.elapsed() : FRepaintPeriod;
    FChangesDue.start(static_cast<int>(since >= FRepaintPeriod ? 0 : FRepaintPeriod - since));
}

void TMemo::PutChanges() {
    // Many exchanges may end within a period: laying out each line as it comes, and the
    // editor's bookkeeping after each change (scroll range, following the end, the cursor),
    // would cost more than the exchanges themselves, and a line trimmed again before the
    // period's end would be laid out for nothing. One edit takes the first lines out, one
    // append puts the new ones in (the same blocks as one append a line: a line break between
    // them), and the pane is repainted once, as it stands.
    FChangesDue.stop();
    FChangesPut.start();
    if (FDeleted > 0) {
        QTextCursor cursor(document());  // at 0
        cursor.beginEditBlock();
        const QTextBlock after = document()->findBlockByNumber(FDeleted);
        if (after.isValid()) cursor.setPosition(after.position(), QTextCursor::KeepAnchor);
        else cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.endEditBlock();
        FDeleted = 0;
    }
    if (!FAppended.empty()) {
        QString lines;
        bool first = true;
        for (const QString& line : FAppended) {
            if (!first) lines += QChar(u'\n');
            first = false;
            lines += line;
        }
        FAppended.clear();
        // Appended after a block that was left empty, the first line is a block of its own,
        // where an append into an empty document would fill that block.
        if (!FFirstInEmpty && document()->isEmpty()) lines.prepend(QChar(u'\n'));
        appendPlainText(lines);
    }
    viewport()->update();
}

// ---- TSplitter ----

namespace {

// The hatched line that shows where the bar will go.
class THatchedLine : public QWidget {
public:
    explicit THatchedLine(QWidget* AParent) : QWidget(AParent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QBrush(palette().color(QPalette::WindowText), Qt::Dense4Pattern));
    }
};

}  // namespace

TSplitter::TSplitter(QWidget* AParent, std::function<int()> AGridHeight,
                     std::function<void(int)> AOnMoved)
    : QWidget(AParent), FGridHeight(std::move(AGridHeight)), FOnMoved(std::move(AOnMoved)) {
    setCursor(Qt::SizeVerCursor);
    setFocusPolicy(Qt::NoFocus);
}

int TSplitter::RequestedHeight(int AGlobalY) const {
    return SplitterGridHeight(FStartHeight + (AGlobalY - FStartGlobalY), parentWidget()->height());
}

void TSplitter::mousePressEvent(QMouseEvent* AEvent) {
    Guarded([&] {
        if (AEvent->button() != Qt::LeftButton) return;
        FStartGlobalY = static_cast<int>(AEvent->globalPosition().y());
        FStartHeight = FGridHeight();
        FNewHeight = FStartHeight;
        FLine = new THatchedLine(parentWidget());
        FLine->setGeometry(0, FStartHeight, parentWidget()->width(), height());
        FLine->show();
        FLine->raise();
        grabKeyboard();  // for Esc
    });
}

void TSplitter::mouseMoveEvent(QMouseEvent* AEvent) {
    Guarded([&] {
        if (!FLine) return;
        FNewHeight = RequestedHeight(static_cast<int>(AEvent->globalPosition().y()));
        FLine->move(0, FNewHeight);
    });
}

void TSplitter::mouseReleaseEvent(QMouseEvent* AEvent) {
    Guarded([&] {
        if (!FLine || AEvent->button() != Qt::LeftButton) return;
        FNewHeight = RequestedHeight(static_cast<int>(AEvent->globalPosition().y()));
        EndDrag(true);
    });
}

void TSplitter::keyPressEvent(QKeyEvent* AEvent) {
    Guarded([&] {
        if (FLine && AEvent->key() == Qt::Key_Escape) EndDrag(false);
    });
}

void TSplitter::EndDrag(bool AApply) {
    releaseKeyboard();
    delete FLine;
    FLine = nullptr;
    if (AApply) FOnMoved(FNewHeight);
}

}  // namespace pingarnya
