#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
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

    struct TText {
        std::shared_ptr<const std::string> Text;
        uint64_t Generation = 0;
    };
    // The exposition in AFormat as it stands now.
    TText Text(TMetricsFormat AFormat);
    uint64_t Generation() const;
    int HostCount() const;

private:
    mutable std::mutex FMutex;
    TMetricsBook FBook;
    TText FWritten[2];                     // per format; Text empty until first asked
    std::shared_ptr<std::string> FOwn[2];  // the same texts, writable
};

}  // namespace pingarnya
