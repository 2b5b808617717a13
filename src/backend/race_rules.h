// How a race is settled from what its two games reported: which report says
// what of each run, whether two accounts of a run agree, which side a
// dispute goes against, and what each racer is booked. Plain functions over
// the reports; the store reads them from its file and writes the outcome.
#pragma once

#include <cstdint>

namespace backend {

// One player's statistics as reported: ten values, 3 to 6 the bits of
// floats, the others whole numbers.
struct StatsValues {
    std::uint32_t v[10] = {};
};

// The record kinds of a report: a run as the reporter saw it (or the race's
// start), and a run the reporter had not seen end when it reported.
constexpr std::uint32_t kRecordRun = 1;
constexpr std::uint32_t kRecordRunning = 2;

// What a report is: the race's start (every record provisional), the
// reporter's own run ended while the other's still went on, or both runs
// ended. Kept in race_reports.final.
enum class ReportKind : int { Provisional = 0, Final = 1, OwnRun = 2 };

// How a race's reports were settled: not yet; both final reports agreed on
// the result; they disputed it and nothing is booked; one final report, the
// other racer silent; booked on the loser's own final report before the
// winner's came; a dispute decided against one side.
enum class RaceOutcome : int { Open = 0, Agreed = 1, Disputed = 2, OneReport = 3, Conceded = 4, Overruled = 5 };

// What the answer to a report tells its game (the u32 after 21/31's bool).
enum class Booking : std::uint32_t {
    Pending = 0,          // kept; the race is not decided yet
    Recorded = 1,         // booked as this report has it, the reporter's times counted
    TimesNotCounted = 2,  // booked as this report has it; the reporter's times not confirmed
    Disputed = 3,         // the race is disputed: nothing booked
    Overruled = 4,        // booked as the other racer's report has it
    TimesAwaited = 5,     // booked as this report has it; the reporter's times wait for the other's report
};

// The two accounts of a run agree within what the link explains: the times
// travel in whole milliseconds, the trap speed as a float.
constexpr std::int64_t kRunToleranceMs = 1;
constexpr float kTrapSpeedTolerance = 0.01f;
// A racer's claim to have finished first (or level) is contradicted when its
// own account of its run reached the back end this much after the other's:
// the first finisher's game reports its run as it crosses the line.
constexpr std::int64_t kFinishOrderSlackMs = 1000;

// Values 3 to 6 of a record are the bits of floats.
float StatFloat(std::uint32_t bits);
std::uint32_t StatBits(float value);

bool IsProvisional(const StatsValues& r);
// Out of the race: disqualified (fouled, crashed, stopped, counted out).
bool IsOut(const StatsValues& r);
bool HasResult(const StatsValues& r);
// Reaction and elapsed time in whole milliseconds, as the game compares runs.
std::int64_t TotalMs(const StatsValues& r);

// The game's own rule: a run out of the race has no result; one that
// finished wins over one out, else the smaller total wins and equal totals
// tie. The record with its win, loss and tie set by that rule.
StatsValues WithResultByTimes(const StatsValues& own, const StatsValues& other);
// A final report's two records follow the rule (an edited one may not).
bool FollowsTimes(const StatsValues& own, const StatsValues& other);
// Two accounts of one run: the same end (out, crashed) and the same times
// within the tolerance.
bool RunsAgree(const StatsValues& a, const StatsValues& b);

// Everything the two games said of a race, by racer (0: the smaller pid).
struct RaceAccounts {
    std::uint32_t racers[2] = {};
    ReportKind kind[2] = {ReportKind::Provisional, ReportKind::Provisional};
    bool reported[2] = {};
    // Racer i's record of itself in its latest own-run or final report.
    bool hasOwn[2] = {};
    StatsValues own[2];
    // Racer i's record of the other racer in its final report.
    bool hasOther[2] = {};
    StatsValues other[2];
    // When racer i's own account of its ended run first reached the back
    // end (0: none did).
    std::int64_t doneAt[2] = {};
    // Disputes charged to each racer in other races.
    std::int64_t disputes[2] = {};
};

struct Settlement {
    bool decided = false;
    RaceOutcome outcome = RaceOutcome::Open;
    bool book[2] = {};
    StatsValues booked[2];
    // The run's times count on the leaderboard.
    bool timed[2] = {};
    bool charged[2] = {};
};

// Decides the race when its reports allow: both final reports in; or one
// that concedes the race; or, with due set (the other racer is gone or its
// time ran out), one final report alone.
Settlement Settle(const RaceAccounts& accounts, bool due);

// Whether racer i's run times count: the other game confirms them (its
// account agrees with the racer's own, or is the only one there is). A
// racer's own account alone never counts.
bool TimesCount(const RaceAccounts& accounts, int i);

}  // namespace backend
