// Simulated runs of computer pairings and the settling of every pair.
#include <algorithm>
#include <cstdio>

#include "kit/common/event_log.h"
#include "kit/state/level_words.h"
#include "kit/common/random_pool.h"
#include "car/drive/engine.h"
#include "car/car_data.h"
#include "car/event/event_ladder.h"
#include "car/parts/car_parts.h"
#include "car/setup/level_presets.h"
#include "kit/state/career_record.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"

namespace {

const char* const eventTag = "event";

// Every U of the run's formula is one fresh draw; a test and its use share it.
float draw()
{
    return randomPoolFloat(eventTag);
}

bool rookie()
{
    return optionsRecord.difficulty == 0;
}

// The field's easing of its elapsed times on rookie by class (its traps stay
// as they are): a keyboard player's clean run on the car's own tune makes
// the ladder of sixteen on every track of the career (src/car/DECISIONS.md).
constexpr float rookieFieldEasing[3] = {0.03f, 0.025f, 0.0f};

// The class is held to 0, 1 or 2 because it indexes the three-entry tables of simulateRun and
// picks the world record slot.
std::int32_t careerClass()
{
    return std::clamp(careerRecord.carClass, 0, 2);
}

bool validRow(std::int32_t row)
{
    return row >= 0 && row < ladderRows;
}

// Column 8 passes, since it is a real cell of the grid; eventPairFinish refuses it separately, as
// it writes column r + 1.
bool validRound(std::int32_t round)
{
    return round >= 0 && round < ladderColumns;
}

// The player's id 142 lies inside the roster range, so it has to be tested first. An id of -1, or
// a roster driver without a name, gives an empty string, so copyName's format is not handed a null
// name.
const char* driverName(std::int32_t id)
{
    if (id == playerDriverId)
        return careerRecord.playerName;
    const char* name = id >= 0 && id < rosterSize ? rosterDriverName(id) : nullptr;
    return name ? name : "";
}

// Into a 30-character record field, always terminated.
void copyName(char (&field)[30], std::int32_t id)
{
    std::snprintf(field, sizeof field, "%.29s", driverName(id));
}

void logRecord(std::int32_t carClass, const char* kind, float value, std::int32_t driver)
{
    EventLine("worldRecord")
        .add("class", carClass)
        .add("kind", kind)
        .add("value", static_cast<double>(value), 3)
        .add("driver", driver);
}

// Only a strictly better value takes a record, so the order of the two scans settles a tie inside
// the pair: equal new speeds go to the upper cell, equal new times to the lower one.
void updateRecords(const RunResult& a, const RunResult& b)
{
    const std::int32_t k = careerClass();
    for (const RunResult* cell : {&a, &b}) {
        if (cell->trapSpeed > optionsRecord.worldRecordSpeed[k]) {
            optionsRecord.worldRecordSpeed[k] = cell->trapSpeed;
            copyName(optionsRecord.worldRecordSpeedHolder[k], cell->driverId);
            logRecord(k, "speed", cell->trapSpeed, cell->driverId);
        }
    }
    for (const RunResult* cell : {&b, &a}) {
        // A broken or unrun cell has an elapsed time of 0, which would otherwise become a record
        // no run could beat.
        if (cell->elapsedTime > 0.0f && cell->elapsedTime < optionsRecord.worldRecordTime[k]) {
            optionsRecord.worldRecordTime[k] = cell->elapsedTime;
            copyName(optionsRecord.worldRecordTimeHolder[k], cell->driverId);
            logRecord(k, "time", cell->elapsedTime, cell->driverId);
        }
    }
}

// A settled pair as the ladder keeps it.
void logPair(std::int32_t round, std::int32_t pairing, const RunResult& a, const RunResult& b)
{
    EventLine line("pair");
    line.add("round", round).add("pairing", pairing).add("class", careerClass());
    const char* const names[2][4] = {{"driver0", "et0", "trap0", "player0"}, {"driver1", "et1", "trap1", "player1"}};
    const RunResult* cells[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        line.add(names[i][0], cells[i]->driverId)
            .add(names[i][1], static_cast<double>(cells[i]->elapsedTime), 3)
            .add(names[i][2], static_cast<double>(cells[i]->trapSpeed), 2)
            .add(names[i][3], cells[i]->isPlayer);
    }
}

// 0 when the upper cell (row 2p) wins, 1 when the lower one does.
std::int32_t pairWinner(const RunResult& a, const RunResult& b)
{
    // A total of 0 marks a void run, so it counts as no time rather than as the quickest one.
    const bool aTimed = a.totalTime > 0.0f, bTimed = b.totalTime > 0.0f;
    // Two timed runs are compared by reaction plus elapsed time, so a slower car can win with the
    // better start. The comparison is strict: equal totals go to the lower row.
    if (aTimed && bTimed)
        return a.totalTime < b.totalTime ? 0 : 1;
    if (aTimed != bTimed)
        return aTimed ? 0 : 1;
    // With neither run timed the reactions decide. A car that broke after a reaction of 0.05 beats
    // a missed start, whose stored reaction is about 20400.
    const float ra = a.reactionTime, rb = b.reactionTime;
    if (ra >= 0.0f && rb >= 0.0f)
        return ra < rb ? 0 : 1;
    if (ra < 0.0f && rb < 0.0f)
        return ra > rb ? 0 : 1;
    return ra < 0.0f ? 0 : 1;
}

// The next round's column from the list, slowest first, every driver changing
// lanes. Each lane keeps its own scan; a row whose scan finds nobody of the
// other lane takes the slowest driver not yet placed, so it still gets one.
void refillColumn(const RunResult* list, std::int32_t column)
{
    const std::int32_t n = std::clamp(fieldSize, 0, ladderRows);
    bool used[ladderRows] = {};
    // Both scans start at the slow end of the list and move towards the front as rows are filled.
    std::int32_t scan[2] = {n - 1, n - 1};
    for (std::int32_t i = 0; i < n; ++i) {
        // Even rows get lane 0 and odd rows lane 1. If the list's lanes are 0, 1, 0, 1, row 0
        // takes entry 3, row 1 entry 2, row 2 entry 1 and row 3 entry 0, each from the other lane.
        const std::int32_t lane = i & 1;
        std::int32_t pick = -1;
        // The loop variable is a reference, so the next row of this lane resumes where this one
        // stopped. The break skips the loop's own step, hence the decrement when a driver is
        // picked.
        for (std::int32_t& k = scan[lane]; k >= 0; --k) {
            if (!used[k] && list[k].lane == 1 - lane) {
                pick = k--;
                break;
            }
        }
        for (std::int32_t k = n - 1; pick < 0 && k >= 0; --k)
            if (!used[k])
                pick = k;
        RunResult& cell = eventLadder[i][column];
        cell = RunResult{};
        cell.lane = lane;
        if (pick < 0) {
            cell.driverId = -1;
            continue;
        }
        // The two scans and the fallback share these marks; without them a driver taken by the
        // fallback could be placed a second time.
        used[pick] = true;
        cell.driverId = list[pick].driverId;
        cell.isPlayer = list[pick].isPlayer;
    }
}

// Neighbouring seeds meet first and add up to 17. As a winner moves to row / 2, the first eight
// rows form one half of the bracket, so seeds 1 and 2 can meet only in column 7.
constexpr std::int32_t bracketSeeds[16] = {1, 16, 8, 9, 4, 13, 5, 12, 2, 15, 7, 10, 3, 14, 6, 11};

// Fills column 4 from the qualifying list through bracketSeeds. Row 2, for instance, holds seed 8
// and so takes list entry 7; a place beyond the field becomes an empty cell.
void seedElimination()
{
    bool playerIn = false;
    for (std::int32_t row = 0; row < 16; ++row) {
        RunResult& cell = eventLadder[row][4];
        const std::int32_t place = bracketSeeds[row] - 1;
        if (place < std::clamp(fieldSize, 0, ladderRows)) {
            cell = qualifyingRanking[place];
        } else {
            cell = RunResult{};
            cell.driverId = -1;
        }
        // The copied cell still carries the driver's qualifying run, which must not stand as the
        // result of an elimination run.
        cell.elapsedTime = cell.reactionTime = cell.totalTime = cell.trapSpeed = 0.0f;
        cell.lane = row & 1;
        // The even row of each pair holds the better seed, and that driver gets the lane choice.
        cell.laneChoice = row % 2 == 0 ? 1 : 0;
        playerIn = playerIn || (cell.isPlayer && cell.driverId >= 0);
    }
    // During qualifying eventLastColumn is at most 3, so a player missing from the sixteen is
    // marked as eliminated here, and eventPairFinish then allows skipping.
    if (playerIn)
        eventLastColumn = 4;
    else if (eventLastColumn != 4)
        playerEliminated = 1;
}

void drawLanes(std::int32_t column)
{
    // The column's row count halves each round: 8 rows in column 5, 4 in column 6 and 2 in column
    // 7.
    const std::int32_t rows = 1 << (8 - column);
    for (std::int32_t row = 0; row + 1 < rows; row += 2) {
        RunResult& upper = eventLadder[row][column];
        RunResult& lower = eventLadder[row + 1][column];
        // The lower driver holds the choice only when the upper one does not; with both or neither
        // flag set it falls to the upper. The holder's lane is drawn at random and the other
        // driver gets the opposite one.
        RunResult& holder = lower.laneChoice && !upper.laneChoice ? lower : upper;
        RunResult& other = &holder == &upper ? lower : upper;
        holder.lane = static_cast<std::int32_t>(randomPoolInt() & 1);
        other.lane = 1 - holder.lane;
    }
}

// A random sponsor row of a tier; -1 when no row qualifies.
std::int32_t randomSponsorOfTier(std::int32_t tier, const std::int32_t* taken, std::int32_t takenCount)
{
    const auto free = [&](std::int32_t row) {
        if (row >= sponsorRowCount || sponsorRows[row].tier != tier)
            return false;
        // Unused offer slots hold -1, which matches no row, so the whole offer array can be passed
        // as the taken list.
        for (std::int32_t i = 0; i < takenCount; ++i)
            if (taken[i] == row)
                return false;
        return true;
    };
    // Looking for a free row first means the random tries are made only when one of them can
    // succeed.
    bool any = false;
    for (std::int32_t row = 0; row < sponsorRowCount; ++row)
        any = any || free(row);
    if (!any)
        return -1;
    for (int tries = 0; tries < 4096; ++tries) {
        const auto row = static_cast<std::int32_t>(randomPoolInt() % sponsorRowCount);
        if (free(row))
            return row;
    }
    // Should every random try miss, the first free row is taken, so the search stays bounded.
    for (std::int32_t row = 0; row < sponsorRowCount; ++row)
        if (free(row))
            return row;
    return -1;
}

void makeOffer(std::int32_t slot, std::int32_t row)
{
    CareerRecord& c = careerRecord;
    const SponsorRow& s = sponsorRows[row];
    c.offerSponsor[slot] = row;
    // Payments rise in whole thousands above the lowest one. For a row from 50000 to 80000 a draw
    // of 0.55 gives 16.5, cut to 16, and so an offer of 66000.
    const float range = (s.highestPayment - s.lowestPayment) * 0.001f * draw();
    c.offerPayment[slot] = s.lowestPayment + 1000.0f * static_cast<float>(static_cast<std::int32_t>(range));
    c.offerTerm[slot] = static_cast<std::int32_t>(randomPoolInt() % 3) + 3;
}

// Picks the tier for the next contract from the tallies and the season standing; -1 means no
// sponsor. The tallies are cumulative: w counts wins, s results of 3 or better, q of 4 or better,
// l of 5 or better. Some branches draw and others do not, so reordering the tests also shifts the
// later random numbers.
std::int32_t earnedTier(std::int32_t current, const std::int32_t tally[5], std::int32_t standing)
{
    const std::int32_t w = tally[0], s = tally[2], q = tally[3], l = tally[4], p = standing;
    switch (current) {
    case -1:
        if (w >= 2 || s >= 3)
            return 0;
        if (q >= 3 && draw() < 0.75f)
            return 0;
        return -1;
    case 0:
        if (w >= 2 || s >= 2)
            return 1;
        if (q >= 2)
            return draw() < 0.5f ? 1 : 0;
        // A driver of tier 0 can lose the sponsor altogether: it takes fewer than two results of 5
        // or better and a standing of 11 or more.
        return l >= 2 || p < 11 ? 0 : -1;
    case 1:
        if (w >= 2)
            return 2;
        if (s >= 3)
            return draw() < 0.5f ? 2 : 1;
        if (q < 2)
            return p < 7 ? 1 : 0;
        return 1;
    // From the top tier the fall is one step at most, whatever the results.
    default:
        if (w >= 2 || s >= 2)
            return 2;
        return p < 4 ? 2 : 1;
    }
}

// Settles a finished contract: it tallies the results of its events, sets the bonuses, then writes
// up to four offers. Slot 0 is the main offer, slots 1 to 3 the further ones.
void contractOver()
{
    CareerRecord& c = careerRecord;
    std::int32_t tally[5] = {};
    std::int32_t season = c.season, event = c.currentEvent;
    for (std::int32_t k = 0; k < c.contractTerm && season >= 0; ++k) {
        if (season < careerSeasons && event >= 0 && event < careerEventsPerSeason) {
            const std::int32_t r = c.eventResults[season][event];
            // A result counts for its own level and every lower one: a 2 raises tally[1] to
            // tally[4] but not the wins in tally[0].
            if (r >= 1 && r <= 5)
                for (std::int32_t t = r - 1; t < 5; ++t)
                    ++tally[t];
        }
        // The walk goes backwards from the current event, and from a season's first event to the
        // last one of the season before, since a contract can span two seasons.
        if (--event < 0) {
            event = careerEventsPerSeason - 1;
            --season;
        }
    }
    // The first win pays nothing and each further one 25000, so three wins give 50000. The maximum
    // keeps a contract without a win from giving -25000.
    c.sponsorBonus[3] = std::max(0.0f, -25000.0f + 25000.0f * static_cast<float>(tally[0]));

    const bool sponsored = c.sponsor >= 0 && c.sponsor < careerSponsorCount;
    const std::int32_t tier = sponsored ? sponsorRows[c.sponsor].tier : -1;
    if (sponsored && tier != 2) {
        // Results of 4 or better in every event earn 20000, and 3 or better in every event 20000
        // more. The second case implies the first, so the sum is then 40000.
        if (tally[3] == c.contractTerm)
            c.sponsorBonus[4] = 20000.0f;
        if (tally[2] == c.contractTerm)
            c.sponsorBonus[4] += 20000.0f;
    }

    // The slots are emptied before anything is drawn; an old offer left here would be shown again
    // and would also block its row as taken.
    for (int i = 0; i < 4; ++i) {
        c.offerSponsor[i] = -1;
        c.offerPayment[i] = 0.0f;
        c.offerTerm[i] = 0;
    }
    // Outside the valid seasons the standing counts as 143, too low to help in earnedTier.
    const std::int32_t standing =
        c.season >= 0 && c.season < careerSeasons ? c.seasonRank[c.season] : rosterSize;
    const std::int32_t earned = earnedTier(tier, tally, standing);
    if (earned < 0) {
        const std::int32_t row = draw() < 0.25f ? randomSponsorOfTier(0, nullptr, 0) : -1;
        if (row >= 0) {
            makeOffer(0, row);
        } else {
            c.offerSponsor[0] = 21;  // no offers this time
            c.offerTerm[0] = 1;
        }
        return;
    }
    // Without a sponsor there is nothing of one's own to keep: a row of the
    // earned tier is offered instead.
    if (!sponsored || earned < tier) {
        const std::int32_t row = randomSponsorOfTier(earned, nullptr, 0);
        if (row >= 0)
            makeOffer(0, row);
    } else {
        // A driver who earned the present tier or a higher one can keep the sponsor on the old
        // terms; the higher tier then shows only in the further offers.
        c.offerSponsor[0] = c.sponsor;
        c.offerPayment[0] = c.salary;
        c.offerTerm[0] = c.contractTerm;
    }
    // Zero to three further offers fill slots from the highest down to 1. Each search excludes the
    // rows already offered, slot 0 included, and a slot stays empty when the tier has no row left.
    const auto further = static_cast<std::int32_t>(randomPoolInt() & 3);
    for (std::int32_t slot = further; slot >= 1; --slot) {
        const std::int32_t row = randomSponsorOfTier(earned, c.offerSponsor, 4);
        if (row >= 0)
            makeOffer(slot, row);
    }
}

void careerEventOver()
{
    CareerRecord& c = careerRecord;
    // A 6 stands for an event without a place in the elimination columns.
    std::int32_t result = 6;
    // Searching back from the winner's column finds the furthest one the player reached: column 8
    // gives 1, column 6 gives 3 and column 4 gives 5.
    for (std::int32_t column = 8; column >= 4 && result == 6; --column)
        for (std::int32_t row = 0; row < (1 << (8 - column)); ++row)
            if (eventLadder[row][column].isPlayer && eventLadder[row][column].driverId >= 0)
                result = 9 - column;
    // The result must be stored before contractOver runs, because its tally starts with this
    // event.
    if (c.season >= 0 && c.season < careerSeasons && c.currentEvent >= 0 && c.currentEvent < careerEventsPerSeason)
        c.eventResults[c.season][c.currentEvent] = result;
    --c.eventsLeft;
    // Both bonuses are cleared after each event, so those of an ended contract are not carried
    // into the next one.
    c.sponsorBonus[3] = c.sponsorBonus[4] = 0.0f;
    if (c.eventsLeft > 0)
        return;
    contractOver();
}

// The pool's cursor of float draws, which a solo run puts back (below).
float*& floatCursor()
{
    // A reference is returned so that simulateRun can both save the cursor and put it back. A
    // channel out of range falls back to 0.
    RandomPool& p = randomPool;
    return p.floatCursor[p.floatChannel >= 0 && p.floatChannel < randomPoolChannels ? p.floatChannel : 0];
}

// One run of the cell (row, current round). A solo run (the other lane's
// player skipped the pairing) neither misses the start nor breaks: the
// opponent makes its run and gets a time. Where the draws would have broken
// the run, the rest of it is drawn ahead and the pool put back where a
// broken run leaves it, so every later draw of the event (the next runs, the
// lanes, the crew chief's tune) is the one it would have been.
void simulateRun(std::int32_t row, bool solo)
{
    const std::int32_t r = currentRound;
    if (!validRow(row) || !validRound(r))
        return;
    carLaunchTorqueHuman = 0.985f;
    carLaunchTorqueComputer = 0.98f;
    RunResult& cell = eventLadder[row][r];
    // The field's handicap by round: 1 in round 0, 4/7 in round 3 and 0 in round 7, so computer
    // drivers get quicker as the event goes on.
    float g = static_cast<float>(7 - r) / 7.0f;
    // The player's cell returns before the first draw, so marking it leaves the random sequence
    // where it was.
    if (cell.isPlayer) {
        cell.reactionTime = -99999.0f;
        cell.elapsedTime = cell.trapSpeed = cell.totalTime = 0.0f;
        return;
    }
    const DriverProfile p = driverProfileFor(cell.driverId);
    const std::int32_t k = careerClass();

    // These two values are not used, but taking them moves the pool on; without them every later
    // draw of the run would change.
    draw();
    draw();
    float q = p.aggression - draw() * 0.05f;
    if (rookie())
        q *= k == classProStock ? 0.955f : 0.94f;
    // The variable e is the factor on the elapsed time, lower being quicker. With q at 0.9 it
    // starts between 0.99 and 1.005, for draws from 0 to 1.
    float e = 0.99f + ((1.0f - q) * 0.05f + 0.01f) * draw();

    // A draw above one half shrinks the round handicap: 4/7 with a draw of 0.8 becomes about 0.27.
    if (const float u = draw(); u > 0.5f)
        g = u * g * 0.6f;
    if (const float u = draw(); u > 0.1f)
        e -= u * 0.0125f;

    const LevelPreset& c = levelPresetCurrent;
    // At 60 degrees for both temperatures, humidity 23, altitude 0 and grip 1 this leaves e
    // unchanged. An altitude of 1000 adds 0.011, and a grip of 0.95 multiplies the sum by 1.05.
    e = (2.0f - c.overallGrip) * (e + (c.surfaceTemperature - 60.0f) * 0.0004f +
                                  (c.airTemperature - 60.0f) * 0.0004f + (c.humidity - 23.0f) * 0.0003f +
                                  c.altitude * 0.000011f);
    // Very quick factors are lifted to just above 1, with a small fresh spread so that they do not
    // all become the same time.
    if (e < 1.0f)
        e = 1.0f + draw() * 0.01f;

    constexpr float classD[3] = {0.03f, 0.0275f, 0.02f};
    constexpr float rookieE[3] = {0.03f, 0.025f, 0.02f};
    // In round 0 with the full handicap class 0 gets 0.03, roughly 0.13 seconds on its base time
    // of 4.425.
    const float d = classD[k] * g;
    e += d;
    if (rookie())
        e += draw() * rookieE[k];
    // The lower limit bounds what a weak driver loses below: at 0.35 it is 0.1625 seconds before
    // the factors, and 22.75 mph.
    const float w = std::clamp(q - d, 0.35f, 1.0f);

    float rt;
    // With a reactionBase of 0.8 the start is missed when the draw exceeds 0.98. Both branches
    // below take exactly one draw, so a solo run keeps the pool in step.
    const bool onTime = draw() <= 1.0f - (1.0f - p.reactionBase) * 0.1f;
    if (onTime || solo)
        rt = 0.035f + 0.085f * (1.0f - p.reactionBase) + 0.02f * draw();
    else
        rt = 20000.0f - 0.09f * draw();  // a missed start

    // With a launchSkill of 0.75 the run breaks on a draw above 0.98. The draw is made for a solo
    // run too, which needs to know whether to restore the pool.
    const bool breaks = draw() > 1.0f - (0.95f - p.launchSkill) * 0.1f;
    if (breaks && !solo) {
        cell.reactionTime = rt;  // the run breaks
        cell.elapsedTime = cell.trapSpeed = cell.totalTime = 0.0f;
        return;
    }
    // This is where a broken run would have left the cursor, so it has to be saved before the next
    // draw.
    float* const brokenAt = floatCursor();
    const float cc = 0.95f - p.aggression;
    // A rare but heavy loss: with an aggression of 0.75 the draw must exceed 0.98, and then nearly
    // 2 is added to e, which turns a run of 4.5 seconds into one of more than 13.
    if (const float u = draw(); u > 1.0f - 0.1f * cc)
        e += 2.0f * u;
    if (const float u = draw(); u > 1.0f - 0.4f * cc)
        e += 0.2f * u;
    float z = (1.05f - 0.5f * p.aggression) * (g + 1.0f) * 0.4f;
    if (k == classProStock)
        z *= 0.4f;
    // The threshold for a slow run. An aggression of 0.9 and g at 0.5 give z = 0.36 and s = 0.64;
    // in Pro Stock z shrinks to 0.144, so such runs are rarer.
    float s = 1.0f - z;
    const std::int32_t level = levelNumber;
    // On these levels the threshold drops, so more draws pass it and slow runs come more often.
    if (level == 15 || level == 16 || level == 23 || level == 24)
        s -= 0.25f;
    else if (level == 17 || level == 18)
        s -= 0.15f;
    if (const float u = draw(); u > s)
        e += u * (1.2f - p.reactionSkill) + 0.1f;

    const bool proStock = k == classProStock;
    // On rookie the fuel cars of the field pay the high tracks' altitude in
    // full, as the player's car does.
    if (level == 37 || level == 38) {
        if (!proStock && !rookie())
            e *= 1.0f / 1.04f;
        else if (proStock && rookie())
            e *= 1.03f;
    } else if ((level == 13 || level == 14) && rookie()) {
        if (proStock)
            e *= 1.03f;
    } else if ((level == 25 || level == 26) && proStock && rookie()) {
        e *= 1.03f;
    } else if ((level == 17 || level == 18) && proStock) {
        e *= 1.03f;
    }

    constexpr float elapsedBase[3] = {4.425f, 4.67f, 6.655f};
    constexpr float speedTop[3] = {336.0f, 335.0f, 209.0f};
    constexpr float speedSpread[3] = {10.0f, 10.0f, 15.0f};
    const float speedBase = speedTop[k] - speedSpread[k] * draw();
    cell.reactionTime = rt * 1.0204082f;
    const float eased = rookie() ? e + rookieFieldEasing[k] : e;
    // In class 0 with w at 0.8 and a factor of 1.02 this is 4.475 x 1.02 x 1.0204, about 4.66
    // seconds. The last factor is 1 / 0.98, the counterpart of the 0.98 on the trap speed.
    cell.elapsedTime = (0.25f * (1.0f - w) + elapsedBase[k]) * eased * 1.0204082f;
    cell.trapSpeed = (speedBase - (1.0f - w) * 35.0f) / e * 0.98f;
    // A missed start has a reaction far above 1000, so its total becomes 0 and pairWinner treats
    // the run as void, while its elapsed time and trap speed stay in the cell.
    cell.totalTime = cell.reactionTime >= 1000.0f ? 0.0f : cell.elapsedTime + cell.reactionTime;
    if (breaks)
        floatCursor() = brokenAt;
}

}  // namespace

void raceSimulateRun(std::int32_t row)
{
    simulateRun(row, false);
}

std::int32_t raceSimulateAndRecord()
{
    const std::int32_t rows[2] = {2 * currentPairing, 2 * currentPairing + 1};
    // The forfeit must be known before either run is made: the player may sit in the lower row,
    // and the upper opponent needs the solo run just the same.
    bool forfeit = false;
    for (const std::int32_t row : rows)
        forfeit = forfeit || (validRow(row) && validRound(currentRound) && eventLadder[row][currentRound].isPlayer);
    for (const std::int32_t row : rows)
        simulateRun(row, forfeit);
    return eventPairFinish();
}

// Expects both cells of the pair to hold their runs. It moves currentPairing on, and after the
// last pair currentRound too, so calling it twice would settle the following pair as well.
std::int32_t eventPairFinish()
{
    const std::int32_t r = currentRound, p = currentPairing;
    const std::int32_t rowA = 2 * p, rowB = 2 * p + 1;
    // Nothing is changed on this path: column 8 has no next column to write to.
    if (!validRound(r) || r >= 8 || !validRow(rowB))
        return -1;
    RunResult& a = eventLadder[rowA][r];
    RunResult& b = eventLadder[rowB][r];

    updateRecords(a, b);
    logPair(r, p, a, b);
    if (a.isPlayer || b.isPlayer)
        eventLastColumn = r;
    const std::int32_t winnerRow = rowA + pairWinner(a, b);
    const RunResult& winner = eventLadder[winnerRow][r];
    const RunResult& loser = eventLadder[winnerRow == rowA ? rowB : rowA][r];

    if (r < 4) {
        rankingInsertRun(rowA, r);
        rankingInsertRun(rowB, r);
    } else {
        // Rows 6 and 7 both lead to row 3 of the next column.
        const std::int32_t to = winnerRow / 2;
        eventLadder[to][r + 1] = winner;
        // An odd target row means that the pair before has already filled the row above, so the
        // lane choice can be settled. The copied cells still hold the times of the round just run,
        // and the quicker driver gets the choice, the upper one on a tie.
        if (to % 2 == 1) {
            RunResult& upper = eventLadder[to - 1][r + 1];
            RunResult& lower = eventLadder[to][r + 1];
            const bool lowerFaster = lower.elapsedTime < upper.elapsedTime;
            lower.laneChoice = lowerFaster ? 1 : 0;
            upper.laneChoice = lowerFaster ? 0 : 1;
        }
        if (loser.isPlayer)
            playerEliminated = 1;
        else if (winner.isPlayer)
            eventLastColumn = r + 1;
    }

    currentPairing = p + 1;
    const std::int32_t next = 2 * (p + 1);
    // The column ends at its first empty cell, so unused rows must hold a driverId of -1 for the
    // round to finish.
    if (next + 1 < ladderRows && eventLadder[next][r].driverId >= 0)
        return winnerRow;

    if (r < 3) {
        // Rounds 1 and 2 are drawn from the runs of the round before, round 3 from the qualifying
        // list. The run list may be cleared only after refillColumn has read it.
        refillColumn(r < 2 ? eventRunList : qualifyingRanking, r + 1);
        rankingClearRuns();
    }
    levelPresetJitter();
    currentRound = r + 1;
    currentPairing = 0;
    // Column 4 is seeded, columns 5 to 7 only get their lanes, and column 8 holds a single driver
    // with no lane to draw.
    if (currentRound == 4)
        seedElimination();
    else if (currentRound > 4 && currentRound < 8)
        drawLanes(currentRound);
    // This comes after the seeding because seedElimination can itself mark the player as
    // eliminated.
    if (playerEliminated)
        skipAllAllowed = 1;
    // By now the winner has been copied to column 8, where careerEventOver begins its search.
    if (gameMode == 3 && currentRound == 8)
        careerEventOver();
    return winnerRow;
}
