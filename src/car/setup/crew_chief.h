// The crew chief table: 33 rows of 112 bytes by crew-chief index. Rows 0 to
// 9 are the Top Fuel chiefs, 10 to 19 Funny Car, 20 to 29 Pro Stock; rows 30,
// 31 and 32 are the empty rows of the three classes (no chief hired: no name,
// no salary, every skill 1.0). The tuning screens and the car set-up read the
// same table.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::int32_t crewChiefCount = 30;
constexpr std::int32_t crewChiefRowCount = 33;
constexpr std::int32_t crewChiefsPerClass = 10;
constexpr std::int32_t crewChiefSkillCount = 6;
// The skills in table order.
enum CrewChiefSkillIndex : std::int32_t {
    chiefSkillTires,
    chiefSkillWings,
    chiefSkillEngine,
    chiefSkillSuspension,
    chiefSkillFuel,
    chiefSkillDrivetrain,
};

struct CrewChief {
    char name[40];
    char specialty[40];
    float cost;  // salary per event, dollars
    std::int32_t portrait;  // picture number: a permutation of the rows of its class block
    float quality[crewChiefSkillCount];  // 0.6 to 0.99; 1.0 in the empty rows
};
static_assert(sizeof(CrewChief) == 112);
static_assert(offsetof(CrewChief, cost) == 80 && offsetof(CrewChief, quality) == 88);

extern const CrewChief crewChiefTable[crewChiefRowCount];

// The row, or the empty row of class 0 for an index outside the table.
const CrewChief& crewChiefRow(std::int32_t chief);
// The chief's fee per event; 0 for an index outside the table.
float crewChiefCost(std::int32_t chief);
// The empty row of a class (30 + class); class 0's for a class outside 0 to 2.
std::int32_t crewChiefEmptyRow(std::int32_t carClass);
// The rating a page shows for a skill: (skill - 0.6) x 22.5 + 1, truncated
// toward zero (0.6 rates 1, 0.99 rates 9, 1.0 rates 10).
std::int32_t crewChiefRating(float skill);
