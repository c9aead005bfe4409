// The tick count's operating-system calls on Windows.
#include <windows.h>

#include "platform/net/Ticks.h"

namespace pingarnya {

// The kernel's count of milliseconds since system start in full width; its low 32 bits are
// exactly what GetTickCount returns, wrapping after 49.7 days as the interval arithmetic
// above it expects.
uint64_t MonotonicMilliseconds() { return static_cast<uint64_t>(::GetTickCount64()); }

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(::GetCurrentProcessId()); }

}  // namespace pingarnya
