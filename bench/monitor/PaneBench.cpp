// The activity pane as the sweep drives it, once per exchange: a start line appended, the
// pane trimmed to 30 logical lines, a reply line appended, and the window's pending events
// (painting included) processed after each step, as the message loop does. Offscreen, at
// the pane's stored size and font, so that the figure is the pane's own layout and painting.
// The baseline is what a Qt developer would write for such a pane: a plain QPlainTextEdit
// that keeps its last 31 lines by itself (maximumBlockCount) and is handed the same lines.
// Prints the ratio and exits non-zero when it is over its limit.
//
// Time offscreen hides what a repaint costs on a real display (each one a transfer to the
// window system), so the area the pane repaints is measured too: pixels painted an exchange,
// in the steady state of a full pane, against the plain editor's. Both scroll the lines on
// screen by copying them; the plain editor then repaints the strip uncovered together with
// the line above it, the pane only the new line and the place its text cursor left (0.64 of
// the plain editor's area at the stored size). The pane as it was before it did so comes out
// at 1.00, and one that repaints its whole view on a change at several times the plain
// editor's area: both break the bound of 0.8. Time alone does not tell these apart offscreen.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QFont>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QRegion>
#include <cstdio>
#include <functional>
#include <string>

#include "BenchRatios.h"

#include "monitor/Layout.h"
#include "monitor/Sweep.h"
#include "monitor/window/Parts.h"

namespace {

using namespace pingarnya;

void ProcessPending() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The window around the pane, at the stored size and font; the pane is shown with the focus.
class TPaneWindow {
public:
    TPaneWindow() {
        QFont font(QStringLiteral("MS Sans Serif"));
        font.setPixelSize(layout::FontPixelHeight);
        FWindow.setFont(font);
        FWindow.resize(layout::ClientWidth, layout::ClientHeight);
    }
    QWidget* Window() { return &FWindow; }
    void Show(QPlainTextEdit& APane) {
        APane.setUndoRedoEnabled(false);
        // The pane's view: no scroll bars, so both views are the same size.
        APane.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        APane.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        APane.setGeometry(0, 190, layout::ClientWidth, 339);
        FWindow.show();
        APane.setFocus();
        ProcessPending();
    }

private:
    QWidget FWindow;
};

std::string NowText(int ASecond) {
    return "22.12.2026 12:" + std::to_string(ASecond / 60 % 60) + ":" +
           std::to_string(ASecond % 60);
}

void BM_PaneExchange(benchmark::State& AState) {
    TPaneWindow window;
    TMemo pane(window.Window());
    window.Show(pane);
    int second = 0;
    for (auto _ : AState) {
        const std::string now = NowText(second++);
        pane.AppendLine(now + " Star Ping: 198.18.0.2");
        ProcessPending();
        while (pane.LogicalLineCount() > PaneKeptLines) pane.DeleteFirstLogicalLine();
        pane.AppendLine(now + " BytesReceived:84 FromIpAddress:198.18.0.2 TimeToLive:64");
        ProcessPending();
    }
}
BENCHMARK(BM_PaneExchange)->Unit(benchmark::kMicrosecond);

void BM_PlainTextEditExchange(benchmark::State& AState) {
    TPaneWindow window;
    QPlainTextEdit pane(window.Window());
    pane.setMaximumBlockCount(PaneKeptLines + 1);
    window.Show(pane);
    int second = 0;
    for (auto _ : AState) {
        const std::string now = NowText(second++);
        pane.appendPlainText(QString::fromStdString(now + " Star Ping: 198.18.0.2"));
        ProcessPending();
        pane.appendPlainText(QString::fromStdString(
            now + " BytesReceived:84 FromIpAddress:198.18.0.2 TimeToLive:64"));
        ProcessPending();
    }
}
BENCHMARK(BM_PlainTextEditExchange)->Unit(benchmark::kMicrosecond);

// Counts the pixels of every paint event of the watched widget.
class TPaintedArea : public QObject {
public:
    long long Pixels = 0;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        if (AEvent->type() == QEvent::Paint) {
            for (const QRect& rect : static_cast<QPaintEvent*>(AEvent)->region())
                Pixels += static_cast<long long>(rect.width()) * rect.height();
        }
        return QObject::eventFilter(AWatched, AEvent);
    }
};

// Pixels the pane repaints an exchange, over 40 exchanges after 40 that fill it. AExchange
// drives one exchange of the pane.
double PixelsPerExchange(QPlainTextEdit& APane, const std::function<void(int)>& AExchange) {
    for (int i = 0; i < 40; ++i) AExchange(i);
    TPaintedArea area;
    APane.viewport()->installEventFilter(&area);
    for (int i = 40; i < 80; ++i) AExchange(i);
    APane.viewport()->removeEventFilter(&area);
    return double(area.Pixels) / 40;
}

bool PaintedAreaWithinBound() {
    TPaneWindow ours;
    TMemo pane(ours.Window());
    ours.Show(pane);
    const double paneArea = PixelsPerExchange(pane, [&pane](int ASecond) {
        const std::string now = NowText(ASecond);
        pane.AppendLine(now + " Star Ping: 198.18.0.2");
        ProcessPending();
        while (pane.LogicalLineCount() > PaneKeptLines) pane.DeleteFirstLogicalLine();
        pane.AppendLine(now + " BytesReceived:84 FromIpAddress:198.18.0.2 TimeToLive:64");
        ProcessPending();
    });
    TPaneWindow theirs;
    QPlainTextEdit plain(theirs.Window());
    plain.setMaximumBlockCount(PaneKeptLines + 1);
    theirs.Show(plain);
    const double plainArea = PixelsPerExchange(plain, [&plain](int ASecond) {
        const std::string now = NowText(ASecond);
        plain.appendPlainText(QString::fromStdString(now + " Star Ping: 198.18.0.2"));
        ProcessPending();
        plain.appendPlainText(QString::fromStdString(
            now + " BytesReceived:84 FromIpAddress:198.18.0.2 TimeToLive:64"));
        ProcessPending();
    });
    const double ratio = plainArea > 0 ? paneArea / plainArea : 0;
    constexpr double kLimit = 0.8;
    std::printf(
        "painted an exchange: pane %.0f px, plain QPlainTextEdit %.0f px (view %dx%d), ratio %.2f "
        "(limit %.1f) %s\n",
        paneArea, plainArea, plain.viewport()->width(), plain.viewport()->height(), ratio, kLimit,
        ratio <= kLimit ? "ok" : "OVER LIMIT");
    return ratio <= kLimit;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    pingarnya::bench::TRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The pane lays out its lines without shaping and trims without repainting: it takes half to
    // two thirds of the plain editor's time (with the plain editor's scroll bars off like the
    // pane's; with them on, the plain editor is several times slower still, for the scroll bar
    // it lays out and repaints), and is never to be slower than it.
    const bool fast =
        pingarnya::bench::PrintRatio(reporter, "BM_PaneExchange", "BM_PlainTextEditExchange", 1.0);
    const bool small = PaintedAreaWithinBound();
    return fast && small ? 0 : 1;
}
