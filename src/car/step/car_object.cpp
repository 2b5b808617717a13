/*
 * Builds, places, resets and destroys the cars of the two lanes. carCreate takes the driver and
 * part definitions already stored for the lane, makes an object whose data is the CarData, and
 * hangs the part objects on it. The car's body matrix is the master position: part places are
 * worked out from it and the body model's frame is copied from it. A start matrix kept with the
 * car is what each run reset returns to, so a new starting place must be stored there before the
 * reset. The race resets then clear the tree, which both lanes share.
 */
#include "car/step/car_object.h"

#include "kit/input/input_bindings.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "kit/input/pads.h"
#include "kit/common/random_pool.h"
#include "kit/loop/frame_words.h"
#include "car/body/body_motion.h"
#include "car/body/wheelie.h"
#include "car/car_data.h"
#include "car/crash/collisions.h"
#include "car/damage/chute.h"
#include "car/damage/damage.h"
#include "car/driver/computer_driver.h"
#include "car/drive/engine.h"
#include "car/drive/force_table.h"
#include "car/event/event_ladder.h"
#include "car/parts/car_parts.h"
#include "car/presentation/car_cameras.h"
#include "car/presentation/dashboard.h"
#include "car/presentation/data_logger.h"
#include "car/presentation/replay.h"
#include "car/race.h"
#include "car/setup/tuning.h"
#include "car/start/staging.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "engine/core/frame.h"
#include "engine/world/atomic.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "car/online_race.h"

namespace {

constexpr std::int32_t carStateList = 3;
constexpr std::int32_t partStateList = 4;

// The render list of each part slot, and the alpha of the see-through ones.
std::int32_t partRenderList(std::int32_t slot)
{
    switch (slot) {
    case 17:
    case 18:
        return 1;
    case 20:
    case 21:
    case 22:
    case 23:
        return 9;
    case 26:
        return 19;
    default:
        return 2;
    }
}

// The shadow part lies on a blended list of effects, which draws an object
// only through its own draw routine: this one draws the part's model.
void shadowPartDraw(GenObject* part)
{
    if (part->alpha && part->visible && part->atomic && part->atomic->renderCallback)
        part->atomic->renderCallback(part->atomic);
}

std::int32_t partAlpha(std::int32_t slot, std::int32_t bodyKind)
{
    switch (slot) {
    case 20:
        return bodyKind == 5 ? 255 : 120;
    case 21:
        return 95;
    case 22:
    case 23:
        return 90;
    default:
        return 255;
    }
}

Matrix identityAt(const Vector3& position)
{
    Matrix m{};
    m.right = Vector3{1.0f, 0.0f, 0.0f};
    m.up = Vector3{0.0f, 1.0f, 0.0f};
    m.at = Vector3{0.0f, 0.0f, 1.0f};
    m.position = position;
    m.flags = matrixFlagOrthonormal;
    return m;
}

// The wheels' offsets from the class's geometry; the other slots wait for
// their models.
void setPartOffsets(CarData* car)
{
    const CarChassisRow& row = carChassis(car->carClass);
    for (Vector3& offset : car->partOffsets)
        offset = Vector3{0.0f, 0.0f, 0.0f};
    // The body origin sits at rear axle height, so the front wheels are shifted by the difference
    // in radius to reach down to the same level: radii of 0.3 front and 0.45 rear give -0.15.
    const float frontLift = row.frontWheelRadius - row.rearWheelRadius;
    car->partOffsets[carPartFrontWheel] = Vector3{row.frontHalfTrack, frontLift, row.frontAxleZ};
    car->partOffsets[carPartFrontWheel + 1] = Vector3{-row.frontHalfTrack, frontLift, row.frontAxleZ};
    car->partOffsets[carPartRearWheel] = Vector3{row.rearHalfTrack, 0.0f, row.rearAxleZ};
    car->partOffsets[carPartRearWheel + 1] = Vector3{-row.rearHalfTrack, 0.0f, row.rearAxleZ};
    car->frontAxleZ = row.frontAxleZ;
    car->rearAxleZ = row.rearAxleZ;
    carSetCollisionBox(car);
}

void copyProfile(CarData* car, const DriverProfile& profile)
{
    const float shiftScale = car->carClass == classProStock ? 1.5f : 3.0f;
    car->launchSkill = profile.launchSkill * 0.7f;
    car->reactionSkill = profile.reactionSkill * 0.7f;
    car->shiftFactor = profile.shiftFactor * shiftScale;
    car->skillA = profile.skillA;
    car->skillB = profile.skillB;
    car->reactionBase = profile.reactionBase;
    car->randomRange = profile.randomRange + static_cast<float>(randomPoolInt()) * 2.3283064e-10f *
                                                 (1.0f - profile.reactionBase);
    car->aggression = optionsRecord.difficulty != 0 ? profile.aggression : profile.aggression * 0.7f;
    if (gameMode == 2 || gameMode == 3) {
        const std::int32_t level = eventLevel();
        // Early event levels soften the driver: level 0 multiplies aggression by 0.8 and level 2
        // by 0.9, while level 3 and up leave it alone. This comes on top of the 0.7 used at
        // difficulty 0.
        if (level < 3)
            car->aggression *= 1.0f - static_cast<float>(4 - level) * 0.05f;
    }
    car->behaviourCode = profile.behaviourCode;
    driverComputerParameters(car, profile);
}

// The first test that matches wins: computer driver, online name, second player, career or event
// name, chosen roster driver. A null online name falls through to the offline rules instead of
// leaving the car nameless.
const char* nameFor(const CarData* car)
{
    if (car->computerDriven)
        return rosterDriverName(car->driverId);
    // Online each car bears its player's name, alike on both screens.
    if (NetMatch_IsOnline())
        if (const char* name = netMatchRacerNameHook(car->lane == 1 ? 1 : 0))
            return name;
    if (car->playerIndex != 0)
        return gameMode == 4 ? "Ghost" : "Player 2";
    if (gameMode == 3)
        return careerPlayerName;
    // In an event the player's entry carries the name the event took from
    // the driver chosen for it, as its bracket and results pages show it.
    if (gameMode == 2 && !twoPlayerFlag && car->driverId == rosterPlayerSlot)
        return careerPlayerName;
    // The car select names every roster driver it offers (the generic ones
    // too), so the slips name the driver the player chose.
    if (!twoPlayerFlag && car->driverId >= 0 && car->driverId < rosterDriverCount && car->driverId != rosterPlayerSlot)
        return rosterDriverName(car->driverId);
    return "Player 1";
}

// Views a pad's state as 32-bit words, so a car reads pad and embedded controls through the same
// indices. The assertions stop the build if a field moves away from its index. The player index is
// not checked here; the caller must keep it within the pads.
std::int32_t* padWords(std::int32_t playerIndex)
{
    static_assert(offsetof(PadState, buttons) == 4 * controlHeld);
    static_assert(offsetof(PadState, justPressed) == 4 * controlPressed);
    static_assert(offsetof(PadState, stick) + 4 * 2 == 4 * controlSteer);
    static_assert(offsetof(PadState, pressure) + 4 * 6 == 4 * controlThrottle);
    static_assert(offsetof(PadState, pressure) + 4 * 7 == 4 * controlBrake);
    return reinterpret_cast<std::int32_t*>(&padStates[playerIndex]);
}

void placeParts(CarData* car)
{
    carSyncBody(car);
    carPartsFollow(car);
}

}  // namespace

// Adds the slot's offset along the body's right, up and at axes to the body position. With an
// unturned body at z 10, an offset z of 2 gives 12. A slot out of range yields the body position
// itself.
Vector3 carPartPosition(const CarData* car, std::int32_t slot)
{
    if (slot < 0 || slot >= carPartCount)
        return car->body.position;
    const Vector3& o = car->partOffsets[slot];
    const Matrix& m = car->body;
    return Vector3{m.position.x + o.x * m.right.x + o.y * m.up.x + o.z * m.at.x,
                   m.position.y + o.x * m.right.y + o.y * m.up.y + o.z * m.at.y,
                   m.position.z + o.x * m.right.z + o.y * m.up.z + o.z * m.at.z};
}

// Copies the simulated matrix to the body's object and model frame. Code that moves car->body has
// to call this, or the drawn body stays where it was.
void carSyncBody(CarData* car)
{
    GenObject* body = car->parts[carPartBody];
    if (!body)
        return;
    body->position = car->body.position;
    if (body->frame)
        frameTransform(body->frame, &car->body, matrixCombineReplace);
}

// Returns the body part, not the car object, so null can also mean that only the body part failed.
// The lane's driver id and part definitions must be stored beforehand. The lane slot is
// overwritten without a look at what it holds, so an old car has to be destroyed first.
GenObject* carCreate(std::int32_t lane, bool leftLane, bool computerDriven, std::int32_t playerIndex)
{
    if (lane != 0 && lane != 1)
        return nullptr;
    CarLaneState& state = carLanes[lane];
    if (!computerDriven)
        state.playerIndex = playerIndex;
    state.announcerNumber = lane == 0 ? 254 : 255;

    GenObject* object = objectCreateWithData(nullptr, -1, objKindCode, carObjCode, sizeof(CarData), 0, carStateList);
    if (!object || !object->data) {
        if (object)
            objectDestroy(object);
        carLaneSlots[lane].object = nullptr;
        carLaneSlots[lane].car = nullptr;
        return nullptr;
    }
    object->handlerName = "carObjCode";
    CarData* car = static_cast<CarData*>(object->data);
    car->object = object;
    car->lane = lane;
    car->computerDriven = computerDriven ? 1 : 0;
    car->playerIndex = playerIndex;
    car->inRightLane = leftLane ? 0 : 1;
    car->driverId = state.driverId;
    car->carClass = std::clamp(raceClass, 0, 2);
    car->speedFactor = 1.0f;
    car->steerResponse = 1.0f;
    car->stagingTolerance = 0.5f;
    car->throttleSkill = 0.9f;

    if (computerDriven) {
        copyProfile(car, driverProfileFor(car->driverId));
    } else {
        car->behaviourCode = defaultBehaviourCode;
        car->aggression = 1.0f;
    }
    car->driverName = nameFor(car);
    const bool padPlayer = !computerDriven && playerIndex >= 0 && playerIndex < padCount;
    // A player with a pad reads the live pad words; a computer car or a player index outside the
    // pads gets the car's own words, cleared below so that no control starts out held.
    car->controls = padPlayer ? padWords(playerIndex) : car->embeddedControls;
    car->accelAnalog = padPlayer && inputAccelIsAnalog(playerIndex) ? 1 : 0;
    car->brakeAnalog = padPlayer && inputBrakeIsAnalog(playerIndex) ? 1 : 0;
    std::memset(car->embeddedControls, 0, sizeof car->embeddedControls);
    car->bodyKind = driverBodyKind(car->driverId);
    carSetClassDefaults(car);
    carRollDriverSkill(car);

    carLaneSlots[lane].object = object;
    carLaneSlots[lane].car = car;
    if (lane == 0)
        playerCar = car;
    else
        opponentCar = car;

    car->body = identityAt(object->position);
    setPartOffsets(car);
    for (std::int32_t slot = 0; slot < carPartCount; ++slot) {
        const std::int32_t definition = carLaneSlots[lane].partDefinitions[slot];
        // A negative definition means the lane has no such part, except for the body, which is
        // created in any case because the car object's child and the return value depend on it.
        if (slot != carPartBody && definition < 0)
            continue;
        GenObject* part = objectCreate(&object->position, definition, objKindBasic, nullptr);
        if (!part)
            continue;
        objectSetStateList(part, partStateList);
        objectSetRenderList(part, partRenderList(slot));
        part->alpha = partAlpha(slot, car->bodyKind);
        if (slot == carSlotShadow)
            part->drawRoutine = shadowPartDraw;
        // The part keeps the address of the car's pointer to it, which lies inside the CarData, so
        // the parts must be destroyed before the car object.
        part->ownerSlot = &car->parts[slot];
        car->parts[slot] = part;
        car->partRenderKind[slot] = partRenderList(slot);
    }
    object->child = car->parts[carPartBody];
    car->startPosition = car->body.position;
    car->startMatrix = car->body;
    car->bodyPhysicsWords[0] = 0.0f;
    car->bodyPhysicsWords[1] = 0.7f;
    carApplySkins(car);
    if (!twoPlayerFlag)
        carRegisterWithHud(car);
    carAttachCamera(car);
    // The frame clock slows its reference rate by this much per step ratio
    // above 1 once a car runs.
    frameRateDrop = 2.75f;
    return car->parts[carPartBody];
}

// Frees the lane's car from the inside out: crash and chute state, then the parts, then the object
// that owns the CarData. slot.car points into that object, so after it is destroyed the pointer is
// only compared, not followed. The part definitions in the slot are kept, while the lane state
// returns to its defaults.
void carDestroyLane(std::int32_t lane)
{
    if (lane != 0 && lane != 1)
        return;
    CarLaneSlot& slot = carLaneSlots[lane];
    if (slot.car) {
        carClearCrash(slot.car);
        carChuteReset(slot.car);
        for (GenObject*& part : slot.car->parts) {
            objectDestroy(part);
            part = nullptr;
        }
    }
    objectDestroy(slot.object);
    if (playerCar == slot.car)
        playerCar = nullptr;
    if (opponentCar == slot.car)
        opponentCar = nullptr;
    slot.object = nullptr;
    slot.car = nullptr;
    carLanes[lane] = CarLaneState{};
}

// Clears the lane's records without destroying anything, so a lane with a live car needs
// carDestroyLane first. Definitions become -1 because 0 would count as a real part in carCreate.
void carLaneEmpty(std::int32_t lane)
{
    if (lane != 0 && lane != 1)
        return;
    carLanes[lane] = CarLaneState{};
    carLaneSlots[lane] = CarLaneSlot{};
    for (std::int32_t& definition : carLaneSlots[lane].partDefinitions)
        definition = -1;
}

// Each pass covers both lanes before the next begins: the computer set-up follows both players'
// tuning, and the engine curves come last.
void carLanesSetUp()
{
    for (std::int32_t lane = 0; lane < 2; ++lane)
        carApplyPlayerTuning(lane);
    for (std::int32_t lane = 0; lane < 2; ++lane)
        carSetupComputerTuning(lane);
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        carCentreParts(lane);
        carBuildEngineCurve(lane);
    }
}

// Puts the body's motion values at rest. Rest is 1 for pivotBlend and 0 for the others, so
// clearing them all to zero would not do the same.
void carStabiliserReset(CarData* car)
{
    car->bodyPitch = car->bodyPitchRate = car->pitchRate = 0.0f;
    car->yawRate = car->yawTorque = car->lastYawTorque = car->yawDamping = car->extraYawTorque = 0.0f;
    car->yawResponse = 0.0f;
    car->pivotBlend = 1.0f;
    car->rollLoad = 0.0f;
    car->rearSpin = car->rearSpin2 = car->rearSpinCopy = 0.0f;
    car->frontSpinA = car->frontSpinB = 0.0f;
    car->steerAngle = car->steerInput = 0.0f;
    car->rollAngle = car->rollRate = car->rollTwist = car->pitchFromRoll = 0.0f;
    car->revChangeFilter = 0.0f;
    car->tyreShake = car->tyreShakeLevel = 0.0f;
}

// Returns a car to startMatrix with a fresh slip and no damage, and leaves startLine and
// startMatrix themselves alone. It also resets race-wide values such as the slow motion level, so
// resetting one car is felt by the whole race.
void carResetForRun(CarData* car)
{
    startCameraCountdown = 0;
    slowMotionLevel = 0;
    raceRunStarted = 1;
    // Zero is what carTiming takes as not yet timed, so leftover values here would block the new
    // run's times.
    car->slip = TimingSlip{};
    car->started = car->stageBeams = 0;
    car->finishTick = car->preStageTick = car->foulTick = 0;
    car->finishOvershoot = 0.0f;
    carClearCrash(car);
    car->stopped = 0;
    car->rumblePulse = 0.0f;
    carResetDamage(car);
    std::fill(std::begin(car->partFailed), std::end(car->partFailed), 0);
    std::fill(std::begin(car->detached), std::end(car->detached), 0);
    std::fill(std::begin(car->swingAngles), std::end(car->swingAngles), 0.0f);
    car->frontPartTilt = car->sway = car->smokeStrength = 0.0f;
    car->bodyGone = 0;
    car->burnoutSmoke = car->skidLevel = 0.0f;
    car->lastCarDistance = 0.0f;
    car->heat = car->wear = 0.0f;
    car->stuckSteer = car->steerOffset = car->wobbleA = car->wobbleB = 0.0f;
    car->steerDeadZone = car->misfireCountdown = car->engineFailing = 0;
    car->engineOff = car->engineBlown = 0;
    car->failureFactor = car->misfireFactor = 0.0f;
    car->throttle = car->lastThrottle = car->throttleChange = 0.0f;
    car->brake = car->lastBrake = car->filteredBrake = 0.0f;
    car->brakeHeat = car->brakeFade = 0.0f;
    car->brakesFailed = 0;
    car->throttleSwingCount = 0;
    car->lastSwingThrottle = 0.0f;
    car->shiftLight = car->shiftLightHold = 0;
    car->launched = car->lockUpJolt = car->lineLock = car->clutchLocked = 0;
    car->launchTick = 0.0f;
    car->wheelspin = car->rearSlipping = car->frontSliding = 0;
    car->frontWheelsUp = car->frontWheelsLight = car->rearContactFlag = car->onWheelieBar = 0;
    car->fullThrottleFrames = 0;
    car->liftCount = car->turnOffState = car->shiftPending = car->shiftTimer = 0;
    car->liftUntil = car->liftResume = 0;
    car->slipSinceTick = 0;
    car->pedal = 0.0f;

    car->body = car->startMatrix;
    std::fill(std::begin(car->grooveX), std::end(car->grooveX), 5000.0f);
    std::fill(std::begin(car->markers), std::end(car->markers), -99.0f);
    for (std::int32_t& cylinder : car->cylinders)
        cylinder = 1;
    car->revs = car->idleRevs + 100.0f;
    car->clutch = car->clutchInitial;
    car->fuel = 35.0f;
    car->tyreCondition = 1.0f;
    car->speedMph = 2.0f;
    car->gear = car->carClass == classProStock ? 0 : 1;
    carGearFactor(car);
    carChuteReset(car);
    for (float& value : car->chuteRandom)
        value = 0.06f + randomPoolFloat("carreset") * 0.08f;
    car->velocity = car->lastVelocity = Vector3{0.0f, 0.0f, 0.0f};
    car->travelDir = car->lastTravelDir = Vector3{0.0f, 0.0f, 0.0f};
    car->forwardSpeed10 = car->lastForwardSpeed10 = car->acceleration = car->headingTerm = 0.0f;
    car->racePhase = phaseRollUp;
    car->bodyPhysicsWords[0] = 0.0f;
    car->bodyPhysicsWords[1] = 0.7f;
    car->laneCentreX = car->startLine.x;
    placeParts(car);
    carStabiliserReset(car);
    raceDashboardReset(car);
}

// Sets the lane's starting place and then resets the car to it. The object's position with z at 0
// becomes the start line, and the body goes startBehindLine behind it, raised by the rear wheel
// radius so that the rear wheels reach down to the line's height. Without an object the previous
// start line stays in use.
void carLaneReset(CarData* car)
{
    GenObject* object = carLaneSlots[car->lane & 1].object;
    if (object) {
        object->position.z = 0.0f;
        car->startLine = object->position;
    }
    car->body = identityAt(Vector3{car->startLine.x, car->startLine.y + car->rearWheelRadius,
                                   car->startLine.z - startBehindLine});
    car->racePhase = phaseRollUp;
    // Must be stored before carResetForRun, which copies startMatrix back over the body and would
    // otherwise undo the placement above.
    car->startMatrix = car->body;
    car->startPosition = car->body.position;
    carMeasureTrack();
    carFindTurnOff();
    carResetForRun(car);
}

namespace {

void raceResetCommon()
{
    if (!replayPlaying)
        datalogClear();
    carStagingReset();
    replayCameraDestroy();
    raceAnnouncerReset();
    raceCamerasReset();
}

void clearTree()
{
    // With both flags down and a fresh slip, carTiming holds the elapsed time at zero until the
    // tree starts again.
    treeRunning = treeGreen = 0;
    treeGreenTick = treeDueTick = treeStartTick = 0;
    deepStageCounter = 0;
    raceOverFlag = humansStoppedFlag = 0;
}

}  // namespace

void raceResetAll()
{
    raceResetCommon();
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        if (CarData* car = carOfLane(lane))
            carResetForRun(car);
    }
    clearTree();
}

// Only this lane's car goes back, yet the shared tree and race flags are cleared, so the other car
// keeps its slip and place while the tree starts over.
void raceResetLane(std::int32_t lane)
{
    raceResetCommon();
    if (CarData* car = carOfLane(lane))
        carResetForRun(car);
    clearTree();
}
