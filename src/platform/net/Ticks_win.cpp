// The tick count's operating-system calls on Windows.
#include <windows.h>

#include "platform/net/Ticks.h"

namespace pingarnya {

// The kernel's count of milliseconds since system start in full width; its low 32 bits are
// exactly what GetTickCount returns, wrapping after 49.7 days as the interval arithmetic
// above it expects.
uint64_t MonotonicMilliseconds() { return static_cast<uint64_t>(::GetTickCount64()); }

// The performance counter: its frequency is fixed at boot, so it is read once.
uint64_t MonotonicMicroseconds() {
    static const uint64_t frequency = [] {
        LARGE_INTEGER value{};
        ::QueryPerformanceFrequency(&value);
        return static_cast<uint64_t>(value.QuadPart);
    }();
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    const uint64_t count = static_cast<uint64_t>(now.QuadPart);
    // Split so that the product cannot overflow 64 bits for a long-running system.
    return count / frequency * 1000000u + count % frequency * 1000000u / frequency;
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(::GetCurrentProcessId()); }

}  // namespace pingarnya
