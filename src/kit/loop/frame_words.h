// The game's state words and the frame clock: what the game frame keeps and
// every folder of the game reads or sets. They sit in the kit so that the
// folders below the frame reach them without reaching up to it.
#pragma once

#include <cstdint>

// 0 start-up, 1 front end (or an online track level waiting for the match),
// 2 racing, 3 paused, 4 race stopped, 6 own list only, 7 cameras as in a race,
// 8 and 9 the online result flow.
extern std::int32_t gameState;
// A level change counting down: 0 none, n > 1 counts down one per frame, the
// change runs at 1.
extern std::int32_t levelReloadRequest;
extern std::int32_t randomRaceSetupPending;
// The race's steps run in the last frame.
extern std::int32_t stepsPerFrame;
// The state saved when the pause menu opened, restored when it closes.
extern std::int32_t gameStatePrevious;
// Raised to ask for the pause menu (a lost pad, for one); cleared by the race
// start and by the resume.
extern std::int32_t pauseRequest;
// While set (and not paused) the race runs on in fixed steps to its end.
extern std::int32_t skipRaceWord;
// The pause menu waits for any key, then asks for the level reload.
extern std::int32_t waitForKeyWord;
// The kind of race being run (below 2 or 4: it can be restarted).
extern std::int32_t raceModeWord;
extern std::int32_t fastForward;
extern void (*fastForwardDrawHook)();
// Fast-forward runs at most this many fixed steps (ten seconds of race) in
// one frame and carries on in the next, so the window keeps answering while
// a car is slow to finish; the loading screen is drawn once a frame.
constexpr std::int32_t fastForwardStepLimit = 600;
// The race runs in fixed steps of 1/59.94 s, as many in each drawn frame as
// the time since the last one holds (at most six): the frame clock reads the
// step's values while a step runs, and the game clocks move on by the step.
// The race's clock starts again: its milliseconds count afresh from the next
// step, and the next racing frame steps through its own length only. A
// race's first step sets the game clock back to 0 and calls this, so that
// every race counts its milliseconds alike.
void raceClockRestart();
// The time (clock ticks) the game takes its input for: a race step's own
// time while one runs, otherwise now.
std::int64_t gameInputTime();

// The frame clock.
extern std::uint64_t lastTick;
extern std::int32_t frameMs;
extern float frameMsFloat;
extern float frameTime;          // seconds, at most 0.1
extern float frameTimeSmoothed;  // seconds, at most 0.1
extern float frameTimeRaw;
extern float frameTimeCopy;
extern float frameRatio;
extern float frameRatioSmoothed;
extern float frameRatioRaw;
extern float frameRatioRawSmoothed;
extern float frameRateEstimate;
extern std::int32_t gameClockMs[2];  // stand still while paused
extern std::uint32_t gameTimeMs;
extern float raceTimeSeconds;
extern std::int32_t menuPulse;
extern std::int32_t menuPulseStep;
extern std::int32_t framesPerSecond;  // refreshed every 500 ms
extern std::int32_t fpsWindowMs;
extern std::int32_t fpsWindowFrames;
// Every frame and every fixed step; while a race step runs, the race's own
// count of its steps instead.
extern std::uint32_t frameCounter;
extern std::uint32_t raceFrameCounter;
extern std::int32_t startupFramesFlag;
extern std::int32_t cameraFollowArgument;
// Bit 11 runs the large-texture strip.
extern std::int32_t renderOptionWord;
// Set once the game sounds were resumed after a pause.
extern std::int32_t soundsResumed;
extern std::int32_t pauseMenuSoundMarker;

// Game frames the loop has run.
extern std::int32_t appFramesRun;

// Where the race's steps stand against the clock (in clock ticks).
struct RaceClock {
    bool running = false;      // the last frame ran the race on its steps
    std::int64_t now = 0;      // this frame's time
    std::int64_t frameTicks = 0;  // this frame's length
    double reached = 0.0;      // the time the steps have reached
    double msCarry = 0.0;      // the game clocks' fraction of a millisecond
};
extern RaceClock raceClock;
// The time of the step running now (0 between steps).
extern std::int64_t stepInputTime;

// Read by the frame clock: the step ratio of the car simulation and the frame
// rate drop (2.75 once a car is set up).
extern float carStepRatio;
extern float frameRateDrop;
// The nominal frame period in seconds.
float mainGetFramePeriod();
// The reference frame rate R of the frame ratios.
float mainReferenceRate();
