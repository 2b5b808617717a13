// The career record: the state of the player's career, saved whole in the
// career file, so its layout is the file's (968 bytes, little-endian, field
// by field). It sits in the kit because the car's event ladder, the sound
// table and the menus read and write it; the career file's reading and
// writing stays with the career.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::int32_t careerSeasons = 5;
constexpr std::int32_t careerEventsPerSeason = 23;
constexpr std::int32_t careerSponsorCount = 20;
// The season after the last: the career is over and no event is current.
constexpr std::int32_t careerLastSeason = 5;
constexpr std::size_t careerRecordBytes = 968;
constexpr std::size_t careerNameSize = 32;
// The personal bests a new career starts from: any timed run beats them, so
// a best still at its start number means no such run yet.
constexpr float careerStartBestReactionTime = 2000.0f;  // milliseconds
constexpr float careerStartBestSpeed = 100.0f;          // mph
constexpr float careerStartBestElapsedTime = 20000.0f;  // milliseconds

struct CareerRecord {
    char playerName[careerNameSize];  // terminated; "Player" before a career is created
    std::int32_t nickname;            // 0 to 32
    std::int32_t carClass;            // 0 Top Fuel, 1 Funny Car, 2 Pro Stock
    std::int32_t face;                // 0 to 7
    std::int32_t currentEvent;        // 0 to 22, the event to run next
    std::int32_t season;              // 0 to 5; the year shown is 2006 + season
    std::int32_t sponsor;             // 0 to 19; 20 or more: none
    std::int32_t crewChief;           // 0 to 32, a row of the crew chief table
    std::int32_t contractTerm;        // events, 0 to 5
    float salary;
    std::int32_t eventsLeft;  // on the sponsor contract
    std::int32_t eventResults[careerSeasons][careerEventsPerSeason];  // 1 won .. 6 no ladder; 0 not run
    float money;
    float totalWinnings;
    float lastEventWinnings;
    float lastEventDamages;
    std::int32_t challengesOffered;
    std::int32_t challengesAccepted;
    std::int32_t challengesWon;
    float challengeWinnings;
    std::int32_t seasonRank[careerSeasons];  // 1 champion; 0 not ranked
    float bestReactionTime;  // milliseconds
    float bestSpeed;         // mph
    float bestElapsedTime;   // milliseconds
    std::int32_t classPoints[35];  // the class's season points when the file was written
    std::int32_t playerPoints;
    std::int32_t offerSponsor[4];  // negative: empty; 21 in the first: no offers this time
    float offerPayment[4];
    std::int32_t offerTerm[4];  // events
    std::int32_t challenger;    // roster id, -1 none
    float wager;                // negative after a lost challenge
    // World record elapsed time, world record speed, event wins, overall
    // performance, the driver challenge.
    float sponsorBonus[5];
    std::int32_t raceWord;
    std::uint8_t reserved820[144];
    std::int32_t ladderEntrants;  // the current event's entrant count when the file was written
};
static_assert(sizeof(CareerRecord) == careerRecordBytes);
static_assert(offsetof(CareerRecord, eventResults) == 72);
static_assert(offsetof(CareerRecord, money) == 532);
static_assert(offsetof(CareerRecord, seasonRank) == 564);
static_assert(offsetof(CareerRecord, classPoints) == 596);
static_assert(offsetof(CareerRecord, offerSponsor) == 740);
static_assert(offsetof(CareerRecord, challenger) == 788);
static_assert(offsetof(CareerRecord, sponsorBonus) == 796);
static_assert(offsetof(CareerRecord, reserved820) == 820);
static_assert(offsetof(CareerRecord, ladderEntrants) == 964);

extern CareerRecord careerRecord;
// A new driver starts as "Player" with no nickname, class or face chosen.
void careerResetPlayerName();

// The player name, cut to 31 characters.
void careerSetPlayerName(CareerRecord* record, const char* name);
// True when the record's sponsor index names a sponsor (0 to 19).
bool careerHasSponsor(const CareerRecord& record);
// The result and rank words of a season; null for a season or event outside
// the arrays (a career in its sixth season has none).
std::int32_t* careerEventResult(CareerRecord* record, std::int32_t season, std::int32_t event);
std::int32_t* careerSeasonRank(CareerRecord* record, std::int32_t season);
// Pays a settled driver challenge into the money once: only while a
// challenger is set, which it then clears. True when it paid.
bool careerPayChallenge(CareerRecord* record);
