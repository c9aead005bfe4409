#include "monitor/export/MetricsShelf.h"

namespace pingarnya {

void TMetricsShelf::SetHosts(const std::vector<THostLine>& AHosts) {
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FBook.SetHosts(AHosts);
    }
    Notify();
}

void TMetricsShelf::ExchangeEnded(const TMetricsExchange& AExchange) {
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FBook.ExchangeEnded(AExchange);
    }
    Notify();
}

void TMetricsShelf::TurnsLate(uint64_t ACount) {
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FBook.TurnsLate(ACount);
    }
    Notify();
}

void TMetricsShelf::Watch(std::function<void()> AOnChange) {
    const std::lock_guard<std::mutex> lock(FWatchMutex);
    FOnChange = std::move(AOnChange);
}

void TMetricsShelf::Notify() {
    const std::lock_guard<std::mutex> lock(FWatchMutex);
    if (FOnChange) FOnChange();
}

bool TMetricsShelf::Probe(TMetricsFormat AFormat, std::string_view AAddress,
                          std::string& AOut) const {
    const std::lock_guard<std::mutex> lock(FMutex);
    return FBook.WriteProbe(AFormat, AAddress, AOut);
}

TMetricsShelf::TText TMetricsShelf::Text(TMetricsFormat AFormat) {
    const std::lock_guard<std::mutex> lock(FMutex);
    TText& written = FWritten[static_cast<int>(AFormat)];
    if (!written.Text || written.Generation != FBook.Generation()) {
        // The text nobody holds any longer (an answer sent, a file written) is written over
        // in place; one that is still being sent stays as it is, and a new one is made.
        // Copies are only handed out under the lock, so a count of one cannot grow meanwhile.
        std::shared_ptr<std::string>& own = FOwn[static_cast<int>(AFormat)];
        written.Text.reset();
        if (!own || own.use_count() > 1) own = std::make_shared<std::string>();
        FBook.WriteInto(AFormat, *own);
        written.Text = own;
        written.Generation = FBook.Generation();
    }
    return written;
}

uint64_t TMetricsShelf::Generation() const {
    const std::lock_guard<std::mutex> lock(FMutex);
    return FBook.Generation();
}

int TMetricsShelf::HostCount() const {
    const std::lock_guard<std::mutex> lock(FMutex);
    return FBook.HostCount();
}

}  // namespace pingarnya
