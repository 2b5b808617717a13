/*
 * Runs a race of two lanes frame by frame outside the game's own loop and gathers what happened
 * into a RaceResult. raceHarnessBegin sets the global race state, seeds the random pool and
 * creates the cars; each raceHarnessFrame then sets the clock, fills the players' pads, updates
 * the objects and observes the cars. raceHarnessEnd collects the final values before it destroys
 * everything. All of this works on one shared harness state, so only one race can run at a time,
 * and raceHarnessRun puts the calls in their order.
 */
#include "car/harness/race_harness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kit/loop/frame_words.h"
#include "kit/common/random_pool.h"
#include "kit/draw2d/screens.h"
#include "car/car_world.h"
#include "car/crash/crash.h"
#include "car/pointbody/crash_body.h"
#include "car/driver/computer_driver.h"
#include "car/drive/engine.h"
#include "car/effects/car_effects.h"
#include "car/parts/car_parts.h"
#include "car/presentation/replay.h"
#include "car/pointbody/pushable.h"
#include "car/race.h"
#include "car/step/car_object.h"
#include "car/step/replay_controls.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "engine/plugins/random.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "platform/win32/debug.h"
#include "sound/sound.h"

namespace {

// A player's throttle rises no faster than a pad's pressure ramp.
constexpr std::int32_t padThrottleRamp = 30;

// The ground is level at height 0 everywhere, which matches the plane stripLine tests.
float flatGround(const Vector3*)
{
    return 0.0f;
}

// The fraction along the segment at which it crosses a plane, when it does.
bool crossing(float from, float to, float plane, float* t)
{
    // A point on the plane counts as being above it, so a segment that ends there from below
    // crosses, and one that starts there and rises does not. Equal ends are refused, which keeps
    // the division from having a zero divisor. From 2 to -2 with the plane at 0 the fraction is
    // 0.5.
    if ((from < plane) == (to < plane) || from == to)
        return false;
    *t = (plane - from) / (to - from);
    return true;
}

// Shortens a segment to its first contact with the ground, the side walls or the ends of the strip
// and returns true. Without a contact the end point is left as it was.
bool stripLine(const Vector3* start, Vector3* end)
{
    // A fraction on the segment is at most 1, so 2 stands for no contact.
    float best = 2.0f;
    float t;
    // The ground stops only a segment going down; the walls below count from either side.
    if (crossing(start->y, end->y, 0.0f, &t) && end->y < start->y)
        best = std::min(best, t);
    for (float wall : {raceStripHalfWidth, -raceStripHalfWidth}) {
        if (crossing(start->x, end->x, wall, &t))
            best = std::min(best, t);
    }
    for (float wall : {raceStripBackZ, raceStripEndZ}) {
        if (crossing(start->z, end->z, wall, &t))
            best = std::min(best, t);
    }
    if (best > 1.0f)
        return false;
    *end = Vector3{start->x + (end->x - start->x) * best, start->y + (end->y - start->y) * best,
                   start->z + (end->z - start->z) * best};
    return true;
}

// The cars of the players point into pads, so this state has to outlive them.
struct HarnessState {
    RaceSetup setup;
    PadState pads[2];  // the players' cars' controls
    std::int32_t frame = 0;
    RaceResult result;
    bool running = false;
};

HarnessState harness;

// Each tick is computed from the frame number, not added up, so rounding does not build up: frames
// 1, 2 and 3 give 16, 33 and 50 ms. The 64-bit product keeps a large frame number from
// overflowing.
std::int32_t tickOf(std::int32_t frame)
{
    return static_cast<std::int32_t>(static_cast<std::int64_t>(frame) * 50 / 3);
}

// Entries must be in ascending order of frame, as the search stops at the first later one. The
// last entry reached stays in force until the next; before the first one the pad is empty.
void tapeControls(const std::vector<PadTapeEntry>& tape, std::int32_t frame, PadState* pad)
{
    const PadTapeEntry* current = nullptr;
    for (const PadTapeEntry& entry : tape) {
        if (entry.frame > frame)
            break;
        current = &entry;
    }
    *pad = PadState{};
    if (!current)
        return;
    pad->buttons = static_cast<std::uint32_t>(current->held);
    // A press counts only on the entry's own frame, otherwise a held entry would press its buttons
    // again on every frame.
    pad->justPressed = current->frame == frame ? static_cast<std::uint32_t>(current->pressed) : 0;
    pad->stick[padSteerStick] = current->steer;
    pad->pressure[padThrottlePressure] = current->throttle;
    pad->pressure[padBrakePressure] = current->brake;
}

// A player's car driven by the computer driver through its pad record.
void driverControls(CarData* car, PadState* pad, bool keys)
{
    // The driver drives computer cars only: this car is one while it drives.
    car->computerDriven = 1;
    carComputerDriver(car);
    // The mark must be taken back at once: raceHarnessFrame fills the pads only of cars that are
    // not computer driven.
    car->computerDriven = 0;
    // Read before the pad is overwritten, since the ramp below is measured from the last frame's
    // throttle.
    const std::int32_t previous = pad->pressure[padThrottlePressure];
    *pad = car->embeddedControls;
    std::int32_t& throttle = pad->pressure[padThrottlePressure];
    // The throttle rises by at most 30 a frame, so from 0 to 180 takes six frames; it may fall at
    // any rate.
    throttle = std::min(throttle, previous + padThrottleRamp);
    // A key held down from the launch to the finish: no lift for wheelspin.
    if (keys) {
        pad->stick[padSteerStick] = 0;
        const bool run = car->racePhase >= phaseLaunched && car->racePhase < phasePastFinish;
        // Before the launch any throttle at all becomes the full 180, and from the launch to the
        // finish it is held there.
        throttle = run || throttle > 0 ? 180 : 0;
    }
}

void observe(CarData* car, RaceLaneResult& lane)
{
    const TimingSlip& slip = car->slip;
    // True on the frame in which the distance passes the finish. Counting these frames shows
    // whether the line was crossed once, several times or not at all.
    if (slip.previousDistance < trackFinish && slip.distance >= trackFinish) {
        ++lane.crossingFrames;
        lane.crossingSpeed = car->speedMph;
    }
    lane.topSpeed = std::max(lane.topSpeed, car->speedMph);
    // These first values are kept once set, so they can be compared with the final ones that
    // collect stores later.
    if (car->finishTick != 0 && lane.firstFinishTick == 0)
        lane.firstFinishTick = car->finishTick;
    if (car->slip.finishTime != 0 && lane.firstFinishTime == 0)
        lane.firstFinishTime = car->slip.finishTime;
    if (car->racePhase >= phasePastFinish && lane.finishFrames == 0)
        lane.finishFrames = harness.frame;
    lane.crashed = lane.crashed || car->crashed;
    lane.widestX = std::max(lane.widestX, std::fabs(car->body.position.x));
    // Lane 0 starts on the positive side, as raceHarnessBegin places it, so the drift is measured
    // from the car's own starting line.
    const float startX = car->lane == 0 ? trackLaneHalf : -trackLaneHalf;
    lane.widestDrift = std::max(lane.widestDrift, std::fabs(car->body.position.x - startX));
}

// The part slots a class's models fill, each a small box at its offset.
void addPartObjects(std::int32_t lane)
{
    CarData* car = carOfLane(lane);
    if (!car)
        return;
    static constexpr std::int32_t slots[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    for (const std::int32_t slot : slots) {
        // A slot already filled is kept, and the funny car shell is made for its own class only.
        if (car->parts[slot] || (slot == carPartFunnyShell && car->carClass != classFunnyCar))
            continue;
        const Vector3 at = carPartPosition(car, slot);
        GenObject* part = objectCreate(&at, -1, objKindCode, nullptr);
        if (!part)
            continue;
        // The wheel slots run from the first front wheel to the second rear one; those below
        // carPartRearWheel take the front radius. Every other part is sized from 0.03.
        const bool wheel = slot >= carPartFrontWheel && slot <= carPartRearWheel + 1;
        const float r = wheel ? (slot < carPartRearWheel ? car->frontWheelRadius : car->rearWheelRadius) : 0.03f;
        part->box.max = Vector3{r * 0.6f, r, r};
        part->box.min = Vector3{-r * 0.6f, -r, -r};
        part->radius = part->boundingRadius = r * 1.5f;
        part->footprint = r;
        objectSetStateList(part, 4);
        part->ownerSlot = &car->parts[slot];
        car->parts[slot] = part;
    }
}

// Reads the cars themselves, so it has to run before the lanes are destroyed. An empty lane keeps
// its default result.
void collect()
{
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        const CarData* car = carOfLane(lane);
        RaceLaneResult& out = harness.result.lanes[lane];
        if (!car)
            continue;
        out.slip = car->slip;
        out.racePhase = car->racePhase;
        out.finishTick = car->finishTick;
        out.engineBlown = car->engineBlown;
        out.finalPosition = car->body.position;
        // Both values are needed: a finish time without a trap speed does not count as finished.
        out.finished = car->slip.finishTime > 0 && car->slip.trapSpeed > 0.0f;
    }
    harness.result.frames = harness.frame;
}

// The race is over when every car present is past the finish and, if asked for, has almost
// stopped. Empty lanes are passed over, so with no cars at all this is true.
bool done()
{
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        const CarData* car = carOfLane(lane);
        if (!car)
            continue;
        if (car->racePhase < phasePastFinish)
            return false;
        if (harness.setup.runToStop && std::fabs(car->speedMph) > 0.05f)
            return false;
    }
    return true;
}

}  // namespace

bool raceHarnessBegin(const RaceSetup& setup)
{
    // A race still running is ended first, so that its cars and objects are gone before the pool
    // is set up again.
    if (harness.running)
        raceHarnessEnd();
    harness.setup = setup;
    harness.frame = 0;
    harness.result = RaceResult{};
    harness.pads[0] = harness.pads[1] = PadState{};

    // The race draws from the engine's generator: without it every draw is 0.
    if (randomSeed(1) == 0) {
        debugOutputPrintf("The race needs the engine's random generator running\n");
        return false;
    }
    objectPoolInit();
    // The pool's block is allocated once and kept between races; the reset with the setup's seed
    // is what starts each race from a known point of the sequence.
    if (!randomPool.block && !randomPoolInit(randomPoolDefaultSize))
        return false;
    randomPoolReset(setup.seed);
    randomPool.floatChannel = randomPool.intChannel = 0;

    gameState = 2;
    gameMode = setup.gameMode;
    optionsRecord.difficulty = setup.difficulty;
    demoRaceActive = 0;
    // A replay rewinds the recorded buffers and keeps their content, while a new race clears them.
    if (setup.replay) {
        for (ReplayLaneBuffer& buffer : replayBuffers)
            buffer.position = 0;
        replayPlaying = 1;
    } else {
        replayClearBuffers();
    }
    twoPlayerFlag = 0;
    mainMenuRaceFlag = 0;
    framesPerSecond = 60;
    frameRatio = frameRatioSmoothed = 1.0f;
    frameCounter = 0;
    gameClockMs[0] = gameClockMs[1] = 0;
    raceClass = std::clamp(setup.carClass, 0, 2);
    tuningCurrentClass = raceClass;
    levelPresetCurrent = setup.conditions;
    carGroundQuery = flatGround;
    carLineQuery = stripLine;
    carEffectsObject = nullptr;

    for (std::int32_t lane = 0; lane < 2; ++lane) {
        carLaneEmpty(lane);
        // Roster drivers 0 to 35 drive Top Fuel, 51 to 83 Funny Car, 101 to 129 Pro Stock.
        constexpr std::int32_t firstDriverOfClass[3] = {0, 51, 101};
        const std::int32_t driver = setup.lanes[lane].driverId;
        carLanes[lane].driverId = driver >= 0 ? driver : firstDriverOfClass[std::clamp(setup.carClass, 0, 2)];
    }
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        const RaceLaneSetup& laneSetup = setup.lanes[lane];
        const bool left = lane == 0;
        // After a failure raceHarnessEnd still removes whatever was created. As running is not yet
        // set, it collects no result from the unfinished setup.
        if (!carCreate(lane, left, laneSetup.computerDriven, lane)) {
            raceHarnessEnd();
            return false;
        }
        CarData* car = carOfLane(lane);
        carLaneSlots[lane].object->position = Vector3{left ? trackLaneHalf : -trackLaneHalf, 0.0f, 0.0f};
        carLaneReset(car);
        if (!laneSetup.computerDriven)
            car->controls = &harness.pads[lane];
        tuningLaneRecords[lane] = laneSetup.tuneGiven ? laneSetup.tune : tuningClassDefaults[raceClass];
    }
    // Called once both cars are placed and both lanes have their tune, either the given one or the
    // default of the class.
    carLanesSetUp();
    if (setup.partObjects) {
        for (std::int32_t lane = 0; lane < 2; ++lane)
            addPartObjects(lane);
    }
    harness.running = true;
    return true;
}

void raceHarnessFrame()
{
    // A paused game (state 3) runs only its pause list: the cars and the
    // race clock hold, as in the game frame.
    if (!harness.running || gameState == 3)
        return;
    const std::int32_t tick = tickOf(harness.frame);
    // The difference of two ticks gives frames of 16 or 17 ms that add up to exactly 50 ms for
    // every three frames.
    frameMs = tickOf(harness.frame + 1) - tick;
    gameClockMs[0] = gameClockMs[1] = tick;
    frameRatio = frameRatioSmoothed = 1.0f;

    for (std::int32_t lane = 0; lane < 2; ++lane) {
        CarData* car = carOfLane(lane);
        const RaceLaneSetup& laneSetup = harness.setup.lanes[lane];
        // A computer-driven car gets no pad here. The other cars follow their tape when there is
        // one, and the computer driver when it is empty.
        if (!car || car->computerDriven)
            continue;
        if (!laneSetup.tape.empty())
            tapeControls(laneSetup.tape, harness.frame, &harness.pads[lane]);
        else
            driverControls(car, &harness.pads[lane], laneSetup.keys);
    }
    // The pads are filled before this loop, so both cars act on this frame's controls, and observe
    // runs only after every update.
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        GenObject* object = carLaneSlots[lane].object;
        if (object && object->update)
            object->update(object);
    }
    objectRunStateList(crashBodyStateList);
    objectRunStateList(debrisStateList);
    objectRunStateList(pushListState);
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        if (CarData* car = carOfLane(lane))
            observe(car, harness.result.lanes[lane]);
    }
    // What the scoreboard does once it has seen a new run; and without a
    // sound device what the cars queued is dropped.
    raceRunStarted = 0;
    soundStopAll();
    objectReclaimDead();
    ++frameCounter;
    ++harness.frame;
}

void raceHarnessEnd()
{
    // The flag is false after a failed start, so only a race that really began leaves its values
    // in the result.
    if (harness.running)
        collect();
    for (std::int32_t lane = 0; lane < 2; ++lane)
        carDestroyLane(lane);
    // The debris goes as at the start of a run, and with it the last bodies
    // and the marks: nothing of the race is left in the pool.
    raceRunStarted = 1;
    objectRunStateList(debrisStateList);
    raceRunStarted = 0;
    for (GenObject* body = objectStateLists[crashBodyStateList]; body;) {
        // The next link is read before the body is destroyed, because the node may not be used
        // afterwards.
        GenObject* next = body->stateNext;
        objectDestroy(body);
        body = next;
    }
    objectDestroy(skidMarkPool);
    objectReclaimDead();
    soundStopAll();
    carWorldUseLevel();
    carEffectsObject = nullptr;
    gameState = 0;
    replayPlaying = 0;
    harness.running = false;
}

bool raceHarnessRun(const RaceSetup& setup, RaceResult* result)
{
    if (!raceHarnessBegin(setup))
        return false;
    // A replay ends with its recording (the cars then stop and the game state
    // becomes 4).
    while (harness.frame < setup.frameLimit && !done() && !(setup.replay && gameState == 4))
        raceHarnessFrame();
    // This must be asked before the end: once the lanes are destroyed done finds no cars and would
    // return true even for a race stopped by the frame limit.
    harness.result.complete = done();
    raceHarnessEnd();
    // The copy follows raceHarnessEnd because the final slips, positions and frame count are
    // written there.
    if (result)
        *result = harness.result;
    return true;
}
