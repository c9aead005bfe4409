/*
 * Shows one host's history as a chart, read and summarised on a worker thread and painted on the
 * window's own. Reload posts a job that sorts the stored exchanges and buckets of the chosen span
 * into equal stretches and combines each stretch into one summary. The result returns through the
 * application's event queue to Loaded, which keeps it and asks for a repaint; paintEvent draws
 * from that kept result alone. The job works on copies of the window's fields and carries a serial
 * number, by which a result overtaken by a newer request is dropped.
 */
#include "monitor/window/HistoryWindow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "platform/rtl/Regional.h"

namespace pingarnya {

namespace {

// 3,600,000,000 does not fit a 32-bit int, so the first factor is made 64-bit.
constexpr int64_t HourUs = int64_t{3600} * 1000000;
// The same number for each span: a stretch is 15 s of an hour, 6 min of a day, 42 min of a week
// and 36.5 h of a year.
constexpr int Stretches = 240;

struct TSpanChoice {
    const char* Text;
    int64_t Us;
};
// The order counts: the constructor fills the combo box from this table, and Reload looks the span
// up by the box's index.
const TSpanChoice SpanChoices[] = {
    {"Last hour", HourUs},
    {"Last day", 24 * HourUs},
    {"Last week", 7 * 24 * HourUs},
    {"Last year", 365 * 24 * HourUs},
};

QString TimeLabel(int64_t AUs) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(AUs / 1000).toLocalTime();
    const TLocalTime time{local.date().year(),
                          local.date().month(),
                          local.date().day(),
                          local.time().hour(),
                          local.time().minute(),
                          local.time().second(),
                          0};
    return QString::fromStdString(DateTimeText(FormatSettings(), time));
}

}  // namespace

// FThread is the last member, so the lock, the condition and the flag the thread uses exist before
// it starts.
TLatestJob::TLatestJob() {
    FThread = std::thread([this] {
        std::unique_lock<std::mutex> lock(FLock);
        for (;;) {
            FWake.wait(lock, [&] { return FStop || FPending; });
            if (FStop) return;
            std::function<void()> job = std::move(FPending);
            // A moved-from std::function may still hold something; without the null the wait could
            // end again with no new job.
            FPending = nullptr;
            // Unlocked while the job runs, so Post can put the next one in place without waiting
            // for a slow read.
            lock.unlock();
            job();
            lock.lock();
        }
    });
}

// A running job is finished and a waiting one dropped, since the loop tests FStop first. The join
// takes as long as that running job does.
TLatestJob::~TLatestJob() {
    {
        // Without the lock the flag could change between the worker's test and its sleep, and the
        // wake-up would be lost.
        std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
}

void TLatestJob::Post(std::function<void()> AJob) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FPending = std::move(AJob);
    }
    FWake.notify_all();
}

THistoryWindow::THistoryWindow(std::string AHistoryPath, std::string AName, std::string AAddress,
                               QWidget* AParent)
    : QWidget(AParent, Qt::Window),
      FPath(std::move(AHistoryPath)),
      FName(std::move(AName)),
      FAddress(std::move(AAddress)) {
    setObjectName(QStringLiteral("HistoryWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(FName + " " + FAddress));
    resize(720, 300);
    FSpan = new QComboBox(this);
    for (const TSpanChoice& choice : SpanChoices) FSpan->addItem(QString::fromUtf8(choice.Text));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FSpan, 0, Qt::AlignLeft);
    layout->addStretch(1);
    // Connected after the box is filled: the first item added becomes the current one and would
    // start a read of its own.
    connect(FSpan, &QComboBox::currentIndexChanged, this, [this] {
        FLastReloadUs = 0;
        Reload();
    });
    Reload();
}

void THistoryWindow::ExchangeEnded() {
    // The writer commits once a second: a read sooner would find nothing new.
    if (HistoryNowUs() - FLastReloadUs >= 1000000) Reload();
}

void THistoryWindow::Reload() {
    FLastReloadUs = HistoryNowUs();
    // The index is -1 when nothing is chosen; that counts as the first span.
    const int64_t span = SpanChoices[std::max(0, FSpan->currentIndex())].Us;
    const int64_t to = FLastReloadUs, from = to - span;
    QPointer<THistoryWindow> self(this);
    FJob.Post([self, serial = ++FSerial, path = FPath, name = FName, address = FAddress, from, to] {
        std::vector<std::vector<THistorySummary>> parts(Stretches);
        const auto add = [&](int64_t AAtUs, const THistorySummary& ASummary) {
            // For the last hour, a point 31 s after the start gives 31 * 240 / 3600, so stretch 2.
            // A time equal to the end gives 240 and is left out. The test against the start is
            // needed too, as a time just before it would round to 0.
            const auto bin = static_cast<size_t>((AAtUs - from) * Stretches / (to - from));
            if (AAtUs >= from && bin < parts.size()) parts[bin].push_back(ASummary);
        };
        try {
            THistoryStore store(path, THistoryStore::TMode::Read);
            for (const THistoryHost& host : store.Hosts()) {
                // A host is known by name and address together; the loop goes on after a match, so
                // several matching entries add to one chart.
                if (host.Name != name || host.Address != address) continue;
                for (const THistoryPoint& point : store.Exchanges(host.Id, from, to))
                    add(point.TimeUs, SingleSummary(point.RttUs));
                for (const THistoryBucket& bucket : store.Buckets(host.Id, from, to))
                    add(bucket.StartUs, bucket.Summary);
            }
        } catch (const EHistory&) {
            // Nothing kept yet: an empty chart.
        }
        std::vector<THistoryWindowBin> bins;
        // One stretch ends exactly where the next begins, as both bounds come from the same
        // formula. Empty stretches make no bin, so the bins may have gaps between them.
        for (int b = 0; b < Stretches; ++b) {
            if (parts[static_cast<size_t>(b)].empty()) continue;
            bins.push_back({from + (to - from) * b / Stretches,
                            from + (to - from) * (b + 1) / Stretches,
                            CombinedSummary(parts[static_cast<size_t>(b)])});
        }
        // Sent to the application object because the window may be closed and deleted during the
        // read. The pointer is tested on the thread that deletes widgets, so it cannot go between
        // the test and the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, serial, from, to, bins = std::move(bins)]() mutable {
                if (self) self->Loaded(serial, from, to, std::move(bins));
            },
            Qt::QueuedConnection);
    });
}

void THistoryWindow::Loaded(uint64_t ASerial, int64_t AFromUs, int64_t AToUs,
                            std::vector<THistoryWindowBin> ABins) {
    if (ASerial != FSerial) return;  // a later span asked for meanwhile
    FFromUs = AFromUs;
    FToUs = AToUs;
    FBins = std::move(ABins);
    ++FReads;
    update();
}

void THistoryWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRectF plot(70, FSpan->geometry().bottom() + 16, width() - 90,
                      height() - FSpan->geometry().bottom() - 56);
    // Until the first result arrives both times are 0, and the scale below would divide by zero.
    if (plot.width() < 10 || plot.height() < 10 || FToUs <= FFromUs) return;
    // The scale reaches at least 1 ms, so a very fast host does not fill the height with tiny
    // differences and the divisor is never 0.
    int64_t ceiling = 1000;
    for (const THistoryWindowBin& bin : FBins) {
        if (bin.Summary.P90Us) ceiling = std::max(ceiling, *bin.Summary.P90Us);
    }
    const double span = static_cast<double>(FToUs - FFromUs);
    const auto xOf = [&](int64_t AUs) {
        return plot.left() + plot.width() * static_cast<double>(AUs - FFromUs) / span;
    };
    const auto yOf = [&](int64_t AUs) {
        return plot.bottom() -
               plot.height() * static_cast<double>(AUs) / static_cast<double>(ceiling);
    };
    // Collected here and drawn after the loop, so that the line lies over the bands. It runs
    // straight across stretches that have no median.
    QPolygonF median;
    for (const THistoryWindowBin& bin : FBins) {
        const double x = xOf(bin.BeginUs), w = std::max(1.0, xOf(bin.EndUs) - x);
        const THistorySummary& s = bin.Summary;
        if (s.Lost > 0 && s.Count > 0) {
            QColor loss(0xe5, 0x39, 0x35);
            // The more loss, the stronger the red: one lost of four gives 0.15 + 0.15 = 0.30, all
            // lost 0.75.
            loss.setAlphaF(static_cast<float>(0.15 + 0.6 * static_cast<double>(s.Lost) /
                                                         static_cast<double>(s.Count)));
            painter.fillRect(QRectF(x, plot.top(), w, plot.height()), loss);
        }
        if (s.P10Us && s.P90Us)
            painter.fillRect(
                QRectF(x, yOf(*s.P90Us), w, std::max(1.0, yOf(*s.P10Us) - yOf(*s.P90Us))),
                QColor(0x78, 0x90, 0x9c, 0x80));
        if (s.MedianUs) median << QPointF(x + w / 2, yOf(*s.MedianUs));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x1b, 0x5e, 0x20), 1.5));
    painter.drawPolyline(median);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QColor(0x90, 0xa4, 0xae));
    painter.drawRect(plot);
    painter.setPen(Qt::black);
    // The round-trip time's axis: 0, half and the ceiling, in ms.
    for (int k = 0; k <= 2; ++k) {
        const int64_t us = ceiling * k / 2;
        painter.drawText(
            QRectF(0, yOf(us) - 8, plot.left() - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
            QString::number(static_cast<double>(us) / 1000.0, 'f', 1) + QStringLiteral(" ms"));
    }
    // The time axis: its two ends and the middle, in the regional format.
    for (int k = 0; k <= 2; ++k) {
        const int64_t us = FFromUs + (FToUs - FFromUs) * k / 2;
        const int align = k == 0 ? Qt::AlignLeft : k == 1 ? Qt::AlignHCenter : Qt::AlignRight;
        const double x = xOf(us);
        // Each label is 200 wide and placed to stay inside the chart: the first starts at its
        // time, the middle one is centred on it, the last ends there.
        painter.drawText(QRectF(k == 0   ? x
                                : k == 1 ? x - 100
                                         : x - 200,
                                plot.bottom() + 4, 200, 16),
                         align, TimeLabel(us));
    }
    painter.drawText(QRectF(plot.left(), plot.bottom() + 22, plot.width(), 16), Qt::AlignLeft,
                     QStringLiteral("Band: 10th to 90th percentile; line: median; red: loss"));
}

}  // namespace pingarnya
