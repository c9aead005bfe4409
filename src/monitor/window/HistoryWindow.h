#pragma once

#include <QComboBox>
#include <QWidget>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "history/HistoryStats.h"

namespace pingarnya {

// The latest of the jobs posted, run on a thread of its own: a job posted while another runs
// replaces the one waiting, so a slow disk never builds up a queue.
class TLatestJob {
public:
    TLatestJob();
    ~TLatestJob();
    TLatestJob(const TLatestJob&) = delete;
    TLatestJob& operator=(const TLatestJob&) = delete;
    void Post(std::function<void()> AJob);

private:
    std::mutex FLock;
    std::condition_variable FWake;
    std::function<void()> FPending;
    bool FStop = false;
    std::thread FThread;
};

// A stretch of the history window's chart.
struct THistoryWindowBin {
    int64_t BeginUs = 0;
    int64_t EndUs = 0;
    THistorySummary Summary;
};

// One host's history over the last hour, day, week or year (the choice at the top), in the
// smoke style: the band from the 10th to the 90th percentile of each stretch, the median as a
// line, the stretch's loss as the colour behind it; time labelled in the regional format. The
// file is read on a thread of its own, again as each of the host's exchanges ends, and never
// holds the main window up.
class THistoryWindow : public QWidget {
public:
    THistoryWindow(std::string AHistoryPath, std::string AName, std::string AAddress,
                   QWidget* AParent = nullptr);

    // One of the host's exchanges ended: read again (at most once a second).
    void ExchangeEnded();
    const std::string& Name() const { return FName; }
    const std::string& Address() const { return FAddress; }
    QComboBox* Span() const { return FSpan; }
    // Bins drawn so far, for the tests.
    const std::vector<THistoryWindowBin>& Bins() const { return FBins; }
    uint64_t Reads() const { return FReads; }

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    void Reload();
    void Loaded(uint64_t ASerial, int64_t AFromUs, int64_t AToUs,
                std::vector<THistoryWindowBin> ABins);

    const std::string FPath, FName, FAddress;
    QComboBox* FSpan;
    uint64_t FSerial = 0;
    uint64_t FReads = 0;
    int64_t FLastReloadUs = 0;
    int64_t FFromUs = 0, FToUs = 0;
    std::vector<THistoryWindowBin> FBins;
    TLatestJob FJob;  // last: ends before the rest goes
};

}  // namespace pingarnya
