// The crew chief hire page of a new career: three chiefs of the player's
// class, drawn at random, distinct and never the one already hired; the
// focused one's name, specialty, salary and six skill ratings; choosing one
// records it in the career record and nothing else.
#pragma once

#include <cstdint>

#include "career/career_pages.h"
#include "car/setup/crew_chief.h"

constexpr std::int32_t crewChiefCandidateCount = 3;
// The candidates of the page built last, and the one whose details show.
extern std::int32_t crewChiefCandidates[crewChiefCandidateCount];
extern std::int32_t crewChiefShownCandidate;
// The info panel: six skill ratings (table order), salary, name, specialty.
extern char crewChiefRatingTexts[crewChiefSkillCount][16];
extern char crewChiefSalaryText[32];
extern char crewChiefNameText[300];
extern char crewChiefSpecialtyText[300];

// Draws the three candidates of the class: each the next number of the
// random pool modulo 10 plus 10 x class, drawn again while it repeats one
// already chosen or the hired chief. A pool that keeps repeating itself
// cannot hang the page: after enough draws the first free row is taken.
void crewChiefChooseCandidates(std::int32_t carClass, std::int32_t hired,
                               std::int32_t out[crewChiefCandidateCount]);
// Builds the page; choosing a chief leads to the item selectItemId.
std::int32_t menuBuildCrewChiefHirePage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                        std::uint32_t firstItemId, std::uint32_t selectItemId,
                                        std::uint32_t parentPageId);
// Fills the info panel from the shown candidate.
void crewChiefShowInfo();
