// The tick count's operating-system calls on POSIX.
#include <time.h>
#include <unistd.h>

#include "platform/net/Ticks.h"

namespace pingarnya {

// CLOCK_MONOTONIC counts from an unspecified point near system start and never steps back
// when the wall clock is set.
uint64_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

uint64_t MonotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(getpid()); }

}  // namespace pingarnya
