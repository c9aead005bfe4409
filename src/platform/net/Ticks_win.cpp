#include <windows.h>

#include "platform/net/Ticks.h"

namespace pingarnya {

namespace {
std::function<uint32_t()>* GTickSource = nullptr;
}  // namespace

// The kernel's own 32-bit count of milliseconds since system start; it wraps after 49.7 days
// exactly as the interval arithmetic above it expects.
uint32_t GetTickCount() {
    return GTickSource ? (*GTickSource)() : static_cast<uint32_t>(::GetTickCount());
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(::GetCurrentProcessId()); }

TScopedTickSource::TScopedTickSource(std::function<uint32_t()> ASource)
    : FSource(std::move(ASource)), FPrevious(GTickSource) {
    GTickSource = &FSource;
}

TScopedTickSource::~TScopedTickSource() { GTickSource = FPrevious; }

}  // namespace pingarnya
