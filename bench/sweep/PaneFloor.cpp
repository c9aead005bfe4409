// The floor under the running monitor's cost: a window of the monitor's size holding only the
// monitor's activity pane (TMemo, the same font, the same place and size, undo off as the
// window has it), which once a second gets what an exchange gives it. No grid, no socket, no
// log: what drawing an exchange's two lines through Qt Widgets costs by itself, on the same
// display. The start line, then the trim to the pane's 30 lines and the reply line a
// moment later, as the sweep does. After each exchange it writes how many it has made, a line
// on standard output.
//   pingarnya_pane_floor
#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <string>

#include "monitor/Layout.h"
#include "monitor/Sweep.h"
#include "monitor/window/Parts.h"

int main(int argc, char** argv) {
    using namespace pingarnya;
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("pane floor"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(layout::FontPixelHeight);
    window.setFont(font);
    QPalette colours = window.palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    window.setPalette(colours);
    window.setAutoFillBackground(true);
    window.resize(layout::ClientWidth, layout::ClientHeight);
    auto* pane = new TMemo(&window);
    pane->setUndoRedoEnabled(false);
    const TPartsLayout parts = LayoutParts(layout::ClientHeight, layout::GridHeight);
    pane->setGeometry(0, parts.Memo.Top, layout::ClientWidth, parts.Memo.Height);
    window.show();

    long exchanges = 0;
    QTimer tick;
    tick.setInterval(1000);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const std::string now = "1/5/27 0:00:" + std::to_string(10 + exchanges % 50);
        pane->AppendLine(now + " Star Ping: 198.18.0.1");
        // The reply comes back a moment later, after the window has handled what was pending.
        QTimer::singleShot(1, pane, [&, now] {
            // As the sweep trims: to PaneKeptLines before the reply line.
            while (pane->LogicalLineCount() > PaneKeptLines) pane->DeleteFirstLogicalLine();
            pane->AppendLine(now + " BytesReceived:52 FromIpAddress:198.18.0.1 TimeToLive:64");
            std::printf("%ld\n", ++exchanges);
            std::fflush(stdout);
        });
    });
    tick.start();
    return QApplication::exec();
}
