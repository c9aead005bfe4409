#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>
#include <vector>

// When each host of the parallel sweep is pinged: every host on a period of its own, the
// hosts' turns spread evenly over the period (never a burst), an exchange ended as timed out
// when its answer is not in by the time-out, and a host whose exchange is still open when its
// turn comes not pinged twice: the turn waits for the exchange to end and is counted late.
//
// No clock and no Qt: every call is handed the time it happens at (ms on a monotonic clock of
// the caller's), so that tests drive it through hours of turns with a fake one.
namespace pingarnya {

struct TScheduleSettings {
    int64_t Interval = 10000;  // ms, each host's period
    int64_t Timeout = 2000;    // ms, how long an answer is waited for; at most Interval
    bool Spread = true;        // the hosts' turns spread over the period, else all at once
};

// Something the sweep must do now for a host: send its request, or end its exchange as
// timed out.
struct TScheduleAction {
    enum class TKind : uint8_t { Send, TimedOut };
    TKind Kind = TKind::Send;
    int Key = 0;
    bool operator==(const TScheduleAction& AOther) const {
        return Kind == AOther.Kind && Key == AOther.Key;
    }
};

class TSweepSchedule {
public:
    explicit TSweepSchedule(const TScheduleSettings& ASettings);

    const TScheduleSettings& Settings() const { return FSettings; }

    // Puts the hosts AKeys (the caller's numbers for them, each once) on the schedule at ANow:
    // the i-th of n has its first turn at ANow + i x Interval / n when spread, else at ANow.
    // A key already on the schedule keeps its turns.
    void AddHosts(const std::vector<int>& AKeys, int64_t ANow);
    // Takes AKey off the schedule, with its exchange if one is open (true then: the caller
    // forgets its request, so that a late answer is credited to nobody).
    bool RemoveHost(int AKey);
    bool Has(int AKey) const { return FHosts.count(AKey) != 0; }
    std::size_t HostCount() const { return FHosts.size(); }

    // Hands ADo everything due by ANow, one action at a time in the order it fell due (a
    // time-out before a turn of the same moment). A Send opens the host's exchange; a
    // TimedOut says its answer is overdue, and the exchange stays open until Ended. ADo may
    // call Ended and RemoveHost, and the next action then sees their effect: a host whose
    // time-out ADo ends at once is free for a turn of the same moment.
    using TActionSink = std::function<void(const TScheduleAction&)>;
    void Due(int64_t ANow, const TActionSink& ADo);
    // The exchange of AKey ended at ANow (an answer, a failure or its time-out); a turn that
    // waited for it falls due at ANow. Nothing for a key without an open exchange.
    void Ended(int AKey, int64_t ANow);
    bool InFlight(int AKey) const;

    // When Due has something next (the earliest turn or time-out), or -1 when nothing is on
    // the schedule.
    int64_t NextDue() const;
    // Whether a time-out falls due by ANow: its exchange's answer may be waiting to be read.
    bool TimeOutDue(int64_t ANow) const;
    // Turns that found their host's exchange still open and waited for it.
    uint64_t LateTurns() const { return FLateTurns; }

private:
    struct THost {
        uint64_t Life = 0;        // which stay on the schedule: a key removed and added again
                                  // is a new host, whose events its old ones are not
        uint64_t Generation = 0;  // bumped by every change that voids its queued time-out
        bool InFlight = false;
        bool TurnWaiting = false;
        int64_t NextTurn = 0;
    };
    // A tie of one moment goes in this order: a time-out frees its host for a turn.
    enum class TEventKind : uint8_t { TimedOut = 0, Turn = 1, Waited = 2 };
    struct TEvent {
        int64_t At;
        int Key;
        uint64_t Life;
        uint64_t Generation;
    };
    // Every host has the same period, so the turns come round in one fixed order: the turn
    // taken at t goes back in at t + Interval, behind every other turn queued, and the turns
    // are one queue in time order, not a heap (no log n per exchange for a long list). The
    // time-outs, all Timeout after their sends, are another, and the waiting turns that an
    // Ended lets go a third. Only hosts added while others run are put in their place.
    using TQueue = std::deque<TEvent>;

    static void Insert(TQueue& AQueue, const TEvent& AEvent);
    void Queue(TEventKind AKind, int64_t AAt, int AKey, const THost& AHost);
    TQueue& QueueOf(TEventKind AKind) const;
    // The queue whose first event is due first, ties in TEventKind's order; false when all
    // are empty. Void events are dropped on the way.
    bool Earliest(TEventKind& AKind) const;
    bool IsCurrent(TEventKind AKind, const TEvent& AEvent, const THost& AHost) const;
    void Send(int AKey, THost& AHost, int64_t AAt, const TActionSink& ADo);

    TScheduleSettings FSettings;
    std::unordered_map<int, THost> FHosts;
    mutable TQueue FTimeOuts, FTurns, FWaited;
    uint64_t FLives = 0;
    uint64_t FLateTurns = 0;
};

}  // namespace pingarnya
