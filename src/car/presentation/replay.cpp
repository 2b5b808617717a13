#include "car/presentation/replay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kit/loop/frame_words.h"
#include "kit/engine/camera_viewports.h"
#include "kit/input/input_bindings.h"
#include "kit/input/action_map.h"
#include "kit/state/hud_words.h"
#include "kit/state/level_words.h"
#include "kit/common/random_pool.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "car/race.h"
#include "car/step/car_object.h"
#include "engine/core/colour.h"
#include "objects/objects.h"
#include "kit/state/online_words.h"
#include "sound/sound.h"

ReplayLaneBuffer replayBuffers[2];
ReplayState replayState;
ReplayLayout replayLayout;

namespace {

constexpr std::int32_t clickSound = 101;
constexpr std::int32_t actionLeft = 29;
constexpr std::int32_t actionRight = 30;
constexpr std::int32_t actionAccept = 31;
constexpr std::int32_t repeatLimit = 31;
constexpr float progressBarLength = 160.0f;
constexpr std::int32_t slowModeFrames = 5;
// How long a replay's start shows its camera's name, in milliseconds.
constexpr std::int32_t replayCameraNameMs = 1500;

const ColourRGBA buttonColour{200, 200, 200, 220};
const ColourRGBA highlightColour{255, 210, 60, 255};
const ColourRGBA panelColour{0, 0, 0, 150};
const ColourRGBA barColour{70, 120, 255, 230};
const ColourRGBA white{255, 255, 255, 255};

std::uint32_t cursorOffset(const void* cursor, const void* start)
{
    return static_cast<std::uint32_t>(static_cast<const char*>(cursor) - static_cast<const char*>(start));
}

// The lane's own random stream, so a restored car draws what it drew.
void saveStream(std::int32_t lane, ReplaySnapshot& s)
{
    const std::int32_t channel = lane + 2;
    s.floatCursor = randomPool.floatCursor[channel] && randomPool.floatStart
                        ? cursorOffset(randomPool.floatCursor[channel], randomPool.floatStart) / sizeof(float)
                        : 0;
    s.intCursor = randomPool.intCursor[channel] && randomPool.intStart
                      ? cursorOffset(randomPool.intCursor[channel], randomPool.intStart) / sizeof(std::uint32_t)
                      : 0;
}

void restoreStream(std::int32_t lane, const ReplaySnapshot& s)
{
    const std::int32_t channel = lane + 2;
    if (!randomPool.floatStart || !randomPool.intStart || randomPool.count == 0)
        return;
    randomPool.floatCursor[channel] = randomPool.floatStart + std::min(s.floatCursor, randomPool.count - 1);
    randomPool.intCursor[channel] = randomPool.intStart + std::min(s.intCursor, randomPool.count - 1);
}

bool stored(std::uint32_t word)
{
    return (word & 0xFFu) != 0 || (word & 0x8000u) != 0;
}

std::int32_t controlWord(const CarData* car, std::int32_t index)
{
    return car->controls ? car->controls[index] : 0;
}

void playSound()
{
    soundPlay(nullptr, clickSound, 10000.0f, soundEffectsVolumeOption);
}

bool framesRemain()
{
    for (const ReplayLaneBuffer& buffer : replayBuffers) {
        if (buffer.position < std::min(buffer.frameCount, replayFrameLimit))
            return true;
    }
    return false;
}

void pickRaceCamera()
{
    tracksideRow = static_cast<std::int32_t>(randomPoolInt() % static_cast<std::uint32_t>(tracksideRowCount));
    tracksideVisibilityCounter = 100;
}

// A run starts anew: both lanes take their first frame again.
void rearmLanes()
{
    for (CarLaneState& lane : carLanes) {
        lane.firstFrameDone = 0;
        lane.replayRestored = 0;
        lane.startSnapshotSaved = 0;
    }
}

void clearCommon()
{
    for (ReplayLaneBuffer& buffer : replayBuffers) {
        buffer.frameCount = 0;
        buffer.position = 0;
        buffer.started = false;
        buffer.ended = false;
        std::memset(buffer.control0, 0, sizeof buffer.control0);
        std::memset(buffer.control1, 0, sizeof buffer.control1);
        std::memset(buffer.analog5, 0, sizeof buffer.analog5);
    }
    replayPlaying = 0;
    replayState.available = 0;
    replayState.speedMode = 0;
    replayState.pauseRequest = 0;
    replayState.repeatLeft = replayState.repeatRight = 0;
    replayState.slowFrame = 0;
    replayState.clock = 0.0f;
}

void resetCars()
{
    rearmLanes();
    raceResetAll();
}

ActionState* menuAction(std::int32_t action)
{
    return inputGetPlayerAction(0, action);
}

bool actionPressed(std::int32_t action)
{
    const ActionState* state = menuAction(action);
    return state && (state->pressed || state->repeated);
}

std::int32_t buttonUnder(float x, float y)
{
    for (std::int32_t i = 0; i < replayButtonCount; ++i) {
        const float* b = replayLayout.buttons[i];
        if (x >= b[0] && x < b[0] + b[2] && y >= b[1] && y < b[1] + b[3])
            return i;
    }
    return -1;
}

void resume(std::int32_t speedMode)
{
    replayState.speedMode = speedMode;
    replayState.pauseRequest = 0;
    replayState.slowFrame = 0;
    gameState = 2;
}

void activate(std::int32_t button)
{
    playSound();
    const bool paused = gameState == 4;
    switch (button) {
    case 0:
        replayStartPlayback();
        if (paused)
            gameState = 4;
        break;
    case 1:
        if (!framesRemain())
            break;
        if (paused) {
            resume(replayState.speedMode);
            replayState.pauseRequest = -1;
        } else {
            replayState.pauseRequest = 1;
            gameState = 4;
        }
        break;
    case 2:
        if (framesRemain())
            resume(0);
        break;
    case 3:
        if (framesRemain())
            resume(5);
        break;
    case 4:
        pickRaceCamera();
        cameraAutoFlags[0] = cameraAutoFlags[1] = 1;
        replayPlaying = 0;
        if (ActionState* accept = menuAction(actionAccept))
            accept->pressed = accept->down = accept->repeated = 0;
        gameState = 2;
        break;
    default:
        break;
    }
}

void stepSelection(std::int32_t action, std::int32_t delta, std::int32_t& repeat)
{
    if (!actionPressed(action)) {
        repeat = 0;
        return;
    }
    replayState.selected = (replayState.selected + delta + replayButtonCount) % replayButtonCount;
    playSound();
    repeat = repeat >= repeatLimit ? repeatLimit - 1 : repeat + 1;
}

void takeSnapshot(std::int32_t lane, const CarData& car, ReplaySnapshot& s)
{
    s.car = car;
    const GenObject* object = carLaneSlots[lane].object;
    s.objectPosition = object ? object->position : car.body.position;
    for (int i = 0; i < 3; ++i)
        s.objectRotation[i] = object ? object->rotation[i] : 0.0f;
    s.overrevCount = carLanes[lane].overrevCount;
    saveStream(lane, s);
    s.preset = levelPresetCurrent;
    s.levelId = static_cast<std::int16_t>(levelNumber);
}

// The simulation's state comes back; what links the car to the object lists
// stays as it is now.
void putBack(std::int32_t lane, CarData* car, const ReplaySnapshot& s)
{
    GenObject* object = car->object;
    GenObject* parts[carPartCount];
    std::memcpy(parts, car->parts, sizeof parts);
    std::int32_t* controls = car->controls;
    GenObject* crashObject = car->crashObject;
    *car = s.car;
    car->object = object;
    std::memcpy(car->parts, parts, sizeof parts);
    car->controls = controls;
    car->crashObject = crashObject;
    if (GenObject* carObject = carLaneSlots[lane].object) {
        carObject->position = s.objectPosition;
        for (int i = 0; i < 3; ++i)
            carObject->rotation[i] = s.objectRotation[i];
    }
    carSyncBody(car);
    carLanes[lane].overrevCount = s.overrevCount;
    restoreStream(lane, s);
    levelPresetCurrent = s.preset;
}

}  // namespace

// ---- recording and playback ----

void replaySaveStart(std::int32_t lane)
{
    if (lane != 0 && lane != 1)
        return;
    CarData* car = carOfLane(lane);
    if (!car)
        return;
    ReplayLaneBuffer& buffer = replayBuffers[lane];
    takeSnapshot(lane, *car, buffer.start);
    buffer.started = true;
    buffer.frameCount = 0;
    buffer.position = 0;
    replayState.available = 1;
}

void replayRecordFrame(CarData* car)
{
    if (!car || (car->lane != 0 && car->lane != 1))
        return;
    ReplayLaneBuffer& buffer = replayBuffers[car->lane];
    const std::int32_t n = buffer.frameCount;
    if (n < 0 || n >= replayFrameLimit)
        return;
    buffer.analog14[n] = controlWord(car, 14);
    buffer.analog13[n] = controlWord(car, 13);
    buffer.analog12[n] = controlWord(car, 12);
    buffer.analog5[n] = controlWord(car, 5);
    const auto word0 = static_cast<std::uint32_t>(controlWord(car, 0));
    const auto word1 = static_cast<std::uint32_t>(controlWord(car, 1));
    if (stored(word0))
        buffer.control0[n] = word0;
    if (stored(word1))
        buffer.control1[n] = word1;
    buffer.frameStep[n] = frameRatio;
    buffer.raceTick[n] = gameClockMs[0];
    buffer.frameCounter[n] = frameCounter;
    const GenObject* object = carLaneSlots[car->lane].object;
    buffer.objectPosition[n] = object ? object->position : car->body.position;
    buffer.bodyPosition[n] = car->body.position;
    buffer.frameCount = n + 1;
}

bool replayRestoreStart(CarData* car)
{
    if (!car || (car->lane != 0 && car->lane != 1))
        return false;
    const std::int32_t lane = car->lane;
    const ReplayLaneBuffer& buffer = replayBuffers[lane];
    if (!buffer.started)
        return false;
    // A crash object of the earlier run goes: the replayed run makes its own
    // at the same frame.
    if (car->crashObject)
        objectDestroy(car->crashObject);
    car->crashObject = nullptr;
    putBack(lane, car, buffer.start);

    // The cameras start the replay on the automatic race cameras, seen
    // whole, and name themselves for a moment.
    cameraAutoFlags[0] = cameraAutoFlags[1] = 1;
    for (std::int32_t slot = 0; slot < 2; ++slot) {
        cameraSetViewWindow(slot, cameraViewWindowDefault);
        cameraNameTimer[slot] = replayCameraNameMs;
    }
    replayState.pauseRequest = 0;
    return true;
}

bool replayPlayFrame(CarData* car, float* frameStep, std::int32_t* raceTick)
{
    if (!car || (car->lane != 0 && car->lane != 1))
        return false;
    ReplayLaneBuffer& buffer = replayBuffers[car->lane];
    const std::int32_t end = std::min(buffer.frameCount, replayFrameLimit);
    const std::int32_t p = buffer.position;
    if (p < 0 || p >= end)
        return false;
    if (p == 0 && !replayRestoreStart(car))
        return false;
    if (NetMatch_IsOnline() && car->lane != 0) {
        if (GenObject* object = carLaneSlots[car->lane].object)
            object->position = buffer.objectPosition[p];
        car->body.position = buffer.bodyPosition[p];
    } else if (std::int32_t* c = car->controls) {
        c[14] = buffer.analog14[p];
        c[13] = buffer.analog13[p];
        c[12] = buffer.analog12[p];
        c[5] = buffer.analog5[p];
        for (std::int32_t word = 0; word < 2; ++word) {
            const std::uint32_t recorded = word == 0 ? buffer.control0[p] : buffer.control1[p];
            const auto current = static_cast<std::uint32_t>(c[word]);
            c[word] = static_cast<std::int32_t>((recorded & replayControlMask) | (current & ~replayControlMask));
        }
    }
    if (frameStep)
        *frameStep = buffer.frameStep[p];
    if (raceTick)
        *raceTick = buffer.raceTick[p];
    frameCounter = buffer.frameCounter[p];
    gameClockMs[0] = buffer.raceTick[p];
    buffer.position = std::min(p + 1, end);
    replayState.progress[car->lane] =
        end > 0 ? static_cast<float>(buffer.position) / static_cast<float>(end) * progressBarLength : 0.0f;
    const bool running = (playerCar && playerCar->racePhase < phasePastFinish) ||
                         (opponentCar && opponentCar->racePhase < phasePastFinish);
    if (running)
        replayState.clock = static_cast<float>(buffer.raceTick[p]) * 0.001f;
    return true;
}

bool replayRestoreEnd(CarData* car)
{
    if (!car || (car->lane != 0 && car->lane != 1))
        return false;
    const ReplayLaneBuffer& buffer = replayBuffers[car->lane];
    if (!buffer.ended)
        return false;
    // The replay's own crash object stays: it is where the race left it.
    putBack(car->lane, car, buffer.end);
    replayState.progress[car->lane] = progressBarLength;
    return true;
}

bool replayStoredConditions(LevelPreset* out, std::int16_t* levelId)
{
    const ReplayLaneBuffer& buffer = replayBuffers[0];
    if (!buffer.started)
        return false;
    if (out)
        *out = buffer.start.preset;
    if (levelId)
        *levelId = buffer.start.levelId;
    return true;
}

void replayStartPlayback()
{
    if (!replayBuffers[0].started && !replayBuffers[1].started)
        return;
    // Started from the race's slips: the cars are where the race left them.
    // A replay started again from its own controls keeps that end.
    if (!replayPlaying) {
        for (std::int32_t lane = 0; lane < 2; ++lane) {
            ReplayLaneBuffer& buffer = replayBuffers[lane];
            const CarData* car = carOfLane(lane);
            buffer.ended = buffer.started && car;
            if (buffer.ended)
                takeSnapshot(lane, *car, buffer.end);
        }
    }
    for (ReplayLaneBuffer& buffer : replayBuffers)
        buffer.position = 0;
    if (twoPlayerFlag) {
        for (std::int32_t lane = 0; lane < 2; ++lane) {
            if (GenObject* object = carLaneSlots[lane].object)
                cameraSlots[lane].target = object;
        }
    }
    replayState.speedMode = 0;
    replayState.pauseRequest = 0;
    replayState.slowFrame = 0;
    replayState.clock = 0.0f;
    replayPlaying = 1;
    replayState.available = 1;
    resetCars();
    gameState = 2;
}

void replayClearBuffers()
{
    clearCommon();
    resetCars();
}

void replayClearBuffersAlt()
{
    clearCommon();
    if (!NetMatch_IsOnline())
        resetCars();
}

void replayCameraDestroy() {}

// ---- the controls ----

// Laid out afresh each time (the screen may have changed size); the race
// camera is picked the first time only.
void replayControlsInit()
{
    const float y = static_cast<float>(screenHeight - 100);
    for (std::int32_t i = 0; i < replayButtonCount; ++i) {
        float* b = replayLayout.buttons[i];
        b[0] = 30.0f + 32.0f * static_cast<float>(i);
        b[1] = y;
        b[2] = b[3] = 32.0f;
    }
    replayLayout.label[0] = 30.0f;
    replayLayout.label[1] = y;
    replayLayout.label[2] = 160.0f;
    replayLayout.label[3] = 32.0f;
    if (!replayLayout.made) {
        pickRaceCamera();
        replayLayout.made = true;
    }
}

void replayUpdate(std::int32_t)
{
    if (!replayState.available || gameState == 3)
        return;
    replayControlsInit();
    // The slow mode holds the race still (cameras running) on all but one
    // frame in five, a photo-finish shot on all but one in its slow-motion
    // level while the shot runs.
    if (replayPlaying && (gameState == 2 || gameState == 7) && replayState.pauseRequest != 1) {
        std::int32_t period = 1;
        if (replayState.speedMode == 5)
            period = slowModeFrames;
        else if (startCameraCountdown > 0 && slowMotionLevel > 1)
            period = slowMotionLevel;
        if (period > 1) {
            replayState.slowFrame = (replayState.slowFrame + 1) % period;
            gameState = replayState.slowFrame == 0 ? 2 : 7;
        } else if (gameState == 7) {
            replayState.slowFrame = 0;
            gameState = 2;
        }
    }
    bool click = false;
    const bool moved = mouseState.dx != 0.0f || mouseState.dy != 0.0f;
    const ControlState* button = inputGetMouseButton(0);
    const bool pressed = button && button->pressed;
    if (moved || pressed) {
        const std::int32_t under = buttonUnder(static_cast<float>(mouseState.x), static_cast<float>(mouseState.y));
        if (under >= 0) {
            replayState.selected = under;
            click = pressed;
        }
    }
    if (replayState.pauseRequest == 1)
        gameState = 4;
    if (click)
        activate(replayState.selected);
    else if (actionPressed(actionAccept))
        activate(replayState.selected);
    if (replayPlaying) {
        stepSelection(actionRight, 1, replayState.repeatRight);
        stepSelection(actionLeft, -1, replayState.repeatLeft);
    }
}

void replayDrawHud()
{
    if (!replayState.available || !replayPlaying)
        return;
    replayControlsInit();
    const ReplayLayout& l = replayLayout;
    if (replayState.pauseRequest == 1) {
        const float w = static_cast<float>(screenWidth);
        const float h = static_cast<float>(screenHeight);
        draw2dRectFill(w * 0.5f - 170.0f, h * 0.5f - 20.0f, 340.0f, 40.0f, &panelColour);
        textSetFont(0);
        textSetScale(0.8f, 0.8f);
        textSetColor(&white);
        textSetBox(0.0f, w, 0.0f, h);
        textSetAlign(1);
        textSetPosition(w * 0.5f, h * 0.5f - 8.0f);
        textPrint(" UN-PAUSE REPLAY TO CONTINUE");
    }
    draw2dRectFill(l.label[0], l.label[1], l.label[2], l.label[3], &panelColour);
    const float barY = l.buttons[0][1] + 35.0f;
    draw2dRectFill(30.0f, barY, progressBarLength, 10.0f, &panelColour);
    const float progress = std::max(replayState.progress[0], replayState.progress[1]);
    const float filled = std::clamp(progress, 0.0f, progressBarLength);
    draw2dRectFill(30.0f, barY, filled, 10.0f, &barColour);
    for (std::int32_t i = 0; i < replayButtonCount; ++i) {
        const float* b = l.buttons[i];
        draw2dRectFill(b[0] + 2.0f, b[1] + 2.0f, b[2] - 4.0f, b[3] - 4.0f, &buttonColour);
        if (i == replayState.selected)
            draw2dRectFill(b[0] + 2.0f, b[1] + 2.0f, b[2] - 4.0f, b[3] - 4.0f, &highlightColour);
    }
    char clock[32];
    std::snprintf(clock, sizeof clock, " %1.2fs", replayPlaying ? replayState.clock : 0.0f);
    textSetFont(0);
    textSetScale(0.7f, 0.7f);
    textSetColor(&white);
    textSetBox(0.0f, static_cast<float>(screenWidth), 0.0f, static_cast<float>(screenHeight));
    textSetAlign(0);
    textSetPosition(l.label[0] + 4.0f, l.label[1] - 20.0f);
    textPrint(clock);
}
