// The race around the two cars: the per-lane car slots, the car step's copies
// of the frame step and the race tick, the start tree's globals, and the race
// globals and operations that the game loop reads and calls.
#pragma once

#include <cstdint>

#include "car/car_data.h"
#include "car/race_flags.h"
#include "kit/state/race_choice.h"

struct GenObject;

// The damage of the player's car after its last run, in dollars: the
// countdown is shorter for a car that needs mending. Cleared when a career
// starts.
extern float playerCarDamage;

// The replay may be shown in versus play when allowed.
extern std::int32_t replayAllowed;

// ---- the lanes ----

// Per lane: the 29 part definitions (negative: no part), the car object and
// its record.
struct CarLaneSlot {
    std::int32_t partDefinitions[carPartCount];
    GenObject* object;
    CarData* car;
    std::int32_t spare;
};
extern CarLaneSlot carLaneSlots[2];

// Per-lane state of the race around each car.
struct CarLaneState {
    std::int32_t driverId;
    std::int32_t playerIndex;
    std::int32_t firstFrameDone;
    std::int32_t replayStarted;
    std::int32_t replayRestored;
    std::int32_t engineSoundsStarted;
    std::int32_t finishSoundQueued;
    std::int32_t updatedThisFrame;
    float overrevCount;
    std::int32_t misfireAnnounced;
    std::int32_t wheelFlag;  // steered with a force-feedback wheel
    GenObject* followEmitters[2];
    std::int32_t announcerNumber;
    std::int32_t startSnapshotSaved;
    std::int32_t scrapeFade;  // the wall scrape loop's fade-out, counted down by the wall step
};
extern CarLaneState carLanes[2];

// The car step's copies of the frame step (1.0 at 59.94 frames a second) and
// of the race tick (game clock milliseconds), taken at the start of each car
// update; a replay overwrites them from the recording.
extern float carFrameStep;
extern std::int32_t carRaceTick;
// The frames of the current run, counted by the lane-0 car step.
extern std::uint32_t carRunFrames;
// Set by the first frame of a run.
extern std::int32_t raceRunStarted;
extern float carShimmerPhase;
extern GenObject* carEffectsObject;

// ---- the start tree ----

extern std::int32_t treeRunning;
extern std::int32_t treeGreen;
extern std::int32_t treeGreenTick;
extern std::int32_t treeStartTick;
extern std::int32_t treeDueTick;
extern std::int32_t stagingTimeLeft;  // milliseconds; the race reset sets 85000
extern std::int32_t deepStageCounter;
extern std::int32_t raceOverFlag;
extern std::int32_t humansStoppedFlag;
// The start-camera countdown and the slow-motion level of the photo-finish shot.
extern std::int32_t startCameraCountdown;
extern std::int32_t slowMotionLevel;

// The events of a season, the track level of each, and the level of the
// current one: its entry of the table (the career record's current event; a
// single event takes the event of its track). Computer drivers of an event
// on a level below 3 are eased.
constexpr std::int32_t eventCount = 23;
extern const std::int32_t eventLevelTable[eventCount];
std::int32_t eventLevel();
// The ladder column of the round being raced, 0 to 8; the event ladder
// moves it on.
extern std::int32_t currentRound;

// Game-wide flags the car reads.
extern std::int32_t twoPlayerFlag;   // two local players share the screen
extern std::int32_t mainMenuRaceFlag;  // the race runs behind the main menu
extern std::int32_t defaultBehaviourCode;  // a human car's computer tuning row

// The one rule that ends a run: phase 14 for a failure, 13 otherwise, never
// lowering a phase already at 13 or 14 (14 wins over 13); the finish tick is
// taken once, at the first of them.
void carEndRun(CarData* car, bool failure);
// The car of a lane, or null.
CarData* carOfLane(std::int32_t lane);
// The remote car of an online race (lane 1 while online).
bool carIsRemote(const CarData* car);
