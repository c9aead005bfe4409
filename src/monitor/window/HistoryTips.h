#pragma once

#include <QImage>
#include <QLabel>
#include <QObject>
#include <QPoint>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "history/HistoryStore.h"

namespace pingarnya {

class TStringGrid;

// The last hour of one host as the tooltip draws it: a dot per exchange (its round-trip
// time, the scale from 0 to the greatest), lost ones as red marks along the top, the median
// and the 90th percentile as lines, and the figures in a line of text above.
QImage PaintRecentHour(const std::string& ATitle, const std::vector<THistoryPoint>& APoints,
                       int64_t AFromUs, int64_t AToUs);

// The grid's tooltip from the history: hovering a host row shows that host's last hour. The
// history is read and the picture painted on a thread of its own, so the window never waits
// for the file; only the newest hover is drawn.
class THistoryTips : public QObject {
public:
    THistoryTips(TStringGrid& AGrid, std::string AHistoryPath);
    ~THistoryTips() override;

    // The tooltip's window, shown and hidden with it (for the tests' screenshots).
    QLabel* Tip() const { return FTip; }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    struct TRequest {
        uint64_t Serial = 0;
        std::string Name, Address;
        QPoint Global;
    };
    void Run();
    void Shown(uint64_t ASerial, const QImage& AImage, QPoint AGlobal);

    TStringGrid& FGrid;
    // The grid's viewport, kept apart: while the grid is destroyed its viewport still sends
    // events through this filter, when the grid is no longer a scroll area to ask.
    QWidget* FViewport;
    const std::string FPath;
    QLabel* FTip;
    uint64_t FSerial = 0;  // of the newest hover, on the window's thread
    std::mutex FLock;
    std::condition_variable FWake;
    std::optional<TRequest> FPending;
    bool FStop = false;
    std::thread FThread;
};

}  // namespace pingarnya
