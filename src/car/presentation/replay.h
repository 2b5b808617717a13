// The replay: a snapshot of each car at the start of its run and the controls
// it was given frame by frame, so that the last race can run again; only an
// online opponent is placed from its recorded positions. Its controls and
// the pages' commands are the step's (car/step/replay_controls.h).
#pragma once

#include <cstdint>

#include "car/car_data.h"
#include "car/setup/level_presets.h"

constexpr std::int32_t replayFrameLimit = 5000;
constexpr std::int32_t replayButtonCount = 5;
// Of the buttons only the low byte and bit 15 are recorded and played.
constexpr std::uint32_t replayControlMask = 0x80FFu;

// What the run's start restores of a car: its whole record but the links to
// objects and its controls (which stay those of the car being replayed), the
// pose of its object and the lane's random stream.
struct ReplaySnapshot {
    CarData car;
    Vector3 objectPosition;
    float objectRotation[3];
    float overrevCount;
    std::uint32_t floatCursor;  // the lane's stream, from the pool's start
    std::uint32_t intCursor;
    LevelPreset preset;
    std::int16_t levelId;
};

struct ReplayLaneBuffer {
    std::int32_t frameCount;  // 0 to replayFrameLimit
    std::int32_t position;    // 0 to frameCount
    ReplaySnapshot start;
    bool started;             // the snapshot was taken
    // The car as the race left it, taken when its replay first starts: a
    // race longer than the recording ends its replay there.
    ReplaySnapshot end;
    bool ended;
    // Per frame.
    // The controls: the held and newly pressed buttons (only when the low
    // byte or bit 15 is set), the brake, throttle and chute pressures and
    // the steering stick.
    std::uint32_t held[replayFrameLimit];
    std::uint32_t pressed[replayFrameLimit];
    std::int32_t brake[replayFrameLimit];
    std::int32_t throttle[replayFrameLimit];
    std::int32_t chute[replayFrameLimit];
    std::int32_t steer[replayFrameLimit];
    Vector3 objectPosition[replayFrameLimit];
    Vector3 bodyPosition[replayFrameLimit];
    std::int32_t raceTick[replayFrameLimit];
    float frameStep[replayFrameLimit];
    std::uint32_t frameCounter[replayFrameLimit];
};
extern ReplayLaneBuffer replayBuffers[2];

struct ReplayState {
    std::int32_t available;    // a recorded race may be replayed
    std::int32_t speedMode;    // 0 normal, 5 slow
    std::int32_t pauseRequest; // 1 asks for a pause, -1 after resume
    std::int32_t selected;     // the button 0 to 4
    float progress[2];         // the filled length of each lane's progress bar
    std::int32_t repeatLeft;   // at most 31
    std::int32_t repeatRight;
    float clock;               // seconds
    std::int32_t slowFrame;    // frames of the slow mode since the last step
};
extern ReplayState replayState;

// ---- the recorder, called by the car step ----

// The lane's start snapshot, once per run; the frame count back to 0.
void replaySaveStart(std::int32_t lane);
// One frame of the lane (nothing past replayFrameLimit).
void replayRecordFrame(CarData* car);
// The lane's snapshot back into the car; false when nothing was recorded.
bool replayRestoreStart(CarData* car);
// The car put where the race left it, once its replay has played every
// recorded frame; false when the race's end was not kept.
bool replayRestoreEnd(CarData* car);
// One recorded frame into the car's controls (the snapshot first at
// position 0), with its frame step and race tick; false at the end of the
// recording, where the car's step stops.
bool replayPlayFrame(CarData* car, float* frameStep, std::int32_t* raceTick);
// The track conditions and level id stored with the lane-0 recording; false
// when there is none.
bool replayStoredConditions(LevelPreset* out, std::int16_t* levelId);
// The current preset and level id back from those conditions
// (levelPresetRestoreFrom); false when there are none or they are refused.
bool levelPresetRestore();

// Forgets the recording: empty buffers, nothing playing.
void replayClearRecording();
// Puts the recording back to its start for a playback (keeping where the
// race left the cars, when it is not playing already); false with nothing
// recorded. The race is then reset by the one who asked (replayStartPlayback,
// car/step/replay_controls.h).
bool replayRewind();
void replayCameraDestroy();

// ---- the layout and state of the controls ----

struct ReplayLayout {
    float buttons[replayButtonCount][4];  // x, y, width, height
    float label[4];
    bool made;
};
extern ReplayLayout replayLayout;
// The filled length of a lane's progress bar at the end of its recording.
constexpr float replayProgressBarLength = 160.0f;
