/*
 * Runs one frame of one car, from the clock to the moved body. carObjCode first settles the
 * frame's time: firstFrame resets a new run, then takeTime sets carFrameStep and carRaceTick from
 * the live clock or from a replay, and the later steps scale their changes by that step. Driver,
 * staging and tree act next, then random failures, gears and chute; driverInputs turns the
 * controls into pedals, forces turns those into motion, and carIntegrate moves the body. The order
 * matters: forces saves the axle positions that carIntegrate later subtracts, and the controls are
 * overridden before driverInputs reads them. A crashed car leaves early through crashedStep.
 */
#include <algorithm>
#include <cmath>

#include "kit/common/event_log.h"
#include "kit/loop/frame_words.h"
#include "kit/common/random_pool.h"
#include "car/body/body_motion.h"
#include "car/body/wheelie.h"
#include "car/body/wheels_tyres.h"
#include "car/car_data.h"
#include "car/car_world.h"
#include "car/crash/collisions.h"
#include "car/pointbody/contact.h"
#include "car/crash/crash.h"
#include "car/pointbody/crash_body.h"
#include "car/damage/chute.h"
#include "car/damage/damage.h"
#include "car/damage/exhaust.h"
#include "car/driver/computer_driver.h"
#include "car/driver/wheel_feedback.h"
#include "car/drive/drivetrain.h"
#include "car/drive/engine.h"
#include "car/drive/forces.h"
#include "car/effects/car_effects.h"
#include "car/presentation/car_cameras.h"
#include "car/presentation/dashboard.h"
#include "car/presentation/data_logger.h"
#include "car/presentation/replay.h"
#include "car/presentation/run_log.h"
#include "car/pointbody/pushable.h"
#include "car/race.h"
#include "car/start/staging.h"
#include "car/start/timing.h"
#include "car/step/car_object.h"
#include "car/announcer.h"
#include "kit/input/input_bindings.h"
#include "kit/input/pads.h"
#include "kit/settings/options_record.h"
#include "objects/objects.h"
#include "kit/state/online_words.h"
#include "sound/sound.h"

namespace {

const char* const stepTag = "carstep";
constexpr std::int32_t windSound = 212;
constexpr std::int32_t finishSound = 204;
constexpr float stoppedDecay = 0.9f;
constexpr float frontWheelThrottleCut = 48.280323f;
// A key's throttle before the green: the pace of rolling up, of the burnout
// (the wet tyres spin up from the roll), of backing up, and of creeping in
// (mph), and the most a key opens the throttle from the creep on (the launch
// clutch starts above 60 percent).
constexpr float digitalRollPace = 10.0f;
constexpr float digitalBurnoutPace = 25.0f;
constexpr float digitalBackPace = 5.0f;
constexpr float digitalCreepPace = 2.5f;
constexpr float digitalStagingThrottle = 0.55f;

// Each lane draws from its own stream of the pool for its whole step, so a
// replay that restores the cursors repeats every draw.
class LaneStream {
public:
    // Takes over the pool's shared channel numbers and keeps the old ones. Lane 0 draws from
    // channel 2 and lane 1 from channel 3.
    explicit LaneStream(std::int32_t lane)
        : floatChannel_(randomPool.floatChannel), intChannel_(randomPool.intChannel)
    {
        randomPool.floatChannel = lane + 2;
        randomPool.intChannel = lane + 2;
    }
    // Restoring here covers the several early returns of carObjCode, so code that runs after the
    // step draws from the channels it had before.
    ~LaneStream()
    {
        randomPool.floatChannel = floatChannel_;
        randomPool.intChannel = intChannel_;
    }
    // A copy would put the saved channels back a second time, perhaps after another lane had set
    // its own.
    LaneStream(const LaneStream&) = delete;
    LaneStream& operator=(const LaneStream&) = delete;

private:
    std::int32_t floatChannel_;
    std::int32_t intChannel_;
};

float drawFloat()
{
    return randomPoolFloat(stepTag);
}

// From the lane's stream too, not from the engine's generator, which the
// cameras and effects draw from as well: a replay repeats these.
float drawSigned()
{
    return randomPoolSigned(stepTag);
}

// The step overrides the pedals and the steering of the car's controls.
void setSteer(CarData* car, std::int32_t value)
{
    if (car->controls)
        car->controls->stick[padSteerStick] = value;
}

void setThrottle(CarData* car, std::int32_t value)
{
    if (car->controls)
        car->controls->pressure[padThrottlePressure] = value;
}

// The value is on the 0 to 255 scale that driverInputs divides by, not the 0 to 1 of its local
// brake.
void setBrake(CarData* car, std::int32_t value)
{
    if (car->controls)
        car->controls->pressure[padBrakePressure] = value;
}

bool pressed(const CarData* car, std::int32_t bit)
{
    return (carPressedButtons(car) & static_cast<std::uint32_t>(bit)) != 0;
}

bool held(const CarData* car, std::int32_t bit)
{
    return (carHeldButtons(car) & static_cast<std::uint32_t>(bit)) != 0;
}

// z runs along the strip: this is compared with the start line, the throttle cut and the end of
// the shutdown area.
float frontWheelZ(const CarData* car)
{
    return carPartPosition(car, carPartFrontWheel).z;
}

bool proDifficulty()
{
    return optionsRecord.difficulty != 0;
}

// Step 3: the first frame of a run re-seeds the pool and resets the race.
// True when the rest of the step is skipped (a replay's first frame).
bool firstFrame(CarData* car, CarLaneState& state)
{
    if (state.firstFrameDone)
        return false;
    state.firstFrameDone = 1;
    const bool online = NetMatch_IsOnline();
    // Offline the run is reset once, by the first car to start it: the other
    // car's first frame would put back a car that has taken its first step,
    // and the pool it drew from, which a replay could not repeat.
    const std::int32_t other = car->lane == 0 ? 1 : 0;
    // With two cars offline, the first one finds the other's flag still clear and resets; the
    // second finds it set and does not. A car alone finds no other car and resets too.
    const bool resets = online || !(carOfLane(other) && carLanes[other].firstFrameDone);
    if (resets) {
        randomPoolReset(1);
        gameClockMs[0] = 0;
        raceClockRestart();
        carRaceTick = 0;
        frameCounter = 0;
        frameTimeRaw = 0.0f;
        // The third- and tenth-frame gates count from each race's start.
        carRunFrames = 0;
    }
    // Online only the car's own lane is reset, since each car there comes through with resets
    // true; offline the whole race is reset, once.
    auto reset = [&] {
        if (online)
            raceResetLane(car->lane);
        else if (resets)
            raceResetAll();
    };
    if (replayPlaying && !state.replayRestored) {
        reset();
        state.replayRestored = 1;
        raceRunStarted = 1;
        return true;
    }
    // Clearing the marks of both lanes lets a later replay's first frame take the branch above
    // again.
    carLanes[0].replayRestored = carLanes[1].replayRestored = 0;
    reset();
    raceRunStarted = 1;
    return false;
}

// False when a replay has played its last recorded frame: the step stops.
bool takeTime(CarData* car, CarLaneState& state)
{
    if (replayPlaying) {
        // Local copies keep the shared step and tick untouched when no recorded frame is left to
        // play.
        float step = carFrameStep;
        std::int32_t tick = carRaceTick;
        if (!replayPlayFrame(car, &step, &tick)) {
            // Every kept frame played: the replay ends where the race ended
            // (a race longer than the recording too), else it waits paused.
            if (replayRestoreEnd(car))
                raceTreeSequencer();
            else
                gameState = 4;
            return false;
        }
        carFrameStep = step;
        carRaceTick = tick;
        return true;
    }
    // The start state is saved once, ahead of the run's first recorded frame.
    if (!state.startSnapshotSaved) {
        replaySaveStart(car->lane);
        state.startSnapshotSaved = 1;
    }
    replayRecordFrame(car);
    carFrameStep = frameRatio;
    carRaceTick = gameClockMs[0];
    return true;
}

void masses(CarData* car)
{
    // Worked out again each frame because the fuel burns off. The rear share is whatever the front
    // leaves, so the two add up to the total mass.
    const float extra = car->addedWeight + car->fuel + car->driverMass;
    car->totalMass = car->carMass + extra;
    car->frontShare = car->totalMass * car->weightBalance + extra;
    car->rearShare = car->totalMass - car->frontShare;
}

void speeds(CarData* car)
{
    // The old speed, direction and revs are kept before the new ones overwrite them, so the order
    // of these pairs matters.
    car->lastForwardSpeed10 = car->forwardSpeed10;
    car->forwardSpeed10 = carForwardSpeed(car) * 10.0f;
    // Closes a quarter of the gap each frame to smooth the reading: from 0 towards a steady 4 it
    // gives 1, then 1.75.
    car->acceleration += (carAccelerationG(car) - car->acceleration) * 0.25f;
    car->lastTravelDir = car->travelDir;
    car->travelDir = car->velocity;
    car->headingTerm = carHeadingAngle(car);
    car->lastRevs = car->revs;
    if (!carIsRemote(car))
        car->speedMph = carSpeedMph(car);
}

void crashedStep(CarData* car)
{
    // Without a crash block nothing below runs, so the body and its parts stay where they are.
    if (!crashBlockOf(car->crashObject))
        return;
    carEngineSound(car);
    carCrashDamageMapping(car);
    // The engine can still let go after a crash: the threshold per frame is 0.005 while the crash
    // is active and 0.001 once it is over.
    if (drawFloat() < (carCrashActive(car) ? 0.005f : 0.001f))
        carBlowEngine(car);
    // The revs fall by 5 percent a frame, for example 8000 to 7600 to 7220, and the engine gives
    // no drive meanwhile.
    car->revs *= 0.95f;
    car->engineOutput = 0.0f;
    carCrashedBodyStep(car);
    carPartsFollow(car);
}

void randomFailures(CarData* car, CarLaneState& state)
{
    const float misfire = car->misfireFactor;
    // The mask sets how often the dice are rolled: 3 means one frame in 4, 7 one in 8, 15 one in
    // 16. A higher misfire factor rolls more often, but with two players the rate is one in 8
    // whatever the factor.
    std::uint32_t mask = misfire >= 1.3f ? 3 : misfire >= 1.0f ? 7 : 15;
    if (twoPlayerFlag)
        mask = 7;
    if (frameCounter & mask)
        return;
    const bool proStock = car->carClass == classProStock;
    // For example, a human's car outside Pro Stock with a misfire factor of 1.2 and a failure
    // factor of 0.1 gets base 0.5, so blow is 0.05 and miss 0.6. Before the tree starts, blow
    // drops to 0.03.
    float base;
    if (car->computerDriven || proStock)
        base = 0.05f;
    else
        base = misfire >= 1.0f ? 0.5f : 0.05f;
    float blow = base * car->failureFactor;
    float miss = base * misfire;
    if (!treeRunning && !treeGreen)
        blow *= proStock ? 0.2f : 0.6f;
    if (proStock) {
        blow *= 0.65f;
        miss *= 0.75f;
    }
    if (mainMenuRaceFlag) {
        blow *= 1.3f;
        miss *= 1.5f;
    }
    // The number of draws depends on which branches are taken, so adding or removing one shifts
    // the results of the lane's later draws.
    if (drawFloat() < blow) {
        carBlowEngine(car);
        if (car->carClass == classFunnyCar && drawFloat() < 0.4f) {
            carAddPartDamage(car, 0);
            carAddPartDamage(car, 5);
            carBlowOffBody(car);
        }
        if (drawFloat() > 0.7f)
            car->steerOffset = drawSigned() * 0.3f;
        // Classes other than Top Fuel may get steering faults and a wobble; a Top Fuel car can
        // only be marked as failing, and not once its chute is out.
        if (car->carClass != classTopFuel) {
            if (drawFloat() > 0.7f) {
                car->steerDeadZone = 1;
            } else if (drawFloat() > 0.7f) {
                car->stuckSteer = drawSigned();
                carAddPartDamage(car, 7);
            }
            if (drawFloat() > 0.5f)
                car->wobbleA = drawSigned() * 8.0f;
            else
                car->wobbleB = drawSigned() * 8.0f;
        } else if (drawFloat() > 0.7f && !car->chuteOut) {
            car->engineFailing = 1;
        }
    }
    if (drawFloat() < miss) {
        // The countdown drops only when a miss is drawn, not each frame. After a value of 5, five
        // more misses are absorbed before another cylinder is lost.
        if (car->misfireCountdown > 0) {
            --car->misfireCountdown;
        } else {
            car->misfireCountdown = static_cast<std::int32_t>(randomPoolInt() & 31);
            // The index is 0 to 7 and may land on a cylinder that is already dead, in which case
            // no further one is lost.
            car->cylinders[randomPoolInt() & 7] = 0;
            carAddPartDamageSmall(car, 11);
            // Only 51 to 63 pass, 13 of the 64 values, so a second cylinder goes about one time in
            // five.
            if ((randomPoolInt() & 63) > 50)
                car->cylinders[randomPoolInt() & 7] = 0;
            if (!state.misfireAnnounced) {
                state.misfireAnnounced = 1;
                raceAnnounce(car, AnnouncerCue::firstMisfire);
            }
        }
    }
}

void engineSoundsStart(CarData* car, CarLaneState& state)
{
    if (state.engineSoundsStarted || car->engineOff || car->engineBlown)
        return;
    // Online, only the car in lane 0 starts its loops here.
    if (NetMatch_IsOnline() && car->lane != 0)
        return;
    // Pro Stock loops play from the body, other classes' from the engine part, or from the body
    // when that part is missing.
    GenObject* source = car->carClass == classProStock ? car->parts[carPartBody] : car->parts[carPartEngine];
    if (!source)
        source = car->parts[carPartBody];
    if (!source)
        return;
    const float volume = 0.9f * soundEffectsVolumeOption;
    const std::int32_t lane = car->lane & 1;
    soundRequestLoop(source, nullptr, nullptr, engineLoopKeys[lane][0], 100.0f, volume);
    soundRequestLoop(source, nullptr, nullptr, engineLoopKeys[lane][1], 100.0f, volume);
    // Set only once the loops have been requested, so a car with no source part yet tries again
    // next frame.
    state.engineSoundsStarted = 1;
}

void gears(CarData* car)
{
    if (car->engineBlown)
        return;
    const bool proStock = car->carClass == classProStock;
    // carShiftGear takes a change, not a target gear. Pro Stock goes up one gear at a time to 5;
    // the others stop at 1, so their step of 2 goes straight from -1 to 1, and from 0 the minimum
    // trims it to 1.
    const std::int32_t step = proStock ? 1 : 2;
    bool changed = false;
    if (pressed(car, buttonShiftUp) && car->gear < (proStock ? 5 : 1)) {
        // The 3500 rev limit applies only when leaving gear 0; shifts from other gears are not
        // held back by it.
        if (car->gear != 0 || car->revs < 3500.0f) {
            carShiftGear(car, std::min(step, (proStock ? 5 : 1) - car->gear));
            changed = true;
        }
    } else if (pressed(car, buttonShiftDown) && !car->lineLock) {
        const bool rolling = carForwardSpeed(car) > 0.008f;
        // A car rolling forwards can shift down only out of a forward gear, which keeps it from
        // going into reverse while moving ahead.
        if (!rolling || car->gear >= 1) {
            if (proStock) {
                if (car->gear >= 1 && car->revs < 9500.0f) {
                    // Any forward gear drops straight to 0, not to the next one down: from 4 the
                    // change is -4. The shift is refused at 9500 revs or more.
                    carShiftGear(car, -car->gear);
                    changed = true;
                } else if (car->gear == 0 && car->racePhase < phaseStaged) {
                    carShiftGear(car, -1);
                    changed = true;
                }
            } else if ((car->gear == 0 || car->gear == 1) && car->racePhase < phaseStaged &&
                       std::fabs(car->speedMph) < 3.0f) {
                // Both allowed gears end in reverse: from 1 the change is -2, from 0 it is -1.
                carShiftGear(car, -1 - car->gear);
                changed = true;
            }
        }
    }
    // carClutch has already run this frame with the old gear, so the ratio and clutch are worked
    // out again before the pedals and forces use them.
    if (changed) {
        carGearFactor(car);
        carClutch(car);
    }
}

}  // namespace

void carParachuteStep(CarData* car)
{
    // The remote car's chute comes out once, when its flag arrives.
    if (carIsRemote(car)) {
        // remoteChuteDeployed works as a latch: a flag that stays set does not deploy the chute a
        // second time.
        if (car->remoteChute && !car->chuteOut && !car->remoteChuteDeployed) {
            car->remoteChuteDeployed = 1;
            car->chuteFailed = 0;
            carDeployChute(car);
            car->chuteOut = 1;
        }
        return;
    }
    // The button opens the chute only above 60 mph, and doing so before the green ends the run.
    if (!held(car, buttonChute) || car->chuteOut || car->speedMph <= 60.0f)
        return;
    carDeployChute(car);
    car->chuteRequested = 1;
    if (!treeGreen && !carIsRemote(car))
        carEndRun(car, false);
}

namespace {

void brakeTorquing(CarData* car, float throttle, float& brake)
{
    const bool proStock = car->carClass == classProStock;
    // Holding throttle against brake heats the brakes by 17 per unit of frame step. With a limit
    // of 1000 and a step of 1, the limit is passed on frame 59 at 1003. The first time, the brakes
    // fade in 7 of 8 cases and the engine blows in the other.
    if (throttle > 0.8f && brake > 0.95f && !car->lineLock) {
        car->brakeHeat += carFrameStep * 17.0f;
        const float limit = proStock ? (car->lineLock ? 50000.0f : 3000.0f) : 1000.0f;
        if (car->brakeHeat > limit) {
            if (car->brakeFade == 0.0f) {
                if ((randomPoolInt() & 7) != 7) {
                    car->brakeFade = (randomPoolInt() & 1) ? 1.0f : -1.0f;
                    carAddPartDamageSmall(car, 15);
                    car->rumblePulse = 0.3f + 0.3f * drawFloat();
                } else {
                    carBlowEngine(car);
                }
                // Only part of the heat is taken off, so the second stage comes sooner: 1003 falls
                // to 403, and 36 more frames at a step of 1 pass 1000 again.
                car->brakeHeat -= 0.6f * limit;
            } else {
                // Brakes that have already faded now fail outright in 3 of 4 cases; otherwise the
                // engine blows.
                if ((randomPoolInt() & 3) != 3) {
                    car->brakesFailed = 1;
                    carAddPartDamage(car, 15);
                    car->rumblePulse = 0.3f + 0.3f * drawFloat();
                } else {
                    carBlowEngine(car);
                }
                car->brakeHeat -= 0.6f * limit;
            }
        }
    } else {
        car->brakeHeat = std::max(car->brakeHeat - carFrameStep * 5.0f, 0.0f);
    }
    // Fading is applied after the heat test, so a full pedal still counts as 1.0 there and can
    // push faded brakes on to failure, though it now brakes at only 0.45.
    if (car->brakeFade != 0.0f)
        brake = std::min(brake * 0.45f, 0.5f);
}

}  // namespace

// A key gives the throttle all or nothing, where the moves before the green
// want a touch of it: a player without a pedal rolls up, burns out, backs up
// and creeps in at a walking pace because the throttle closes each time the
// car passes the pace of its phase; and until the tree starts a key stays
// short of the travel that starts the launch clutch, which an early tap would
// start. Staged under the ambers the key opens fully, so a player can leave
// on the ambers as the computer driver does.
float carDigitalThrottle(const CarData* car, float throttle)
{
    if (throttle <= 0.0f || treeGreen || car->launched || car->racePhase >= phaseLaunched || !carDrivenByKeys(car))
        return throttle;
    const std::int32_t phase = car->racePhase;
    if (treeRunning && (phase == phaseStaged || phase == phaseStagedDeep))
        return throttle;
    const bool lineLocked = car->carClass == classProStock && car->lineLock;
    // This cap comes before the pace test, so a key that passes the test while creeping gives 0.55
    // at most.
    if (phase >= phaseCreeping && !lineLocked)
        throttle = std::min(throttle, digitalStagingThrottle);
    // A line-locked Pro Stock car is held by its brake, so no pace is imposed and a key can open
    // the throttle fully for the burnout.
    if (lineLocked)
        return throttle;
    float pace;
    // The tests rely on the order of the phase values, so a new phase has to be numbered where its
    // pace belongs.
    if (phase < phaseRollThrough)
        pace = digitalRollPace;
    else if (phase == phaseRollThrough)
        pace = digitalBurnoutPace;
    else if (phase == phaseStopping)
        pace = 0.0f;
    else if (phase <= phaseSettling)
        pace = digitalBackPace;
    else
        pace = digitalCreepPace;
    // While creeping, a key at 2 mph passes and at 3 mph gives no throttle, until the speed falls
    // back to 2.5. Backing up counts too, as the sign of the speed is dropped.
    return std::fabs(car->speedMph) > pace ? 0.0f : throttle;
}

namespace {

void driverInputs(CarData* car)
{
    const bool computer = car->computerDriven != 0;
    // (a) and (b) Steering.
    float input = static_cast<float>(carSteerControl(car)) / 255.0f;
    // A stuck steering replaces the driver's input altogether. Otherwise the dead zone comes
    // before the offset, so a damaged car still pulls to one side with the stick centred.
    if (car->stuckSteer != 0.0f) {
        input = car->stuckSteer;
    } else {
        if (car->steerDeadZone && std::fabs(input) < 0.5f)
            input = 0.0f;
        input += car->steerOffset;
    }
    car->steerInput = input;
    const float mph = car->speedMph;
    float rate = computer ? 0.7f - mph * 0.0015f : 0.55f - mph * 0.0025f;
    rate -= mph * 0.0025f;
    rate = std::max(rate, 0.029f);
    // Squeezes the rate into a narrow band: a human's car gets about 0.754 at rest and 0.648 at
    // 100 mph, and the 0.029 floor above stops it at about 0.644.
    rate = (rate + 3.0f) * 0.25f * 0.85f;
    if (car->racePhase < phaseStaged)
        rate *= car->wheelspin ? 0.75f : 0.875f;
    // Squaring softens small inputs, and the sign is put back separately: half stick aims for 7.5,
    // full stick for 30, both opposite in sign to the input.
    const float target = -30.0f * static_cast<float>((input > 0.0f) - (input < 0.0f)) * input * input;
    car->steerAngle += (target - car->steerAngle) * std::fabs(rate) * carFrameStep;

    // (d) Pedals.
    float throttle = std::min(static_cast<float>(carThrottleControl(car)) / 180.0f, 1.0f);
    // Pressure of 180 already counts as full throttle; a dead engine ignores it.
    if (car->engineBlown || car->engineOff)
        throttle = 0.0f;
    float brake = static_cast<float>(carBrakeControl(car)) / 255.0f;
    // Faded brakes skip this clamp because brakeTorquing limits them to 0.5 itself.
    if (car->brakeFade == 0.0f)
        brake = std::min(brake, 1.0f);
    if (car->brakesFailed)
        brake = 0.0f;
    throttle = std::max(throttle, 0.0f);
    brake = std::max(brake, 0.0f);
    if (!computer)
        throttle = carDigitalThrottle(car, throttle);

    // (e) The rookie's staging assist.
    if (!computer && !proDifficulty() && car->racePhase >= phaseCreeping && car->racePhase <= phaseStagedDeep &&
        !car->brakesFailed && !treeRunning && !car->lineLock) {
        // Negative while the front wheel is short of the line. The assist works only over the last
        // 0.6096 before it and lets go once d reaches 0.
        const float d = frontWheelZ(car) - car->startLine.z + 0.02196f;
        if (d > -0.6096f && d < 0.0f) {
            throttle = 0.0f;
            // The allowed speed shrinks with the distance left: 7.5 mph at 0.5, 1.5 at 0.1, and no
            // less than 0.4. At 1.5 allowed, 2 mph brakes by a third and 3 mph fully.
            const float aim = std::clamp(std::fabs(d) * 15.0f, 0.4f, 10.0f);
            if (mph > aim)
                brake = std::max(brake, std::min((mph - aim) / aim, 1.0f));
            // The assisted pedals are written back to the controls as well, so they agree with the
            // values used here.
            setThrottle(car, 0);
            setBrake(car, static_cast<std::int32_t>(brake * 255.0f));
        }
    }

    // (f) The Pro Stock line lock.
    if (car->carClass == classProStock && !carIsRemote(car)) {
        // The lock engages only below 1 mph, but once on it holds at any speed until the button is
        // released.
        car->lineLock = held(car, buttonLineLock) && (car->lineLock || std::fabs(mph) < 1.0f);
        if (car->lineLock)
            brake = 1.0f;
    }

    // (g) Brake-torquing.
    brakeTorquing(car, throttle, brake);

    // (h) Throttle changes. The accumulator measures recent throttle abuse:
    // it leaks every frame and only a jump of more than 20 feeds it, so a
    // stab at the pedal raises the engine's failure risk for a moment and a
    // lift at the burnout or against wheel spin is not held against the
    // whole run.
    const float percent = throttle * 100.0f;
    const float jump = std::fabs(percent - car->throttle);
    const float change = jump > 20.0f ? jump : 0.0f;
    // A jump from 0 to 100 percent gives a human's car 118.75, then about 112.8 a frame later; the
    // computer's gets 75, then 56.25.
    car->throttleChange = computer ? (car->throttleChange + change) * 0.75f
                                   : car->throttleChange * 0.95f + change * 1.1875f;
    car->lastThrottle = car->throttle;
    car->throttle = percent;
    car->throttleInput = throttle;

    // (i) The end of the strip.
    const float x = std::fabs(car->body.position.x);
    // The car may stray twice as far sideways once it is past the finish.
    const float side = trackLaneHalf * (car->slip.distance < trackFinish ? 2.5f : 5.0f);
    const float end = computer ? 76.44384f : trackShutdownEnd;
    car->lastBrake = car->brake;
    if (x <= side && frontWheelZ(car) < end) {
        car->brake = brake * 100.0f;
    } else {
        // Off the strip the brake builds by 10 points a frame to 100, whatever the pedal says, and
        // the engine is shut off.
        car->brake = std::min(car->brake + 10.0f, 100.0f);
        if (car->racePhase < phasePastFinish)
            carEndRun(car, true);
        car->throttle = 0.0f;
        car->chuteRequested = 1;
        car->engineOff = 1;
    }
    car->brakeInput = car->brake * 0.01f;
    car->filteredBrake += (car->brake - car->filteredBrake) * 0.1f;

    // (j) The engine.
    car->engineOutput = carEngineModel(car, car->throttle * 0.01f, -1.0f);

    // (k) Fuel.
    if (car->fuel > 0.0f && !car->engineBlown && !car->engineOff) {
        // An idling engine burns as if at 10 percent throttle, so fuel also runs down with the
        // pedal released.
        const float use = std::max(car->throttle * 0.01f, 0.1f) * car->fuelFlow * carFrameStep *
                          (car->carClass == classProStock ? 0.025f : 0.039f);
        car->fuel -= use;
        // A replay burns the fuel again but must not charge for it twice.
        if (!replayPlaying)
            carAddFuelCost(car, use);
    }
    if (car->fuel <= 0.0f) {
        car->fuel = 0.0f;
        // Read before the engine is switched off, so the chance of blowing up on a dry tank comes
        // only in the frame the engine stops.
        const bool wasRunning = !car->engineOff;
        car->engineOff = 1;
        // After the green, a car still rolling at 1 mph or more may coast on without fuel. This is
        // tested again each frame, so its run ends when it slows below that short of the finish.
        const bool finishing = treeGreen && (car->slip.distance > trackFinish || std::fabs(mph) >= 1.0f);
        if (!finishing && car->racePhase < phaseRunOver && !carIsRemote(car))
            carEndRun(car, false);
        if (wasRunning && car->revs > 5000.0f && std::max(car->throttle * 0.01f, 0.1f) > 0.5f && drawFloat() > 0.5f)
            carBlowEngine(car);
    }
}

void forces(CarData* car)
{
    car->rearSlipping = 0;
    car->rearSpinCopy = car->rearSpin;
    carResistanceForces(car);
    carWheelContactStep(car);
    // The axle positions and heading are taken before the wheels and drive steps change them;
    // carIntegrate measures the whole step's movement from here.
    car->stepFrontBefore = carPartPosition(car, carPartFrontWheel);
    car->stepRearBefore = carPartPosition(car, carPartRearWheel);
    const float level = std::sqrt(car->body.at.x * car->body.at.x + car->body.at.z * car->body.at.z);
    // The heading is flattened to the ground and scaled to length 1. A body pointing straight up
    // or down has no level part, so straight down the strip is used instead of dividing by zero.
    car->stepHeadingBefore =
        level > 0.0f ? Vector3{car->body.at.x / level, 0.0f, car->body.at.z / level} : Vector3{0.0f, 0.0f, 1.0f};
    carWheelsUpdate(car);
    carDriveStep(car);
    carRearWheelTurn(car);
    carSpinFrontWheels(car);
    carSpinRearWheels(car);
    carTractionPercent(car);
    carClutchLockUp(car);
}

}  // namespace

void carObjCode(GenObject* object)
{
    CarData* car = object ? static_cast<CarData*>(object->data) : nullptr;
    if (!car)
        return;
    const std::int32_t lane = car->lane & 1;
    CarLaneState& state = carLanes[lane];
    LaneStream stream(lane);

    // 1 to 4: time.
    state.updatedThisFrame = 1;
    carShimmerPhase += static_cast<float>(carThrottleControl(car)) * 0.004f;
    // The live rate is set first because a replay frame starts from this value before it puts in
    // its own.
    carFrameStep = frameRatio;
    if (!carEffectsObject) {
        carEffectsObject = objectCreate(nullptr, -1, 5, emptyObjectCode);
        // It goes with the level; the next level's first car makes another.
        if (carEffectsObject)
            carEffectsObject->ownerSlot = &carEffectsObject;
    }
    if (firstFrame(car, state))
        return;
    if (!takeTime(car, state))
        return;
    // Only lane 0 counts, so two cars do not advance the counter twice in a frame.
    if (car->lane == 0)
        ++carRunFrames;

    // 5 to 8.
    if (car->computerDriven)
        carComputerDriver(car);
    if (!car->computerDriven && (car->racePhase == phaseRollThrough || car->racePhase == phaseStopping))
        car->fullThrottleFrames =
            static_cast<float>(carThrottleControl(car)) / 1.8f > 0.8f ? car->fullThrottleFrames + 1 : 0;
    carSpectatorCameras(car);
    carWheelForceFeedback(car);
    if (carRunFrames >= 3 && !car->crashObject) {
        carBreakApart(lane);
        if (car->crashObject)
            EventLine("crashBody").add("lane", lane).add("runFrame", carRunFrames);
    }

    // 9 to 13.
    masses(car);
    if (std::fabs(car->speedMph) < 20.0f)
        soundSetVolumeByKey(0, windSound, 0.0f);
    for (GenObject* emitter : state.followEmitters) {
        if (emitter)
            emitter->position = carPartPosition(car, carPartRearWheel + 1);
    }
    announcerSelect(car);
    // The controls are changed before driverInputs reads them, so the closed throttle takes effect
    // in this same frame.
    if (car->chuteOut || frontWheelZ(car) > frontWheelThrottleCut)
        setThrottle(car, 0);
    if (car->stopped) {
        setThrottle(car, 0);
        setSteer(car, 0);
        // The computer's car brakes at 155 of 255, about 61 percent, while a human's car gets the
        // full brake.
        setBrake(car, car->computerDriven ? 155 : 255);
        car->velocity.x *= stoppedDecay;
        car->velocity.y *= stoppedDecay;
        car->velocity.z *= stoppedDecay;
    }

    // 14 to 17.
    speeds(car);
    carStagingStep(car);
    if (!carIsRemote(car))
        raceTreeSequencer();
    carEmitEffects(car);
    if (car->forwardSpeed10 >= car->gearFactor * 0.99f && car->revs >= car->revLimit - 10.0f)
        car->wheelspin = 0;
    carRumbleAndShake(car);
    if (carIsRemote(car) && car->engineFailing && !car->engineBlown)
        carRemoteEngineFailure(car);

    // 18: a crashed car only settles.
    if (car->crashed) {
        crashedStep(car);
        carRunLogFrame(car);
        return;
    }

    // 19 to 23.
    randomFailures(car, state);
    // Spinning the rear wheels brings the tyres up to condition: a spin of 100 adds 0.0035 a frame
    // in Pro Stock and 0.005 elsewhere. Above 0.99 the value snaps to 1 and growth stops.
    const float growth = std::fabs(car->rearSpin) * (car->carClass == classProStock ? 0.000035f : 0.00005f);
    if (car->tyreCondition < 1.0f) {
        car->tyreCondition += growth;
        if (car->tyreCondition > 0.99f)
            car->tyreCondition = 1.0f;
    }
    carTiming(car);
    carClutch(car);
    engineSoundsStart(car, state);
    carEngineSound(car);
    carCameraActions(car);

    // 25 to 27.
    gears(car);
    carParachuteStep(car);
    if ((car->chuteOut || car->engineOff || car->engineBlown) && std::fabs(car->speedMph) < 0.1f &&
        car->slip.distance < trackFinish && car->racePhase < phaseRunOver && !carIsRemote(car))
        carEndRun(car, false);
    carCameraButtons(car);

    // 29 to 31.
    driverInputs(car);
    forces(car);
    // Done after forces, so their push cannot make a locked or braked car creep. Throttle is in
    // percent here, so below 1 means a nearly closed pedal.
    if (car->lineLock ||
        (std::fabs(car->speedMph) < 0.05f && car->throttle < 1.0f && car->brake > 0.0f))
        car->velocity = Vector3{0.0f, 0.0f, 0.0f};

    // 32 to 34.
    carOverrevCheck(car);
    // Tested again because a step since the earlier check may have crashed the car, and then the
    // crash body moves it instead.
    if (!car->crashed)
        carIntegrate(object, car);
    else
        carCrashedBodyStep(car);
    // The parts are placed after the body has moved by either route; earlier they would trail it
    // by a frame.
    carPartsFollow(car);
    if (!car->computerDriven)
        datalogSample(car);
    if (!car->engineOff && !car->engineBlown)
        carExhaustEffects(car);
    if (car->racePhase == phasePastFinish && !car->crashed && !state.finishSoundQueued) {
        soundRequestObject(car->parts[carPartBody], nullptr, nullptr, finishSound, 100.0f,
                           1.0f - (1.0f - soundEffectsVolumeOption));
        state.finishSoundQueued = 1;
    }
    carRunLogFrame(car);
}

void carIntegrate(GenObject*, CarData* car)
{
    const Vector3 before = car->body.position;
    car->lastVelocity = car->velocity;
    car->body.position.x += car->velocity.x * carFrameStep;
    car->body.position.y += car->velocity.y * carFrameStep;
    car->body.position.z += car->velocity.z * carFrameStep;
    carWheelieStep(car);
    carUpdateEngineRock(car);
    carSuspensionStep(car);
    // A wall hit can move the body, so the suspension is worked out again for the corrected place.
    if (carCollideWalls(car))
        carSuspensionStep(car);
    // Online, cars are not collided with each other or with loose objects here.
    if (!NetMatch_IsOnline()) {
        carCollideCars(car->object, car);
        if (GenObject* body = car->parts[carPartBody]) {
            objectPushCollide(body, 1, car->halfWidth, car->halfLength);
            carCollideObjects(body);
        }
    }

    // The body (a Funny Car's shell) against the world, with a margin.
    const Vector3 from = car->carClass == classFunnyCar && car->parts[carPartFunnyShell]
                             ? car->parts[carPartFunnyShell]->position
                             : before;
    Vector3 to = car->body.position;
    const Vector3 move{to.x - before.x, to.y - before.y, to.z - before.z};
    const float length = std::sqrt(move.x * move.x + move.y * move.y + move.z * move.z);
    if (length > 0.0f) {
        // Lengthens the tested line by 0.005 beyond the body: a move of 0.5 is tested as 0.505.
        // The length check above keeps a standing car from dividing by zero, and only the line is
        // stretched, not the body's position.
        const float margin = 0.005f / length;
        to = Vector3{to.x + move.x * margin, to.y + move.y * margin, to.z + move.z * margin};
        if (carLineHitsWorld(&from, &to) && !carIsRemote(car)) {
            car->engineOff = 1;
            car->stopped = 1;
            if (car->racePhase != phaseRunFailed)
                carEndRun(car, true);
        }
    }

    const Vector3 front = carPartPosition(car, carPartFrontWheel);
    const Vector3 rear = carPartPosition(car, carPartRearWheel);
    // Measured from the positions rather than from velocity, so it includes what the wall and
    // collision steps changed.
    car->bodyDisplacement = Vector3{car->body.position.x - before.x, car->body.position.y - before.y,
                                    car->body.position.z - before.z};
    // The axles' moves over the whole step, the yaw's turn included; the rear
    // loses its sideways part across the heading it had before the turn.
    const Vector3& frontBefore = car->stepFrontBefore;
    const Vector3& rearBefore = car->stepRearBefore;
    const Vector3& heading = car->stepHeadingBefore;
    car->frontDisplacement = Vector3{front.x - frontBefore.x, 0.0f, front.z - frontBefore.z};
    const Vector3 rearMove{rear.x - rearBefore.x, rear.y - rearBefore.y, rear.z - rearBefore.z};
    // Keeps only the part of the rear axle's move that lies along the old heading. Heading
    // straight down z with a move of 0.1 sideways and 0.5 ahead, the result is 0 sideways and 0.5
    // ahead; the height change is kept.
    const float along = rearMove.x * heading.x + rearMove.z * heading.z;
    car->rearDisplacement = Vector3{heading.x * along, rearMove.y, heading.z * along};
    // Comes last, after the collision steps have settled the body's position.
    carSyncBody(car);
}
