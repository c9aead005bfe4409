#pragma once

#include <cstdint>
#include <functional>

namespace pingarnya {

// Milliseconds from a fixed point in the past (system start where the platform says so),
// monotonic, read as 32 bits: it wraps to 0 after about 49.7 days, so intervals must be
// taken modulo 2^32 (unsigned subtraction), never compared as absolute values.
uint32_t GetTickCount();

// The operating system's side, one implementation per platform (Ticks_posix.cpp):

// The system's monotonic clock in milliseconds, in full width. It never steps back when the
// wall clock is set, and no TScopedTickSource replaces it: waits on real sockets measure
// with it.
uint64_t MonotonicMilliseconds();

// The same kind of clock in microseconds, for measuring the phases of one exchange (a
// loopback answer takes a few tens of them). Only differences of two readings mean anything.
uint64_t MonotonicMicroseconds();

// Identifies the running process; the echo request carries its low 16 bits.
uint32_t GetCurrentProcessId();

// Replaces the source of GetTickCount for its lifetime, so tests can stand at the 32-bit
// wrap or let a fake socket layer drive the clock. Scopes nest; each restores the source
// that was in force when it was made. Main thread only.
class TScopedTickSource {
public:
    explicit TScopedTickSource(std::function<uint32_t()> ASource);
    ~TScopedTickSource();
    TScopedTickSource(const TScopedTickSource&) = delete;
    TScopedTickSource& operator=(const TScopedTickSource&) = delete;

private:
    std::function<uint32_t()> FSource;
    std::function<uint32_t()>* FPrevious;
};

}  // namespace pingarnya
