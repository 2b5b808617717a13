/*
 * Turns the small indices kept in the career record into texts and roster ids. The name lookups
 * pass their table to one bounds-checked template, entry, so they share one rule for bad indices.
 * The track lookup takes two steps, from event to level and from level to name, and the roster
 * lookup checks its class range itself.
 */
#include "career/career_tables.h"

#include "car/event/event_ladder.h"
#include "car/presentation/dashboard.h"

// Our own names: companies and events made up for this game.
const char* const careerSponsorNames[careerSponsorNameCount] = {
    "Veltrano Fuels",    "Quarzon Plugs",   "Torvell Wheels",     "Dravik Clutches",  "Sandrix Cola",
    "Olventa Tires",     "Molbreck Gears",  "Pyralt Racing Oil",  "Gritmore Brakes",  "Kestrin Batteries",
    "Novridge Bank",     "Halvex Nitro",    "Corbane Insurance",  "Fennick Tools",    "Luxor Pizza",
    "Marwood Motors",    "Ostrel Energy",   "Pellion Filters",    "Rask Helmets",     "Tambor Radios",
};

const char* const careerEventNames[careerEventNameCount] = {
    "Winter Opener",         "Desert Dash",         "Southern Nationals",  "Spring Shootout",
    "Gulf Coast Classic",    "Lakebed Challenge",   "Great Lakes Run",     "Mountain Nationals",
    "Summer Sprint",         "Prairie Thunder",     "River City Drags",    "Heartland Classic",
    "Midsummer Nationals",   "Pacific Showdown",    "Harvest Drags",       "Northern Nationals",
    "Canyon Classic",        "Bayou Bash",          "Autumn Shootout",     "Capital Drags",
    "Twilight Nationals",    "Frontier Classic",    "Season Finale",
};

// The order is the class number: the folders and the first roster ids further down use the same
// order, so all three must change together.
const char* const careerClassNames[careerClassCount] = {"Top Fuel", "Funny Car", "Pro Stock"};
const char* const careerYears[careerYearCount] = {"2006", "2007", "2008", "2009", "2010", "2011"};

namespace {

// N is deduced from the array passed in, so the bound follows the table's declared length; a plain
// pointer would not compile. With the 23 events, index 22 gives "Season Finale", while 23 and -1
// give an empty text, not null.
template <std::int32_t N>
const char* entry(const char* const (&table)[N], std::int32_t index)
{
    return index >= 0 && index < N ? table[index] : "";
}

}  // namespace

const char* careerNickname(std::int32_t index)
{
    return entry(careerNicknames, index);
}

const char* careerSponsorName(std::int32_t index)
{
    return entry(careerSponsorNames, index);
}

const char* careerEventName(std::int32_t event)
{
    return entry(careerEventNames, event);
}

const char* careerClassName(std::int32_t carClass)
{
    return entry(careerClassNames, carClass);
}

const char* careerYear(std::int32_t season)
{
    return entry(careerYears, season);
}

const char* careerEventTrackName(std::int32_t event)
{
    // This lookup reads eventLevelTable directly instead of through entry, so it needs its own
    // check before the read.
    if (event < 0 || event >= eventCount)
        return "";
    return trackNameGet(eventLevelTable[event]);
}

const char* careerTuningFolder(std::int32_t carClass)
{
    static const char* const folders[careerClassCount] = {"TF/", "FC/", "PS/"};
    return entry(folders, carClass);
}

std::int32_t careerClassFirstDriver(std::int32_t carClass)
{
    static const std::int32_t first[careerClassCount] = {2, 53, 102};
    return carClass >= 0 && carClass < careerClassCount ? first[carClass] : -1;
}
