#include "frame/game_frame.h"

#include <algorithm>
#include <cmath>

#include "view/camera/cameras.h"
#include "kit/common/event_log.h"
#include "kit/loop/clocks.h"
#include "kit/loop/frame_words.h"
#include "objects/world_models.h"
#include "frame/level_transition.h"
#include "kit/input/input_devices.h"
#include "kit/input/pads.h"
#include "kit/loop/profiler.h"
#include "kit/common/random_pool.h"
#include "frame/render.h"
#include "kit/draw2d/screens.h"
#include "kit/draw2d/text.h"
#include "car/driver/wheel_forces.h"
#include "car/car_data.h"
#include "car/presentation/dashboard.h"
#include "car/race.h"
#include "kit/state/front_end_state.h"
#include "career/menu_pause.h"
#include "objects/fx/fx.h"
#include "objects/level.h"
#include "objects/objects.h"
#include "online/lobby/net_lobby_backend.h"
#include "online/net_lobby.h"
#include "sound/sound.h"

namespace {

constexpr float fixedStepSeconds = 0.01668335f;
constexpr float frameTimeLimit = 0.1f;
// The race's step, 1/59.94 s, in seconds and in milliseconds of the game clocks.
constexpr double raceStepSeconds = 1.0 / 59.94;
constexpr double raceStepMs = 1000.0 / 59.94;
// At most this many steps in one drawn frame (0.1 s, the frame time's bound):
// after a longer stall the race falls behind instead of rushing to catch up.
constexpr std::int32_t raceStepLimit = 6;

// The race's own frame count, which frameCounter reads while a step runs: a
// race's cadences (random failures, effects) count its steps only, however
// many frames were drawn or paused meanwhile. A race's first step sets it
// back to 0.
std::uint32_t raceStepCounter;

// The frame clock of the drawn frame, put aside while the steps read theirs.
struct FrameClockValues {
    float time, smoothed, raw, copy;
    float ratio, ratioSmoothed, ratioRaw, ratioRawSmoothed, rateEstimate;
    std::int32_t perSecond;
};

FrameClockValues saveFrameClock()
{
    return {frameTime,          frameTimeSmoothed, frameTimeRaw,          frameTimeCopy,     frameRatio,
            frameRatioSmoothed, frameRatioRaw,     frameRatioRawSmoothed, frameRateEstimate, framesPerSecond};
}

void restoreFrameClock(const FrameClockValues& v)
{
    frameTime = v.time;
    frameTimeSmoothed = v.smoothed;
    frameTimeRaw = v.raw;
    frameTimeCopy = v.copy;
    frameRatio = v.ratio;
    frameRatioSmoothed = v.ratioSmoothed;
    frameRatioRaw = v.ratioRaw;
    frameRatioRawSmoothed = v.ratioRawSmoothed;
    frameRateEstimate = v.rateEstimate;
    framesPerSecond = v.perSecond;
}

// What the race reads of the frame clock during a step: the step's length,
// and the steps' rate for the frames a second (the engine's over-rev limit
// counts steps against it).
void holdStepClock()
{
    frameTime = frameTimeSmoothed = frameTimeRaw = frameTimeCopy = fixedStepSeconds;
    const float ratio = fixedStepSeconds * mainReferenceRate();
    frameRatio = frameRatioSmoothed = frameRatioRaw = frameRatioRawSmoothed = ratio;
    frameRateEstimate = 60.0f / ratio;
    framesPerSecond = 60;
}
const char* const randomTag = ".\\Gamefiles\\code\\main.c";

void runCameras(std::int32_t state)
{
    if (state != 2 && state != 7)
        return;
    // A camera object of the level that has taken over drives the followed
    // slot; the other viewports keep their own camera modes.
    const bool cinematic = activeCameraObject != nullptr;
    if (cinematic)
        cinematicCameraUpdate(cameraFollowArgument);
    for (std::int32_t slot = 0; slot < viewportCount; ++slot) {
        if (!cinematic || slot != cameraFollowArgument)
            cameraUpdate(slot);
    }
}

void randomRaceSetup()
{
    demoRaceActive = 1;
    randomRaceSetupPending = 0;
    levelReloadRequest = 2;
    gameMode = 0;

    const std::int32_t carClass = static_cast<std::int32_t>(randomPoolInt() % 3);
    versusFlag = 0;
    const std::int32_t track = levelNumber != 0 ? 0 : static_cast<std::int32_t>(randomPoolInt() % 19) * 2 + 1;
    trackNumber = track;

    tuningSetClassDefaults();
    levelPresetChoice = -1;
    levelPresetTableBuild();
    if (randomPoolInt() & 1) {
        alternateLayout = 1;
    } else {
        alternateLayout = 0;
        levelPresetChoice = track + 1;
    }

    const float scale[3][2] = {{36.0f, 0.0f}, {33.0f, 51.0f}, {29.0f, 101.0f}};
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        const float r = randomPoolFloat(randomTag);
        laneCarNumber[lane] = static_cast<std::int32_t>(r * scale[carClass][0] + scale[carClass][1]);
        laneCarClass[lane] = carClass;
    }

    for (std::int32_t pad = 0; pad < padCount; ++pad) {
        if (padList[pad] && padList[pad]->connected == 0)
            padList[pad]->justPressed = 0;
    }

    if (track != 0) {
        raceTrack = track;
        raceClass = carClass;
        ++raceCounters[carClass];
    }
}

void advanceFrameClock(std::int32_t state)
{
    const std::uint64_t now = tickClockSample();
    std::int64_t ms = static_cast<std::int64_t>(now) - static_cast<std::int64_t>(lastTick);
    if (ms <= 0) {
        lastTick = now;
        ms = 17;
    }
    frameMsFloat = static_cast<float>(ms);
    raceClock.now = clockNow();
    raceClock.frameTicks = ms * clockFrequency() / 1000;
    if (state != 3) {
        // Racing, the game clocks move with the race's steps.
        if (state != 2) {
            gameClockMs[0] += static_cast<std::int32_t>(ms);
            gameClockMs[1] += static_cast<std::int32_t>(ms);
        }
        frameMs = static_cast<std::int32_t>(ms);
    } else {
        frameMs = 17;
    }
    if (frameCounter < 10)
        ms = 16;

    frameTime = static_cast<float>(ms) * 0.001f;
    frameTimeSmoothed += (frameTime - frameTimeSmoothed) * 0.3f;
    frameTimeRaw = frameTime;
    frameTime = std::min(frameTime, frameTimeLimit);
    frameTimeRaw = std::min(frameTimeRaw, frameTimeLimit);
    frameTimeSmoothed = std::min(frameTimeSmoothed, frameTimeLimit);

    const float rate = mainReferenceRate();
    frameRatio = frameTime * rate;
    frameRatioSmoothed += (frameRatio - frameRatioSmoothed) * 0.15f;
    frameTimeCopy = frameTime;
    frameRatioRaw = frameTimeRaw * rate;
    frameRatioRawSmoothed += (frameRatioRaw - frameRatioRawSmoothed) * 0.15f;
    frameRateEstimate = 60.0f / frameRatio;

    if (state != 2) {
        menuPulse += menuPulseStep;
        if (menuPulse < 128 || menuPulse > 220)
            menuPulseStep = -menuPulseStep;
    }
    gameTimeMs = static_cast<std::uint32_t>(frameRatio * 16.68335f + static_cast<float>(gameTimeMs));

    fpsWindowMs += static_cast<std::int32_t>(ms);
    ++fpsWindowFrames;
    if (fpsWindowMs >= 500) {
        framesPerSecond = fpsWindowFrames * 2;
        fpsWindowMs = 0;
        fpsWindowFrames = 0;
    }
    lastTick = tickClockGet();
    cameraFollowArgument = 0;
}

void serviceLobby(std::int32_t state)
{
    clockHoldToRealTime(NetMatch_IsOnline());
    if (!NetMatch_IsOnline()) {
        if (NetLobby_GetState() != 0) {
            NetMatch_Leave();
            NetLobby_Shutdown();
        }
        return;
    }
    NetMatch_CloseAnsweredBox();
    NetMatch_LeaveAfterRace(false);
    const bool connected = NetLobby_IsConnected();
    // The back end lost (the check fails with the services connected): the
    // player is told at once, wherever. Online play ends there, or in a race
    // and on its results (state 3, where the main menu's reload would wait)
    // when the race is left.
    if (!connected && NetLobby_GetState() == NetLobbyBackend::ServicesConnected) {
        if (state != 2 && state != 3 && !levelReloadRequest) {
            NetLobby_LeaveOnLostConnection();
            return;
        }
        NetLobby_TellLostConnection();
    }
    if (connected && (state == 1 || state == 8 || state == 9)) {
        const std::int32_t match = NetMatch_ExchangeResults();
        if (match == 3 || match == 4)
            gameState = 9;
        else if (match == 5)
            gameState = 2;
    }
    // The results page opens on the own run's end and holds the race: the
    // other's run, its end and the reports go on under it.
    if (state == 3 && netMatchState == 5 && !replayPlaying)
        NetMatch_SyncRace();
}

// A pad that stops answering during a race asks for the pause menu, once
// when it goes.
void watchLostPad(std::int32_t state)
{
    static std::uint8_t wasLost;
    const std::uint8_t lost = joystickDevice.lost;
    if (lost && !wasLost && state == 2 && !replayPlaying)
        pauseRequest = 1;
    wasLost = lost;
}

void runAllObjects()
{
    const bool marked = profileMark("All Object Code", 1.0f);
    objectRunAll();
    if (marked)
        profilePop();
    fadeCloneStep();
}

// True when the cars fast-forward waits for are done (or there is no car).
bool fastForwardDone()
{
    if (!playerCar)
        return true;
    return playerCar->racePhase >= 12 && (!opponentCar || opponentCar->racePhase >= 12);
}

// One step of the race, for the time `at` (clock ticks): the game clocks
// move on by the step, the input is sampled for it, and every object of
// the race runs once, reading the step's frame clock.
void raceStep(std::int64_t at)
{
    raceClock.msCarry += raceStepMs;
    const auto whole = static_cast<std::int32_t>(raceClock.msCarry);
    raceClock.msCarry -= whole;
    gameClockMs[0] += whole;
    gameClockMs[1] += whole;
    raceTimeSeconds += fixedStepSeconds;
    stepInputTime = at;
    inputStepPoll(at);
    if (NetMatch_IsOnline() && !replayPlaying && netMatchState == 5)
        NetMatch_SyncRace();
    runAllObjects();
    if (NetMatch_IsOnline() && !replayPlaying && netMatchState == 5)
        NetMatch_AfterRaceStep();
    objectCompactSlots();
    objectReclaimDead();
    ++frameCounter;
    ++raceFrameCounter;
    stepInputTime = 0;
}

// What a fast-forward took, logged at its end: the frames it ran, their
// steps and the loading screens drawn.
struct FastForwardCount {
    std::int32_t frames, steps, drawn;
};
FastForwardCount fastForwardCount;

void endFastForward()
{
    EventLine("fastForward")
        .add("frames", fastForwardCount.frames)
        .add("steps", fastForwardCount.steps)
        .add("drawn", fastForwardCount.drawn);
    fastForward = 0;
    skipRaceWord = 0;
    menuDrawWorldRecord();
    fastForwardDrawHook = nullptr;
    loadingScreenFree();
    loadingScreenShown = 0;
}

// Fast-forward ("Skip Race", "Exit Spectator Mode"): the race on its own
// steps, as many as it takes, at most fastForwardStepLimit a frame so the
// window keeps answering; the input stays as it is now. The loading screen
// is drawn once a frame: drawn after every step, a skip whose player never
// stages (85 s of staging time) drew it some 5,000 times and stood on it for
// minutes.
std::int32_t fastForwardSteps()
{
    // A fast-forward starts by showing the loading screen, once drawn.
    if (!loadingScreenShown)
        fastForwardCount = FastForwardCount{0, 0, 1};
    loadingScreenShow();
    ++fastForwardCount.frames;
    std::int32_t steps = 0;
    while (steps < fastForwardStepLimit) {
        raceStep(raceClock.now);
        ++steps;
        ++fastForwardCount.steps;
        if (fastForwardDone()) {
            endFastForward();
            return steps;
        }
    }
    if (fastForwardDrawHook) {
        fastForwardDrawHook();
        ++fastForwardCount.drawn;
    }
    return steps;
}

// The race in fixed steps: as many as the time since the last frame holds,
// each given the input of its own time. A step runs while the steps are
// behind the frame's time, so the last one reaches past it and takes every
// key that came before the frame.
std::int32_t timedSteps()
{
    const double step = raceStepSeconds * static_cast<double>(clockFrequency());
    const auto now = static_cast<double>(raceClock.now);
    // A race that starts (or resumes) steps through the frame's own length; a
    // clock that jumped back (virtual time taking over) restarts the count.
    if (!raceClock.running || raceClock.reached > now + step * raceStepLimit)
        raceClock.reached = now - std::min(static_cast<double>(raceClock.frameTicks), step * raceStepLimit);
    std::int32_t steps = 0;
    while (raceClock.reached < now && steps < raceStepLimit && gameState == 2) {
        raceClock.reached += step;
        raceStep(static_cast<std::int64_t>(std::floor(raceClock.reached)));
        ++steps;
    }
    return steps;
}

void runRaceSteps()
{
    // "Skip Race" runs the race on to its end on the fast-forward path.
    if (skipRaceWord)
        fastForward = 1;
    const FrameClockValues drawn = saveFrameClock();
    const std::uint32_t frames = frameCounter;
    frameCounter = raceStepCounter;
    holdStepClock();
    stepsPerFrame = fastForward ? fastForwardSteps() : timedSteps();
    raceStepCounter = frameCounter;
    // The frame's own readers (menus, typed characters) keep the frame's
    // count; the steps are added to it with the frame's at its end.
    frameCounter = frames;
    // After a skip or a stall the steps go on from now.
    raceClock.reached = std::max(raceClock.reached, static_cast<double>(raceClock.now));
    raceClock.running = true;
    restoreFrameClock(drawn);
    inputStepsDone();
}

}  // namespace

void mainGameFrame()
{
    menuMovedItemFlag = 0;
    if (randomRaceSetupPending)
        randomRaceSetup();

    // A skip asked for while the race stands in another state than racing (a
    // watched race whose pause menu came back to the state it opened on)
    // runs the race on all the same: a race that does not run never ends.
    if ((skipRaceWord || fastForward) && gameState != 2 && gameState != 3 && playerCar)
        gameState = 2;
    const std::int32_t state = gameState;
    advanceFrameClock(state);
    serviceLobby(state);
    watchLostPad(state);

    if (state != 2)
        raceClock.running = false;
    // A skip that ends in this frame's steps records the race itself.
    const bool skipping = fastForward || skipRaceWord;
    switch (state) {
    case 2:
        runRaceSteps();
        break;
    case 3:
        objectRunStateList(objectPauseList);
        break;
    case 6:
        objectRunStateList(objectState6List);
        break;
    default:
        break;
    }
    // The result recorder, every frame once both runs are over: the results
    // page then opens on this race's record lines. It records a race once
    // (its entry word) and leaves the demo race alone; fast-forward calls it
    // at its own end. A driver challenge is settled by its results page
    // instead, which the recorder's entry word would stop.
    if (state == 2 && playerCar && !demoRaceActive && !skipping && !levelIdAtLeast39(levelNumber) &&
        fastForwardDone())
        menuDrawWorldRecord();
    objectRunStateList(37);
    objectRunStateList(36);
    runCameras(state);

    if (gameState == 3 || gameState == 4 || levelReloadRequest) {
        soundPauseGameSounds(0);
        soundsResumed = 0;
    } else {
        if (!soundsResumed) {
            soundResumeGameSounds();
            soundsResumed = 1;
        }
        pauseMenuSoundMarker = 0;
    }

    padRumbleUpdate();
    wheelUpdateForces(0);
    wheelUpdateForces(1);
    objectRunStateList(39);
    if (renderOptionWord & (1 << 11))
        texturesStripLarge();

    objectCompactSlots();
    objectReclaimDead();

    if (frameCounter < 5)
        startupFramesFlag = 1;
    else if (frameCounter == 6)
        startupFramesFlag = 0;
    ++frameCounter;
    // A racing frame counted its steps.
    if (state == 2)
        frameCounter += static_cast<std::uint32_t>(stepsPerFrame);
    else if (gameState != 3 && gameState != 4)
        ++raceFrameCounter;

    soundUpdateLoops();
    soundUpdateRequests();

    if (levelReloadRequest) {
        NetMatch_LeaveAfterRace(true);
        // Online play ended on a lost back end: the main menu's level, in
        // the main set, whatever the menus wrote since.
        if (netLobbyLostReturn) {
            trackNumber = -1;
            gameMode = 0;
        }
        auto resultsFlow = [] { return NetMatch_IsOnline() && (netMatchState == 3 || netMatchState == 4); };
        if (resultsFlow() && trackNumber > 0)
            NetMatch_SetSyncState(3);
        mainLevelTransition();
        if (resultsFlow() && levelNumber > 0)
            NetMatch_SetSyncState(4);
        if (!levelReloadRequest)
            netLobbyLostReturn = 0;
    }

    // While a fast-forward goes on the loading screen is the frame's picture.
    if (levelWorld && mainCamera && gameState != 6 && !fastForward) {
        textOverlayFlag = 0;
        mainRender(levelWorld);
    }

    const std::int32_t repeat = gameState == 2 ? 20 : 50;
    for (std::int32_t& word : padRepeatWords)
        word = repeat;
    // The next frame's race steps sample the input themselves.
    inputSetStepPolling(gameState == 2);
    if (gameState != state)
        inputLatchHeldControls();
}
