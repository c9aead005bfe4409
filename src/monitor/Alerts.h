#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pingarnya {

// What the operator is told about hosts that go down or come back, decided without Qt: the
// sweep reports every exchange of a row, the alert centre decides which of them are alerts
// (confirm counts, the first status of each host, the first full sweep), gathers alerts that
// come close together, and writes their texts. The window's adapters only deliver the result
// (a desktop notification, the tray icon, the alert command).

// One host's alert: its status is confirmed and differs from the one alerted before.
struct THostAlert {
    int Row = 0;
    std::string Name;           // as the grid shows it (UTF-8)
    std::string Address;        // as the grid shows it (UTF-8)
    bool Up = false;            // Connect; else Error
    std::string Time;           // NowText of the exchange that confirmed it
    std::int64_t DownFor = -1;  // ms the host was down, when it is back; else -1
};

// One desktop notification: one host's alert, the hosts whose first status was Error (sent
// once, when the first full sweep has ended), or several alerts gathered into one.
struct TAlertNote {
    int Row = 0;  // the host whose last notification this one replaces; 0: not one host's
    std::string Summary;
    std::string Body;
    bool Critical = false;  // stays until dismissed: a host went down
};

enum class TTrayState { Unknown, AllUp, SomeDown };

// Alerts that come close together are gathered into one notification, updated in place as
// each joins: the alerts of one sweep round from the first of them (until the sweep comes back
// to that host), or of this many ms from it, whichever ends first.
constexpr std::int64_t AlertGatherLimit = 30000;
// The most hosts a notification or the tooltip names one by one.
constexpr std::size_t MaxListedHosts = 20;

class TAlertCentre {
public:
    // AConfirm: how many exchanges in a row must show a new status before it is an alert.
    explicit TAlertCentre(int AConfirm) : FConfirm(AConfirm < 1 ? 1 : AConfirm) {}

    // An exchange of grid row ARow (1..ARowCount-1) ended: the host answered from its address
    // (AConnected) or not. ANow in ms of a monotonic clock, ANowText the time as the grid
    // shows it. The name and address are the grid's bytes, shown as the grid shows them.
    void Exchange(int ARow, int ARowCount, const std::string& AName, const std::string& AAddress,
                  bool AConnected, const std::string& ANowText, std::int64_t ANow);
    // The same, with the time's text asked of ANowText only for an exchange that confirms an
    // alert: most make none, and the parallel sweep ends hundreds a second.
    void Exchange(int ARow, int ARowCount, const std::string& AName, const std::string& AAddress,
                  bool AConnected, const std::function<std::string()>& ANowText, std::int64_t ANow);

    // A new host list took the place of the old one: AOldRows[r] is the old row of new row r
    // (the same host, kept with its alerted status and its confirm count), 0 for a host that
    // is new, which starts as after start-up; [0] is unused. AConfirm as for the constructor.
    // A gathering under way ends with it.
    void Reorder(const std::vector<int>& AOldRows, int AConfirm);

    // The notifications due: the first full sweep's list of the hosts down as soon as that
    // sweep has ended, and a gathering's note each time an alert has joined it (a lone alert
    // reads as its host's own note; the gathering's note replaces its first host's last one).
    std::vector<TAlertNote> TakeNotes(std::int64_t ANow);
    // When TakeNotes has something next, in ms of the same clock; 0 (due at once) while the
    // first full sweep's list waits; -1: nothing waits.
    std::int64_t NextNoteDue() const;
    // The alerts for the alert command, each once, at once (not batched).
    std::vector<THostAlert> TakeCommandAlerts();

    // The tray: unknown until the first full sweep has ended, then whether any host's
    // alerted status is Error; the tooltip names those hosts.
    TTrayState TrayState() const;
    std::string TrayToolTip() const;
    // True once after each change of the tray's state or tooltip.
    bool TakeTrayChanged();

private:
    struct THost {
        bool Seen = false;
        bool AlertedUp = false;    // the status last alerted, or the host's first status
        bool CandidateUp = false;  // a new status seen CandidateCount times in a row
        int CandidateCount = 0;
        std::int64_t CandidateSince = 0;  // ms: the first exchange of that run
        std::int64_t DownSince = 0;       // ms: since when the alerted Error holds
        std::string Name;
        std::string Address;
    };

    void Gather(const THostAlert& AAlert, std::int64_t ANow);
    TAlertNote GatheredNote() const;
    void EndGathering();
    void FirstSweepEnded(std::int64_t ANow);
    THost& Host(int ARow);

    int FConfirm;
    std::vector<THost> FHosts;  // by row; [0] unused
    bool FFirstSweepEnded = false;
    // The gathering under way: its alerts, its first host's row and when it began (ms); closed
    // when FGatherRow is 0.
    std::vector<THostAlert> FGathered;
    int FGatherRow = 0;
    std::int64_t FGatherStart = 0;
    bool FGatheredChanged = false;      // a note of the gathering is due
    std::vector<TAlertNote> FDueNotes;  // notes of gatherings ended before they were taken
    std::vector<TAlertNote> FFirstSweepNote;
    std::vector<THostAlert> FCommandAlerts;
    bool FTrayChanged = false;
};

// A host's own notification: "NAME: Error" or "NAME: Connect"; the address and the time, and
// when it is back how long it was down.
TAlertNote HostNote(const THostAlert& AAlert);
// "down for 1 h 2 min 3 s", whole seconds, leading zero units left out.
std::string DownForText(std::int64_t AMilliseconds);

}  // namespace pingarnya
