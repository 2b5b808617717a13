/*
 * Takes each car from rolling up, through burnout and staging, to the end of its run, and runs the
 * start tree both cars share. carStagingStep handles one locally run car: it charges the staging
 * clock, ends runs that break a rule, then lets phaseStep move the car on by its front wheel's
 * distance from the start line. raceTreeSequencer looks at both cars together, waits until those
 * still running are staged, and takes the tree through amber to green. The two meet in racePhase
 * and the tree flags, and carStagingReset must restart the clock before a new staging.
 */
#include "car/start/staging.h"

#include <algorithm>
#include <cmath>

#include "kit/common/event_log.h"
#include "kit/state/camera_words.h"
#include "kit/common/random_pool.h"
#include "car/car_data.h"
#include "car/effects/car_effects.h"
#include "car/race.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "car/online_race.h"
#include "car/announcer.h"
#include "car/start/test_hooks.h"

namespace {

// The race tick up to which the staging clock has been charged.
std::int32_t stagingLastTick;

// Both cars' cheap done test of the tree: over, stopped and slow.
bool carDone(const CarData* car)
{
    // A launched car with a dead engine counts as over too, because it may never reach the finish
    // and the race would otherwise wait for it.
    const bool over = car->racePhase >= phasePastFinish || car->crashed ||
                      (car->racePhase == phaseLaunched && car->engineOff);
    return over && std::fabs(car->speedMph) < 3.0f;
}

bool wheelsInLane(const CarData* car)
{
    for (std::int32_t slot = carPartFrontWheel; slot <= carPartRearWheel + 1; ++slot) {
        // The right lane lies at x of zero and below, the left lane above zero, so one wheel on
        // the wrong side is enough to fail.
        const float x = carPartPosition(car, slot).x;
        if (car->inRightLane ? x > 0.0f : x <= 0.0f)
            return false;
    }
    return true;
}

void shiftLight(CarData* car)
{
    if (car->carClass != classProStock) {
        car->shiftLight = 0;
        return;
    }
    // First gear and below use shift point 0, gears 2 to 4 use points 1 to 3, and higher gears
    // keep 50000, which the cap brings down to 9950 revs.
    float point = 50000.0f;
    if (car->gear <= 1)
        point = car->proStockShiftPoints[0];
    else if (car->gear <= 4)
        point = car->proStockShiftPoints[car->gear - 1];
    point = std::min(point, 9950.0f);
    // While the hold counts down the light cannot come on, but one already lit stays lit until the
    // revs fall below the point.
    if (car->shiftLightHold > 0)
        --car->shiftLightHold;
    if (car->revs >= point) {
        if (car->shiftLightHold == 0)
            car->shiftLight = 1;
    } else {
        car->shiftLight = 0;
    }
}

void photoFinish(CarData* car, float distance)
{
    if (!replayPlaying || startCameraCountdown != 0 || !treeGreen)
        return;
    CarData* other = carOfLane(car->lane == 0 ? 1 : 0);
    if (!other || car->racePhase >= phaseRunOver || other->racePhase >= phaseRunOver || distance >= trackFinish)
        return;
    // Looks three frame steps ahead, so the shot is set up just before the line: at 100 units a
    // second and a step of 0.02, a car is judged 6 units further on.
    const float ahead = distance + carFrameStep * car->velocity.z * 3.0f;
    if (ahead < trackFinish)
        return;
    // Outside quick races and ghost runs the shot waits for a difficulty
    // above any the options offer, so only those two modes show it.
    if (gameMode != 1 && gameMode != 4 && optionsRecord.difficulty <= 3)
        return;
    const float otherAhead = other->slip.distance + carFrameStep * other->velocity.z * 3.0f;
    if (std::fabs(ahead - otherAhead) < (twoPlayerFlag ? 0.275f : 0.425f)) {
        // The cameras on this car's body draw in to the side shot's distance.
        for (std::int32_t i = 0; i < viewportCount && i < cameraSlotCount; ++i) {
            if (car->object && cameraSlots[i].target == car->object)
                cameraSlots[i].orbitRadius = photoFinishSide;
        }
        startCameraCountdown = 3;
        slowMotionLevel = 2;
        EventLine("photoFinish").add("lane", car->lane).add("gap", static_cast<double>(std::fabs(ahead - otherAhead)), 3);
    }
}

void phaseStep(CarData* car, float distance)
{
    const bool proStock = car->carClass == classProStock;
    const float mph = car->speedMph;
    const std::int32_t now = carRaceTick;
    switch (car->racePhase) {
    case phaseRollUp: {
        // A human driver must also be in a forward gear, and may be farther from the line than a
        // computer car.
        const bool ready = car->computerDriven ? distance > -1.08966f : distance > -1.9812f && car->gear >= 1;
        if (ready)
            car->racePhase = proStock ? phaseBurnoutBox : phaseRollThrough;
        break;
    }
    case phaseBurnoutBox:
        if (std::fabs(mph) < 0.01f && car->lineLock)
            car->racePhase = phaseBurnout;
        else if (distance > 0.0f)
            car->racePhase = phaseStopping;
        break;
    case phaseBurnout:
        if (car->gear != 0 && ((car->lineLock && car->rearSpin > 35.0f) || (!car->lineLock && car->rearSpin > 24.5f)))
            car->racePhase = phaseRollThrough;
        else if (distance > 0.0f)
            car->racePhase = phaseStopping;
        break;
    case phaseRollThrough:
        if (distance > 0.3048f)
            car->racePhase = phaseStopping;
        break;
    case phaseStopping:
        if (std::fabs(mph) < 0.3f)
            car->racePhase = phaseBackingUp;
        break;
    case phaseBackingUp:
        // A human who rolls forward again must stop once more before backing up counts.
        if (!car->computerDriven && mph >= 0.3f)
            car->racePhase = phaseStopping;
        else if (distance < -0.1524f)
            car->racePhase = phaseSettling;
        break;
    case phaseSettling:
        if (std::fabs(mph) < 1.5f)
            car->racePhase = phaseCreeping;
        break;
    case phaseCreeping:
        if (distance <= beamPreStage)
            break;
        car->racePhase = phasePreStaged;
        car->preStageTick = now;
        // A car that has already passed the stage beam as well becomes staged in the same step.
        [[fallthrough]];
    case phasePreStaged:
        if (distance > beamStage)
            car->racePhase = phaseStaged;
        break;
    case phaseStaged:
    case phaseStagedDeep:
        if (car->racePhase == phaseStagedDeep)
            ++deepStageCounter;
        if (distance <= beamLeft) {
            // A car that has left the line is judged as leaving, not as staged deep.
            if (car->racePhase == phaseStaged && distance > beamDeep)
                car->racePhase = phaseStagedDeep;
            break;
        }
        if (treeGreen) {
            car->racePhase = phaseLaunched;
        } else if (treeRunning) {
            // Leaving on amber only records the foul, once. The phase stays staged, so the
            // sequencer still launches the car at green. Leaving before the tree runs sets the
            // reaction time to -5000 instead, which also keeps a foul tick from being set here
            // later.
            if (car->foulTick == 0 && car->slip.reactionTime == 0) {
                car->foulTick = now;
                if (car->racePhase == phaseStagedDeep && deepStageCounter > 20 && (randomPoolInt() & 1))
                    raceAnnounce(car, AnnouncerCue::deepStage);
            }
        } else if (car->slip.reactionTime == 0) {
            car->slip.reactionTime = -5000;
        }
        break;
    case phaseLaunched:
        if (distance > trackFinish)
            car->racePhase = phasePastFinish;
        break;
    case phasePastFinish: {
        const CarData* other = carOfLane(car->lane == 0 ? 1 : 0);
        const float trap = car->slip.trapSpeed;
        // Two traps of 320 and 319.5 mph count as a close finish, being both above 318 and less
        // than 1.2 apart; 280 mph alone gets no announcement.
        if (other && trap > 318.0f && other->slip.trapSpeed > 318.0f &&
            std::fabs(trap - other->slip.trapSpeed) < 1.2f)
            raceAnnounce(car, AnnouncerCue::closeFinish);
        else if (trap > 290.0f)
            raceAnnounce(car, AnnouncerCue::fastRun);
        else if (trap > 250.0f && trap < 270.0f)
            raceAnnounce(car, AnnouncerCue::goodRun);
        break;
    }
    case phaseRunOver:
        if (car->finishTick == 0)
            car->finishTick = now;
        break;
    default:
        break;
    }
}

}  // namespace

void carStagingReset()
{
    stagingTimeLeft = 85000;
    // Without this the first step would charge the new clock with all the ticks since the last
    // staging.
    stagingLastTick = carRaceTick;
}

// Returns the beams a wheel at d blocks: bit 1 for pre-stage, bit 2 for stage. A wheel creeping
// forward gives 1, then 3, then 2 once it is deep enough to clear the pre-stage beam, and 0 from
// the line on.
int stagingBeamsAt(float d)
{
    if (!(d > beamPreStage && d < 0.0f))
        return 0;
    if (d < beamStage)
        return 1;
    if (d > beamDeep)
        return 2;
    return 3;
}

void carStagingStep(CarData* car)
{
    if (carIsRemote(car))
        return;
    const float distance = carPartPosition(car, carPartFrontWheel).z - car->startLine.z;

    // Both cars share one clock, so only lane 0 charges it; otherwise two cars would use it up
    // twice as fast. A tick that runs backwards charges nothing.
    if (car->lane == 0) {
        stagingTimeLeft -= std::max(carRaceTick - stagingLastTick, 0);
        stagingLastTick = carRaceTick;
    }
    if (!car->computerDriven && stagingTimeLeft <= 0) {
        // Being staged saves a car when time runs out, except a Pro Stock that is not holding its
        // line lock.
        const bool unstaged = car->racePhase < phaseStaged ||
                              (car->carClass == classProStock &&
                               (car->racePhase == phaseStaged || car->racePhase == phaseStagedDeep) && !car->lineLock);
        if (unstaged)
            carEndRun(car, false);
    }
    if (startCameraCountdown > 0 && car->lane == 0)
        --startCameraCountdown;

    shiftLight(car);

    if (distance < trackFinish) {
        // The phase test keeps a run already marked failed from being announced and ended again on
        // later steps.
        if (!wheelsInLane(car) && car->racePhase != phaseRunFailed) {
            raceAnnounce(car, AnnouncerCue::crossedCentre);
            carEndRun(car, true);
        }
    } else if (car->racePhase < phaseLaunched) {
        carEndRun(car, false);
        if (car->slip.reactionTime == 0)
            car->slip.reactionTime = -5000;
    }

    // With the chute asked for or out, the car is held in neutral with no throttle on every step,
    // and the engine is cut below 20 mph.
    if (car->chuteRequested || car->chuteOut) {
        car->gear = 0;
        car->throttle = 0.0f;
        if (car->controls)
            car->controls->pressure[padThrottlePressure] = 0;
        if (std::fabs(car->speedMph) < 20.0f)
            car->engineOff = 1;
    }

    for (std::int32_t i = 0; i < 2; ++i) {
        const Vector3 wheel = carPartPosition(car, carPartRearWheel + i);
        if (std::fabs(wheel.z - car->startLine.z - waterBoxZ) < 0.1f) {
            car->tyreCondition = waterBoxTyre;
            // Sprays on about one step in four. The loop stops at the first wheel in the water, so
            // two wet wheels do not spray twice.
            if ((randomPoolInt() & 3) == 0) {
                carWaterSpray(car, true);
                carWaterSpray(car, false);
            }
            break;
        }
    }

    photoFinish(car, distance);

    if (car->racePhase < phaseCreeping) {
        const float rear = carPartPosition(car, carPartRearWheel).z - car->startLine.z;
        // Either wheel can block a beam, so a rear wheel rolling through lights them as well. From
        // phaseCreeping on, this step leaves stageBeams alone.
        car->stageBeams = stagingBeamsAt(distance) | stagingBeamsAt(rear);
    }
    phaseStep(car, distance);
}

void raceTreeSequencer()
{
    CarData* cars[2] = {carOfLane(0), carOfLane(1)};
    // Both flags start true and a car still running clears them, so an empty lane holds nothing
    // up, and a race without human drivers counts its humans as stopped.
    bool allDone = true;
    bool humansDone = true;
    for (CarData* car : cars) {
        if (!car)
            continue;
        if (carDone(car)) {
            if (car->racePhase < phasePastFinish && !carIsRemote(car))
                carEndRun(car, false);
        } else if (!carIsRemote(car)) {
            // Online the other's run comes over the link, perhaps much
            // later: the own run's end opens the results, which wait for it.
            allDone = false;
            if (!car->computerDriven)
                humansDone = false;
        }
    }
    if (allDone)
        raceOverFlag = 1;
    if (humansDone)
        humansStoppedFlag = 1;
    if (treeGreen)
        return;

    const std::int32_t now = carRaceTick;
    if (!treeRunning) {
        std::int32_t running = 0;
        std::int32_t staged = 0;
        for (const CarData* car : cars) {
            // A car whose run is over is not waited for, so the other can still get its tree
            // alone.
            if (!car || car->racePhase >= phaseRunOver)
                continue;
            ++running;
            // The other station's car may have left on its own tree, and even
            // finished, before this one's comes down (a slow game here): it
            // waits for nobody, and this racer still gets a green.
            bool isStaged = car->racePhase == phaseStaged || car->racePhase == phaseStagedDeep ||
                            (carIsRemote(car) && car->racePhase >= phaseLaunched);
            if (car->carClass == classProStock && !car->lineLock && !carIsRemote(car))
                isStaged = false;
            staged += isStaged;
        }
        if (running == 0 || staged < running)
            return;
        // Zero means no delay has been drawn yet. Once drawn, the due tick stands even if a Pro
        // Stock lets go of its line lock meanwhile. Online, launch timers of 400 and 600 give 1200
        // + 500 = 1700 before the test hook's share; offline a random 0 to 1023 is added.
        if (treeDueTick == 0) {
            const bool proStock = cars[0] ? cars[0]->carClass == classProStock : false;
            // Online both stations wait the same delay: the racers' launch
            // timers, drawn when the match began, travel with their cars.
            const std::int32_t delay = NetMatch_IsOnline()
                                           ? 1200 + (netMatchLaunchTimerHook(true) + netMatchLaunchTimerHook(false)) / 2 +
                                                 carTestTreeLateMs()
                                           : static_cast<std::int32_t>(proStock ? greenDelayProStockMs : greenDelayMs) +
                                                 static_cast<std::int32_t>(randomPoolInt() & 1023);
            treeDueTick = now + delay;
        }
        if (now < treeDueTick)
            return;
        treeStartTick = now;
        treeRunning = 1;
        EventLine("tree").add("state", "amber");
        // The same variable now holds the tick at which amber turns to green.
        treeDueTick = now + static_cast<std::int32_t>(amberMs) + (twoPlayerFlag ? static_cast<std::int32_t>(amberSplitScreenMs) : 0);
        return;
    }
    if (now < treeDueTick)
        return;
    treeRunning = 0;
    treeGreen = 1;
    treeGreenTick = now;
    EventLine("tree").add("state", "green");
    // Back to zero, so the next tree draws a fresh delay.
    treeDueTick = 0;
    for (CarData* car : cars) {
        if (!car)
            continue;
        // Cars that fouled on amber are still in a staged phase and are launched here with the
        // rest; a local car in an earlier phase has missed the start and its run ends.
        if (car->racePhase == phaseStaged || car->racePhase == phaseStagedDeep) {
            car->racePhase = phaseLaunched;
            car->started = 1;
        } else if (car->racePhase < phaseRunOver && !(carIsRemote(car) && car->racePhase >= phaseLaunched)) {
            // A remote car on its run is its station's to end.
            carEndRun(car, false);
        }
    }
}
