/*
 * Supplies the default background host lookup and the switch that decides which socket layer
 * SocketOs() hands out. Callers asking for a name already being looked up share one state: a
 * detached thread fills it through Finish, and each caller waits on it through a handle of its
 * own. The table of running lookups and each state have separate locks; where both are held, the
 * table's is taken first.
 */
#include "platform/net/SocketOs.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace pingarnya {

namespace {
TSocketOs* GSocketOs = nullptr;
}  // namespace

TSocketOs::~TSocketOs() = default;

bool TSocketOs::SetReceiveFilter(TSocket, const TFilterProgram&) { return false; }

TLookup::~TLookup() = default;

namespace {

// What a lookup thread hands over; shared with the thread, which may outlive every waiter.
struct TLookupState {
    std::mutex Lock;
    std::condition_variable Ended;
    // Guarded by Lock; Found, Address and Error are meaningful only once this is true.
    bool Finished = false;
    bool Found = false;
    TIpv4Address Address{};
    int Error = 0;
};

class TThreadLookup final : public TLookup {
public:
    explicit TThreadLookup(std::shared_ptr<TLookupState> AState) : FState(std::move(AState)) {}

    bool Wait(int ATimeout) override {
        std::unique_lock<std::mutex> lock(FState->Lock);
        const auto finished = [this] { return FState->Finished; };
        if (ATimeout == WaitForever) {
            FState->Ended.wait(lock, finished);
            return true;
        }
        // The predicate absorbs spurious wake-ups and is tested before sleeping, so a time-out of
        // 0 is a plain poll.
        return FState->Ended.wait_for(lock, std::chrono::milliseconds(ATimeout > 0 ? ATimeout : 0),
                                      finished);
    }

    bool Result(TIpv4Address& AAddress, int& AError) const override {
        std::lock_guard<std::mutex> lock(FState->Lock);
        AAddress = FState->Address;
        AError = FState->Error;
        return FState->Found;
    }

private:
    std::shared_ptr<TLookupState> FState;
};

// The lookups under way, by name. Never destroyed: a lookup thread may end after main.
std::mutex& RunningLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}
// Weak entries: the table does not keep a state alive, the lookup thread's own copy does.
std::map<std::string, std::weak_ptr<TLookupState>>& Running() {
    static auto* running = new std::map<std::string, std::weak_ptr<TLookupState>>;
    return *running;
}

void Finish(TLookupState& AState, bool AFound, const TIpv4Address& AAddress, int AError) {
    {
        std::lock_guard<std::mutex> lock(AState.Lock);
        AState.Found = AFound;
        AState.Address = AAddress;
        AState.Error = AError;
        AState.Finished = true;
    }
    AState.Ended.notify_all();
}

}  // namespace

std::shared_ptr<TLookup> TSocketOs::StartLookup(const std::string& AName) {
    // Held from the search to the insertion, so two callers cannot both start a lookup of one
    // name.
    std::lock_guard<std::mutex> lock(RunningLock());
    auto& running = Running();
    if (auto under = running.find(AName); under != running.end()) {
        if (auto state = under->second.lock()) return std::make_shared<TThreadLookup>(state);
    }
    auto state = std::make_shared<TLookupState>();
    const auto work = [this, AName](const std::shared_ptr<TLookupState>& AState) {
        TIpv4Address address{};
        const bool found = LookupHost(AName, address);
        const int error = found ? 0 : LastError();  // the failure is this thread's
        {
            // The entry goes before Finish wakes the waiters, so a caller that has seen the end
            // and asks again gets a fresh lookup. The comparison spares an entry that belongs to
            // another state.
            std::lock_guard<std::mutex> runningLock(RunningLock());
            auto entry = Running().find(AName);
            if (entry != Running().end() && entry->second.lock() == AState) Running().erase(entry);
        }
        Finish(*AState, found, address, error);
    };
    running[AName] = state;
    try {
        std::thread(work, state).detach();
    } catch (const std::system_error&) {
        // No thread to be had: look up here, as a blocking lookup would.
        running.erase(AName);
        // The state is finished before the handle is returned, so its first Wait gives true at
        // once.
        TIpv4Address address{};
        const bool found = LookupHost(AName, address);
        Finish(*state, found, address, found ? 0 : LastError());
    }
    return std::make_shared<TThreadLookup>(state);
}

TSocketOs& SocketOs() { return GSocketOs ? *GSocketOs : NativeSocketOs(); }

TScopedSocketOs::TScopedSocketOs(TSocketOs& AReplacement) : FPrevious(GSocketOs) {
    GSocketOs = &AReplacement;
}

// Restores what was in force at construction, so nested scopes must end in reverse order.
TScopedSocketOs::~TScopedSocketOs() { GSocketOs = FPrevious; }

}  // namespace pingarnya
