// The activity pane as the sweep drives it, once per exchange: a start line appended, the
// pane trimmed to 30 logical lines, a reply line appended, and the window's pending events
// (painting included) processed after each step, as the message loop does. Offscreen, at
// the pane's stored size and font, so that the figure is the pane's own layout and painting.
// The baseline is what a Qt developer would write for such a pane: a plain QPlainTextEdit
// that keeps its last 31 lines by itself (maximumBlockCount) and is handed the same lines.
// Prints the ratio and exits non-zero when it is over its limit.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QFont>
#include <QPlainTextEdit>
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

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    pingarnya::bench::TRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The pane lays out its lines without shaping and trims without repainting; losing either
    // brings it near the plain editor's time.
    const bool ok =
        pingarnya::bench::PrintRatio(reporter, "BM_PaneExchange", "BM_PlainTextEditExchange", 0.5);
    return ok ? 0 : 1;
}
