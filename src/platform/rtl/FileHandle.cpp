#include "platform/rtl/FileHandle.h"

#include <chrono>
#include <thread>
#include <utility>

#include "platform/rtl/IoError.h"

namespace pingarnya {

namespace {

// A copy of the program holds the appenders' lock for the span of one write, so it is
// normally free within a try or two. The wait is bounded all the same (50 tries 1 ms apart),
// because the window waits with it; a file system without locks, or a holder that keeps it,
// only costs the removal of a cut-short part, which is then ended in place.
constexpr int LockTries = 50;
constexpr std::chrono::milliseconds LockPause{1};

bool LockForAppending(fileos::TFile AFile) {
    for (int attempt = 1;; ++attempt) {
        const fileos::TLockTry result = fileos::TryLockForAppending(AFile);
        if (result == fileos::TLockTry::Taken) return true;
        if (result == fileos::TLockTry::Unavailable || attempt == LockTries) return false;
        std::this_thread::sleep_for(LockPause);
    }
}

// Holds the appenders' lock for one write, whatever happens in it.
class TAppendLock {
public:
    explicit TAppendLock(fileos::TFile AFile) : FFile(AFile), FHeld(LockForAppending(AFile)) {}
    ~TAppendLock() {
        if (FHeld) fileos::UnlockForAppending(FFile);
    }
    TAppendLock(const TAppendLock&) = delete;
    TAppendLock& operator=(const TAppendLock&) = delete;
    bool Held() const { return FHeld; }
    // Gives the lock up to the caller, who releases it; whether it was held.
    bool Release() { return std::exchange(FHeld, false); }

private:
    fileos::TFile FFile;
    bool FHeld;
};

}  // namespace

TFileHandle::~TFileHandle() {
    if (FFile != fileos::NoFile) fileos::CloseQuietly(FFile);
}

TFileHandle::TFileHandle(TFileHandle&& AOther) noexcept
    : FFile(std::exchange(AOther.FFile, fileos::NoFile)) {}

TFileHandle& TFileHandle::operator=(TFileHandle&& AOther) noexcept {
    if (this != &AOther) {
        if (FFile != fileos::NoFile) fileos::CloseQuietly(FFile);
        FFile = std::exchange(AOther.FFile, fileos::NoFile);
    }
    return *this;
}

TFileHandle TFileHandle::OpenForReading(const std::string& APath, fileos::TLinks ALinks) {
    return TFileHandle(fileos::OpenForReading(APath, ALinks));
}

std::size_t TFileHandle::Read(char* ABuffer, std::size_t ACount) {
    return fileos::Read(FFile, ABuffer, ACount);
}

void TFileHandle::ReadAll(std::string& ABytes) {
    constexpr std::size_t chunk = 256 * 1024;
    for (;;) {
        const std::size_t size = ABytes.size();
        ABytes.resize(size + chunk);
        const std::size_t got = fileos::Read(FFile, ABytes.data() + size, chunk);
        ABytes.resize(size + got);
        if (got == 0) return;
    }
}

void TFileHandle::AppendUnder(std::string_view ABytes, bool ALocked) {
    const fileos::TAppended done = fileos::AppendOnce(FFile, ABytes);
    if (done.Written == ABytes.size()) return;
    if (done.Written > 0) EndCutShortAppend(FFile, done.End, done.Written, ALocked);
    RaiseInOutError(done.Error);
}

void TFileHandle::AppendEntry(std::string_view ABytes) {
    TAppendLock lock(FFile);
    AppendUnder(ABytes, lock.Held());
}

void TFileHandle::AppendEntryAndClose(std::string_view ABytes) {
    TAppendLock lock(FFile);
    AppendUnder(ABytes, lock.Held());
    // The close releases the lock: one call less than an unlock of its own and a close.
    const fileos::TFile file = std::exchange(FFile, fileos::NoFile);
    if (lock.Release()) {
        fileos::CloseLocked(file);
    } else {
        fileos::Close(file);
    }
}

void TFileHandle::Close() {
    const fileos::TFile file = std::exchange(FFile, fileos::NoFile);
    if (file != fileos::NoFile) fileos::Close(file);
}

void EndCutShortAppend(fileos::TFile AFile, std::int64_t AEnd, std::size_t AWritten,
                       bool AMayCut) noexcept {
    if (AEnd < static_cast<std::int64_t>(AWritten)) return;
    const std::int64_t start = AEnd - static_cast<std::int64_t>(AWritten);
    // Under the lock nobody appends meanwhile, so a file that still ends with our part ends
    // with nothing else after it.
    if (AMayCut && fileos::Size(AFile) == AEnd && fileos::Truncate(AFile, start)) return;
    const std::string_view ending = AWritten >= 2 ? "\r\n" : "\n";
    fileos::Overwrite(AFile, AEnd - static_cast<std::int64_t>(ending.size()), ending);
}

}  // namespace pingarnya
