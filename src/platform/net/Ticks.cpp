#include "platform/net/Ticks.h"

#include <utility>

namespace pingarnya {

namespace {
std::function<uint32_t()>* GTickSource = nullptr;
}  // namespace

uint32_t GetTickCount() {
    // The low 32 bits of the monotonic clock: the counter wraps as the system's tick count does.
    return GTickSource ? (*GTickSource)() : static_cast<uint32_t>(MonotonicMilliseconds());
}

TScopedTickSource::TScopedTickSource(std::function<uint32_t()> ASource)
    : FSource(std::move(ASource)), FPrevious(GTickSource) {
    GTickSource = &FSource;
}

TScopedTickSource::~TScopedTickSource() { GTickSource = FPrevious; }

}  // namespace pingarnya
