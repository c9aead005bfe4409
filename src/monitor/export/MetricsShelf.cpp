#include "monitor/export/MetricsShelf.h"

namespace pingarnya {

void TMetricsShelf::SetHosts(const std::vector<THostLine>& AHosts) {
    const std::lock_guard<std::mutex> lock(FMutex);
    FBook.SetHosts(AHosts);
}

void TMetricsShelf::ExchangeEnded(const TMetricsExchange& AExchange) {
    const std::lock_guard<std::mutex> lock(FMutex);
    FBook.ExchangeEnded(AExchange);
}

TMetricsShelf::TText TMetricsShelf::Text(TMetricsFormat AFormat) {
    const std::lock_guard<std::mutex> lock(FMutex);
    TText& written = FWritten[static_cast<int>(AFormat)];
    if (!written.Text || written.Generation != FBook.Generation()) {
        written.Text = std::make_shared<const std::string>(FBook.Write(AFormat));
        written.Generation = FBook.Generation();
    }
    return written;
}

uint64_t TMetricsShelf::Generation() const {
    const std::lock_guard<std::mutex> lock(FMutex);
    return FBook.Generation();
}

}  // namespace pingarnya
