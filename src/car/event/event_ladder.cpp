/*
 * Seeds an event's field from the season points, ranks its runs and pays out money and points at
 * the end. careerResetNew loads the starting points; eventBuildLadder sorts the drivers by them
 * into column 0 of eventLadder and sets fieldSize, which bounds the ranking lists, so it has to
 * run before any run is inserted. rankingInsertRun copies a ladder cell into the two lists sorted
 * by time. eventPayout reads the ladder, the ranking and eventLastColumn, and adds to the
 * seasonPoints from which a later ladder is seeded.
 */
#include "car/event/event_ladder.h"

#include <algorithm>
#include <iterator>

#include "kit/state/level_words.h"
#include "kit/common/random_pool.h"
#include "car/car_data.h"
#include "car/race.h"
#include "car/setup/level_presets.h"
#include "car/setup/crew_chief.h"
#include "kit/state/career_record.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"

// Tier (0 small, 1 medium, 2 large) and the payment range per event, by
// sponsor index: the sponsorship pages' table, so a larger sponsor pays more.
const SponsorRow sponsorRows[sponsorRowCount] = {
    {1, 45000, 55000}, {1, 45000, 60000}, {2, 90000, 105000}, {0, 15000, 30000}, {2, 85000, 95000},
    {0, 20000, 35000}, {1, 50000, 65000}, {1, 45000, 65000},  {0, 20000, 25000}, {1, 40000, 60000},
    {1, 50000, 70000}, {0, 25000, 35000}, {0, 20000, 30000},  {1, 45000, 75000}, {2, 80000, 100000},
    {0, 25000, 30000}, {2, 90000, 110000}, {2, 80000, 95000}, {0, 15000, 25000}, {2, 85000, 95000},
};

// Level number by event index. A level can serve two events, as 15 does at indexes 3 and 19, so a
// level does not identify its event.
const std::int32_t eventLevelTable[eventCount] = {1,  5,  23, 15, 17, 35, 7,  3,  31, 21, 9, 19,
                                                  13, 27, 37, 11, 33, 29, 25, 15, 21, 17, 1};

// Starting points by driver id, which order the first ladder after a reset. The largest, 2164,
// lies inside the 0 to 3000 range that eventBuildLadder scans.
const std::int32_t initialSeasonPoints[rosterSize] = {
    0,    0,    1098, 1531, 502,  700, 840, 1242, 1668, 1994, 592, 1368, 1440, 695, 445, 628, 1000, 1, 1, 1,
    1,    1,    1,    1,    1,    1,   1,   1,    1,    1,    1,   1,    1,    1,   1,   1,   1,    0, 0, 0,
    0,    1883, 1405, 1375, 755,  1586, 1338, 1192, 1188, 1565, 803, 599, 591, 1,  1,   1,   1,    1, 1, 2,
    1,    1,    1,    1,    1,    1,   1,   1,    1,    1,    1,   1,    1,    0,   0,   0,   0,    0, 0, 2164,
    1441, 1023, 566,  256,  1000, 900, 800, 1,    1,    1,    1,   1,    1,    1,   1,   1,   1,    1, 1, 1,
    1,    1,    1,    1,    1,    1,   1,   0,    0,    1,    0,   0,    0,    0,   0,   0,   0,    0, 0, 0,
    0,    0,    0,    0,    0,    0,   0,   0,    0,    0,    0,   0,    0,    0,   0,   0,   0,    0, 0, 0,
    0,    0,    0,
};

RunResult eventLadder[ladderRows][ladderColumns];
RunResult eventRunList[ladderRows];
RunResult qualifyingRanking[ladderRows];
std::int32_t fieldSize;
std::int32_t currentRound;
std::int32_t currentPairing;
std::int32_t eventLastColumn;
std::int32_t playerEliminated;
std::int32_t skipAllAllowed;
std::int32_t seasonPoints[rosterSize];
// Goes up on each career reset and each new ladder, so a changed value shows that the ladder's
// contents are no longer the same.
std::uint32_t eventLadderSerial;
std::int32_t eventPlayerCar = -1;

namespace {

// Slower than any real run, so an unused entry gives way to the first time inserted.
constexpr float unrunTime = 99999.99f;
constexpr float clearedRunTime = 8888.88f;
// A new career's sponsor comes from a wrapping pool: a run of draws without
// three clear low bits cannot go on for ever.
constexpr int sponsorDrawLimit = 4096;

// A class's drivers have consecutive ids: {2, 35} covers 2 to 36.
struct ClassField {
    std::int32_t firstId;
    std::int32_t count;
};
constexpr ClassField classFields[3] = {{2, 35}, {53, 32}, {102, 29}};

std::int32_t careerClass()
{
    return std::clamp(careerRecord.carClass, 0, 2);
}

bool validDriver(std::int32_t id)
{
    return id >= 0 && id < rosterSize;
}

// The driver is set to -1 because the zero of a cleared cell would pass validDriver as a real id.
RunResult emptyCell()
{
    RunResult c{};
    c.driverId = -1;
    return c;
}

// The list's entries hold fieldSize at most and never more than its room.
std::int32_t listLength()
{
    return std::clamp(fieldSize, 0, ladderRows);
}

// Walks the table in a circle and gives each tier-0 row a one in eight chance, so rows met early,
// from row 3 on, are favoured. Only tier-0 rows count as draws; a table without one would keep the
// loop from ending.
void pickStartingSponsor()
{
    std::int32_t row = 0;
    for (int draws = 0; draws < sponsorDrawLimit; row = (row + 1) % sponsorRowCount) {
        if (sponsorRows[row].tier != 0)
            continue;
        ++draws;
        if ((randomPoolInt() & 7) == 0) {
            careerRecord.sponsor = row;
            return;
        }
    }
    careerRecord.sponsor = 3;  // the first tier-0 row
}

}  // namespace

std::int32_t careerResetNew()
{
    ++eventLadderSerial;
    CareerRecord& c = careerRecord;
    for (auto& season : c.eventResults)
        std::fill(std::begin(season), std::end(season), 0);
    std::fill(std::begin(c.seasonRank), std::end(c.seasonRank), 0);
    std::fill(std::begin(c.sponsorBonus), std::end(c.sponsorBonus), 0.0f);
    std::fill(std::begin(c.classPoints), std::end(c.classPoints), 0);
    c.playerPoints = 0;
    c.totalWinnings = c.lastEventWinnings = c.lastEventDamages = 0.0f;
    playerCarDamage = 0.0f;
    c.challengesOffered = c.challengesAccepted = c.challengesWon = 0;
    c.challengeWinnings = 0.0f;

    for (int i = 0; i < 4; ++i) {
        c.offerSponsor[i] = -1;
        c.offerPayment[i] = 0.0f;
        c.offerTerm[i] = 0;
    }
    c.challenger = -1;
    c.wager = 0.0f;

    // Difficulty 0 starts with three times the money of the others.
    c.money = optionsRecord.difficulty != 0 ? 100000.0f : 300000.0f;
    c.contractTerm = 5;
    c.eventsLeft = 5;
    c.season = 0;
    c.currentEvent = 0;
    c.salary = 20000.0f;
    c.bestReactionTime = careerStartBestReactionTime;
    c.bestSpeed = careerStartBestSpeed;
    c.bestElapsedTime = careerStartBestElapsedTime;

    pickStartingSponsor();
    // Each class has its own ten ids, of which the last two are drawn from: 8 or 9 for class 0, 28
    // or 29 for class 2.
    c.crewChief = static_cast<std::int32_t>(randomPoolInt() & 1) + careerClass() * 10 + 8;
    std::copy(std::begin(initialSeasonPoints), std::end(initialSeasonPoints), seasonPoints);
    return careerClass() * 5;
}

std::int32_t eventLevel()
{
    return eventLevelTable[std::clamp(careerRecord.currentEvent, 0, eventCount - 1)];
}

void eventBuildLadder()
{
    ++eventLadderSerial;
    playerEliminated = 0;
    skipAllAllowed = 0;
    eventLastColumn = 0;
    // These entries keep no driver and the unrun time until rankingInsertRun pushes them down.
    for (RunResult& r : eventRunList) {
        r = emptyCell();
        r.elapsedTime = r.totalTime = unrunTime;
    }
    std::fill(std::begin(careerRecord.sponsorBonus), std::end(careerRecord.sponsorBonus), 0.0f);

    const ClassField field = classFields[careerClass()];
    std::int32_t count = field.count;
    std::int32_t playerSlot;
    const std::int32_t p = carLanes[0].driverId;
    // The driver chosen on the car select (the select's lane car is gone
    // with the front end's level by now, its number is not): the lanes are
    // the pairings' drivers from here on, so it is kept for the player's
    // own runs.
    const std::int32_t chosen = laneCarNumber[0];
    eventPlayerCar = gameMode == 2 && chosen >= 0 && chosen < playerDriverId ? chosen : -1;
    // A player whose lane driver is in the class replaces that driver; otherwise the player is
    // added after the field. Count is made odd in each branch, so that with the player fieldSize
    // is even and everyone can be paired. For class 0 and driver 10, 35 drops to 34 and then 33,
    // the player takes slot 8 and fieldSize is 34.
    if (gameMode == 2 && p <= field.firstId + count - 20) {
        if (p >= field.firstId)
            --count;  // the player takes that driver's place
        if (count % 2 == 0)
            --count;
        playerSlot = p >= field.firstId ? p - field.firstId : count;
    } else {
        if (count % 2 == 0)
            --count;
        playerSlot = count;
    }
    fieldSize = count + 1;
    currentRound = 0;
    currentPairing = 0;

    for (auto& row : eventLadder)
        for (RunResult& cell : row)
            cell = emptyCell();

    // Column 0 from the bottom up, the most points first: higher points end
    // lower in the column. Ties keep the field's order.
    std::int32_t row = fieldSize - 1;
    // Scans the point values downwards instead of sorting, so a driver is placed only with points
    // from 0 to 3000; others would leave rows empty at the top.
    for (std::int32_t v = 3000; v >= 0 && row >= 0; --v) {
        for (std::int32_t i = 0; i < fieldSize && row >= 0; ++i) {
            const std::int32_t id = i == playerSlot ? playerDriverId : field.firstId + i;
            if (seasonPoints[id] != v)
                continue;
            RunResult& cell = eventLadder[row][0];
            cell = RunResult{};
            cell.driverId = id;
            // Neighbouring rows get opposite lanes.
            cell.lane = row & 1;
            cell.isPlayer = id == playerDriverId;
            --row;
        }
    }
    // The ranking is column 0 turned round: the bottom row, with the most points, comes first.
    for (std::int32_t k = 0; k < fieldSize; ++k) {
        qualifyingRanking[k] = eventLadder[fieldSize - 1 - k][0];
        qualifyingRanking[k].elapsedTime = qualifyingRanking[k].totalTime = unrunTime;
    }

    // Must follow the seeding above, which still needs the old points. From here the first event
    // of a season starts everyone at zero.
    if (careerRecord.currentEvent == 0 || gameMode == 2)
        std::fill(std::begin(seasonPoints), std::end(seasonPoints), 0);

    // A level already set is kept. Otherwise the event gives the level, and the preset table is
    // built with the choice held at -1; the saved choice is then put back.
    if (levelNumber >= 1) {
        levelPresetTableBuild();
    } else {
        const std::int32_t event = careerRecord.currentEvent;
        levelNumber = event >= 0 && event < eventCount ? eventLevelTable[event] : eventLevelTable[0];
        const std::int32_t saved = levelPresetChoice;
        levelPresetChoice = -1;
        levelPresetTableBuild();
        levelPresetChoice = saved;
    }
}

// Keeps the ranking sorted by time with one entry per driver, holding that driver's best. With A
// 4.6, B 4.7 and C 4.8, a 4.65 by C stops at B, finds C's old entry below, moves B down and puts C
// second.
void rankingInsertBest(std::int32_t row, std::int32_t column)
{
    if (row < 0 || row >= ladderRows || column < 0 || column >= ladderColumns)
        return;
    RunResult& cell = eventLadder[row][column];
    // A missing time would otherwise rank as the fastest. The 1000 is written into the ladder cell
    // itself, so later readers see it too.
    if (!(cell.elapsedTime > 0.0f))
        cell.elapsedTime = 1000.0f;
    const std::int32_t n = listLength();
    for (std::int32_t i = 0; i < n; ++i) {
        RunResult& entry = qualifyingRanking[i];
        // An equal time goes ahead of the entry already there.
        if (entry.elapsedTime >= cell.elapsedTime) {
            // The driver's slower entry further down (or the last one) goes.
            std::int32_t j = i;
            while (j < n && qualifyingRanking[j].driverId != cell.driverId)
                ++j;
            if (j == n)
                j = n - 1;
            for (std::int32_t k = j; k > i; --k)
                qualifyingRanking[k] = qualifyingRanking[k - 1];
            qualifyingRanking[i] = cell;
            return;
        }
        // Reaching the driver's own entry before any slower or equal one means the new run is no
        // improvement, so the stored time stays.
        if (entry.driverId == cell.driverId) {
            entry.lane = cell.lane;  // already faster
            return;
        }
    }
}

void rankingInsertRun(std::int32_t row, std::int32_t column)
{
    if (row < 0 || row >= ladderRows || column < 0 || column >= ladderColumns)
        return;
    // Has to come first: it replaces a missing time in the cell, which is then copied into the run
    // list below.
    rankingInsertBest(row, column);
    const RunResult& cell = eventLadder[row][column];
    const std::int32_t n = listLength();
    for (std::int32_t i = 0; i < n; ++i) {
        // Unlike the ranking, this list may hold several runs of one driver; each insertion drops
        // the last entry.
        if (eventRunList[i].elapsedTime >= cell.elapsedTime) {
            for (std::int32_t k = n - 1; k > i; --k)
                eventRunList[k] = eventRunList[k - 1];
            eventRunList[i] = cell;
            return;
        }
    }
}

// Empties the run list only; the drivers' best times in qualifyingRanking stay. The filler time is
// above the 1000 given to missing times, so those still sort ahead of it.
void rankingClearRuns()
{
    for (RunResult& r : eventRunList) {
        r.driverId = -1;
        r.elapsedTime = r.totalTime = clearedRunTime;
    }
}

std::int32_t eventPayout()
{
    CareerRecord& c = careerRecord;
    const float f = careerClass() == classProStock ? 0.5f : 1.0f;
    float prize = 2000.0f * f;
    // The further the last column, the larger the prize on top of the base 2000: column 8 pays
    // 42000, or 21000 in Pro Stock. Columns outside 4 to 8 pay the base alone.
    switch (eventLastColumn) {
    case 4: prize += 9000.0f * f; break;
    case 5: prize += 12000.0f * f; break;
    case 6: prize += 15500.0f * f; break;
    case 7: prize += 20000.0f * f; break;
    case 8: prize += 40000.0f * f; break;
    default: break;
    }
    c.lastEventWinnings = prize;
    c.totalWinnings += c.lastEventWinnings;
    float bonuses = 0.0f;
    for (float b : c.sponsorBonus)
        bonuses += b;
    // Salary, bonuses and the crew chief's cost touch the money but not the winnings totals. The
    // sums are added to what is there, so a second call would pay the event again.
    c.money = c.salary + c.money + prize - crewChiefCost(c.crewChief) + bonuses;

    const auto award = [](const RunResult& cell, std::int32_t points) {
        if (validDriver(cell.driverId))
            seasonPoints[cell.driverId] += points;
    };
    for (std::int32_t row = 0; row < listLength(); ++row)
        award(eventLadder[row][1], 10);
    // Columns 4 to 8 hold 16, 8, 4, 2 and 1 drivers. One who appears in all five gets 100, and
    // with 10 from column 1 and 8 for topping the ranking, 118 for the event.
    constexpr std::int32_t eliminationRows[5] = {16, 8, 4, 2, 1};
    for (std::int32_t k = 0; k < 5; ++k)
        for (std::int32_t row = 0; row < eliminationRows[k]; ++row)
            award(eventLadder[row][4 + k], 20);
    constexpr std::int32_t placePoints[16] = {8, 7, 6, 5, 4, 4, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1};
    for (std::int32_t i = 0; i < 16 && i < listLength(); ++i)
        award(qualifyingRanking[i], placePoints[i]);

    std::int32_t order[rosterSize];
    for (std::int32_t i = 0; i < rosterSize; ++i)
        order[i] = i;
    // Orders the whole roster, not just the player's class, by points. The swaps do not keep equal
    // drivers in id order, so a tie may fall either way.
    for (std::int32_t i = 0; i < rosterSize; ++i)
        for (std::int32_t j = i + 1; j < rosterSize; ++j)
            if (seasonPoints[order[j]] > seasonPoints[order[i]])
                std::swap(order[i], order[j]);
    // The position counts from 0 and the stored rank from 1; a season outside the table stores no
    // rank.
    const std::int32_t place = static_cast<std::int32_t>(std::find(order, order + rosterSize, playerDriverId) - order);
    if (c.season >= 0 && c.season < careerSeasons)
        c.seasonRank[c.season] = place + 1;
    return rosterSize;
}
