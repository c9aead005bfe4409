#include "platform/net/AntiFreeze.h"

#include <thread>
#include <utility>

#include "platform/net/NetExceptions.h"
#include "platform/net/Ticks.h"

namespace pingarnya {

namespace {

TAntiFreeze* GAntiFreeze = nullptr;
std::function<void(bool)> GMessageHook;

// Static initialisation runs on the thread that starts the program, before main: that is the
// main thread, the one the window lives on.
const std::thread::id GMainThreadId = std::this_thread::get_id();

}  // namespace

TAntiFreeze::TAntiFreeze() {
    if (GAntiFreeze != nullptr) {
        throw EAntiFreezeError("Only one anti-freeze can exist per process");
    }
    GAntiFreeze = this;
}

TAntiFreeze::~TAntiFreeze() {
    if (GAntiFreeze == this) GAntiFreeze = nullptr;
}

TAntiFreeze* TAntiFreeze::Instance() { return GAntiFreeze; }

bool TAntiFreeze::InForce() {
    return GAntiFreeze != nullptr && GAntiFreeze->FActive &&
           std::this_thread::get_id() == GMainThreadId;
}

void TAntiFreeze::DoProcess(bool AIdle) {
    if (!InForce()) return;
    TAntiFreeze& self = *GAntiFreeze;
    const uint32_t now = GetTickCount();
    const uint32_t slice = self.FIdleTimeOut > 0 ? static_cast<uint32_t>(self.FIdleTimeOut) : 0;
    if (!AIdle && self.FOnlyWhenIdle) {
        // A slice that found data skips the step, unless slices finding data have kept it
        // from running for a whole slice period: datagrams arriving faster than one a slice
        // would otherwise hold the window's messages for the entire wait.
        const bool runGoesOn = self.FInBusyRun && now - self.FLastCallTicks <= slice;
        self.FLastCallTicks = now;
        if (!runGoesOn) {
            self.FInBusyRun = true;
            self.FBusySinceTicks = now;
            return;
        }
        if (now - self.FBusySinceTicks < slice) return;
    }
    self.FInBusyRun = false;
    self.FLastCallTicks = now;
    if (!GMessageHook) return;
    // Copied, so a hook that replaces itself while it runs stays alive until it returns.
    const std::function<void(bool)> hook = GMessageHook;
    hook(self.FApplicationHasPriority);
    // The time the step took is the window's, not the stream's. (The step may have ended the
    // anti-freeze itself.)
    if (GAntiFreeze != nullptr) GAntiFreeze->FLastCallTicks = GetTickCount();
}

void TAntiFreeze::SetMessageHook(std::function<void(bool AAllPending)> AHook) {
    GMessageHook = std::move(AHook);
}

}  // namespace pingarnya
