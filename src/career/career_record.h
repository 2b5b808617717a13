// The career record: the state of the player's career, saved whole in the
// career file, so the layout is the file's. Beside it the crew chief table,
// which the career screens index. Only the least is here: the record with its
// layout and a crew chief table of our own with each chief's fee.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::int32_t careerSeasons = 5;
constexpr std::int32_t careerEventsPerSeason = 23;
constexpr std::int32_t careerSponsorCount = 20;

struct CareerRecord {
    char playerName[32];
    std::int32_t nickname;
    std::int32_t carClass;  // 0 Top Fuel, 1 Funny Car, 2 Pro Stock
    std::int32_t face;
    std::int32_t currentEvent;  // 0 to 22
    std::int32_t season;
    std::int32_t sponsor;  // 20 or more: none
    std::int32_t crewChief;
    std::int32_t contractTerm;
    float salary;
    std::int32_t eventsLeft;
    std::int32_t eventResults[careerSeasons][careerEventsPerSeason];  // 1 won .. 6 no ladder; 0 not run
    float money;
    float totalWinnings;
    float lastEventWinnings;
    float lastEventDamages;
    std::int32_t challengesOffered;
    std::int32_t challengesAccepted;
    std::int32_t challengesWon;
    float challengeWinnings;
    std::int32_t seasonRank[careerSeasons];
    float bestReactionTime;  // milliseconds
    float bestSpeed;         // mph
    float bestElapsedTime;   // milliseconds
    std::int32_t classPoints[35];
    std::int32_t playerPoints;
    std::int32_t offerSponsor[4];  // negative: empty; 21 in the first: no offers this time
    float offerPayment[4];
    std::int32_t offerTerm[4];
    std::int32_t challenger;
    float wager;
    float sponsorBonus[5];
    std::int32_t raceWord;
    std::uint8_t reserved820[144];
    std::int32_t ladderEntrants;
};
static_assert(sizeof(CareerRecord) == 968);
static_assert(offsetof(CareerRecord, eventResults) == 72);
static_assert(offsetof(CareerRecord, money) == 532);
static_assert(offsetof(CareerRecord, seasonRank) == 564);
static_assert(offsetof(CareerRecord, offerSponsor) == 740);
static_assert(offsetof(CareerRecord, sponsorBonus) == 796);
static_assert(offsetof(CareerRecord, ladderEntrants) == 964);

extern CareerRecord careerRecord;
// A new driver starts as "Player" with no nickname, class or face chosen.
void careerResetPlayerName();

struct CrewChief {
    char name[40];
    char specialty[40];
    float cost;  // per event
    std::int32_t tuningRow;
    float quality[6];
};
constexpr std::int32_t crewChiefCount = 30;
extern const CrewChief crewChiefTable[crewChiefCount];
// The chief's fee per event; 0 for an index outside the table (a damaged
// career file).
float crewChiefCost(std::int32_t chief);
