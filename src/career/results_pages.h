// The "results" set, built with every race level: the race results page
// with both lanes' time slips side by side, a load and save page for the
// ghost data, a page that closes the menu, and the shared page block. The
// results page opens itself once the race is over. Its "continue" hands the
// run to the result recorder (event and career play) or, on a driver
// challenge level, settles the challenge race: winner, wager, damages,
// funds and personal bests, once.
#pragma once

#include <cstdint>

#include "car/car_data.h"
#include "menu/menu.h"

// The damage of the challenge race: the 16 parts and the general expenses,
// the total and the funds after the repairs, as money ("" for no damage).
constexpr std::int32_t challengeDamageParts = 17;
extern char challengeDamageTexts[challengeDamageParts][20];
extern char challengeTotalDamageText[20];
extern char challengeFundsText[20];
// The repairs of the last challenge race, which the career pages charge.
extern float careerRepairCost;
// The time-and-speed line of each lane's slip ("%s AT %s").
extern char resultsTimeSpeedTexts[2][64];

// The set builder (registered as "results"): no first page, the set waits
// for the end of the race.
MenuPage* menuBuildResultsSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems]);
// The set's per-frame test: opens the results page when the race is over
// and the game is not paused (and no level change is under way); 1 when it
// opened it.
std::int32_t resultsPageOpen(MenuObject* menu);
// The "continue" of a challenge level. Does nothing once the race is
// settled (settle state 0 or more) or without both cars.
void careerSettleChallengeRace();
// The player (lane 0's car) lost the race to the opponent: the greater state
// word loses; with both finished the greater time from the green; otherwise
// the car that reached its state first. Ties go to the player.
bool careerPlayerLost(const CarData& player, const CarData& opponent);
