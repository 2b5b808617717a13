// The compiled-in tables that the career record indexes: nicknames,
// sponsors, events and their tracks, classes, years, faces, and the roster
// slice of each class. The record holds only indices into them; every lookup
// here takes any index and gives an empty text (or -1) outside its table, so
// a damaged index never reads past one.
#pragma once

#include <cstdint>

#include "sound/career_nicknames.h"
#include "car/presentation/track_names.h"

constexpr std::int32_t careerSponsorNameCount = 20;
constexpr std::int32_t careerEventNameCount = 23;
constexpr std::int32_t careerTrackCount = trackNameCount;
constexpr std::int32_t careerClassCount = 3;
constexpr std::int32_t careerYearCount = 6;
constexpr std::int32_t careerFaceCount = 8;
// Drivers a class's points slice holds, from the class's first roster id.
constexpr std::int32_t careerClassDrivers = 35;

extern const char* const careerSponsorNames[careerSponsorNameCount];
extern const char* const careerEventNames[careerEventNameCount];
// "Top Fuel", "Funny Car", "Pro Stock".
extern const char* const careerClassNames[careerClassCount];
// "2006" to "2011".
extern const char* const careerYears[careerYearCount];

const char* careerNickname(std::int32_t index);
const char* careerSponsorName(std::int32_t index);
const char* careerEventName(std::int32_t event);
const char* careerClassName(std::int32_t carClass);
const char* careerYear(std::int32_t season);
// The track of an event (through the event-to-level table).
const char* careerEventTrackName(std::int32_t event);
// "TF/", "FC/" or "PS/": the tuning folder of a class.
const char* careerTuningFolder(std::int32_t carClass);
// The first roster id of a class's driver slice: 2, 53 or 102; -1 for a
// class outside 0 to 2.
std::int32_t careerClassFirstDriver(std::int32_t carClass);
