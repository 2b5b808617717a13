// The announcer that speaks the start-line commentary from the sound
// table's phrase sequences, and the lines the car code asks of it at moments
// of the run.
#pragma once

#include <cstdint>

struct CarData;

// Lines the car code asks for at moments of the run; each is spoken when
// the announcer is free (one waits while another script speaks).
enum class AnnouncerCue : std::int32_t {
    crossedCentre,
    deepStage,
    firstMisfire,
    closeFinish,
    fastRun,
    goodRun,
    engineBlownOut,     // the engine blew and the run is over
    engineWreckedCost,  // a failing engine, the rarer line
    engineWreckedParts, // a failing engine, the usual line
};

struct Announcer {
    std::int32_t cursor;
    float timer;           // milliseconds; 0 while not timing
    std::int32_t free;     // 1 while no script speaks
    std::int32_t* script;  // the script running, or null
    std::int32_t* pending; // a cue's script waiting for the announcer
};
extern Announcer announcer;

// One step of a script of sound ids, pauses (negative milliseconds), the
// marker 10000 (starts the timer) and the end 1000. Nothing while the game
// is paused (state 3) or stopped (state 4).
void announcerStep(std::int32_t* script);
// The car step's announcer: picks the script for the car's race phase and
// runs one step of it.
void announcerSelect(CarData* car);
void raceAnnounce(CarData* car, AnnouncerCue cue);
// Puts each side's driver name sound and the wait after it into the lane
// intro's name words (2 and 6 for variant 2, else 4 and 8).
void announcerFillLaneIntro();
// The announcer's state and every finished phrase sequence back to the start.
void raceAnnouncerReset();
