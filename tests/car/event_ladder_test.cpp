// The event ladder: a new career, the field and column 0 by season points, the
// two lists, the payout, the simulated run's formula on a table of seeds, the
// winner rule, the records, the elimination bracket, whole seeded events that
// come out the same twice, and the contract's sponsor offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "frame/level_transition.h"
#include "kit/common/random_pool.h"
#include "car/drive/engine.h"
#include "car/event/event_ladder.h"
#include "car/parts/car_parts.h"
#include "car/race.h"
#include "car/setup/level_presets.h"
#include "car_test_support.h"
#include "career/career_record.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"

namespace {

class EventLadder : public CarTest {
protected:
    void SetUp() override
    {
        CarTest::SetUp();
        savedOptions = optionsRecord;
        careerRecord = CareerRecord{};
        careerRecord.carClass = 0;
        careerRecord.sponsor = 20;
        gameMode = 3;
        levelNumber = 1;
        carLanes[0].driverId = playerDriverId;
    }
    void TearDown() override
    {
        optionsRecord = savedOptions;
        levelNumber = 0;
        gameMode = 1;
        CarTest::TearDown();
    }

    // Every cell of column 0 from the bottom: driver ids.
    std::vector<std::int32_t> column(std::int32_t c, std::int32_t rows) const
    {
        std::vector<std::int32_t> ids;
        for (std::int32_t r = 0; r < rows; ++r)
            ids.push_back(eventLadder[r][c].driverId);
        return ids;
    }

    OptionsRecord savedOptions{};
};

TEST_F(EventLadder, NewCareerStartsFromTheTable)
{
    struct Case {
        std::int32_t difficulty, carClass;
        float money;
    };
    for (const Case c : {Case{0, 0, 300000.0f}, Case{1, 1, 100000.0f}, Case{1, 2, 100000.0f}}) {
        SCOPED_TRACE(c.carClass);
        optionsRecord.difficulty = c.difficulty;
        careerRecord.carClass = c.carClass;
        careerRecord.eventResults[2][7] = 4;
        careerRecord.sponsorBonus[1] = 5.0f;
        EXPECT_EQ(careerResetNew(), c.carClass * 5);
        EXPECT_EQ(careerRecord.money, c.money);
        EXPECT_EQ(careerRecord.salary, 20000.0f);
        EXPECT_EQ(careerRecord.contractTerm, 5);
        EXPECT_EQ(careerRecord.eventsLeft, 5);
        EXPECT_EQ(careerRecord.bestReactionTime, 2000.0f);
        EXPECT_EQ(careerRecord.bestSpeed, 100.0f);
        EXPECT_EQ(careerRecord.bestElapsedTime, 20000.0f);
        EXPECT_EQ(careerRecord.eventResults[2][7], 0);
        EXPECT_EQ(careerRecord.sponsorBonus[1], 0.0f);
        EXPECT_EQ(careerRecord.offerSponsor[3], -1);
        ASSERT_GE(careerRecord.sponsor, 0);
        ASSERT_LT(careerRecord.sponsor, sponsorRowCount);
        EXPECT_EQ(sponsorRows[careerRecord.sponsor].tier, 0);
        EXPECT_GE(careerRecord.crewChief, c.carClass * 10 + 8);
        EXPECT_LE(careerRecord.crewChief, c.carClass * 10 + 9);
        EXPECT_TRUE(std::equal(seasonPoints, seasonPoints + rosterSize, initialSeasonPoints));
    }
}

TEST_F(EventLadder, ALargerSponsorPaysMore)
{
    // Every offer lies in its row's range: each tier's lowest payment is
    // above every smaller tier's highest, and every row is a real one.
    float highest[3] = {0, 0, 0};
    float lowest[3] = {1e9f, 1e9f, 1e9f};
    for (const SponsorRow& row : sponsorRows) {
        ASSERT_GE(row.tier, 0);
        ASSERT_LE(row.tier, 2);
        EXPECT_GE(row.lowestPayment, 15000.0f);
        EXPECT_LT(row.lowestPayment, row.highestPayment);
        highest[row.tier] = std::max(highest[row.tier], row.highestPayment);
        lowest[row.tier] = std::min(lowest[row.tier], row.lowestPayment);
    }
    EXPECT_GT(lowest[2], highest[0]);
    EXPECT_GT(lowest[1], highest[0]);
    // The rows the pages show: index 2 large, 3 small.
    EXPECT_EQ(sponsorRows[2].tier, 2);
    EXPECT_EQ(sponsorRows[2].lowestPayment, 90000.0f);
    EXPECT_EQ(sponsorRows[3].tier, 0);
    EXPECT_EQ(sponsorRows[3].highestPayment, 30000.0f);
}

TEST_F(EventLadder, FieldSizeAndThePlayersSlot)
{
    struct Case {
        std::int32_t mode, carClass, laneDriver, size, playerRow;  // playerRow: -1 when not checked
    };
    const Case cases[] = {
        {3, 0, playerDriverId, 36, -1},  // 35 drivers stay, the player makes it even
        {3, 1, playerDriverId, 32, -1},  // 32 drops to 31, plus the player
        {3, 2, playerDriverId, 30, -1},
        {2, 0, 10, 34, -1},              // the player takes driver 10's place: 34, odd 33, + 1
        {2, 0, 1, 36, -1},               // below the class's first id: the player comes last
        {2, 0, 30, 36, -1},              // too far up the roster: as in a career
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.laneDriver);
        gameMode = c.mode;
        careerRecord.carClass = c.carClass;
        carLanes[0].driverId = c.laneDriver;
        std::fill(seasonPoints, seasonPoints + rosterSize, 0);
        eventBuildLadder();
        EXPECT_EQ(fieldSize, c.size);
        EXPECT_EQ(currentRound, 0);
        const std::vector<std::int32_t> ids = column(0, c.size);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), playerDriverId), 1);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), -1), 0);
        if (c.mode == 2 && c.laneDriver == 10) {
            EXPECT_EQ(std::count(ids.begin(), ids.end(), 10), 0);
        }
        EXPECT_EQ(eventLadder[c.size][0].driverId, -1);
    }
}

TEST_F(EventLadder, ColumnZeroBySeasonPoints)
{
    // Class 0 fields ids 2..36 and the player. Points: three with 3, two tied
    // on 2 (ids kept in order), one above 3000 left out, the rest 0.
    std::fill(seasonPoints, seasonPoints + rosterSize, 0);
    seasonPoints[20] = 3;
    seasonPoints[9] = 2;
    seasonPoints[5] = 2;
    seasonPoints[playerDriverId] = 1;
    seasonPoints[7] = 3001;
    careerRecord.currentEvent = 4;
    eventBuildLadder();
    ASSERT_EQ(fieldSize, 36);
    EXPECT_EQ(eventLadder[35][0].driverId, 20);
    EXPECT_EQ(eventLadder[34][0].driverId, 5);
    EXPECT_EQ(eventLadder[33][0].driverId, 9);
    EXPECT_EQ(eventLadder[32][0].driverId, playerDriverId);
    EXPECT_EQ(eventLadder[32][0].isPlayer, 1);
    EXPECT_EQ(eventLadder[31][0].driverId, 2);  // the zeros in id order
    EXPECT_EQ(eventLadder[31][0].lane, 1);
    EXPECT_EQ(eventLadder[0][0].driverId, -1);  // driver 7 was never seeded
    const std::vector<std::int32_t> ids = column(0, 36);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 7), 0);
    // The qualifying list reads column 0 from the bottom up, all unrun.
    EXPECT_EQ(qualifyingRanking[0].driverId, 20);
    EXPECT_EQ(qualifyingRanking[3].driverId, playerDriverId);
    EXPECT_FLOAT_EQ(qualifyingRanking[3].elapsedTime, 99999.99f);
    // Not the first event of a career: the points stay.
    EXPECT_EQ(seasonPoints[20], 3);
    careerRecord.currentEvent = 0;
    eventBuildLadder();
    EXPECT_EQ(seasonPoints[20], 0);
}

TEST_F(EventLadder, ListsKeepBestAndEveryRun)
{
    fieldSize = 4;
    rankingClearRuns();
    const std::int32_t ids[4] = {10, 11, 12, 13};
    for (std::int32_t i = 0; i < 4; ++i) {
        qualifyingRanking[i] = RunResult{ids[i], 99999.99f, 0, 99999.99f, 0, 0, 0, 0};
    }
    const auto run = [](std::int32_t row, std::int32_t id, float et, std::int32_t lane) {
        eventLadder[row][0] = RunResult{id, et, 0.05f, et + 0.05f, 300.0f, lane, 0, 0};
        rankingInsertRun(row, 0);
    };
    run(0, 12, 4.6f, 0);
    run(1, 10, 4.5f, 1);
    run(2, 13, 0.0f, 0);  // no time: 1000.0
    EXPECT_EQ(eventLadder[2][0].elapsedTime, 1000.0f);
    EXPECT_EQ(eventRunList[0].driverId, 10);
    EXPECT_EQ(eventRunList[1].driverId, 12);
    EXPECT_EQ(eventRunList[2].driverId, 13);
    EXPECT_EQ(eventRunList[3].driverId, -1);
    // A slower run of driver 10 only takes its lane; a faster one of 12 moves
    // it up and removes its old entry.
    run(3, 10, 4.9f, 0);
    run(4, 12, 4.4f, 1);
    std::vector<std::int32_t> order;
    for (std::int32_t i = 0; i < 4; ++i)
        order.push_back(qualifyingRanking[i].driverId);
    EXPECT_EQ(order, (std::vector<std::int32_t>{12, 10, 13, 11}));
    EXPECT_EQ(qualifyingRanking[1].lane, 0);
    EXPECT_FLOAT_EQ(qualifyingRanking[0].elapsedTime, 4.4f);
    rankingClearRuns();
    EXPECT_EQ(eventRunList[0].driverId, -1);
    EXPECT_FLOAT_EQ(eventRunList[0].elapsedTime, 8888.88f);
}

TEST_F(EventLadder, PayoutByTheFurthestColumn)
{
    struct Case {
        std::int32_t carClass, lastColumn;
        float prize;
    };
    const Case cases[] = {
        {0, 0, 2000.0f},  {0, 4, 11000.0f}, {1, 5, 14000.0f},  {0, 6, 17500.0f},
        {1, 7, 22000.0f}, {0, 8, 42000.0f}, {2, 0, 1000.0f}, {2, 8, 21000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastColumn);
        careerRecord.carClass = c.carClass;
        careerRecord.money = 1000.0f;
        careerRecord.salary = 20000.0f;
        careerRecord.crewChief = 0;  // the head of the Top Fuel block: 85000 an event
        careerRecord.totalWinnings = 500.0f;
        std::fill(std::begin(careerRecord.sponsorBonus), std::end(careerRecord.sponsorBonus), 100.0f);
        fieldSize = 0;
        eventLastColumn = c.lastColumn;
        EXPECT_EQ(eventPayout(), rosterSize);
        EXPECT_EQ(careerRecord.lastEventWinnings, c.prize);
        EXPECT_EQ(careerRecord.totalWinnings, 500.0f + c.prize);
        EXPECT_EQ(careerRecord.money, 20000.0f + 1000.0f + c.prize - 85000.0f + 500.0f);
    }
    careerRecord.crewChief = 400;  // a damaged career file: no fee, no fault
    eventPayout();
}

TEST_F(EventLadder, PayoutPointsAndStanding)
{
    for (auto& row : eventLadder)
        for (RunResult& cell : row)
            cell.driverId = -1;
    std::fill(seasonPoints, seasonPoints + rosterSize, 0);
    fieldSize = 4;
    for (std::int32_t r = 0; r < 4; ++r)
        eventLadder[r][1].driverId = 2 + r;  // qualifying column 1: +10 each
    eventLadder[0][4].driverId = 2;          // elimination and winner: +20 a cell
    eventLadder[0][5].driverId = 2;
    eventLadder[0][8].driverId = 3;
    for (std::int32_t i = 0; i < 4; ++i)
        qualifyingRanking[i].driverId = 5 - i;  // places 1..4: 8, 7, 6, 5
    seasonPoints[playerDriverId] = 40;
    seasonPoints[4] = 40;  // tied with the player, earlier in the order
    careerRecord.season = 1;
    eventLastColumn = 0;
    eventPayout();
    EXPECT_EQ(seasonPoints[2], 10 + 40 + 5);
    EXPECT_EQ(seasonPoints[3], 10 + 20 + 6);
    EXPECT_EQ(seasonPoints[4], 40 + 10 + 7);
    EXPECT_EQ(seasonPoints[5], 10 + 8);
    // 2: 55, 4: 57, player 40, 3: 36, 5: 18 -> the player is third.
    EXPECT_EQ(careerRecord.seasonRank[1], 3);
    careerRecord.season = 5;  // past the five season rows: nothing written
    eventPayout();
}

// The run's formula written out again from a replay of the same draws.
struct Expected {
    float reaction, elapsed, speed, total;
};

Expected formula(const std::vector<float>& u, const DriverProfile& p, std::int32_t round, std::int32_t k,
                 bool rookie, const LevelPreset& c)
{
    std::size_t i = 2;
    float g = (7.0f - static_cast<float>(round)) / 7.0f;
    float q = p.aggression - u[i++] * 0.05f;
    if (rookie)
        q *= k == 2 ? 0.955f : 0.94f;
    float e = 0.99f + ((1.0f - q) * 0.05f + 0.01f) * u[i++];
    float v = u[i++];
    if (v > 0.5f)
        g = v * g * 0.6f;
    v = u[i++];
    if (v > 0.1f)
        e -= v * 0.0125f;
    e = (2.0f - c.overallGrip) * (e + (c.surfaceTemperature - 60.0f) * 0.0004f + (c.airTemperature - 60.0f) * 0.0004f +
                                  (c.humidity - 23.0f) * 0.0003f + c.altitude * 0.000011f);
    if (e < 1.0f)
        e = 1.0f + u[i++] * 0.01f;
    const float d = (k == 0 ? 0.03f : k == 1 ? 0.0275f : 0.02f) * g;
    e += d;
    if (rookie)
        e += u[i++] * (k == 0 ? 0.03f : k == 1 ? 0.025f : 0.02f);
    const float w = std::clamp(q - d, 0.35f, 1.0f);
    float rt;
    if (u[i++] <= 1.0f - (1.0f - p.reactionBase) * 0.1f)
        rt = 0.035f + 0.085f * (1.0f - p.reactionBase) + 0.02f * u[i++];
    else
        rt = 20000.0f - 0.09f * u[i++];
    if (u[i++] > 1.0f - (0.95f - p.launchSkill) * 0.1f)
        return {rt, 0.0f, 0.0f, 0.0f};
    const float cc = 0.95f - p.aggression;
    v = u[i++];
    if (v > 1.0f - 0.1f * cc)
        e += 2.0f * v;
    v = u[i++];
    if (v > 1.0f - 0.4f * cc)
        e += 0.2f * v;
    const float z = (1.05f - 0.5f * p.aggression) * (g + 1.0f) * 0.4f * (k == 2 ? 0.4f : 1.0f);
    v = u[i++];
    if (v > 1.0f - z)
        e += v * (1.2f - p.reactionSkill) + 0.1f;
    const float base = k == 0 ? 4.425f : k == 1 ? 4.67f : 6.655f;
    const float speedBase = (k == 0 ? 336.0f : k == 1 ? 335.0f : 209.0f) - (k == 2 ? 15.0f : 10.0f) * u[i++];
    Expected out;
    out.reaction = rt * 1.0204082f;
    // Rookie: the field's elapsed times eased, a Top Fuel's by 0.03 of e, a
    // Funny Car's by 0.025.
    const float eased = rookie ? e + (k == 0 ? 0.03f : k == 1 ? 0.025f : 0.0f) : e;
    out.elapsed = (0.25f * (1.0f - w) + base) * eased * 1.0204082f;
    out.speed = (speedBase - (1.0f - w) * 35.0f) / e * 0.98f;
    out.total = out.reaction >= 1000.0f ? 0.0f : out.elapsed + out.reaction;
    return out;
}

TEST_F(EventLadder, SimulatedRunsFollowTheirFormula)
{
    struct Case {
        std::uint32_t seed;
        std::int32_t carClass, round, difficulty;
        float grip, air, humidity, altitude;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 1.0f, 80.0f, 0.0f, 0.0f},     {7, 1, 2, 1, 1.0f, 80.0f, 0.0f, 0.0f},
        {42, 2, 5, 0, 0.97f, 95.0f, 40.0f, 1200.0f}, {99, 0, 7, 1, 1.03f, 60.0f, 23.0f, 5000.0f},
        {1234, 1, 4, 0, 0.95f, 70.0f, 55.0f, 300.0f}, {31337, 2, 1, 1, 1.0f, 85.0f, 10.0f, 0.0f},
    };
    levelNumber = 2;  // no track factor
    int broken = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        careerRecord.carClass = c.carClass;
        optionsRecord.difficulty = c.difficulty;
        levelPresetCurrent = levelPresetNeutral();
        levelPresetCurrent.overallGrip = c.grip;
        levelPresetCurrent.airTemperature = c.air;
        levelPresetCurrent.humidity = c.humidity;
        levelPresetCurrent.altitude = c.altitude;
        currentRound = c.round;
        eventLadder[3][c.round] = RunResult{5 + c.carClass * 50, 0, 0, 0, 0, 1, 0, 0};

        randomPoolReset(c.seed);
        std::vector<float> draws;
        for (int i = 0; i < 24; ++i)
            draws.push_back(randomPoolFloat("test"));
        randomPoolReset(c.seed);
        carLaunchTorqueHuman = carLaunchTorqueComputer = 1.0f;
        raceSimulateRun(3);
        // A simulated run sets the engine's launch torque factors.
        EXPECT_EQ(carLaunchTorqueHuman, 0.985f);
        EXPECT_EQ(carLaunchTorqueComputer, 0.98f);
        const Expected want = formula(draws, driverProfileFor(5 + c.carClass * 50), c.round, c.carClass,
                                      c.difficulty == 0, levelPresetCurrent);
        const RunResult& got = eventLadder[3][c.round];
        EXPECT_FLOAT_EQ(got.reactionTime, want.reaction);
        EXPECT_FLOAT_EQ(got.elapsedTime, want.elapsed);
        EXPECT_FLOAT_EQ(got.trapSpeed, want.speed);
        EXPECT_FLOAT_EQ(got.totalTime, want.total);
        broken += got.elapsedTime == 0.0f;
        if (got.elapsedTime > 0.0f) {
            EXPECT_GT(got.elapsedTime, c.carClass == 2 ? 6.5f : 4.4f);
            EXPECT_LT(got.trapSpeed, c.carClass == 2 ? 215.0f : 345.0f);
        }
    }
    EXPECT_LT(broken, 6);
    // The player's cell is only marked.
    eventLadder[4][currentRound] = RunResult{playerDriverId, 5, 5, 5, 5, 0, 1, 0};
    raceSimulateRun(4);
    EXPECT_EQ(eventLadder[4][currentRound].reactionTime, -99999.0f);
    EXPECT_EQ(eventLadder[4][currentRound].totalTime, 0.0f);
}

// The high tracks' factors on the field's runs, read from the trap speed
// (inversely as the factor): the fuel cars quicker on 37 and 38 at pro only,
// as quick as anywhere on 13 and 14 (on rookie they pay the altitude in full,
// as the player's car does); the Pro Stocks slower on both on rookie.
TEST_F(EventLadder, TheHighTracksFactorsByClassAndDifficulty)
{
    struct Case {
        std::int32_t carClass, difficulty, level;
        float factor;
    } const cases[] = {
        {0, 1, 37, 1.0f / 1.04f}, {1, 1, 38, 1.0f / 1.04f}, {0, 0, 37, 1.0f}, {1, 0, 38, 1.0f},
        {0, 0, 13, 1.0f},         {1, 0, 14, 1.0f},         {0, 1, 13, 1.0f}, {2, 0, 13, 1.03f},
        {2, 0, 37, 1.03f},        {2, 1, 37, 1.0f},         {2, 1, 14, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.carClass << " difficulty " << c.difficulty << " level "
                                        << c.level);
        careerRecord.carClass = c.carClass;
        optionsRecord.difficulty = c.difficulty;
        levelPresetCurrent = levelPresetNeutral();
        currentRound = 0;
        const auto trapOn = [&](std::int32_t level, std::uint32_t seed) {
            levelNumber = level;
            eventLadder[3][0] = RunResult{5 + c.carClass * 50, 0, 0, 0, 0, 1, 0, 0};
            randomPoolReset(seed);
            raceSimulateRun(3);
            return eventLadder[3][0].trapSpeed;
        };
        // A seed whose run does not break.
        std::uint32_t seed = 1;
        while (trapOn(2, seed) == 0.0f && seed < 50)
            ++seed;
        const float plain = trapOn(2, seed);
        ASSERT_GT(plain, 0.0f);
        EXPECT_NEAR(plain / trapOn(c.level, seed), c.factor, 1e-5f);
    }
}

// The player's own pairing skipped: the opponent's run, drawn as ever, runs
// alone and neither misses the start nor breaks, so it gets a time; the
// same draws for a driver of a computer pairing do miss or break. Either way
// the pool goes on from the same place: the event's later draws are as they
// were.
TEST_F(EventLadder, ASkippedPlayersOpponentAlwaysGetsATime)
{
    levelNumber = 2;
    levelPresetCurrent = levelPresetNeutral();
    const RunResult player{playerDriverId, 0, 0, 0, 0, 0, 1, 0};
    int broken = 0, missed = 0;
    for (std::uint32_t seed = 1; seed < 20000 && (broken < 3 || missed < 3); ++seed) {
        // The Top Fuel field's drivers in turn.
        const RunResult opponent{2 + static_cast<std::int32_t>(seed % 15), 0, 0, 0, 0, 1, 0, 0};
        currentRound = 1;
        currentPairing = 1;
        eventLadder[3][1] = opponent;
        randomPoolReset(seed);
        raceSimulateRun(3);
        const float next = randomPoolFloat("test");
        const bool breaks = eventLadder[3][1].elapsedTime == 0.0f;
        const bool misses = eventLadder[3][1].reactionTime >= 1000.0f;
        if (!breaks && !misses)
            continue;
        SCOPED_TRACE(seed);
        broken += breaks;
        missed += misses;
        eventLadder[2][1] = player;
        eventLadder[3][1] = opponent;
        eventLadder[4][1].driverId = 5;  // the round goes on
        randomPoolReset(seed);
        raceSimulateAndRecord();
        EXPECT_EQ(randomPoolFloat("test"), next);
        const RunResult& run = eventLadder[3][1];
        EXPECT_GT(run.elapsedTime, 4.4f);
        EXPECT_GT(run.trapSpeed, 200.0f);
        EXPECT_GT(run.reactionTime, 0.0f);
        EXPECT_LT(run.reactionTime, 1.0f);
        EXPECT_FLOAT_EQ(run.totalTime, run.elapsedTime + run.reactionTime);
        EXPECT_EQ(eventLadder[2][1].reactionTime, -99999.0f) << "the player's own cell is only marked";
    }
    EXPECT_GE(broken, 1);
    EXPECT_GE(missed, 1);
}

TEST_F(EventLadder, PairWinnerAndRecords)
{
    struct Case {
        float totalA, rtA, totalB, rtB;
        std::int32_t winnerRow;
    };
    const Case cases[] = {
        {4.6f, 0.05f, 4.7f, 0.04f, 0},   // the smaller total
        {4.6f, 0.05f, 4.6f, 0.04f, 1},   // a tie goes to B
        {0.0f, 20000.f, 4.9f, 0.05f, 1}, // a missed start has no total
        {4.9f, 0.05f, 0.0f, 0.04f, 0},
        {0.0f, 0.03f, 0.0f, 0.05f, 0},   // both broken: the quicker reaction
        {0.0f, 0.05f, 0.0f, 0.05f, 1},
        {0.0f, -0.02f, 0.0f, -0.05f, 0}, // both negative: A only when greater
        {0.0f, -0.05f, 0.0f, -0.05f, 1},
        {0.0f, 0.05f, 0.0f, -0.01f, 1},  // one negative: that one
    };
    fieldSize = 4;
    gameMode = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.totalA << " " << c.totalB);
        currentRound = 5;
        currentPairing = 0;
        for (auto& row : eventLadder)
            for (RunResult& cell : row)
                cell = RunResult{-1, 0, 0, 0, 0, 0, 0, 0};
        eventLadder[0][5] = RunResult{10, c.totalA, c.rtA, c.totalA, 300, 0, 0, 1};
        eventLadder[1][5] = RunResult{11, c.totalB, c.rtB, c.totalB, 300, 1, 0, 0};
        EXPECT_EQ(eventPairFinish(), c.winnerRow);
        EXPECT_EQ(eventLadder[0][6].driverId, 10 + c.winnerRow);
    }

    // Records: a speed or a time equal to the record changes nothing.
    careerRecord.carClass = 1;
    optionsRecord.worldRecordSpeed[1] = 333.58f;
    optionsRecord.worldRecordTime[1] = 4.665f;
    std::strcpy(optionsRecord.worldRecordSpeedHolder[1], "Holder");
    std::strcpy(optionsRecord.worldRecordTimeHolder[1], "Holder");
    std::snprintf(careerRecord.playerName, sizeof careerRecord.playerName, "A name of thirty-one characters");
    const auto pair = [&](RunResult a, RunResult b) {
        currentRound = 0;
        currentPairing = 0;
        eventLadder[0][0] = a;
        eventLadder[1][0] = b;
        eventPairFinish();
    };
    pair({10, 4.665f, 0.05f, 4.7f, 333.58f, 0, 0, 0}, {11, 4.7f, 0.05f, 4.75f, 300.0f, 1, 0, 0});
    EXPECT_STREQ(optionsRecord.worldRecordSpeedHolder[1], "Holder");
    EXPECT_STREQ(optionsRecord.worldRecordTimeHolder[1], "Holder");
    pair({10, 4.7f, 0.05f, 4.75f, 300.0f, 0, 0, 0},
         {playerDriverId, 4.6f, 0.05f, 4.65f, 334.0f, 1, 1, 0});
    EXPECT_FLOAT_EQ(optionsRecord.worldRecordSpeed[1], 334.0f);
    EXPECT_FLOAT_EQ(optionsRecord.worldRecordTime[1], 4.6f);
    // A long name is cut to the 30-character field, terminated.
    EXPECT_EQ(std::strlen(optionsRecord.worldRecordTimeHolder[1]), 29u);
    EXPECT_EQ(std::strncmp(optionsRecord.worldRecordTimeHolder[1], careerRecord.playerName, 29), 0);
}

// A whole event of computer drivers, skipped pair by pair to the end.
struct EventOutcome {
    std::vector<std::uint8_t> ladder;
    std::vector<std::int32_t> points;
    float money;
    float recordSpeed, recordTime;
    std::int32_t rounds;
};

EventOutcome runEvent(std::uint32_t seed, std::int32_t carClass)
{
    randomPoolReset(seed);
    optionsRecord.worldRecordSpeed[carClass] = carClass == 2 ? 150.0f : 300.0f;
    optionsRecord.worldRecordTime[carClass] = 9.0f;
    careerRecord.carClass = carClass;
    careerResetNew();
    careerRecord.currentEvent = 3;  // keep the initial points for the seeding
    levelPresetChoice = -1;         // the conditions table is built afresh
    eventBuildLadder();
    int pairs = 0;
    while (currentRound < 8 && pairs < 200) {
        raceSimulateAndRecord();
        ++pairs;
    }
    eventPayout();
    EventOutcome out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(eventLadder);
    out.ladder.assign(bytes, bytes + sizeof eventLadder);
    out.points.assign(seasonPoints, seasonPoints + rosterSize);
    out.money = careerRecord.money;
    out.recordSpeed = optionsRecord.worldRecordSpeed[carClass];
    out.recordTime = optionsRecord.worldRecordTime[carClass];
    out.rounds = currentRound;
    return out;
}

TEST_F(EventLadder, SeededEventsComeOutTheSameTwice)
{
    constexpr std::int32_t bracket[16] = {1, 16, 8, 9, 4, 13, 5, 12, 2, 15, 7, 10, 3, 14, 6, 11};
    for (std::int32_t carClass = 0; carClass < 3; ++carClass) {
        SCOPED_TRACE(carClass);
        const EventOutcome first = runEvent(1000 + carClass, carClass);
        // The qualifying order, read before the second run rebuilds it.
        std::vector<std::int32_t> qualified;
        for (std::int32_t i = 0; i < 16; ++i)
            qualified.push_back(qualifyingRanking[i].driverId);
        ASSERT_EQ(first.rounds, 8);
        for (std::int32_t row = 0; row < 16; ++row)
            EXPECT_EQ(eventLadder[row][4].driverId, qualified[bracket[row] - 1]) << row;
        // Every later cell is a winner of its pair in the column before.
        for (std::int32_t c = 5; c <= 8; ++c)
            for (std::int32_t row = 0; row < (1 << (8 - c)); ++row) {
                const std::int32_t id = eventLadder[row][c].driverId;
                EXPECT_TRUE(id == eventLadder[2 * row][c - 1].driverId || id == eventLadder[2 * row + 1][c - 1].driverId);
            }
        EXPECT_GT(first.recordSpeed, carClass == 2 ? 150.0f : 300.0f);
        EXPECT_LT(first.recordTime, 9.0f);

        const EventOutcome second = runEvent(1000 + carClass, carClass);
        EXPECT_EQ(first.ladder, second.ladder);
        EXPECT_EQ(first.points, second.points);
        EXPECT_EQ(first.money, second.money);
        EXPECT_EQ(first.recordSpeed, second.recordSpeed);
        EXPECT_EQ(first.recordTime, second.recordTime);
        const EventOutcome other = runEvent(2000 + carClass, carClass);
        EXPECT_NE(first.ladder, other.ladder);
    }
}

TEST_F(EventLadder, QualifyingRefillChangesLanesSlowestFirst)
{
    fieldSize = 4;
    currentRound = 1;
    gameMode = 1;
    for (auto& row : eventLadder)
        for (RunResult& cell : row)
            cell = RunResult{-1, 0, 0, 0, 0, 0, 0, 0};
    rankingClearRuns();
    for (std::int32_t i = 0; i < 4; ++i)
        qualifyingRanking[i] = RunResult{20 + i, 99999.99f, 0, 99999.99f, 0, 0, 0, 0};
    const float et[4] = {4.8f, 4.6f, 4.9f, 4.5f};
    for (std::int32_t row = 0; row < 4; ++row)
        eventLadder[row][1] = RunResult{20 + row, et[row], 0.05f, et[row] + 0.05f, 300, row & 1, 0, 0};
    currentPairing = 0;
    eventPairFinish();
    eventPairFinish();
    ASSERT_EQ(currentRound, 2);
    // Lane 0 rows take the slowest lane-1 drivers, lane 1 rows the lane-0 ones.
    EXPECT_EQ(column(2, 4), (std::vector<std::int32_t>{21, 22, 23, 20}));
    for (std::int32_t row = 0; row < 4; ++row)
        EXPECT_EQ(eventLadder[row][2].lane, row & 1);
    EXPECT_EQ(eventRunList[0].driverId, -1);

    // Unbalanced lanes: every row still gets a driver, each once.
    currentRound = 1;
    currentPairing = 0;
    for (std::int32_t row = 0; row < 4; ++row)
        eventLadder[row][1].lane = 0;
    eventPairFinish();
    eventPairFinish();
    std::vector<std::int32_t> ids = column(2, 4);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::int32_t>{20, 21, 22, 23}));
}

TEST_F(EventLadder, ContractOffersNeverTheEmptyRow)
{
    // Five won events on a tier-1 sponsor earn tier 2; row 19 is tier 2 but
    // pays nothing and is never offered.
    std::set<std::int32_t> offered;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        randomPoolReset(seed);
        careerRecord = CareerRecord{};
        careerRecord.sponsor = 0;  // tier 1
        careerRecord.contractTerm = 5;
        careerRecord.eventsLeft = 1;
        careerRecord.currentEvent = 2;
        careerRecord.season = 1;
        careerRecord.salary = 45000.0f;
        for (std::int32_t e : {0, 1})
            careerRecord.eventResults[1][e] = 1;
        for (std::int32_t e : {20, 21, 22})
            careerRecord.eventResults[0][e] = 1;
        for (auto& row : eventLadder)
            for (RunResult& cell : row)
                cell = RunResult{-1, 0, 0, 0, 0, 0, 0, 0};
        eventLadder[0][7] = RunResult{playerDriverId, 4.5f, 0.05f, 4.55f, 330, 0, 1, 1};
        eventLadder[1][7] = RunResult{9, 4.6f, 0.05f, 4.65f, 330, 1, 0, 0};
        currentRound = 7;
        currentPairing = 0;
        eventPairFinish();
        EXPECT_EQ(careerRecord.eventResults[1][2], 1);
        EXPECT_EQ(careerRecord.eventsLeft, 0);
        EXPECT_EQ(careerRecord.sponsorBonus[3], 100000.0f);  // -25000 + 5 wins
        EXPECT_EQ(careerRecord.sponsorBonus[4], 40000.0f);
        // Promoted: the current sponsor keeps its place as the first offer.
        EXPECT_EQ(careerRecord.offerSponsor[0], 0);
        EXPECT_EQ(careerRecord.offerPayment[0], 45000.0f);
        EXPECT_EQ(careerRecord.offerTerm[0], 5);
        for (int i = 1; i < 4; ++i) {
            const std::int32_t s = careerRecord.offerSponsor[i];
            if (s < 0)
                continue;
            ASSERT_LT(s, sponsorRowCount);
            EXPECT_EQ(sponsorRows[s].tier, 2);
            EXPECT_GE(careerRecord.offerPayment[i], sponsorRows[s].lowestPayment);
            EXPECT_LE(careerRecord.offerPayment[i], sponsorRows[s].highestPayment);
            EXPECT_GE(careerRecord.offerTerm[i], 3);
            EXPECT_LE(careerRecord.offerTerm[i], 5);
            offered.insert(s);
        }
    }
    EXPECT_GE(offered.size(), 2u);
}

}  // namespace
