/*
 * Holds the shared state and timing words of the frame loop as plain globals. The functions below
 * derive the input time and the reference frame rate from them and reset the race clock.
 */
#include "kit/loop/frame_words.h"

#include <algorithm>

#include "kit/loop/clocks.h"

std::int32_t gameState;
std::int32_t levelReloadRequest;
std::int32_t randomRaceSetupPending;
std::int32_t stepsPerFrame = 1;
std::int32_t gameStatePrevious;
std::int32_t pauseRequest;
std::int32_t skipRaceWord;
std::int32_t waitForKeyWord;
std::int32_t raceModeWord;
std::int32_t fastForward;
void (*fastForwardDrawHook)();

std::uint64_t lastTick;
std::int32_t frameMs;
float frameMsFloat;
float frameTime;
float frameTimeSmoothed;
float frameTimeRaw;
float frameTimeCopy;
float frameRatio;
float frameRatioSmoothed;
float frameRatioRaw;
float frameRatioRawSmoothed;
float frameRateEstimate;
std::int32_t gameClockMs[2];
std::uint32_t gameTimeMs;
float raceTimeSeconds;
std::int32_t menuPulse;
std::int32_t menuPulseStep = 1;
std::int32_t framesPerSecond;
std::int32_t fpsWindowMs;
std::int32_t fpsWindowFrames;
std::uint32_t frameCounter;
std::uint32_t raceFrameCounter;
std::int32_t startupFramesFlag;
std::int32_t cameraFollowArgument;
std::int32_t renderOptionWord;
std::int32_t soundsResumed;
std::int32_t pauseMenuSoundMarker;
std::int32_t appVirtualTime;
std::int32_t appVirtualFps;

RaceClock raceClock;
std::int64_t stepInputTime;

float carStepRatio = 1.0f;
float frameRateDrop;

std::int64_t gameInputTime()
{
    // Zero means no step time is set, so the live counter is read and successive calls can differ.
    return stepInputTime != 0 ? stepInputTime : clockNow();
}

void raceClockRestart()
{
    // Drops the carried fraction too, so it can't leak into the next run.
    raceClock.msCarry = 0.0;
    raceClock.running = false;
}

float mainReferenceRate()
{
    // Ratios below 1 count as 1; a ratio of 1.5 with a drop of 10 gives 54.94.
    return 59.94f - (std::max(1.0f, carStepRatio) - 1.0f) * frameRateDrop;
}

float mainGetFramePeriod()
{
    return 1.0f / mainReferenceRate();
}
