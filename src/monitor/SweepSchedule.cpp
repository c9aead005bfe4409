#include "monitor/SweepSchedule.h"

#include <algorithm>

namespace pingarnya {

TSweepSchedule::TSweepSchedule(const TScheduleSettings& ASettings) : FSettings(ASettings) {
    if (FSettings.Interval < 1) FSettings.Interval = 1;
    if (FSettings.Timeout < 1) FSettings.Timeout = 1;
    if (FSettings.Timeout > FSettings.Interval) FSettings.Timeout = FSettings.Interval;
}

void TSweepSchedule::Insert(TQueue& AQueue, const TEvent& AEvent) {
    // Nearly always at the back; after the events of the same moment queued before it.
    if (AQueue.empty() || AQueue.back().At <= AEvent.At) {
        AQueue.push_back(AEvent);
        return;
    }
    const auto at =
        std::upper_bound(AQueue.begin(), AQueue.end(), AEvent.At,
                         [](int64_t AAt, const TEvent& AOther) { return AAt < AOther.At; });
    AQueue.insert(at, AEvent);
}

TSweepSchedule::TQueue& TSweepSchedule::QueueOf(TEventKind AKind) const {
    switch (AKind) {
    case TEventKind::TimedOut: return FTimeOuts;
    case TEventKind::Turn: return FTurns;
    case TEventKind::Waited: break;
    }
    return FWaited;
}

void TSweepSchedule::Queue(TEventKind AKind, int64_t AAt, int AKey, const THost& AHost) {
    Insert(QueueOf(AKind), {AAt, AKey, AHost.Life, AHost.Generation});
}

bool TSweepSchedule::Earliest(TEventKind& AKind) const {
    bool found = false;
    int64_t at = 0;
    for (const TEventKind kind : {TEventKind::TimedOut, TEventKind::Turn, TEventKind::Waited}) {
        TQueue& queue = QueueOf(kind);
        while (!queue.empty()) {
            const auto it = FHosts.find(queue.front().Key);
            if (it != FHosts.end() && IsCurrent(kind, queue.front(), it->second)) break;
            queue.pop_front();
        }
        if (queue.empty() || (found && queue.front().At >= at)) continue;
        found = true;
        at = queue.front().At;
        AKind = kind;
    }
    return found;
}

void TSweepSchedule::AddHosts(const std::vector<int>& AKeys, int64_t ANow) {
    const auto count = static_cast<int64_t>(AKeys.size());
    for (int64_t i = 0; i < count; ++i) {
        const int key = AKeys[static_cast<std::size_t>(i)];
        if (FHosts.count(key) != 0) continue;
        THost& host = FHosts[key];
        host.Life = ++FLives;
        // The offsets are i x Interval / n rounded down, so that the gaps between turns differ
        // by at most 1 ms and no two hosts of a list shorter than the period in ms share one.
        host.NextTurn = ANow + (FSettings.Spread ? i * FSettings.Interval / count : 0);
        Queue(TEventKind::Turn, host.NextTurn, key, host);
    }
}

bool TSweepSchedule::RemoveHost(int AKey) {
    const auto it = FHosts.find(AKey);
    if (it == FHosts.end()) return false;
    const bool inFlight = it->second.InFlight;
    FHosts.erase(it);  // its queued events find no host and are dropped
    return inFlight;
}

bool TSweepSchedule::InFlight(int AKey) const {
    const auto it = FHosts.find(AKey);
    return it != FHosts.end() && it->second.InFlight;
}

bool TSweepSchedule::IsCurrent(TEventKind AKind, const TEvent& AEvent, const THost& AHost) const {
    if (AEvent.Life != AHost.Life) return false;
    switch (AKind) {
    case TEventKind::Turn: return AEvent.At == AHost.NextTurn;
    // A time-out or a waiting turn queued for an exchange that has ended, or begun, since is
    // void.
    case TEventKind::TimedOut: return AHost.InFlight && AEvent.Generation == AHost.Generation;
    case TEventKind::Waited: return !AHost.InFlight && AEvent.Generation == AHost.Generation;
    }
    return false;
}

void TSweepSchedule::Send(int AKey, THost& AHost, int64_t AAt, const TActionSink& ADo) {
    AHost.InFlight = true;
    AHost.TurnWaiting = false;
    ++AHost.Generation;
    Queue(TEventKind::TimedOut, AAt + FSettings.Timeout, AKey, AHost);
    ADo({TScheduleAction::TKind::Send, AKey});
}

void TSweepSchedule::Due(int64_t ANow, const TActionSink& ADo) {
    TEventKind kind = TEventKind::Turn;
    while (Earliest(kind) && QueueOf(kind).front().At <= ANow) {
        TQueue& queue = QueueOf(kind);
        const TEvent event = queue.front();
        queue.pop_front();
        THost& host = FHosts.find(event.Key)->second;  // Earliest kept only current events
        switch (kind) {
        case TEventKind::TimedOut:
            // The exchange stays open until the caller ends it: one whose request has not
            // left yet (its name still being looked up) may go on, and its host's turns wait.
            ++host.Generation;
            ADo({TScheduleAction::TKind::TimedOut, event.Key});
            break;
        case TEventKind::Waited: Send(event.Key, host, event.At, ADo); break;
        case TEventKind::Turn:
            // The period is kept from the turns themselves, not from the sends, so that a loop
            // woken a little late, or a turn that waited, does not make the host drift.
            host.NextTurn = event.At + FSettings.Interval;
            Queue(TEventKind::Turn, host.NextTurn, event.Key, host);
            if (!host.InFlight) {
                Send(event.Key, host, event.At, ADo);
            } else {
                // Every turn that finds the exchange open is late; those that come while one
                // waits already are folded into it.
                ++FLateTurns;
                host.TurnWaiting = true;
            }
            break;
        }
        // ADo may have removed the host: nothing of it is touched after the call.
    }
}

void TSweepSchedule::Ended(int AKey, int64_t ANow) {
    const auto it = FHosts.find(AKey);
    if (it == FHosts.end() || !it->second.InFlight) return;
    THost& host = it->second;
    host.InFlight = false;
    ++host.Generation;
    if (host.TurnWaiting) {
        // The waiting turn goes now, off the period's grid; the next turns stay on it.
        Queue(TEventKind::Waited, ANow, AKey, host);
    }
}

bool TSweepSchedule::TimeOutDue(int64_t ANow) const {
    while (!FTimeOuts.empty()) {
        const TEvent& first = FTimeOuts.front();
        const auto it = FHosts.find(first.Key);
        if (it != FHosts.end() && IsCurrent(TEventKind::TimedOut, first, it->second))
            return first.At <= ANow;
        FTimeOuts.pop_front();
    }
    return false;
}

int64_t TSweepSchedule::NextDue() const {
    // Void events are dropped here rather than when they are voided: a loop that sleeps until
    // NextDue then never wakes for an exchange that has ended or a host that has left.
    TEventKind kind = TEventKind::Turn;
    return Earliest(kind) ? QueueOf(kind).front().At : -1;
}

}  // namespace pingarnya
