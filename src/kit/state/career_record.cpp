/*
 * Holds the one global career record and the helpers that guard access to it. The pointer-taking
 * helpers accept a null record, and the lookups return null outside the arrays, so callers must
 * test the result.
 */
#include "kit/state/career_record.h"

#include <cstdio>

namespace {

CareerRecord initialRecord()
{
    CareerRecord r{};
    careerSetPlayerName(&r, "Player");
    return r;
}

}  // namespace

CareerRecord careerRecord = initialRecord();

// Touches only these four fields; money, results and season stay as they were.
void careerResetPlayerName()
{
    std::snprintf(careerRecord.playerName, sizeof careerRecord.playerName, "Player");
    careerRecord.nickname = 0;
    careerRecord.carClass = 0;
    careerRecord.face = 0;
}

void careerSetPlayerName(CareerRecord* record, const char* name)
{
    // The 31-character limit leaves room for the terminator; a null name is stored as empty.
    if (record)
        std::snprintf(record->playerName, sizeof record->playerName, "%.31s", name ? name : "");
}

bool careerHasSponsor(const CareerRecord& record)
{
    return record.sponsor >= 0 && record.sponsor < careerSponsorCount;
}

std::int32_t* careerEventResult(CareerRecord* record, std::int32_t season, std::int32_t event)
{
    if (!record || season < 0 || season >= careerSeasons || event < 0 || event >= careerEventsPerSeason)
        return nullptr;
    return &record->eventResults[season][event];
}

std::int32_t* careerSeasonRank(CareerRecord* record, std::int32_t season)
{
    if (!record || season < 0 || season >= careerSeasons)
        return nullptr;
    return &record->seasonRank[season];
}

bool careerPayChallenge(CareerRecord* record)
{
    if (!record || record->challenger < 0)
        return false;
    // A negative wager lowers the money: 1000 with -200 leaves 800. Clearing the challenger makes
    // a second call return false.
    record->money += record->wager;
    record->challenger = -1;
    return true;
}
