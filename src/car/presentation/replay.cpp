/*
 * Records each lane's run as a start snapshot plus its inputs per frame, and replays it by
 * restoring the snapshot and feeding the inputs through the car's controls, so the simulation runs
 * again. A lane needs replaySaveStart before its frames are recorded; replayRewind then returns
 * the positions to 0, and the first replayPlayFrame of a lane restores its start. The repeat
 * relies on the random stream, frame step, clock and frame counter coming back together with the
 * controls. When the frames run out, replayRestoreEnd can put the car where the race left it.
 */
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
#include "engine/core/colour.h"
#include "objects/objects.h"
#include "kit/state/online_words.h"
#include "sound/sound.h"

ReplayLaneBuffer replayBuffers[2];
ReplayState replayState;
ReplayLayout replayLayout;

namespace {

// How long a replay's start shows its camera's name, in milliseconds.
constexpr std::int32_t replayCameraNameMs = 1500;

// Distance in bytes; both pointers must lie in the same array, the cursor not before the start.
// Callers divide by the element size, so 12 bytes into four-byte floats is index 3.
std::uint32_t cursorOffset(const void* cursor, const void* start)
{
    return static_cast<std::uint32_t>(static_cast<const char*>(cursor) - static_cast<const char*>(start));
}

// The lane's own random stream, so a restored car draws what it drew.
void saveStream(std::int32_t lane, ReplaySnapshot& s)
{
    // Lane 0 draws from channel 2 and lane 1 from channel 3; restoreStream must use the same
    // mapping.
    const std::int32_t channel = lane + 2;
    // Kept as an index, not a pointer; a missing cursor or pool is stored as 0, the pool's start.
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
    // The count is unsigned, so count - 1 below would wrap to a huge limit on an empty pool and
    // the clamp would no longer hold the cursor inside it.
    if (!randomPool.floatStart || !randomPool.intStart || randomPool.count == 0)
        return;
    randomPool.floatCursor[channel] = randomPool.floatStart + std::min(s.floatCursor, randomPool.count - 1);
    randomPool.intCursor[channel] = randomPool.intStart + std::min(s.intCursor, randomPool.count - 1);
}

bool stored(std::uint32_t word)
{
    // Tests the same bits as replayControlMask: 0x8000 and 0x0001 count, 0x0300 alone does not.
    return (word & 0xFFu) != 0 || (word & 0x8000u) != 0;
}

// The pressure of one of the car's controls, 0 without a record.
std::int32_t pressureOf(const CarData* car, int pressure)
{
    return car->controls ? car->controls->pressure[pressure] : 0;
}

// The recorded buttons over the car's own, within the replayed bits.
std::uint32_t playedButtons(std::uint32_t recorded, std::uint32_t current)
{
    // For example recorded 0x0301 over current 0x0402 gives 0x0401: bit 0 comes from the
    // recording, bit 10 from the live pad, and the recorded high bits are dropped.
    return (recorded & replayControlMask) | (current & ~replayControlMask);
}

void takeSnapshot(std::int32_t lane, const CarData& car, ReplaySnapshot& s)
{
    // Copies the whole record, pointers included; putBack is what keeps those old pointers from
    // returning to the car.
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
    // These links are set aside before the whole record is overwritten, because the snapshot holds
    // the pointers of the moment it was taken. A new pointer in CarData that must survive a replay
    // needs the same treatment here.
    GenObject* object = car->object;
    GenObject* parts[carPartCount];
    std::memcpy(parts, car->parts, sizeof parts);
    PadState* controls = car->controls;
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
    // The preset is shared by both lanes, so the lane restored last decides it.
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
    // Recording starts over at index 0, so the lane's earlier frames are overwritten.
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
    // n is the next free index, 0 to 4999. Once the buffer is full the later frames are dropped
    // and the count stays at the limit.
    if (n < 0 || n >= replayFrameLimit)
        return;
    buffer.brake[n] = pressureOf(car, padBrakePressure);
    buffer.throttle[n] = pressureOf(car, padThrottlePressure);
    buffer.chute[n] = pressureOf(car, padChutePressure);
    buffer.steer[n] = carSteerControl(car);
    const std::uint32_t held = carHeldButtons(car);
    const std::uint32_t pressed = carPressedButtons(car);
    // A frame without replayed bits leaves its entry untouched, so it reads as no buttons only
    // because replayClearRecording zeroed the array.
    if (stored(held))
        buffer.held[n] = held;
    if (stored(pressed))
        buffer.pressed[n] = pressed;
    // The step and clocks are kept with the controls because the same inputs over different time
    // steps would give a different run.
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
    // At the end the position stays there, so further calls fail too until a rewind.
    if (p < 0 || p >= end)
        return false;
    // The snapshot must go in before this frame's controls and clocks are applied; without one,
    // playback fails even if frames were recorded.
    if (p == 0 && !replayRestoreStart(car))
        return false;
    // The online opponent is moved straight to its recorded place and its controls are left alone.
    if (NetMatch_IsOnline() && car->lane != 0) {
        if (GenObject* object = carLaneSlots[car->lane].object)
            object->position = buffer.objectPosition[p];
        car->body.position = buffer.bodyPosition[p];
    } else if (PadState* c = car->controls) {
        c->pressure[padBrakePressure] = buffer.brake[p];
        c->pressure[padThrottlePressure] = buffer.throttle[p];
        c->pressure[padChutePressure] = buffer.chute[p];
        c->stick[padSteerStick] = buffer.steer[p];
        c->buttons = playedButtons(buffer.held[p], c->buttons);
        c->justPressed = playedButtons(buffer.pressed[p], c->justPressed);
    }
    if (frameStep)
        *frameStep = buffer.frameStep[p];
    if (raceTick)
        *raceTick = buffer.raceTick[p];
    // These globals are shared, so each lane's call writes its own recorded values over them.
    frameCounter = buffer.frameCounter[p];
    gameClockMs[0] = buffer.raceTick[p];
    buffer.position = std::min(p + 1, end);
    // Position 2500 of 5000 frames fills 80 of the bar's 160.
    replayState.progress[car->lane] =
        end > 0 ? static_cast<float>(buffer.position) / static_cast<float>(end) * replayProgressBarLength : 0.0f;
    // The displayed clock stops once no car is still short of phasePastFinish; a tick of 12500
    // shows as 12.5 seconds.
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
    // The end snapshot exists only if replayRewind took it when playback first began.
    if (!buffer.ended)
        return false;
    // The replay's own crash object stays: it is where the race left it.
    putBack(car->lane, car, buffer.end);
    replayState.progress[car->lane] = replayProgressBarLength;
    return true;
}

bool levelPresetRestore()
{
    LevelPreset stored{};
    std::int16_t levelId = 0;
    if (!replayStoredConditions(&stored, &levelId))
        return false;
    return levelPresetRestoreFrom(&stored, levelId);
}

bool replayStoredConditions(LevelPreset* out, std::int16_t* levelId)
{
    // Lane 0 speaks for the race here. Either output pointer may be null when the caller does not
    // want that value.
    const ReplayLaneBuffer& buffer = replayBuffers[0];
    if (!buffer.started)
        return false;
    if (out)
        *out = buffer.start.preset;
    if (levelId)
        *levelId = buffer.start.levelId;
    return true;
}

void replayCameraDestroy() {}

void replayClearRecording()
{
    for (ReplayLaneBuffer& buffer : replayBuffers) {
        buffer.frameCount = 0;
        buffer.position = 0;
        buffer.started = false;
        buffer.ended = false;
        // The button arrays need zeroing because recording skips frames without replayed bits. The
        // pressures and positions can stay: a zero frameCount puts them out of reach and recording
        // writes them every frame.
        std::memset(buffer.held, 0, sizeof buffer.held);
        std::memset(buffer.pressed, 0, sizeof buffer.pressed);
        std::memset(buffer.steer, 0, sizeof buffer.steer);
    }
    replayPlaying = 0;
    replayState.available = 0;
    replayState.speedMode = 0;
    replayState.pauseRequest = 0;
    replayState.repeatLeft = replayState.repeatRight = 0;
    replayState.slowFrame = 0;
    replayState.clock = 0.0f;
}

bool replayRewind()
{
    // One recorded lane is enough for a replay.
    if (!replayBuffers[0].started && !replayBuffers[1].started)
        return false;
    // Started from the race's slips: the cars are where the race left them.
    // A replay started again from its own controls keeps that end.
    if (!replayPlaying) {
        for (std::int32_t lane = 0; lane < 2; ++lane) {
            ReplayLaneBuffer& buffer = replayBuffers[lane];
            const CarData* car = carOfLane(lane);
            // Set again for both lanes, so a lane without a start snapshot or a car also loses any
            // earlier end.
            buffer.ended = buffer.started && car;
            if (buffer.ended)
                takeSnapshot(lane, *car, buffer.end);
        }
    }
    // Position 0 is also what makes the next replayPlayFrame restore the start snapshot.
    for (ReplayLaneBuffer& buffer : replayBuffers)
        buffer.position = 0;
    // With two players each camera goes back to following its own lane's car.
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
    // Set only after the test above, which needs the old value to tell a first start from a
    // restart.
    replayPlaying = 1;
    replayState.available = 1;
    return true;
}
