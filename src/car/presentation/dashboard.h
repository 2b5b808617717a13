// The race dashboard in the cockpit camera, the announcer that speaks the
// start-line commentary from the sound table's phrase sequences, the reset
// of the HUD at the start of a run and the HUD's small queries.
#pragma once

#include <cstdint>

struct CarData;

// ---- the announcer ----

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

// ---- the dashboard and the HUD ----

// raceDrawDashboard (declared with the car record) draws only in the lane's
// cockpit camera (mode 23 following the car) while the car's body is on.
// The car reset's HUD reset: every sound stops and the lanes' line-up
// indicators start again from nothing. 0.
std::int32_t raceHudReset();
void raceDashboardReset(CarData* car);
// Outside split screen the car is registered with the HUD.
void carRegisterWithHud(CarData* car);
// The accelerator and brake of lane 0 are analog when player 0's action has
// an analog binding; a second-player car has no analog pedals.
bool carAccelIsAnalog(const CarData* car);
bool carBrakeIsAnalog(const CarData* car);
// The track name of a race level: day and night twins (levels 2k - 1 and
// 2k) share one name; "" for a level without a track.
const char* trackNameGet(std::int32_t levelId);
// True for the level ids 39 and 40, which the menus and the race set-up
// treat apart.
bool levelIdAtLeast39(std::int32_t levelId);
// The dashboard's needle angles (radians): the tachometer by revs, the brake
// gauge by the filtered brake (a fixed angle with the line-lock on).
float dashboardRevsAngle(float revs);
float dashboardBrakeAngle(const CarData* car);
