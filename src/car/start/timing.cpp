/*
 * Measures a car's run from where its front wheel is each frame and fills the timing slip. The
 * wheel's distance past the start line gives the run start, the reaction time comes from that
 * start against the tree's ticks, and crossings of the distance marks give the split times. Zero
 * in a slip field means not yet timed, so the slip must be cleared before a new run. Fouls show as
 * negative reaction times and end the run through carEndRun.
 */
#include "car/start/timing.h"

#include <cmath>

#include "kit/common/random_pool.h"
#include "car/car_data.h"
#include "car/race.h"
#include "car/start/staging.h"
#include "car/start/test_hooks.h"

namespace {

constexpr float marks[4] = {trackMark60, trackMark330, trackMark660, trackMark1000};
// Milliseconds of a frame step.
constexpr float stepMs = 16.66667f;

// Open on one side, so a wheel landing exactly on the mark counts in that frame and not again in
// the next.
bool crossed(float previous, float now, float mark)
{
    return previous < mark && now >= mark;
}

std::int32_t* markField(TimingSlip& slip, int i)
{
    std::int32_t* fields[4] = {&slip.time60, &slip.time330, &slip.time660, &slip.time1000};
    return fields[i];
}

}  // namespace

void carTiming(CarData* car)
{
    if (carIsRemote(car))
        return;
    TimingSlip& slip = car->slip;
    const std::int32_t now = carRaceTick;
    const Vector3 front = carPartPosition(car, carPartFrontWheel);
    slip.previousDistance = slip.distance;
    slip.distance = front.z - car->startLine.z;

    if (!treeRunning && !treeGreen && slip.reactionTime >= reactionNoTiming) {
        slip.elapsedTime = 0;
    } else {
        if (crossed(slip.previousDistance, slip.distance, trackFinish))
            slip.trapSpeed = car->speedMph;

        if (slip.distance > beamLeft && car->racePhase <= phasePastFinish) {
            std::int32_t jitter = 0;
            if (slip.runStartTick == 0) {
                // The low three bits, 0 to 7, give a jitter of 5 down to -2 ticks. The same jitter
                // goes into the start tick and the reaction below: with green at 1000, now 1400
                // and jitter 5, the start is 1395 and the reaction 395.
                jitter = 5 - static_cast<std::int32_t>(randomPoolInt() & 7);
                slip.runStartTick = slip.runStartCopy = now - jitter;
            }
            if (treeGreen && slip.reactionTime == 0) {
                slip.reactionTime = now - treeGreenTick - jitter;
                if (car->foulTick == 0) {
                    // Jitter can push a clean start just before the green; it gets 1 to 32
                    // instead, since a negative value would end the run below.
                    if (slip.reactionTime < 0)
                        slip.reactionTime = 1 + static_cast<std::int32_t>(randomPoolInt() & 31);
                } else if (slip.reactionTime > 0) {
                    slip.reactionTime = -1 - static_cast<std::int32_t>(randomPoolInt() & 63);
                    carEndRun(car, false);
                }
            } else if (treeRunning && slip.reactionTime <= 0 && car->racePhase < phaseRunOver) {
                slip.reactionTime = now - treeDueTick;
                if (slip.reactionTime >= 0)
                    slip.reactionTime = -1 - static_cast<std::int32_t>(randomPoolInt() & 63);
                if (car->foulTick == 0)
                    car->foulTick = now;
                carEndRun(car, false);
            } else if (!treeRunning && !treeGreen &&
                       (slip.reactionTime == 0 || slip.reactionTime < reactionNoTiming)) {
                carEndRun(car, false);
                slip.reactionTime = reactionNoStart;
            }
        }

        if (slip.reactionTime > reactionNoTiming) {
            for (int i = 0; i < 4; ++i) {
                std::int32_t* field = markField(slip, i);
                if (crossed(slip.previousDistance, slip.distance, marks[i]) && *field == 0)
                    *field = now - slip.runStartTick;
            }
            if (crossed(slip.previousDistance, slip.distance, trackFinish) && slip.finishTime == 0) {
                // The line is crossed by the front wheel: the overshoot is the
                // front wheel's, and a car pushed across without forward speed
                // finishes on this frame.
                car->finishOvershoot = slip.distance - trackFinish;
                const float vz = car->velocity.z;
                // Velocity is distance per frame step, so overshoot over speed is the part of the
                // step spent past the line: 0.5 at a speed of 1.0 gives 8 ms after truncation.
                const std::int32_t late =
                    vz > 0.0f ? static_cast<std::int32_t>(car->finishOvershoot / vz * stepMs) : 0;
                std::int32_t t = now - late - slip.runStartTick;
                if (const std::int32_t fixed = carTestFinishMs(); fixed > slip.reactionTime && slip.reactionTime > 0)
                    t = fixed - slip.reactionTime;
                slip.finishTime = slip.elapsedTime = t;
                slip.totalTime = slip.reactionTime + t;
            }
        }
    }
    if (slip.reactionTime < 0 && car->racePhase < phaseRunOver)
        carEndRun(car, false);
}
