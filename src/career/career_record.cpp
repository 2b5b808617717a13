#include "career/career_record.h"

#include <cstdio>

namespace {

CareerRecord initialRecord()
{
    CareerRecord r{};
    std::snprintf(r.playerName, sizeof r.playerName, "Player");
    return r;
}

// Ten chiefs a class; the fee grows with the chief's standing.
constexpr CrewChief chief(const char* name, float cost, std::int32_t row)
{
    CrewChief c{};
    for (int i = 0; name[i] && i < 39; ++i)
        c.name[i] = name[i];
    c.cost = cost;
    c.tuningRow = row;
    for (float& q : c.quality)
        q = 0.6f + (cost - 5000.0f) / 80000.0f * 0.39f;
    return c;
}

}  // namespace

CareerRecord careerRecord = initialRecord();

void careerResetPlayerName()
{
    std::snprintf(careerRecord.playerName, sizeof careerRecord.playerName, "Player");
    careerRecord.nickname = 0;
    careerRecord.carClass = 0;
    careerRecord.face = 0;
}

const CrewChief crewChiefTable[crewChiefCount] = {
    chief("Ada Brandt", 5000, 0),      chief("Ben Okafor", 8000, 1),    chief("Cleo Marsh", 12000, 2),
    chief("Dov Lindqvist", 16000, 3),  chief("Edda Ruiz", 20000, 4),    chief("Finn Castell", 26000, 5),
    chief("Gil Navarro", 32000, 6),    chief("Hana Weiss", 40000, 7),   chief("Ivo Pellegrin", 55000, 8),
    chief("Jo Anand", 85000, 9),       chief("Kai Moreau", 5000, 10),   chief("Lena Hoff", 8000, 11),
    chief("Milo Serrat", 12000, 12),   chief("Nia Calder", 16000, 13),  chief("Otto Brill", 20000, 14),
    chief("Pia Lund", 26000, 15),      chief("Quin Varga", 32000, 16),  chief("Rhea Dunmore", 40000, 17),
    chief("Sol Achebe", 55000, 18),    chief("Tess Harlan", 85000, 19), chief("Uma Kestrel", 5000, 20),
    chief("Vic Ostrow", 8000, 21),     chief("Wren Abbot", 12000, 22),  chief("Xan Delacroix", 16000, 23),
    chief("Yara Stoll", 20000, 24),    chief("Zed Hollis", 26000, 25),  chief("Ari Mendel", 32000, 26),
    chief("Bea Tamsin", 40000, 27),    chief("Cy Farrow", 55000, 28),   chief("Dee Lomax", 85000, 29),
};

float crewChiefCost(std::int32_t chief)
{
    return chief >= 0 && chief < crewChiefCount ? crewChiefTable[chief].cost : 0.0f;
}
