#include <time.h>
#include <unistd.h>

#include "platform/net/Ticks.h"

namespace pingarnya {

namespace {

// CLOCK_MONOTONIC counts from an unspecified point near system start and never steps back
// when the wall clock is set.
uint32_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                        static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);  // keeps the low 32 bits: the counter wraps
}

std::function<uint32_t()>* GTickSource = nullptr;

}  // namespace

uint32_t GetTickCount() {
    return GTickSource ? (*GTickSource)() : MonotonicMilliseconds();
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(getpid()); }

TScopedTickSource::TScopedTickSource(std::function<uint32_t()> ASource)
    : FSource(std::move(ASource)), FPrevious(GTickSource) {
    GTickSource = &FSource;
}

TScopedTickSource::~TScopedTickSource() { GTickSource = FPrevious; }

}  // namespace pingarnya
