// A race without a window or a level: two cars on a flat strip built in code
// (flat ground, a wall along each side, the back wall behind the start and the
// wall at the end of the run-off), stepped on a fixed clock (16 or 17 ms a
// frame, frame ratio 1.0), each driven by a pad tape or by the computer
// driver, run until both cars have finished their runs; the time slips come
// out. After the cars each frame the crash bodies, the debris and the props
// take their steps. Tests and benchmarks use it.
#pragma once

#include <cstdint>
#include <vector>

#include "car/car_data.h"
#include "car/setup/level_presets.h"
#include "car/setup/tuning.h"

// One step of a pad tape: from its frame on (until the next entry) the
// control words hold these values; the pressed buttons only on its first frame.
struct PadTapeEntry {
    std::int32_t frame;
    std::int32_t held;
    std::int32_t pressed;
    std::int32_t steer;
    std::int32_t throttle;
    std::int32_t brake;
};

struct RaceLaneSetup {
    // A computer car takes the computer set-up of its driver's row and drives
    // itself; a player car takes `tune` and is driven by its tape, or by the
    // computer driver through its pad words when it has none.
    bool computerDriven = true;
    std::vector<PadTapeEntry> tape;
    // The computer driver's pad words as keys give them: the steering left
    // alone, the throttle all or nothing.
    bool keys = false;
    TuningRecord tune{};
    bool tuneGiven = false;  // else the class defaults
    std::int32_t driverId = -1;  // below 0: the first roster driver of the class
};

struct RaceSetup {
    std::int32_t carClass = classTopFuel;
    RaceLaneSetup lanes[2];
    // The random pool before the race: the track conditions table and the
    // computer set-ups draw from it. The first frame of the run re-seeds it
    // with 1, as every race does.
    std::uint32_t seed = 1;
    LevelPreset conditions = levelPresetNeutral();
    std::int32_t gameMode = 1;
    std::int32_t difficulty = 1;
    std::int32_t frameLimit = 20000;
    // Go on until both cars stand still, for their final positions.
    bool runToStop = false;
    // Play back the recording of the last race run instead of recording
    // this one (the set-up should be that race's).
    bool replay = false;
    // Every part slot of the class gets a small box object where the models
    // would stand, so that crashes break parts off and throw debris.
    bool partObjects = false;
};

struct RaceLaneResult {
    TimingSlip slip{};
    std::int32_t racePhase = 0;
    std::int32_t finishTick = 0;
    std::int32_t firstFinishTick = 0;  // the finish tick when it was first set
    std::int32_t firstFinishTime = 0;  // the finish time when it was first set
    std::int32_t finishFrames = 0;  // frames of the run when the phase first reached 12 or more
    std::int32_t engineBlown = 0;
    std::int32_t crossingFrames = 0;  // frames on which the front wheel crossed the finish line
    float crossingSpeed = 0.0f;       // speedMph of the crossing frame
    float topSpeed = 0.0f;
    Vector3 finalPosition{};
    bool finished = false;  // a run with its time slip (phase 12 reached)
    bool crashed = false;
    float widestX = 0.0f;   // the body's largest distance from the centre line
    float widestDrift = 0.0f;  // the body's largest sideways distance from its lane's start
};

struct RaceResult {
    RaceLaneResult lanes[2];
    std::int32_t frames = 0;
    bool complete = false;  // both cars ended their runs within the frame limit
};

// The race; false when the cars cannot be built.
bool raceHarnessRun(const RaceSetup& setup, RaceResult* result);

// The half-width of the strip between its side walls, and the z of the walls
// behind the start and at the end of the run-off.
constexpr float raceStripHalfWidth = 0.877824f + 0.03f;
constexpr float raceStripBackZ = -5.3658404f;
constexpr float raceStripEndZ = 90.586555f + 0.06f;

// The race in steps, for tests that look inside and for a benchmark that
// times the frames of a run. While the game is paused (state 3) a frame
// does nothing.
bool raceHarnessBegin(const RaceSetup& setup);
void raceHarnessFrame();
void raceHarnessEnd();
