// The parallel sweep's schedule on a fake clock: each case is a list of hosts with the way
// each answers, steps that take hosts off or put them on, and the moments each host's
// requests and time-outs must fall on over a few periods.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "monitor/SweepSchedule.h"

namespace pingarnya {
namespace {

// How a simulated host answers: after AnswerAfter ms (-1: never), and whether the sweep ends
// its exchange at the time-out (false: a name still being looked up, which goes on until
// AnswerAfter).
struct THostBehaviour {
    int64_t AnswerAfter = 5;
    bool EndsAtTimeout = true;
};
constexpr THostBehaviour Answers{5, true};
constexpr THostBehaviour Silent{-1, true};
constexpr THostBehaviour SlowLookup{2500, false};
constexpr THostBehaviour LookupOfAPeriodAndAHalf{1500, false};

struct TStep {
    int64_t At;
    bool Add;  // else remove
    int Key;
};

struct TScheduleCase {
    std::string Name;
    TScheduleSettings Settings;
    std::vector<THostBehaviour> Hosts;  // keys 0, 1, ...
    std::vector<TStep> Steps;
    int64_t RunUntil;  // ms, inclusive
    std::map<int, std::vector<int64_t>> Sends;
    std::map<int, std::vector<int64_t>> TimeOuts;
    uint64_t LateTurns = 0;
};

struct TRun {
    std::map<int, std::vector<int64_t>> Sends;
    std::map<int, std::vector<int64_t>> TimeOuts;
    uint64_t LateTurns = 0;
    int DoubleSends = 0;  // a Send for a host whose exchange was open
};

// Drives the schedule as the sweep's loop does: it wakes at the next moment something is due
// (a turn, a time-out, an answer, a step) and does it.
TRun Drive(const TScheduleCase& ACase) {
    TSweepSchedule schedule(ACase.Settings);
    std::vector<int> keys;
    for (int i = 0; i < static_cast<int>(ACase.Hosts.size()); ++i) keys.push_back(i);
    schedule.AddHosts(keys, 0);
    std::map<int, int64_t> answerAt;  // open exchanges that will end, and when
    std::vector<TStep> steps = ACase.Steps;
    TRun run;
    auto behaviour = [&](int AKey) { return ACase.Hosts[static_cast<std::size_t>(AKey)]; };
    int64_t now = 0;
    while (now <= ACase.RunUntil) {
        for (auto it = steps.begin(); it != steps.end();) {
            if (it->At > now) {
                ++it;
                continue;
            }
            if (it->Add) {
                schedule.AddHosts({it->Key}, now);
            } else {
                schedule.RemoveHost(it->Key);
                answerAt.erase(it->Key);
            }
            it = steps.erase(it);
        }
        for (auto it = answerAt.begin(); it != answerAt.end();) {
            if (it->second > now) {
                ++it;
                continue;
            }
            const int key = it->first;
            it = answerAt.erase(it);
            schedule.Ended(key, now);
        }
        schedule.Due(now, [&](const TScheduleAction& AAction) {
            const int key = AAction.Key;
            if (AAction.Kind == TScheduleAction::TKind::Send) {
                if (answerAt.count(key) != 0) ++run.DoubleSends;
                run.Sends[key].push_back(now);
                const THostBehaviour b = behaviour(key);
                answerAt[key] = b.AnswerAfter < 0 ? INT64_MAX : now + b.AnswerAfter;
            } else {
                run.TimeOuts[key].push_back(now);
                if (behaviour(key).EndsAtTimeout) {
                    answerAt.erase(key);
                    schedule.Ended(key, now);
                }
            }
        });
        int64_t next = schedule.NextDue();
        if (next < 0) next = INT64_MAX;
        for (const auto& [key, at] : answerAt) next = std::min(next, at);
        for (const TStep& step : steps) next = std::min(next, step.At);
        if (next == INT64_MAX) break;
        now = std::max(next, now + 1);
    }
    run.LateTurns = schedule.LateTurns();
    return run;
}

class SweepScheduleCase : public testing::TestWithParam<TScheduleCase> {};

TEST_P(SweepScheduleCase, SendsAndTimesOutOnItsTurns) {
    const TScheduleCase& c = GetParam();
    const TRun run = Drive(c);
    EXPECT_EQ(run.Sends, c.Sends);
    EXPECT_EQ(run.TimeOuts, c.TimeOuts);
    EXPECT_EQ(run.LateTurns, c.LateTurns);
    EXPECT_EQ(run.DoubleSends, 0);
}

const TScheduleSettings Second{1000, 200, true};

INSTANTIATE_TEST_SUITE_P(
    Cases, SweepScheduleCase,
    testing::Values(
        TScheduleCase{"SpreadsTurnsEvenlyOverThePeriod",
                      Second,
                      {Answers, Answers, Answers, Answers},
                      {},
                      2999,
                      {{0, {0, 1000, 2000}},
                       {1, {250, 1250, 2250}},
                       {2, {500, 1500, 2500}},
                       {3, {750, 1750, 2750}}},
                      {}},
        // 1000 ms over 3 hosts: 333.33 ms apart, rounded down, never two at once.
        TScheduleCase{"UnevenSpreadRoundsDown",
                      Second,
                      {Answers, Answers, Answers},
                      {},
                      1999,
                      {{0, {0, 1000}}, {1, {333, 1333}}, {2, {666, 1666}}},
                      {}},
        TScheduleCase{"WithoutSpreadAllGoAtOnce",
                      {1000, 200, false},
                      {Answers, Answers, Answers},
                      {},
                      2000,
                      {{0, {0, 1000, 2000}}, {1, {0, 1000, 2000}}, {2, {0, 1000, 2000}}},
                      {}},
        TScheduleCase{"SilentHostTimesOutAndKeepsItsPeriod",
                      {1000, 300, true},
                      {Silent, Answers},
                      {},
                      2999,
                      {{0, {0, 1000, 2000}}, {1, {500, 1500, 2500}}},
                      {{0, {300, 1300, 2300}}}},
        // The time-out and the next turn fall on the same moment: the time-out goes first and
        // frees the host, so the turn is on time.
        TScheduleCase{"TimeoutAsLongAsThePeriodIsNotLate",
                      {1000, 1000, true},
                      {Silent},
                      {},
                      3000,
                      {{0, {0, 1000, 2000, 3000}}},
                      {{0, {1000, 2000, 3000}}}},
        // A time-out longer than the period is cut to it.
        TScheduleCase{"TimeoutLongerThanThePeriodIsCutToIt",
                      {1000, 5000, true},
                      {Silent},
                      {},
                      2000,
                      {{0, {0, 1000, 2000}}},
                      {{0, {1000, 2000}}}},
        // Sent at 0, still looking its name up at the turns of 1000 and 2000: both are late,
        // and the host is pinged once, when the lookup ends (2500); its later turns stay on
        // the grid of the period (3000 and 4000 find it open again until 5000).
        TScheduleCase{"OpenExchangeMakesTheTurnWaitNotDouble",
                      Second,
                      {SlowLookup, Answers},
                      {},
                      5499,
                      {{0, {0, 2500, 5000}}, {1, {500, 1500, 2500, 3500, 4500}}},
                      {{0, {200, 2700, 5200}}},
                      4},
        // Every exchange open 1.5 periods: the turn inside it is late and goes when it ends
        // (1500, 4500), the next finds the host free on the period's grid (3000), and so on.
        // Each late turn is counted once.
        TScheduleCase{"ExchangeLongerThanThePeriodMakesEveryOtherTurnLate",
                      Second,
                      {LookupOfAPeriodAndAHalf},
                      {},
                      4999,
                      {{0, {0, 1500, 3000, 4500}}},
                      {{0, {200, 1700, 3200, 4700}}},
                      3},
        // Host 1 leaves at 1100, between its turns; host 0 keeps its turns,
        // and the key put back at 2100 is a new host with a first turn then, not its old
        // turns of 1250, 2250.
        TScheduleCase{"RemovedHostLosesItsTurnsAndComesBackAfresh",
                      {1000, 200, true},
                      {Answers, Answers},
                      {{1100, false, 1}, {2100, true, 1}},
                      3499,
                      {{0, {0, 1000, 2000, 3000}}, {1, {500, 2100, 3100}}},
                      {}},
        // Removed while its request is in flight: the time-out never comes.
        TScheduleCase{"RemovedInFlightNeverTimesOut",
                      {1000, 300, true},
                      {Silent, Answers},
                      {{100, false, 0}},
                      1999,
                      {{0, {0}}, {1, {500, 1500}}},
                      {}}),
    [](const testing::TestParamInfo<TScheduleCase>& AInfo) { return AInfo.param.Name; });

// A thousand hosts over ten seconds: every host's requests exactly one period apart, every
// gap between two requests of the sweep 10 ms, none twice in flight.
TEST(SweepSchedule, ThousandHostsKeepTheirPeriodsAndNeverBurst) {
    TScheduleCase c;
    c.Settings = {10000, 2000, true};
    c.Hosts.assign(1000, Answers);
    for (int i = 0; i < 100; ++i) c.Hosts[static_cast<std::size_t>(i) * 10] = Silent;
    c.RunUntil = 39999;
    const TRun run = Drive(c);
    EXPECT_EQ(run.DoubleSends, 0);
    EXPECT_EQ(run.LateTurns, 0u);
    std::vector<int64_t> all;
    for (const auto& [key, sends] : run.Sends) {
        ASSERT_EQ(sends.size(), 4u) << key;
        for (std::size_t i = 1; i < sends.size(); ++i) EXPECT_EQ(sends[i] - sends[i - 1], 10000);
        all.insert(all.end(), sends.begin(), sends.end());
    }
    std::sort(all.begin(), all.end());
    for (std::size_t i = 1; i < all.size(); ++i) ASSERT_EQ(all[i] - all[i - 1], 10) << i;
    EXPECT_EQ(run.TimeOuts.size(), 100u);
}

TEST(SweepSchedule, NextDueIsTheEarliestTurnOrTimeout) {
    TSweepSchedule schedule({1000, 300, true});
    EXPECT_EQ(schedule.NextDue(), -1);
    schedule.AddHosts({7, 8}, 100);
    EXPECT_EQ(schedule.NextDue(), 100);
    std::vector<TScheduleAction> done;
    schedule.Due(100, [&](const TScheduleAction& AAction) { done.push_back(AAction); });
    EXPECT_EQ(done, (std::vector<TScheduleAction>{{TScheduleAction::TKind::Send, 7}}));
    EXPECT_TRUE(schedule.InFlight(7));
    EXPECT_EQ(schedule.NextDue(), 400);  // 7's time-out before 8's turn at 600
    schedule.Ended(7, 150);
    EXPECT_EQ(schedule.NextDue(), 600);    // the ended exchange's time-out is void
    EXPECT_FALSE(schedule.RemoveHost(8));  // not in flight
    EXPECT_EQ(schedule.HostCount(), 1u);
}

}  // namespace
}  // namespace pingarnya
