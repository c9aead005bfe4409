#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/Alerts.h"

namespace pingarnya {
namespace {

// One exchange: at ms At, row Row answered (Up) or not.
struct TStep {
    std::int64_t At;
    int Row;
    bool Up;
};

struct TAlertsCase {
    // Becomes the last part of the test's name, so GoogleTest needs it unique and made of letters,
    // digits or underscores only.
    const char* Name;
    // Equal outcomes in a row that a host needs before a change of status counts. The first status
    // needs no such run: FlapWithConfirmThree never has three equal outcomes together, yet its
    // tray ends as AllUp.
    int Confirm;
    int Hosts;
    std::vector<TStep> Steps;
    std::vector<std::string> Notes;     // "summary|body|critical" in the order sent
    std::vector<std::string> Commands;  // "row status time"
    TTrayState Tray;
};

std::string Describe(const TAlertNote& ANote) {
    return ANote.Summary + "|" + ANote.Body + "|" + (ANote.Critical ? "critical" : "normal");
}

class AlertSequences : public ::testing::TestWithParam<TAlertsCase> {};

// The fake clock stands at each step's time; the notes due are taken after every step, as the
// window's timer takes them, and once more well after the last.
TEST_P(AlertSequences, AlertAsTheOperatorExpects) {
    const TAlertsCase& c = GetParam();
    TAlertCentre centre(c.Confirm);
    std::vector<std::string> notes, commands;
    auto take = [&](std::int64_t ANow) {
        // Read before TakeNotes, which may change it. A negative value means that no note is
        // waiting, and a value above ANow that the waiting note must be held back; in both cases
        // the take has to come back empty.
        const std::int64_t due = centre.NextNoteDue();
        const std::vector<TAlertNote> taken = centre.TakeNotes(ANow);
        if (due < 0 || due > ANow) {
            EXPECT_TRUE(taken.empty()) << "notes before they were due";
        }
        for (const TAlertNote& note : taken) notes.push_back(Describe(note));
        for (const THostAlert& alert : centre.TakeCommandAlerts())
            commands.push_back(std::to_string(alert.Row) + " " + (alert.Up ? "Connect" : "Error") +
                               " " + alert.Time);
    };
    for (const TStep& step : c.Steps) {
        // The second argument counts row 0 as well, which no host uses, so 3 hosts are passed as
        // 4. It tells the centre when the first sweep is complete.
        centre.Exchange(step.Row, c.Hosts + 1, "h" + std::to_string(step.Row),
                        "198.18.0." + std::to_string(step.Row), step.Up,
                        "t" + std::to_string(step.At), step.At);
        take(step.At);
    }
    // A minute later, a note still held back to be merged with others has become due. Steps must
    // not be empty, because back() on an empty vector is undefined.
    take(c.Steps.back().At + 60000);
    EXPECT_EQ(notes, c.Notes);
    EXPECT_EQ(commands, c.Commands);
    EXPECT_EQ(centre.TrayState(), c.Tray);
}

// A sweep of AHosts rows, one exchange a second from AStart, all with the same outcome.
std::vector<TStep> Sweep(std::int64_t AStart, int AHosts, bool AUp, std::int64_t AStep = 1000) {
    std::vector<TStep> steps;
    // Row 1 falls exactly on AStart: Sweep(10000, 6, false, 100) puts the rows at 10000, 10100 and
    // so on up to 10500.
    for (int row = 1; row <= AHosts; ++row) steps.push_back({AStart + (row - 1) * AStep, row, AUp});
    return steps;
}

// Nothing is sorted here, so the parts must be given in time order: Sweep(0, 2, true) ends at
// 1000, before Sweep(2000, 2, false) begins.
std::vector<TStep> Join(std::initializer_list<std::vector<TStep>> AParts) {
    std::vector<TStep> steps;
    for (const std::vector<TStep>& part : AParts)
        steps.insert(steps.end(), part.begin(), part.end());
    return steps;
}

// The notes of AHosts alerts gathered one by one from AStart: the first host's own note, then
// the list as each joins.
std::vector<std::string> Gathered(int AHosts, const std::string& AStatus, std::int64_t AStart) {
    const bool down = AStatus == "Error";
    std::vector<std::string> notes{
        "h1: " + AStatus + "|198.18.0.1\nt" + std::to_string(AStart) +
        (down ? "" : "\ndown for " + std::to_string(AStart / 1000) + " s") +
        (down ? "|critical" : "|normal")};
    std::string list = "h1: " + AStatus;
    for (int k = 2; k <= AHosts; ++k) {
        list += "\nh" + std::to_string(k) + ": " + AStatus;
        notes.push_back(std::to_string(k) + " hosts changed|" + list +
                        (down ? "|critical" : "|normal"));
    }
    return notes;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> AParts) {
    std::vector<std::string> all;
    for (const std::vector<std::string>& part : AParts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A one-host flap: up, down, up, down, down, up, up; an exchange every 6 s.
std::vector<TStep> Flap() {
    // Played from 0 to 36000, the misses fall at 6000, 18000 and 24000. The longest run of misses
    // is two, so three confirmations give no alert.
    const bool ups[] = {true, false, true, false, false, true, true};
    std::vector<TStep> steps;
    for (int k = 0; k < 7; ++k) steps.push_back({6000 * k, 1, ups[k]});
    return steps;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AlertSequences,
    ::testing::Values(
        TAlertsCase{"FirstStatusesAreNoAlert", 1, 3, Sweep(0, 3, true), {}, {}, TTrayState::AllUp},
        TAlertsCase{"FirstSweepNamesTheHostsDown",
                    1,
                    3,
                    {{0, 1, true}, {1000, 2, false}, {2000, 3, false}, {3000, 1, true}},
                    {"Down: 2 of 3 hosts|h2 (198.18.0.2)\nh3 (198.18.0.3)|critical"},
                    {},
                    TTrayState::SomeDown},
        TAlertsCase{"NothingBeforeTheFirstSweepEnds",
                    1,
                    3,
                    {{0, 1, false}, {1000, 2, false}},
                    {},
                    {},
                    TTrayState::Unknown},
        TAlertsCase{"FlapWithConfirmOne",
                    1,
                    1,
                    Flap(),
                    {"h1: Error|198.18.0.1\nt6000|critical",
                     "h1: Connect|198.18.0.1\nt12000\ndown for 6 s|normal",
                     "h1: Error|198.18.0.1\nt18000|critical",
                     "h1: Connect|198.18.0.1\nt30000\ndown for 12 s|normal"},
                    {"1 Error t6000", "1 Connect t12000", "1 Error t18000", "1 Connect t30000"},
                    TTrayState::AllUp},
        // Down from the first of the two misses, back from the first of the two answers.
        TAlertsCase{"FlapWithConfirmTwo",
                    2,
                    1,
                    Flap(),
                    {"h1: Error|198.18.0.1\nt24000|critical",
                     "h1: Connect|198.18.0.1\nt36000\ndown for 12 s|normal"},
                    {"1 Error t24000", "1 Connect t36000"},
                    TTrayState::AllUp},
        TAlertsCase{"FlapWithConfirmThree", 3, 1, Flap(), {}, {}, TTrayState::AllUp},
        TAlertsCase{"TwoMissedRepliesWithConfirmThree",
                    3,
                    2,
                    Join({Sweep(0, 2, true), Sweep(2000, 2, false), Sweep(4000, 2, false),
                          Sweep(6000, 2, true)}),
                    {},
                    {},
                    TTrayState::AllUp},
        TAlertsCase{"ThreeMissedRepliesWithConfirmThree",
                    3,
                    1,
                    {{0, 1, true}, {6000, 1, false}, {12000, 1, false}, {18000, 1, false}},
                    {"h1: Error|198.18.0.1\nt18000|critical"},
                    {"1 Error t18000"},
                    TTrayState::SomeDown},
        TAlertsCase{"DownForCountsHoursAndMinutes",
                    1,
                    1,
                    {{0, 1, true}, {1000, 1, false}, {1000 + 3723000, 1, true}},
                    {"h1: Error|198.18.0.1\nt1000|critical",
                     "h1: Connect|198.18.0.1\nt3724000\ndown for 1 h 2 min 3 s|normal"},
                    {"1 Error t1000", "1 Connect t3724000"},
                    TTrayState::AllUp},
        // A switch dies: the sweep finds its eight hosts down one a second, each alert joins
        // the one notification of that round, and every host still runs the command.
        TAlertsCase{"ASwitchDiesOneNotificationForTheRound",
                    1,
                    8,
                    Join({Sweep(0, 8, true), Sweep(8000, 8, false)}),
                    Gathered(8, "Error", 8000),
                    {"1 Error t8000", "2 Error t9000", "3 Error t10000", "4 Error t11000",
                     "5 Error t12000", "6 Error t13000", "7 Error t14000", "8 Error t15000"},
                    TTrayState::SomeDown},
        TAlertsCase{"FiveComingBackAtOnceAreOneNotification",
                    1,
                    5,
                    Join({Sweep(0, 5, false), Sweep(10000, 5, true, 100)}),
                    Join({{"Down: 5 of 5 hosts|h1 (198.18.0.1)\nh2 (198.18.0.2)\nh3 (198.18.0.3)\n"
                           "h4 (198.18.0.4)\nh5 (198.18.0.5)|critical"},
                          Gathered(5, "Connect", 10000)}),
                    {"1 Connect t10000", "2 Connect t10100", "3 Connect t10200", "4 Connect t10300",
                     "5 Connect t10400"},
                    TTrayState::AllUp},
        // Row 2 falls, then row 1 in the next round, before the sweep is back at row 2: one
        // notification. Back at row 2 the gathering ends, and row 3's fall is news of its own.
        TAlertsCase{"TheSweepBackAtTheFirstHostEndsTheGathering",
                    1,
                    3,
                    {{0, 1, true},
                     {1000, 2, true},
                     {2000, 3, true},
                     {3000, 1, true},
                     {4000, 2, false},
                     {5000, 3, true},
                     {6000, 1, false},
                     {7000, 2, false},
                     {8000, 3, false}},
                    {"h2: Error|198.18.0.2\nt4000|critical",
                     "2 hosts changed|h2: Error\nh1: Error|critical",
                     "h3: Error|198.18.0.3\nt8000|critical"},
                    {"2 Error t4000", "1 Error t6000", "3 Error t8000"},
                    TTrayState::SomeDown},
        // Hosts that take 15 s an exchange: 30 s after its first alert a gathering ends even
        // though the sweep has not come round.
        TAlertsCase{"ThirtySecondsEndTheGathering",
                    1,
                    3,
                    Join({Sweep(0, 3, true, 15000), Sweep(45000, 3, false, 15000)}),
                    {"h1: Error|198.18.0.1\nt45000|critical",
                     "2 hosts changed|h1: Error\nh2: Error|critical",
                     "h3: Error|198.18.0.3\nt75000|critical"},
                    {"1 Error t45000", "2 Error t60000", "3 Error t75000"},
                    TTrayState::SomeDown}),
    [](const ::testing::TestParamInfo<TAlertsCase>& AInfo) { return AInfo.param.Name; });

// A gathering is one notification: every note of it replaces the last one of its first host,
// whichever host joined; the next gathering is its own first host's.
TEST(AlertGathering, IsOneNotificationOfItsFirstHost) {
    TAlertCentre centre(1);
    for (int row = 1; row <= 4; ++row) centre.Exchange(row, 5, "h", "a", true, "t", row * 1000);
    std::vector<int> rows;
    const auto take = [&] {
        for (const TAlertNote& note : centre.TakeNotes(0)) rows.push_back(note.Row);
    };
    take();
    // Round two from row 3: 3 and 4 fall, 1 falls, 2 answers; round three begins at 3 again.
    centre.Exchange(3, 5, "h", "a", false, "t", 7000);
    take();
    centre.Exchange(4, 5, "h", "a", false, "t", 8000);
    take();
    centre.Exchange(1, 5, "h", "a", false, "t", 9000);
    take();
    centre.Exchange(2, 5, "h", "a", true, "t", 10000);
    take();
    EXPECT_EQ(rows, (std::vector<int>{3, 3, 3}));
    centre.Exchange(3, 5, "h", "a", true, "t", 11000);
    take();
    centre.Exchange(4, 5, "h", "a", true, "t", 12000);
    take();
    EXPECT_EQ(rows, (std::vector<int>{3, 3, 3, 3, 3})) << "row 3's own next one replaces it";
    // Taken only at the end: the gathering that ended first is sent first, as it last stood.
    centre.Exchange(1, 5, "h", "a", true, "t", 13000);
    centre.Exchange(2, 5, "h", "a", false, "t", 14000);
    centre.Exchange(3, 5, "h", "a", true, "t", 15000);  // back at 3: the gathering has ended
    centre.Exchange(4, 5, "h", "a", false, "t", 16000);
    const std::vector<TAlertNote> last = centre.TakeNotes(0);
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0].Row, 3);
    EXPECT_EQ(last[0].Summary, "4 hosts changed");
    EXPECT_EQ(last[1].Row, 4);
    EXPECT_EQ(last[1].Summary, "h: Error");
}

// A new host list ends the gathering: its rows were the old list's.
TEST(AlertGathering, ANewHostListEndsIt) {
    TAlertCentre centre(1);
    for (int row = 1; row <= 3; ++row) centre.Exchange(row, 4, "h", "a", true, "t", row * 1000);
    centre.Exchange(2, 4, "h", "a", false, "t", 5000);
    ASSERT_EQ(centre.TakeNotes(0).size(), 1u);
    centre.Reorder({0, 1, 2, 3}, 1);
    centre.Exchange(3, 4, "h", "a", false, "t", 6000);
    const std::vector<TAlertNote> notes = centre.TakeNotes(0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].Row, 3);
    EXPECT_EQ(notes[0].Summary, "h: Error");
}

TEST(AlertTray, GreyUntilTheFirstSweepThenNamesTheHostsDown) {
    TAlertCentre centre(1);
    EXPECT_EQ(centre.TrayState(), TTrayState::Unknown);
    EXPECT_FALSE(centre.TakeTrayChanged());
    // With a row count of 3 the hosts are rows 1 and 2, so the first sweep is still open after
    // this exchange and the tray does not change yet.
    centre.Exchange(1, 3, "Сервер", "198.18.0.1", false, "t0", 0);
    EXPECT_FALSE(centre.TakeTrayChanged());
    centre.Exchange(2, 3, "b", "198.18.0.2", true, "t1", 1000);
    EXPECT_TRUE(centre.TakeTrayChanged());
    EXPECT_FALSE(centre.TakeTrayChanged());
    EXPECT_EQ(centre.TrayState(), TTrayState::SomeDown);
    EXPECT_EQ(centre.TrayToolTip(), "Пингарня.\nDown:\nСервер");
    centre.Exchange(1, 3, "Сервер", "198.18.0.1", true, "t2", 2000);
    EXPECT_TRUE(centre.TakeTrayChanged());
    EXPECT_EQ(centre.TrayState(), TTrayState::AllUp);
    EXPECT_EQ(centre.TrayToolTip(), "Пингарня.\nEvery host answers");
    // An answer that changes nothing changes nothing on the tray.
    centre.Exchange(2, 3, "b", "198.18.0.2", true, "t3", 3000);
    EXPECT_FALSE(centre.TakeTrayChanged());
}

// A reload moves the hosts it keeps to new rows: each keeps its confirmed status and the run
// of exchanges towards a new one, so an unchanged host is not alerted again, and a host that
// is new starts where it stands, as at start-up.
TEST(AlertReorder, KeptHostsKeepTheirStatusAndCountNewOnesStartAfresh) {
    TAlertCentre centre(2);
    auto exchange = [&](int ARow, int ARows, bool AUp, std::int64_t AAt) {
        centre.Exchange(ARow, ARows, "h", "a", AUp, "t", AAt);
    };
    exchange(1, 3, true, 0);  // row 1 up, row 2 down: where they stand
    exchange(2, 3, false, 10);
    exchange(1, 3, false, 20);  // row 1: one Error of the two that confirm
    (void)centre.TakeCommandAlerts();
    // New list: a new host at row 1, the old row 1 at row 2, the old row 2 at row 3.
    centre.Reorder({0, 0, 1, 2}, 2);
    exchange(1, 4, false, 30);  // the new host's first status: no alert
    exchange(3, 4, false, 40);  // unchanged: no alert
    EXPECT_TRUE(centre.TakeCommandAlerts().empty());
    exchange(2, 4, false, 50);  // the second Error in a row, across the reload: confirmed
    const std::vector<THostAlert> alerts = centre.TakeCommandAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].Row, 2);
    EXPECT_FALSE(alerts[0].Up);
}

TEST(AlertTexts, NamesAreShownAsTheGridShowsThem) {
    THostAlert alert;
    alert.Row = 4;
    // The expected summary is UTF-8, so HostNote has to convert the name.
    alert.Name = "\xD1\xE5\xF0\xE2\xE5\xF0";  // "Сервер" in Windows-1251
    alert.Address = "198.18.0.4";
    alert.Time = "26.12.2026 3:04:05";
    const TAlertNote note = HostNote(alert);
    EXPECT_EQ(note.Row, 4);
    // Up is never set here, so the Error text and the critical mark below rest on its default
    // being false.
    EXPECT_EQ(note.Summary, "Сервер: Error");
    EXPECT_EQ(note.Body, "198.18.0.4\n26.12.2026 3:04:05");
    EXPECT_TRUE(note.Critical);
    alert.Name = std::string(300, 'x');
    // Only the name is cut, to 100 characters plus an ellipsis; the status after it stays whole.
    EXPECT_EQ(HostNote(alert).Summary, std::string(100, 'x') + "…: Error");
}

TEST(AlertTexts, DownFor) {
    EXPECT_EQ(DownForText(0), "down for 0 s");
    // Milliseconds are cut, not rounded: 59999 gives 59 s, and only 60000 reaches a minute.
    EXPECT_EQ(DownForText(59999), "down for 59 s");
    EXPECT_EQ(DownForText(60000), "down for 1 min 0 s");
    EXPECT_EQ(DownForText(3600000), "down for 1 h 0 min 0 s");
    // Hours are the largest unit: 90000000 ms is 90000 s, or 25 h, with no days. Lower units stay
    // even at zero.
    EXPECT_EQ(DownForText(90000000), "down for 25 h 0 min 0 s");
}

}  // namespace
}  // namespace pingarnya
