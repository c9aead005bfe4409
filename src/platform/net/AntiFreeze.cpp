#include "platform/net/AntiFreeze.h"

#include <thread>
#include <utility>

#include "platform/net/NetExceptions.h"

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
    if (!AIdle && GAntiFreeze->FOnlyWhenIdle) return;
    if (!GMessageHook) return;
    // Copied, so a hook that replaces itself while it runs stays alive until it returns.
    const std::function<void(bool)> hook = GMessageHook;
    hook(GAntiFreeze->FApplicationHasPriority);
}

void TAntiFreeze::SetMessageHook(std::function<void(bool AAllPending)> AHook) {
    GMessageHook = std::move(AHook);
}

}  // namespace pingarnya
