#include "platform/net/SocketOs.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace pingarnya {

namespace {
TSocketOs* GSocketOs = nullptr;
thread_local int GLastSocketCallError = 0;
}  // namespace

int SocketCallFailed(int AWinsockError) {
    GLastSocketCallError = AWinsockError;
    return SocketErrorResult;
}

int LastSocketCallError() { return GLastSocketCallError; }

TSocketOs::~TSocketOs() = default;

bool TSocketOs::SetReceiveFilter(TSocket, const TFilterProgram&) { return false; }

int TSocketOs::ReceiveNow(TSocket ASocket, uint8_t* ABuffer, int ALength, TReceivedFrom* AFrom) {
    const int readable = WaitReadable(ASocket, 0);
    if (readable < 0) return SocketErrorResult;
    if (readable == 0) return SocketCallFailed(WsaEWouldBlock);
    return Receive(ASocket, ABuffer, ALength, AFrom);
}

bool TSocketOs::WakeOnAnswers(TSocket, int, std::function<void()>) { return false; }

TSocket TSocketOs::OpenStandIn(TAddressFamily, int) { return InvalidSocket; }

namespace {
bool IsEchoProtocol(TAddressFamily AFamily, int AProtocol) {
    return AProtocol == (AFamily == TAddressFamily::Ipv6 ? 58 : 1);  // ICMP, ICMPv6
}

bool RawSocketsRefused() {
    static const bool refused = [] {
        const char* value = std::getenv(RawSocketVariable);
        return value != nullptr && std::strcmp(value, "refused") == 0;
    }();
    return refused;
}
}  // namespace

TSocket TSocketOs::OpenEchoSocket(TAddressFamily AFamily, int AType, int AProtocol, int& AError) {
    const bool echo = AType == SockRaw && IsEchoProtocol(AFamily, AProtocol);
    if (echo && RawRefusal() != 0) {
        const TSocket standIn = OpenStandIn(AFamily, AProtocol);
        if (standIn != InvalidSocket) return standIn;
    }
    if (echo && RawSocketsRefused()) {
        AError = WsaEAcces;
    } else {
        const TSocket raw = OpenRawSocket(AFamily, AType, AProtocol);
        if (raw != InvalidSocket) return raw;
        AError = LastError();
    }
    if (!echo) return InvalidSocket;
    // Linux refuses raw sockets to an ordinary user with EPERM, Windows with WSAEACCES; both
    // have a way meant for that user instead, which carries echo requests only, all that goes
    // out here. Any other failure (no such family, no descriptors left) stands as it is.
    // When the stand-in is refused too, the raw socket's refusal is what the caller hears of.
    if (AError != WsaEAcces) return InvalidSocket;
    const TSocket standIn = OpenStandIn(AFamily, AProtocol);
    if (standIn != InvalidSocket) FRawRefusal.store(AError, std::memory_order_relaxed);
    return standIn;
}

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
