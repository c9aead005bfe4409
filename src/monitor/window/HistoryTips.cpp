/*
 * Shows a picture of a host's last hour of exchanges as the tooltip of its grid row. The event
 * filter runs in the GUI thread and leaves a request for a worker thread, which reads the history
 * and paints the picture into a QImage. The picture returns to the GUI thread as a queued call to
 * Shown. FLock guards the pending request and the stop flag, while a serial number lets Shown drop
 * a picture that has been overtaken.
 */
#include "monitor/window/HistoryTips.h"

#include <QHelpEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "history/HistoryWriter.h"
#include "monitor/GridCells.h"
#include "monitor/window/Parts.h"
#include "platform/rtl/Text.h"

namespace pingarnya {

namespace {

// 3,600,000,000 does not fit 32 bits, so the multiplication has to be done in int64_t.
constexpr int64_t HourUs = int64_t{3600} * 1000000;

// Takes microseconds: 12345 gives "12.3 ms", and no value gives a dash.
QString Ms(const std::optional<int64_t>& AUs) {
    if (!AUs) return QStringLiteral("-");
    return QString::number(static_cast<double>(*AUs) / 1000.0, 'f', 1) + QStringLiteral(" ms");
}

}  // namespace

// Runs on the worker thread, which Qt permits for a QPainter on a QImage but not for widgets.
QImage PaintRecentHour(const std::string& ATitle, const std::vector<THistoryPoint>& APoints,
                       int64_t AFromUs, int64_t AToUs) {
    constexpr int Width = 360, Height = 142, Left = 6, Top = 38, PlotHeight = 80;
    std::vector<std::optional<int64_t>> rtts;
    // Lost exchanges go in as empty values, so that the summary can count them.
    for (const THistoryPoint& point : APoints) rtts.push_back(point.RttUs);
    const THistorySummary summary = SummaryOf(rtts);
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xff, 0xff, 0xe1));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    // Without exchanges there is nothing to divide by, hence the dash. 3 lost of 60 gives "5.0 %".
    const QString loss = summary.Count ? QString::number(100.0 * static_cast<double>(summary.Lost) /
                                                             static_cast<double>(summary.Count),
                                                         'f', 1) +
                                             QStringLiteral(" %")
                                       : QStringLiteral("-");
    painter.drawText(Left, 14, QString::fromStdString(ATitle) + QStringLiteral(": the last hour"));
    // The first arg call fills %1 to %3 in one pass; the second then fills the lowest marker left,
    // %4.
    painter.drawText(Left, 30,
                     QStringLiteral("median %1, 90th percentile %2, loss %3 of %4")
                         .arg(Ms(summary.MedianUs), Ms(summary.P90Us), loss)
                         .arg(summary.Count));
    const QRectF plot(Left, Top, Width - 2 * Left, PlotHeight);
    painter.setPen(QColor(0x90, 0xa4, 0xae));
    painter.drawRect(plot);
    // At least 1000 us, so an hour without answers does not divide by zero and very short times
    // are not stretched over the whole height.
    const double ceiling = static_cast<double>(std::max<int64_t>(1000, summary.MaxUs.value_or(0)));
    const double span = static_cast<double>(std::max<int64_t>(1, AToUs - AFromUs));
    // The plot is 348 wide and starts at 6, so an exchange half an hour after AFromUs lands at x =
    // 180.
    const auto xOf = [&](int64_t ATimeUs) {
        return plot.left() + plot.width() * static_cast<double>(ATimeUs - AFromUs) / span;
    };
    // Larger times lie higher. The 4 pixels held back keep the longest one off the frame: with the
    // bottom at 118 and a ceiling of 20000 us, 10000 us is drawn at y = 80 and 20000 us at y = 42.
    const auto yOf = [&](int64_t AUs) {
        return plot.bottom() - (plot.height() - 4) * static_cast<double>(AUs) / ceiling;
    };
    // Drawn before the exchanges so that the dots lie on top of the dashed lines.
    for (const auto& [figure, colour] : {std::pair{summary.MedianUs, QColor(0x1b, 0x5e, 0x20)},
                                         std::pair{summary.P90Us, QColor(0xef, 0x6c, 0x00)}}) {
        if (!figure) continue;
        painter.setPen(QPen(colour, 1, Qt::DashLine));
        painter.drawLine(QPointF(plot.left(), yOf(*figure)), QPointF(plot.right(), yOf(*figure)));
    }
    for (const THistoryPoint& point : APoints) {
        const double x = xOf(point.TimeUs);
        // Both branches set the pen, because it stays in force from one point to the next.
        if (point.RttUs) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0x37, 0x47, 0x4f));
            painter.drawEllipse(QPointF(x, yOf(*point.RttUs)), 1.8, 1.8);
        } else {
            painter.setPen(QPen(QColor(0xe5, 0x39, 0x35), 2));
            painter.drawLine(QPointF(x, plot.top() + 1), QPointF(x, plot.top() + 7));
        }
    }
    painter.setPen(QColor(0x54, 0x6e, 0x7a));
    painter.drawText(QPointF(Left, Height - 6),
                     QStringLiteral("0 to %1; red at the top: lost; lines: median, 90th")
                         .arg(Ms(static_cast<int64_t>(ceiling))));
    return image;
}

// The thread starts last, since Run uses the path and the other members at once.
THistoryTips::THistoryTips(TStringGrid& AGrid, std::string AHistoryPath)
    : QObject(&AGrid), FGrid(AGrid), FViewport(AGrid.viewport()), FPath(std::move(AHistoryPath)) {
    FTip = new QLabel(&AGrid, Qt::ToolTip);
    FTip->setObjectName(QStringLiteral("HistoryTip"));
    FTip->setFrameStyle(QFrame::Box | QFrame::Plain);
    FViewport->installEventFilter(this);
    FThread = std::thread([this] { Run(); });
}

// The flag is set under the lock, otherwise the worker could test it, miss the change and sleep
// through the wake-up. The join waits for a picture under way and has to come before the members
// go, as destroying a joinable std::thread ends the program.
THistoryTips::~THistoryTips() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
}

bool THistoryTips::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched != FViewport) return false;
    if (AEvent->type() == QEvent::Leave || AEvent->type() == QEvent::MouseButtonPress) {
        // Makes a picture still being painted stale, so it cannot pop up after the pointer has
        // gone. Returning false lets the grid handle the event as usual.
        ++FSerial;
        FTip->hide();
        return false;
    }
    if (AEvent->type() != QEvent::ToolTip) return false;
    const auto* help = static_cast<QHelpEvent*>(AEvent);
    // The view's rows are the grid's from row 1 on (row 0 is the header); -1 is none.
    const int row = FGrid.rowAt(help->pos().y()) + 1;
    if (row < 1 || FGrid.Cells(AddressColumn, row).empty()) {
        ++FSerial;
        FTip->hide();
        return true;
    }
    TRequest request{++FSerial, DisplayUtf8(FGrid.Cells(NameColumn, row)),
                     DisplayUtf8(FGrid.Cells(AddressColumn, row)), help->globalPos()};
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Replaces a request the worker has not picked up yet, so only the latest hover is served
        // after a busy spell.
        FPending = std::move(request);
    }
    FWake.notify_all();
    return true;
}

void THistoryTips::Run() {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FWake.wait(lock, [&] { return FStop || FPending; });
        // Tested before the request, so a hover still pending at the end is not painted.
        if (FStop) return;
        const TRequest request = std::move(*FPending);
        FPending.reset();
        // Reading and painting go on without the lock, so that a new hover does not hold up the
        // GUI thread meanwhile.
        lock.unlock();
        const int64_t now = HistoryNowUs();
        std::vector<THistoryPoint> points;
        try {
            THistoryStore store(FPath, THistoryStore::TMode::Read);
            for (const THistoryHost& host : store.Hosts()) {
                if (host.Name != request.Name || host.Address != request.Address) continue;
                points = store.Exchanges(host.Id, now - HourUs, now + 1);
            }
        } catch (const EHistory&) {
            // No history (yet) for the tooltip: it shows the hour without exchanges.
        }
        const QImage image =
            PaintRecentHour(request.Name + " " + request.Address, points, now - HourUs, now);
        // The label may be touched only in the GUI thread, where this object lives, so the call is
        // queued there. The lambda holds its own copies, as the loop's variables are gone by the
        // time it runs.
        QMetaObject::invokeMethod(
            this,
            [this, serial = request.Serial, image, global = request.Global] {
                Shown(serial, image, global);
            },
            Qt::QueuedConnection);
        // The wait at the top of the loop needs the lock held again.
        lock.lock();
    }
}

// Needs no lock for FSerial, because the event filter that changes it runs in the same thread.
void THistoryTips::Shown(uint64_t ASerial, const QImage& AImage, QPoint AGlobal) {
    // A later hover, or the pointer gone, makes this picture stale.
    if (ASerial != FSerial) return;
    FTip->setPixmap(QPixmap::fromImage(AImage));
    FTip->adjustSize();
    // Sets the tip a little right of and below the pointer, so that it does not open underneath
    // it.
    FTip->move(AGlobal + QPoint(12, 16));
    FTip->show();
}

}  // namespace pingarnya
