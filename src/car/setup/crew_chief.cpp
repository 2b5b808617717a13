/*
 * Builds the crew chief table from a compact list of thirty chiefs and three generated empty rows,
 * and answers lookups by index. makeRow turns a list entry into the fixed-size record, with
 * copyText filling its character arrays. The lookup functions read the finished table and take any
 * index, falling back on an empty row or a zero fee.
 */
#include "car/setup/crew_chief.h"

namespace {

// The empty rows follow the chiefs directly, so an index of 30 or more has no entry in the list
// below.
constexpr std::int32_t emptyRowFirst = crewChiefCount;

// One chief: name, specialty, salary, portrait and the six skills.
struct ChiefRow {
    const char* name;
    const char* specialty;
    float salary;
    std::int32_t portrait;
    float skills[crewChiefSkillCount];  // tires, wings, engine, suspension, fuel, drivetrain
};

// Salaries fall down each class block; the skills follow the specialty.
constexpr ChiefRow rows[crewChiefCount] = {
    {"Ada Brandt", "All-around expert", 85000.0f, 3, {0.97f, 0.95f, 0.96f, 0.95f, 0.97f, 0.96f}},
    {"Ben Okafor", "Engine expert", 70000.0f, 7, {0.88f, 0.86f, 0.99f, 0.85f, 0.90f, 0.89f}},
    {"Cleo Marsh", "Fuel flow expert", 55000.0f, 0, {0.84f, 0.82f, 0.88f, 0.83f, 0.96f, 0.85f}},
    {"Dov Lindqvist", "Drivetrain expert", 42000.0f, 9, {0.80f, 0.79f, 0.84f, 0.81f, 0.82f, 0.94f}},
    {"Edda Ruiz", "Wings & ballast expert", 32000.0f, 5, {0.78f, 0.92f, 0.76f, 0.80f, 0.75f, 0.77f}},
    {"Finn Castell", "Suspension, ballast and wing expert", 24000.0f, 1, {0.74f, 0.86f, 0.70f, 0.88f, 0.71f, 0.72f}},
    {"Gil Navarro", "Tire expert", 16000.0f, 8, {0.90f, 0.70f, 0.68f, 0.72f, 0.67f, 0.69f}},
    {"Hana Weiss", "Engine expert", 10000.0f, 2, {0.66f, 0.65f, 0.82f, 0.64f, 0.68f, 0.66f}},
    {"Ivo Pellegrin", "Fuel flow expert", 5000.0f, 6, {0.62f, 0.61f, 0.64f, 0.60f, 0.76f, 0.63f}},
    {"Jo Anand", "Drivetrain expert", 5000.0f, 4, {0.61f, 0.60f, 0.62f, 0.63f, 0.61f, 0.74f}},
    {"Kai Moreau", "All-around expert", 85000.0f, 14, {0.96f, 0.96f, 0.97f, 0.95f, 0.96f, 0.95f}},
    {"Lena Hoff", "Fuel flow expert", 70000.0f, 18, {0.87f, 0.85f, 0.90f, 0.86f, 0.99f, 0.88f}},
    {"Milo Serrat", "Engine expert", 55000.0f, 11, {0.83f, 0.84f, 0.96f, 0.82f, 0.86f, 0.84f}},
    {"Nia Calder", "Suspension, ballast and wing expert", 42000.0f, 16, {0.80f, 0.90f, 0.79f, 0.93f, 0.78f, 0.80f}},
    {"Otto Brill", "Drivetrain expert", 32000.0f, 10, {0.77f, 0.76f, 0.80f, 0.78f, 0.77f, 0.91f}},
    {"Pia Lund", "Tire expert", 24000.0f, 19, {0.89f, 0.72f, 0.71f, 0.74f, 0.70f, 0.73f}},
    {"Quin Varga", "Wings & ballast expert", 16000.0f, 13, {0.70f, 0.85f, 0.68f, 0.71f, 0.69f, 0.70f}},
    {"Rhea Dunmore", "Fuel flow expert", 10000.0f, 17, {0.65f, 0.64f, 0.67f, 0.66f, 0.81f, 0.65f}},
    {"Sol Achebe", "Engine expert", 5000.0f, 12, {0.61f, 0.62f, 0.75f, 0.60f, 0.63f, 0.62f}},
    {"Tess Harlan", "Tire expert", 5000.0f, 15, {0.73f, 0.61f, 0.60f, 0.62f, 0.61f, 0.60f}},
    {"Uma Kestrel", "All-around expert", 80000.0f, 27, {0.95f, 0.96f, 0.96f, 0.97f, 0.95f, 0.96f}},
    {"Vic Ostrow", "Drivetrain expert", 66000.0f, 22, {0.86f, 0.84f, 0.88f, 0.87f, 0.85f, 0.99f}},
    {"Wren Abbot", "Engine expert", 52000.0f, 29, {0.84f, 0.82f, 0.95f, 0.83f, 0.84f, 0.86f}},
    {"Xan Delacroix", "Suspension, ballast and wing expert", 40000.0f, 20, {0.81f, 0.89f, 0.78f, 0.92f, 0.79f, 0.80f}},
    {"Yara Stoll", "Tire expert", 30000.0f, 25, {0.91f, 0.76f, 0.75f, 0.77f, 0.74f, 0.76f}},
    {"Zed Hollis", "Fuel flow expert", 22000.0f, 21, {0.72f, 0.71f, 0.74f, 0.72f, 0.88f, 0.73f}},
    {"Ari Mendel", "Wings & ballast expert", 15000.0f, 28, {0.69f, 0.84f, 0.67f, 0.70f, 0.68f, 0.69f}},
    {"Bea Tamsin", "Drivetrain expert", 10000.0f, 24, {0.66f, 0.65f, 0.67f, 0.66f, 0.65f, 0.80f}},
    {"Cy Farrow", "Engine expert", 5000.0f, 23, {0.62f, 0.61f, 0.74f, 0.63f, 0.62f, 0.61f}},
    {"Dee Lomax", "Tire expert", 5000.0f, 26, {0.72f, 0.62f, 0.61f, 0.60f, 0.62f, 0.63f}},
};

// The size counts the terminator: a 40-byte field takes at most 39 characters and longer text is
// cut. It must be at least 1, because the terminator is written even when nothing is copied. "Ada
// Brandt" fills places 0 to 9 and ends at 10.
constexpr void copyText(char* out, std::size_t size, const char* text)
{
    std::size_t i = 0;
    for (; text[i] && i + 1 < size; ++i)
        out[i] = text[i];
    out[i] = '\0';
}

constexpr CrewChief makeRow(std::int32_t index)
{
    // Starting from all zeros leaves an empty row with no name, no specialty and no cost, and
    // clears the bytes behind shorter texts.
    CrewChief c{};
    // This test has to come before the list is read, since rows ends at index 29.
    if (index >= emptyRowFirst) {
        // An empty row carries its own index, 30 to 32, as its picture number, which keeps it
        // apart from the chiefs' 0 to 29.
        c.portrait = index;
        for (float& q : c.quality)
            q = 1.0f;
        return c;
    }
    const ChiefRow& r = rows[index];
    copyText(c.name, sizeof c.name, r.name);
    copyText(c.specialty, sizeof c.specialty, r.specialty);
    c.cost = r.salary;
    c.portrait = r.portrait;
    for (std::int32_t k = 0; k < crewChiefSkillCount; ++k)
        c.quality[k] = r.skills[k];
    return c;
}

}  // namespace

// Each argument must equal its place in the table, because callers index the table with the same
// number that makeRow uses to pick the chief.
const CrewChief crewChiefTable[crewChiefRowCount] = {
    makeRow(0),  makeRow(1),  makeRow(2),  makeRow(3),  makeRow(4),  makeRow(5),  makeRow(6),
    makeRow(7),  makeRow(8),  makeRow(9),  makeRow(10), makeRow(11), makeRow(12), makeRow(13),
    makeRow(14), makeRow(15), makeRow(16), makeRow(17), makeRow(18), makeRow(19), makeRow(20),
    makeRow(21), makeRow(22), makeRow(23), makeRow(24), makeRow(25), makeRow(26), makeRow(27),
    makeRow(28), makeRow(29), makeRow(30), makeRow(31), makeRow(32),
};

const CrewChief& crewChiefRow(std::int32_t chief)
{
    // The result is a reference into the table for every input, so callers need no null check; -1
    // and 33 both give row 30.
    return chief >= 0 && chief < crewChiefRowCount ? crewChiefTable[chief] : crewChiefTable[emptyRowFirst];
}

float crewChiefCost(std::int32_t chief)
{
    // The empty rows also cost 0, so a caller cannot tell "no chief" from a bad index by the fee.
    return chief >= 0 && chief < crewChiefRowCount ? crewChiefTable[chief].cost : 0.0f;
}

std::int32_t crewChiefEmptyRow(std::int32_t carClass)
{
    return emptyRowFirst + (carClass >= 0 && carClass < 3 ? carClass : 0);
}

// One step of the rating is 1 / 22.5, about 0.044 of skill. A skill of 0.85 gives 0.25 x 22.5 + 1
// = 6.625, shown as 6. Nothing is clamped, so the result stays within 1 to 10 only for skills from
// 0.6 to 1.0.
std::int32_t crewChiefRating(float skill)
{
    // In double: in float 1.0 - 0.6 lands just under 0.4 and the empty rows
    // would rate 9.
    return static_cast<std::int32_t>((static_cast<double>(skill) - 0.6) * 22.5 + 1.0);
}
