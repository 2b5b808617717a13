// An event on one table, the event ladder: every run of the event, in the
// four qualifying rounds and the elimination rounds, is one RunResult cell in
// a grid of 50 rows by 9 columns; beside it the run list of the current
// qualifying round and the qualifying list of every driver's best run. Here
// are the reset of a new career, the building of an event's field and first
// column from the season points, the list operations, the payout at the end
// of an event, the simulated runs of computer pairings and the settling of a
// pair (records, winner, next round, elimination seeding, and at the end of a
// career event the result, the contract and the sponsor offers).
#pragma once

#include <cstddef>
#include <cstdint>

#include "car/race.h"

// One run of one driver; the layout is the career screens' and the saves'.
struct RunResult {
    std::int32_t driverId;  // roster index 0 to 142 (142 the player); -1 empty
    float elapsedTime;      // seconds; 1000.0 when the run has no time
    float reactionTime;     // seconds; -99999.0 for the player's cell before the run
    float totalTime;        // reaction plus elapsed; 0 when the run is void
    float trapSpeed;        // mph
    std::int32_t lane;
    std::int32_t isPlayer;
    std::int32_t laneChoice;  // 1: this driver picks the pair's lanes
};
static_assert(sizeof(RunResult) == 32);
static_assert(offsetof(RunResult, trapSpeed) == 16 && offsetof(RunResult, laneChoice) == 28);

// Changes with every ladder built and every new career, so what was settled
// for one event is never taken for another's.
extern std::uint32_t eventLadderSerial;

constexpr std::int32_t ladderRows = 50;
constexpr std::int32_t ladderColumns = 9;  // 0-3 qualifying, 4-7 elimination, 8 the winner
constexpr std::int32_t rosterSize = 143;
constexpr std::int32_t playerDriverId = 142;

struct SponsorRow {
    std::int32_t tier;  // 0 the sponsors a new driver can start with
    float lowestPayment;
    float highestPayment;
};
constexpr std::int32_t sponsorRowCount = 20;
extern const SponsorRow sponsorRows[sponsorRowCount];
extern const std::int32_t initialSeasonPoints[rosterSize];

extern RunResult eventLadder[ladderRows][ladderColumns];
extern RunResult eventRunList[ladderRows];
extern RunResult qualifyingRanking[ladderRows];
extern std::int32_t fieldSize;  // the lists' entry count
// currentRound, the ladder column 0 to 8, sits with the race (car/race.h).
extern std::int32_t currentPairing;  // pair p: rows 2p and 2p + 1
extern std::int32_t eventLastColumn;  // the last column the player reached
extern std::int32_t playerEliminated;
extern std::int32_t skipAllAllowed;
extern std::int32_t seasonPoints[rosterSize];
// The car the player races in a single event: the driver chosen on its car
// select when the ladder was built. -1 in a career, whose sponsor's livery
// decides.
extern std::int32_t eventPlayerCar;

// A new career in the career record; returns class x 5.
std::int32_t careerResetNew();
// Starts an event: the field of the career class, column 0 by season points,
// the lists, and the track conditions.
void eventBuildLadder();
// The qualifying list keeps each driver's best run; the run list every run of
// the round in ascending elapsed time; clearing empties the run list.
void rankingInsertBest(std::int32_t row, std::int32_t column);
void rankingInsertRun(std::int32_t row, std::int32_t column);
void rankingClearRuns();
// Prize, money and season points at the end of an event; the player's place
// in the standings. Returns the number of drivers ranked (143).
std::int32_t eventPayout();

// The run of a computer driver in cell (row, current round), from the
// driver's profile, the class, the round, the difficulty, the track and the
// conditions; the player's cell is only marked as not yet run.
void raceSimulateRun(std::int32_t row);
// Both runs of the current pair, then eventPairFinish; the winner's row.
std::int32_t raceSimulateAndRecord();
// Settles the current pair; returns the winner's row.
std::int32_t eventPairFinish();
