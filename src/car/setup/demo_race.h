// The demo race: the title page's attract request has the game frame set up
// a race of two computer cars (class, track and drivers drawn at random);
// when its track level starts, the two cars are made here, and once both
// runs are over their time slips are taken and printed.
#pragma once

#include <cstdint>

struct GenObject;

// Both lanes' computer cars of the race class with the drawn drivers, on
// their lanes at the start line, tuned for the class; false (and no car
// left) when either cannot be made.
bool demoRaceCreateCars();
// The watcher's update handler: the slips once both runs are over.
void demoRaceWatchCode(GenObject* object);
// Set once the slips of the current demo race are taken.
extern std::int32_t demoRaceSlipsTaken;
