#pragma once

#include <cstdint>
#include <functional>

namespace pingarnya {

// Keeps the window responsive while a socket waits on the main thread: such waits are cut
// into slices of IdleTimeOut ms, and between slices the message step runs. The socket layer
// knows nothing of windows, so the message step is a process-wide hook that the window sets
// (it processes all pending events when AAllPending, otherwise handles at most one); with no
// hook set the step does nothing.
//
// At most one anti-freeze exists per process, from its construction to its destruction; a
// second one raises EAntiFreezeError. It is not a network component and does not count
// towards the socket stack's life.
class TAntiFreeze {
public:
    TAntiFreeze();
    ~TAntiFreeze();
    TAntiFreeze(const TAntiFreeze&) = delete;
    TAntiFreeze& operator=(const TAntiFreeze&) = delete;

    bool Active() const { return FActive; }
    void SetActive(bool AValue) { FActive = AValue; }
    // True: the message step processes every pending event; false: at most one.
    bool ApplicationHasPriority() const { return FApplicationHasPriority; }
    void SetApplicationHasPriority(bool AValue) { FApplicationHasPriority = AValue; }
    int IdleTimeOut() const { return FIdleTimeOut; }  // ms, the slice length
    void SetIdleTimeOut(int AValue) { FIdleTimeOut = AValue; }
    // True: the message step runs after a slice that found nothing, and after one that found
    // data only when slices finding data have followed each other for IdleTimeOut ms, so that
    // a steady stream of datagrams cannot keep the window from its messages.
    bool OnlyWhenIdle() const { return FOnlyWhenIdle; }
    void SetOnlyWhenIdle(bool AValue) { FOnlyWhenIdle = AValue; }

    // The process's anti-freeze, or nullptr when none exists.
    static TAntiFreeze* Instance();
    // An anti-freeze exists, is Active, and the caller runs on the program's main thread.
    static bool InForce();
    // The step after each wait slice; AIdle: the slice ended without data.
    static void DoProcess(bool AIdle);
    // Sets (or, with an empty function, clears) the message step. Main thread only.
    static void SetMessageHook(std::function<void(bool AAllPending)> AHook);

private:
    bool FActive = true;
    bool FApplicationHasPriority = true;
    int FIdleTimeOut = 250;  // ms
    bool FOnlyWhenIdle = true;
    // A run of slices that found data, the only ones after which the step may be skipped:
    // whether one is under way, when it began and when DoProcess was last called (GetTickCount
    // readings). A pause longer than a slice between two calls means the thread was elsewhere
    // (the window's own message loop, between exchanges): a run starts afresh there.
    bool FInBusyRun = false;
    uint32_t FBusySinceTicks = 0;
    uint32_t FLastCallTicks = 0;
};

}  // namespace pingarnya
