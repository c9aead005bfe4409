/*
 * Turns the stream of ping results, one per host row, into alerts, notification texts and the
 * tray's state. Exchange holds a new status back until enough results in a row agree, then queues
 * the alert for the command and passes it to Gather, which collects alerts for one joint
 * notification. Callers drain three separate outputs: TakeNotes, TakeCommandAlerts and
 * TakeTrayChanged, each of which empties what it hands over. The tray's state and tooltip are
 * worked out afresh from the hosts' alerted statuses, so an unconfirmed result does not show
 * there.
 */
#include "monitor/Alerts.h"

#include "logformat/FixedTexts.h"
#include "platform/rtl/ProgramTitle.h"
#include "platform/rtl/Text.h"

namespace pingarnya {

namespace {

// A notification is read at a glance: a name longer than this is cut, as the grid cuts it
// at its own width.
constexpr std::size_t MaxNoteNameChars = 100;

std::string ShownName(const std::string& ABytes) {
    return DisplayUtf8Prefix(ABytes, MaxNoteNameChars);
}

std::string StatusText(bool AUp) { return AUp ? ConnectStatusText() : ErrorStatusText(); }

// One line per item, at most MaxListedHosts, then how many more there are.
std::string ListLines(const std::vector<std::string>& AItems) {
    std::string text;
    for (std::size_t k = 0; k < AItems.size() && k < MaxListedHosts; ++k) {
        if (k) text += "\n";
        text += AItems[k];
    }
    // With 23 items and a limit of 20, the list has 20 lines and then "… and 3 more".
    if (AItems.size() > MaxListedHosts)
        text += "\n… and " + std::to_string(AItems.size() - MaxListedHosts) + " more";
    return text;
}

}  // namespace

std::string DownForText(std::int64_t AMilliseconds) {
    // A negative span counts as 0, and part of a second is dropped: 3723999 ms gives 3723 s, so 1
    // h 2 min 3 s.
    const std::int64_t seconds = AMilliseconds < 0 ? 0 : AMilliseconds / 1000;
    const std::int64_t hours = seconds / 3600, minutes = seconds / 60 % 60, rest = seconds % 60;
    std::string text = "down for ";
    if (hours) text += std::to_string(hours) + " h ";
    // Once hours are shown, zero minutes are too: 3600000 ms reads "down for 1 h 0 min 0 s".
    if (hours || minutes) text += std::to_string(minutes) + " min ";
    return text + std::to_string(rest) + " s";
}

TAlertNote HostNote(const THostAlert& AAlert) {
    TAlertNote note;
    note.Row = AAlert.Row;
    note.Summary = ShownName(AAlert.Name) + ": " + StatusText(AAlert.Up);
    note.Body = DisplayUtf8Prefix(AAlert.Address, MaxNoteNameChars) + "\n" + AAlert.Time;
    if (AAlert.Up && AAlert.DownFor >= 0) note.Body += "\n" + DownForText(AAlert.DownFor);
    note.Critical = !AAlert.Up;
    return note;
}

TAlertCentre::THost& TAlertCentre::Host(int ARow) {
    // Growing may move the hosts in memory, so a reference got earlier holds only while no later
    // call grows the list.
    if (ARow >= static_cast<int>(FHosts.size())) FHosts.resize(static_cast<std::size_t>(ARow) + 1);
    return FHosts[static_cast<std::size_t>(ARow)];
}

void TAlertCentre::Reorder(const std::vector<int>& AOldRows, int AConfirm) {
    // Its rows are the old list's: what it gathered so far is sent as it stands.
    if (FGatherRow != 0) EndGathering();
    FConfirm = AConfirm < 1 ? 1 : AConfirm;
    // At least the unused element 0 is kept, even for an empty list, because FirstSweepEnded takes
    // the host count as size minus 1.
    std::vector<THost> hosts(AOldRows.empty() ? 1 : AOldRows.size());
    for (std::size_t row = 1; row < AOldRows.size(); ++row) {
        const int old = AOldRows[row];
        // An old row that no exchange has reached may lie beyond FHosts; its host then starts as
        // new. The state is moved out, so an old row should be named only once.
        if (old > 0 && old < static_cast<int>(FHosts.size()))
            hosts[row] = std::move(FHosts[static_cast<std::size_t>(old)]);
    }
    FHosts = std::move(hosts);
    // A new host's first status is where it stands, as at start-up; the hosts already seen
    // keep the first sweep ended.
    FTrayChanged = true;
}

void TAlertCentre::Exchange(int ARow, int ARowCount, const std::string& AName,
                            const std::string& AAddress, bool AConnected,
                            const std::string& ANowText, std::int64_t ANow) {
    Exchange(
        ARow, ARowCount, AName, AAddress, AConnected, [&] { return ANowText; }, ANow);
}

void TAlertCentre::Exchange(int ARow, int ARowCount, const std::string& AName,
                            const std::string& AAddress, bool AConnected,
                            const std::function<std::string()>& ANowText, std::int64_t ANow) {
    if (ARow < 1) return;
    // The sweep is back at the host that began the gathering, or its time is up: what comes
    // now is news of its own.
    if (FGatherRow != 0 && (ARow == FGatherRow || ANow - FGatherStart >= AlertGatherLimit))
        EndGathering();
    // Grown to the full row count before the reference below is taken: the loop that asks Host for
    // every row then never reallocates under it.
    if (ARowCount > static_cast<int>(FHosts.size()))
        FHosts.resize(static_cast<std::size_t>(ARowCount));
    THost& host = Host(ARow);
    host.Name = AName;
    host.Address = AAddress;
    if (!host.Seen) {
        // The first status after start-up is where the host stands, not a change.
        host.Seen = true;
        host.AlertedUp = AConnected;
        host.CandidateCount = 0;
        // A host first seen down has its outage counted from here. For one first seen up, the
        // value is replaced when it goes down.
        host.DownSince = ANow;
        if (FFirstSweepEnded) {
            FTrayChanged = true;
        } else {
            bool all = true;
            for (int row = 1; row < ARowCount && all; ++row) all = Host(row).Seen;
            if (all) FirstSweepEnded(ANow);
        }
        return;
    }
    // One result that agrees with the alerted status throws away the run so far: with a confirm
    // count of 3, two failures and then an answer make no alert.
    if (AConnected == host.AlertedUp) {
        host.CandidateCount = 0;
        return;
    }
    if (host.CandidateCount == 0 || host.CandidateUp != AConnected) {
        host.CandidateUp = AConnected;
        host.CandidateCount = 0;
        host.CandidateSince = ANow;
    }
    if (++host.CandidateCount < FConfirm) return;
    THostAlert alert;
    alert.Row = ARow;
    alert.Name = host.Name;
    alert.Address = host.Address;
    alert.Up = AConnected;
    alert.Time = ANowText();
    // Both ends are the first exchange of their run, not the confirming one. With a confirm count
    // of 3, failures at 1000, 2000 and 3000 ms and answers at 10000, 11000 and 12000 ms give 10000
    // - 1000 = 9000 ms.
    if (AConnected) alert.DownFor = host.CandidateSince - host.DownSince;
    else host.DownSince = host.CandidateSince;
    host.AlertedUp = AConnected;
    host.CandidateCount = 0;
    FCommandAlerts.push_back(alert);
    if (FFirstSweepEnded) FTrayChanged = true;
    Gather(alert, ANow);
}

void TAlertCentre::FirstSweepEnded(std::int64_t) {
    FFirstSweepEnded = true;
    FTrayChanged = true;
    std::vector<std::string> down;
    for (std::size_t row = 1; row < FHosts.size(); ++row) {
        const THost& host = FHosts[row];
        if (host.Seen && !host.AlertedUp)
            down.push_back(ShownName(host.Name) + " (" +
                           DisplayUtf8Prefix(host.Address, MaxNoteNameChars) + ")");
    }
    if (down.empty()) return;
    // Element 0 is no host and is left out of the total.
    const std::size_t hosts = FHosts.size() - 1;
    TAlertNote note;
    note.Summary = "Down: " + std::to_string(down.size()) + " of " + std::to_string(hosts) +
                   (hosts == 1 ? " host" : " hosts");
    note.Body = ListLines(down);
    note.Critical = true;
    FFirstSweepNote.push_back(std::move(note));
}

void TAlertCentre::EndGathering() {
    // A last change not taken yet is still sent.
    if (FGatheredChanged) FDueNotes.push_back(GatheredNote());
    FGatheredChanged = false;
    FGatherRow = 0;
}

void TAlertCentre::Gather(const THostAlert& AAlert, std::int64_t ANow) {
    // Only the first alert sets the row and the start, so later ones do not extend the time limit.
    // The old alerts are cleared here, not in EndGathering.
    if (FGatherRow == 0) {
        FGathered.clear();
        FGatherRow = AAlert.Row;
        FGatherStart = ANow;
    }
    FGathered.push_back(AAlert);
    FGatheredChanged = true;
}

TAlertNote TAlertCentre::GatheredNote() const {
    // A lone alert keeps the fuller text with address, time and outage length; from the second on,
    // each host gets one line.
    if (FGathered.size() == 1) return HostNote(FGathered.front());
    std::vector<std::string> lines;
    bool anyDown = false;
    for (const THostAlert& alert : FGathered) {
        lines.push_back(ShownName(alert.Name) + ": " + StatusText(alert.Up));
        anyDown = anyDown || !alert.Up;
    }
    TAlertNote note;
    // The first alert's row stays the same as the gathering grows, so each updated note replaces
    // the one before.
    note.Row = FGathered.front().Row;
    note.Summary = std::to_string(FGathered.size()) + " hosts changed";
    note.Body = ListLines(lines);
    note.Critical = anyDown;
    return note;
}

std::vector<TAlertNote> TAlertCentre::TakeNotes(std::int64_t) {
    std::vector<TAlertNote> notes = std::move(FFirstSweepNote);
    // A moved-from vector has no promised content, so it is cleared before it is used again.
    FFirstSweepNote.clear();
    notes.insert(notes.end(), FDueNotes.begin(), FDueNotes.end());
    FDueNotes.clear();
    // The gathering stays open: only the flag is reset, and the next alert to join yields a note
    // listing the earlier ones again.
    if (FGatheredChanged) notes.push_back(GatheredNote());
    FGatheredChanged = false;
    return notes;
}

std::int64_t TAlertCentre::NextNoteDue() const {
    // Nothing is scheduled for later, so the answer is only ever 0 or -1.
    return !FFirstSweepNote.empty() || !FDueNotes.empty() || FGatheredChanged ? 0 : -1;
}

std::vector<THostAlert> TAlertCentre::TakeCommandAlerts() {
    std::vector<THostAlert> alerts = std::move(FCommandAlerts);
    FCommandAlerts.clear();
    return alerts;
}

TTrayState TAlertCentre::TrayState() const {
    if (!FFirstSweepEnded) return TTrayState::Unknown;
    for (const THost& host : FHosts) {
        // The unused element 0 is never marked seen, so it cannot count as a host that is down.
        if (host.Seen && !host.AlertedUp) return TTrayState::SomeDown;
    }
    return TTrayState::AllUp;
}

std::string TAlertCentre::TrayToolTip() const {
    const std::string title = ProgramTitle;
    switch (TrayState()) {
    case TTrayState::Unknown: return title + "\nThe first sweep has not ended yet";
    case TTrayState::AllUp: return title + "\nEvery host answers";
    case TTrayState::SomeDown: break;
    }
    std::vector<std::string> down;
    for (const THost& host : FHosts) {
        if (host.Seen && !host.AlertedUp) down.push_back(ShownName(host.Name));
    }
    return title + "\nDown:\n" + ListLines(down);
}

bool TAlertCentre::TakeTrayChanged() {
    const bool changed = FTrayChanged;
    FTrayChanged = false;
    return changed;
}

}  // namespace pingarnya
