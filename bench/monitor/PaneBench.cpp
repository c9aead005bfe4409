// The activity pane as the sweep drives it, once per exchange: a start line appended, the
// pane trimmed to 30 logical lines, a reply line appended, and the window's pending events
// (painting included) processed after each step, as the message loop does. Offscreen, at
// the pane's stored size and font, so that the figure is the pane's own layout and painting.
#include <QApplication>
#include <QFont>
#include <benchmark/benchmark.h>
#include <string>

#include "monitor/Layout.h"
#include "monitor/Parts.h"
#include "monitor/Sweep.h"

namespace {

using namespace pingarnya;

void ProcessPending() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void BM_PaneExchange(benchmark::State& AState) {
    QWidget window;
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(layout::FontPixelHeight);
    window.setFont(font);
    window.resize(layout::ClientWidth, layout::ClientHeight);
    TMemo pane(&window);
    pane.setUndoRedoEnabled(false);
    pane.setGeometry(0, 190, layout::ClientWidth, 339);
    window.show();
    pane.setFocus();
    ProcessPending();
    int second = 0;
    for (auto _ : AState) {
        const std::string now = "22.12.2026 12:" + std::to_string(second / 60 % 60) + ":" + std::to_string(second % 60);
        ++second;
        pane.AppendLine(now + " Star Ping: 198.18.0.2");
        ProcessPending();
        while (pane.LogicalLineCount() > PaneKeptLines) pane.DeleteFirstLogicalLine();
        pane.AppendLine(now + " BytesReceived:84 FromIpAddress:198.18.0.2 TimeToLive:64");
        ProcessPending();
    }
}
BENCHMARK(BM_PaneExchange)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
