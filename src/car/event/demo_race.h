// The demo race: the title page's attract request has the game frame set up
// a race of two computer cars (class, track and drivers drawn at random);
// once both runs of its track level are over, their time slips are taken and
// printed.
#pragma once

#include <cstdint>

struct GenObject;

// Once the level set-up has made both computer cars: says which race runs
// and sets the watcher that takes the slips.
void demoRaceWatchStart();
// The watcher's update handler: the slips once both runs are over.
void demoRaceWatchCode(GenObject* object);
// Set once the slips of the current demo race are taken.
extern std::int32_t demoRaceSlipsTaken;
