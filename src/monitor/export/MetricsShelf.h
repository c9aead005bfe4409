#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/Metrics.h"

namespace pingarnya {

// The metrics shared between the window's thread, which feeds them, and the exporters'
// threads, which write them out. A written text is kept until the next change, so that a
// flood of scrapes costs one writing per change and format, and the window's thread waits at
// most for one writing when it feeds the next exchange.
class TMetricsShelf {
public:
    explicit TMetricsShelf(TMetricsBook ABook) : FBook(std::move(ABook)) {}

    void SetHosts(const std::vector<THostLine>& AHosts);
    void ExchangeEnded(const TMetricsExchange& AExchange);
    void TurnsLate(uint64_t ACount);

    struct TText {
        std::shared_ptr<const std::string> Text;
        uint64_t Generation = 0;
    };
    // The exposition in AFormat as it stands now.
    TText Text(TMetricsFormat AFormat);
    uint64_t Generation() const;
    int HostCount() const;
    // The probe_* series of one host (TMetricsBook::WriteProbe); false when no row has AAddress.
    bool Probe(TMetricsFormat AFormat, std::string_view AAddress, std::string& AOut) const;
    // AOnChange is called after each change, on the thread that made it, outside the shelf's
    // lock (so it may ask the shelf again); empty for none. One watcher at a time.
    void Watch(std::function<void()> AOnChange);

private:
    void Notify();

    std::mutex FWatchMutex;  // taken after FMutex is let go, never while holding it
    std::function<void()> FOnChange;
    mutable std::mutex FMutex;
    TMetricsBook FBook;
    TText FWritten[2];                     // per format; Text empty until first asked
    std::shared_ptr<std::string> FOwn[2];  // the same texts, writable
};

}  // namespace pingarnya
