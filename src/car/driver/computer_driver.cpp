/*
 * Drives a car by writing buttons, pedals and stick into the car's own pad record, afresh on each
 * call. carComputerDriver picks an aim point, steers at it, then lets the race phase choose pedals
 * and buttons; during the run it hands over to carComputerThrottle, which keeps its lift, slip and
 * shift state in the car record between calls. The turn-off logic needs carMeasureTrack and then
 * carFindTurnOff to have run, since the second uses the half-width the first stores. Phases are
 * compared with < and >, so their numeric order matters. The remaining functions set spectator
 * cameras and report on the cars' places.
 */
#include "car/driver/computer_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>

#include "kit/loop/frame_words.h"
#include "kit/state/camera_words.h"
#include "kit/input/input_bindings.h"
#include "kit/state/level_words.h"
#include "kit/draw2d/screens.h"
#include "car/car_data.h"
#include "car/car_world.h"
#include "car/race.h"
#include "kit/settings/options_record.h"
#include "objects/objects.h"
#include "kit/state/online_words.h"

std::int32_t trackTurnOffFound;
Vector3 trackTurnOffPoint;
std::int32_t carCameraChangeLocked;

namespace {

constexpr std::int32_t brakeFull = 255;
constexpr std::int32_t throttleFull = 255;
// Both are measured from the start line to the front wheel: past the first the chute may open in
// phasePastFinish, past the second carComputerThrottle shuts the throttle and brakes.
constexpr float chuteDistance = 42.0624f;
constexpr float stopDistance = 44.25696f;
// How long a lift holds the throttle before it closes, and how long it stays
// shut.
constexpr std::int32_t liftReactionMs = 60;
constexpr std::int32_t liftShutMs = 120;
// Where a turn-off road is searched, and the levels whose strip has none
// worth taking.
constexpr float turnOffSearchTop = 82.66176f;
constexpr float turnOffSearchBottom = 43.2816f;
constexpr std::int32_t levelsWithoutTurnOff[] = {3, 4, 9, 10, 23, 24};

// The driver's hands and feet on its own pad record.
struct Controls {
    PadState* pad;
    // Marks the button as held and as newly pressed. The pad is cleared on each carComputerDriver
    // call, so a press repeated on the next call counts as a new one; hold leaves justPressed
    // alone.
    void press(std::int32_t bit)
    {
        pad->buttons |= static_cast<std::uint32_t>(bit);
        pad->justPressed |= static_cast<std::uint32_t>(bit);
    }
    void hold(std::int32_t bit) { pad->buttons |= static_cast<std::uint32_t>(bit); }
    void brake(std::int32_t amount) { pad->pressure[padBrakePressure] = amount; }
    void throttle(std::int32_t amount) { pad->pressure[padThrottlePressure] = amount; }
    void steer(std::int32_t amount) { pad->stick[padSteerStick] = amount; }
};

// Null when the other lane has no car, so callers test the result before using it.
CarData* otherCar(const CarData* car)
{
    return carOfLane(car->lane == 0 ? 1 : 0);
}

float speed(const CarData* car)
{
    return std::fabs(car->speedMph);
}

float frontZ(const CarData* car)
{
    return carPartPosition(car, carPartFrontWheel).z;
}

float sign(float v)
{
    return v < 0.0f ? -1.0f : 1.0f;
}

// turnOffState is two bits: 2 means the car takes the road, 1 added to it (state 3) aims much
// wider. 1 alone means it chose to drive past, and 0 that nothing is decided yet.
bool headingForTurnOff(const CarData* car)
{
    return (car->turnOffState & 2) != 0;
}

// A launchSkill of 1 reacts base ticks after the tree starts, 0 a whole spread later. With 270 and
// 100, a skill of 0.5 gives treeStartTick + 320.
std::int32_t launchTick(const CarData* car, float base, float spread)
{
    return static_cast<std::int32_t>((1.0f - car->launchSkill) * spread + static_cast<float>(treeStartTick) + base);
}

bool launchDue(const CarData* car)
{
    return treeRunning && carRaceTick >= launchTick(car, 270.0f, 100.0f);
}

// The computer's shift point of a Pro Stock gear, from the car's shift points.
float proStockShiftPoint(const CarData* car)
{
    if (car->gear <= 1)
        return static_cast<float>(static_cast<std::int32_t>(car->proStockShiftPoints[0]) + 630);
    // Gears 2, 3 and 4 add 527, 464 and 401 to their stored points (590 less 63 for each step), so
    // the margin shrinks as the gears rise; a higher gear reuses the last entry.
    const std::int32_t i = std::clamp(car->gear - 1, 0, 3);
    const float point = static_cast<float>(static_cast<std::int32_t>(car->proStockShiftPoints[i]));
    return static_cast<float>(static_cast<std::int32_t>(point + 590.0f - 63.0f * static_cast<float>(i)));
}

// The line test's distance to the first hit, or -1 without one.
float lineDistance(Vector3 from, Vector3 to)
{
    // The line test moves its end point to the hit, so it works on a copy and the distance is
    // taken to the moved end.
    Vector3 end = to;
    if (!carLineHitsWorld(&from, &end))
        return -1.0f;
    const float dx = end.x - from.x, dy = end.y - from.y, dz = end.z - from.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool lineClear(Vector3 from, Vector3 to)
{
    Vector3 end = to;
    return !carLineHitsWorld(&from, &end);
}

// Steering towards the aim point on the lane line.
void steer(CarData* car, Controls& c, Vector3 aim)
{
    const Matrix& body = car->body;
    // A car standing still takes the reverse branch here and in aimPoint alike; the two tests must
    // stay the same, or the car would steer by one direction and aim in the other.
    const bool forward = car->velocity.z > 0.0f;
    const float mph = speed(car);
    const float r = demoRaceActive ? 0.1f : car->steerResponse;
    const float g = optionsRecord.difficulty == 0 ? 2.5f : 2.0f;
    // In reverse the angle is measured from the tail, because the aim point then lies behind the
    // car.
    Vector3 axis = body.at;
    if (!forward)
        axis = Vector3{-axis.x, -axis.y, -axis.z};
    Vector3 to{aim.x - body.position.x, 0.0f, aim.z - body.position.z};
    const float length = std::sqrt(to.x * to.x + to.z * to.z);
    const float axisLength = std::sqrt(axis.x * axis.x + axis.z * axis.z);
    // An aim point right on the car gives no direction to steer in. Written this way round, the
    // test also stops NaN lengths.
    if (!(length > 0.0f) || !(axisLength > 0.0f))
        return;
    // Rounding can push the cosine just past 1, where acos would return NaN.
    const float dot = std::clamp((to.x * axis.x + to.z * axis.z) / (length * axisLength), -1.0f, 1.0f);
    float a = std::fabs(std::acos(dot));
    // Scales the angle, in radians, so that 1 asks for full lock. Forward with r at 0.1 the
    // divisor is 56.8, so about 0.32 radians is already full lock; a larger steerResponse lowers
    // that angle. In reverse it is about 0.31.
    a = forward ? a * 180.0f / (60.0f - r * 32.0f) : a * 180.0f * 0.018181818f;
    a = std::min(a, 1.0f);
    // Positive steering turns the front wheels towards the body's -right side.
    const float side = -sign(to.x * body.right.x + to.z * body.right.z);
    // Reversing flips the sign, and the sine answers middling errors more strongly than a straight
    // line would: a of 0.5 gives 0.71 of the stick instead of half.
    float steering = forward ? side * a * 255.0f
                             : side * std::sin(a * std::numbers::pi_v<float> * 0.5f) * -255.0f;
    // Speed softens the steering: with g at 2 the factor is 2 at rest, 1 at 100 mph and 0.5 at 300
    // mph, where even a full-lock angle moves the stick just halfway.
    steering *= g * 100.0f / (mph + 100.0f);
    c.steer(static_cast<std::int32_t>(std::clamp(steering, -255.0f, 255.0f)));
}

// A point on the car's own lane line, ahead of it or, in reverse, behind it. Its distance sets how
// sharply steer corrects: the nearer the point, the larger the angle for the same offset.
Vector3 aimPoint(const CarData* car)
{
    const Matrix& body = car->body;
    const float mph = speed(car);
    Vector3 aim{car->startLine.x, body.position.y, body.position.z};
    if (car->velocity.z > 0.0f) {
        // The point moves away with speed, from 0.91 at rest to about 1.75 at 300 mph, which keeps
        // a fast car from weaving.
        aim.z += mph * 0.002770909f + 0.91440004f;
    } else {
        const float off = std::fabs(body.position.x - car->startLine.x);
        // Being off the line pulls the point closer for a sharper correction: at rest, 0.1 off
        // gives 1.03 instead of 1.83. The floor of 0.61 keeps it from reaching the car or passing
        // to its other side.
        aim.z -= std::max(mph * 0.005541818f + 1.8288001f - off * 8.0f, 0.6096f);
    }
    return aim;
}

// After the finish: the turn-off road, when the car is slow enough to take it.
void turnOff(CarData* car, const CarData* other, Vector3& aim)
{
    if (!trackTurnOffFound || speed(car) >= 100.0f || frontZ(car) - car->startLine.z <= trackFinish)
        return;
    if (std::find(std::begin(levelsWithoutTurnOff), std::end(levelsWithoutTurnOff), levelNumber) !=
        std::end(levelsWithoutTurnOff))
        return;
    // How far each front wheel still has to go to the turn-off point, negative once past it.
    // Without another car e is 100, which lets a lone car turn on either side.
    const float d = trackTurnOffPoint.z - frontZ(car);
    const float e = other ? trackTurnOffPoint.z - frontZ(other) : 100.0f;
    const bool ownSide = sign(trackTurnOffPoint.x) == sign(car->startLine.x);
    const float threshold = (car->racePhase == phaseRollUp ? 2.5f : 2.2f) + (ownSide ? 0.0f : 1.3f);
    const float h = trackHalfWidth;
    // The choice is made once, in a band 0.1 deep before the threshold: 2.1 to 2.2 for a road on
    // the car's own side, 3.4 to 3.5 when it must cross the other lane. Any result is nonzero, so
    // this test fails from then on.
    if (speed(car) < 45.0f && d > threshold - 0.1f && d < threshold && car->turnOffState == 0) {
        const float otherX = other ? (carPartPosition(other, carPartFrontWheel).x +
                                      carPartPosition(other, carPartFrontWheel + 1).x) * 0.5f
                                   : 0.0f;
        const float otherMph = other ? speed(other) : 0.0f;
        // On its own side the car turns regardless, wider if the other car already stands beyond
        // the strip's edge. Crossing over, it turns when the other car is past the road, off the
        // strip, or nearly stopped and more than 1.5 from it. Otherwise it gives way with state 1
        // if it is at least as fast as the other or no farther from the road.
        if (ownSide)
            car->turnOffState = std::fabs(otherX) > 1.1f * h ? 3 : 2;
        else if (e < -0.2f)
            car->turnOffState = 2;
        else if (std::fabs(otherX) > 1.1f * h)
            car->turnOffState = 3;
        else if (otherMph < 5.0f && std::fabs(e) > 1.5f)
            car->turnOffState = 2;
        else
            car->turnOffState = speed(car) >= otherMph || d <= e ? 1 : 2;
    }
    // Until a turn is chosen the aim from aimPoint stands, so the car keeps to its lane line.
    if (!headingForTurnOff(car))
        return;
    aim.x = trackTurnOffPoint.x * ((car->turnOffState & 1) ? 6.0f : 1.15f);
    aim.z = trackTurnOffPoint.z - (ownSide ? 0.5f : 0.8f);
    // Once the car has left its lane line by most of the half-width, the aim shifts further out so
    // that it keeps turning into the road.
    if (std::fabs(car->body.position.x - car->startLine.x) > 0.8f * h)
        aim.x += 0.35f * sign(trackTurnOffPoint.x);
}

// The brake after the finish line: half of it while rolling slowly to a
// turn-off still ahead, so the car reaches the road it chose.
void stopBrake(const CarData* car, Controls& c, std::int32_t amount)
{
    if (headingForTurnOff(car) && trackTurnOffPoint.z - frontZ(car) > 0.0f && speed(car) <= 45.0f)
        c.brake(amount / 2);
    else
        c.brake(amount);
}

void shiftDownWhenSlow(const CarData* car, Controls& c)
{
    // Gear 2 is the lowest it shifts down from, so this leaves the car in first rather than
    // neutral.
    if (car->gear >= 2 && car->revs < 3000.0f)
        c.press(buttonShiftDown);
}

// Phase 9's staging: the gap still to the line against how deep the driver
// likes to stand; the crawl is held to half a mile an hour.
void stage(CarData* car, Controls& c)
{
    // A stagingTolerance of 0.5 stops the car 0.0122 short of the line, and 1 lets it roll right
    // up to it. Until then it creeps without throttle from here.
    const float gap = car->startLine.z - frontZ(car);
    if (gap > (1.0f - car->stagingTolerance) * 0.0244f) {
        if (speed(car) > 0.5f)
            c.brake(brakeFull);
        return;
    }
    c.brake(brakeFull);
    if (car->carClass == classProStock)
        c.hold(buttonLineLock);
}

// Returns false without touching the controls until the launch is due, so callers go on to hold
// the car. Once due it undoes any brake set earlier in the same call, and it sets the pedal as
// well, so that the next throttle step starts from full.
bool launch(CarData* car, Controls& c)
{
    if (!launchDue(car))
        return false;
    c.brake(0);
    c.throttle(throttleFull);
    car->pedal = throttleFull;
    car->lineLock = 0;
    return true;
}

}  // namespace

void carComputerThrottle(CarData* car, PadState* controls, float distance)
{
    if (!car || !controls || carIsRemote(car) || !car->computerDriven)
        return;
    Controls c{controls};
    const bool proStock = car->carClass == classProStock;
    car->lineLock = 0;
    // Pro Stock reacts 135 to 170 ticks after the tree starts, the other classes 270 to 370. A
    // green tree opens the throttle whatever the skill.
    const std::int32_t due = proStock ? launchTick(car, 135.0f, 35.0f) : launchTick(car, 270.0f, 100.0f);
    const bool started = treeGreen || (treeRunning && carRaceTick >= due);

    if (proStock) {
        // Spaces the shifts out: a shift sets the timer to 3, three calls count it down, and the
        // fourth can shift again. The wait keeps one moment of high revs from skipping a gear.
        if (car->shiftTimer > 0)
            --car->shiftTimer;
        else
            car->shiftPending = 1;
        // Spinning rear wheels raise the revs without the car being ready for the next gear, so no
        // shift is made then. Coming within 50 of the rev limit forces one even below the shift
        // point.
        if (car->shiftPending && !car->rearSlipping && car->gear >= 1 && car->gear < 5 &&
            (car->revs > proStockShiftPoint(car) || car->revs > car->revLimit - 50.0f)) {
            c.press(buttonShiftUp);
            car->shiftPending = 0;
            car->shiftTimer = 3;
        }
    }

    float target = 0.0f;
    if (distance <= trackFinish) {
        // Past lifts cost throttle for the rest of the run: 255 at first, 225 after one lift, 195
        // after two.
        const float open = static_cast<float>(throttleFull - 30 * car->liftCount);
        target = started ? open : 0.0f;
        const auto now = static_cast<std::uint32_t>(carRaceTick);
        const bool lifting = now < car->liftResume;
        // A slipSinceTick of 0 stands for no slip; otherwise it keeps the tick at which the
        // present spell began, and must not be renewed while the spell lasts.
        if (!car->rearSlipping)
            car->slipSinceTick = 0;
        else if (car->slipSinceTick == 0)
            car->slipSinceTick = now;
        if (car->rearSlipping) {
            target = open;
            // The span of this spell of wheel spin: a driver lifts once it has
            // lasted longer than the driver's feel for the throttle allows.
            const float span = static_cast<float>(now - car->slipSinceTick);
            // A throttleSkill of 1 lifts after 250 ticks of spin, 0.5 after 350. The lifting test
            // stops a lift under way from being restarted and counted again on each call.
            if (!lifting && span > (1.0f - car->throttleSkill) * 200.0f + 250.0f) {
                car->liftUntil = now + liftReactionMs;
                car->liftResume = car->liftUntil + liftShutMs;
                ++car->liftCount;
            }
        }
        // The throttle stays open for the 60 ticks of reaction, then is shut for 120. This runs
        // even if the spin has ended meanwhile, so a lift once begun is carried through.
        if (now < car->liftResume)
            target = now < car->liftUntil ? open : 0.0f;
        const float frontHeight = carPartPosition(car, carPartFrontWheel).y - car->startLine.y;
        // Only a driver with a throttleSkill of at least 0.85 closes the throttle when the front
        // wheels rise. The count is set rather than raised, so the throttle can reopen to 225
        // afterwards, even after several lifts.
        if (car->frontWheelsUp && frontHeight > 0.2f - car->throttleSkill * 1.2f && car->throttleSkill >= 0.85f) {
            car->liftCount = 1;
            target = 0.0f;
        }
        // An aggressive driver eases off slightly at nearly total slip, from 255 to 238, without
        // counting it as a lift.
        if (car->aggression >= 0.75f && car->rearSlipPercent > 99.0f && target > 200.0f)
            target -= 17.0f;
    }
    // For the first 250 ticks of the run the pedal follows the target at once; later it closes
    // part of the gap on each call. From 255 towards 0, with aggression 0.5 and a frame step of 1,
    // it falls to 127.5. Large steps can overshoot, hence the floor at 0 here and the clamp when
    // the pad is written.
    const bool running = car->slip.runStartTick != 0 && carRaceTick - car->slip.runStartTick >= 250;
    if (running)
        car->pedal = std::max(car->pedal + (target - car->pedal) * car->aggression * std::min(carFrameStep, 2.0f),
                              0.0f);
    else
        car->pedal = target;
    if (distance > stopDistance) {
        c.brake(230);
        car->pedal = 0.0f;
    }
    c.throttle(static_cast<std::int32_t>(std::clamp(car->pedal, 0.0f, 255.0f)));
}

void carComputerDriver(CarData* car)
{
    if (!car)
        return;
    CarData* other = otherCar(car);
    // 1. The other car's crash ends this car's run at once, or once it is
    // well ahead after the green.
    if (car->racePhase < phaseRunOver && other && other->crashed) {
        // Before the green a crash in the other lane ends the run wherever it happened; after it,
        // the wreck must be more than 3 ahead of this car.
        if (!treeGreen || frontZ(other) > frontZ(car) + 3.0f)
            car->racePhase = phasePastFinish;
    }
    // Nothing carries over from the last call, so whatever should stay pressed has to be set again
    // below. This must come before the steering, which writes to the same pad.
    PadState* pad = &car->embeddedControls;
    *pad = PadState{};
    Controls c{pad};
    const bool proStock = car->carClass == classProStock;
    const float mph = speed(car);
    const float distance = frontZ(car) - car->startLine.z;

    Vector3 aim = aimPoint(car);
    turnOff(car, other, aim);
    steer(car, c, aim);

    switch (car->racePhase) {
    case phaseRollUp:
        if (car->gear < 1)
            c.press(buttonShiftUp);
        // Between 2 mph and the upper limit neither pedal is touched and the car coasts, which
        // avoids hunting between throttle and brake.
        if (mph > 10.0f * car->speedFactor)
            c.brake(150);
        else if (mph < 2.0f)
            c.throttle(25);
        break;
    case phaseBurnoutBox:
        if (mph > 0.1f)
            c.brake(brakeFull);
        else
            c.hold(buttonLineLock);
        break;
    case phaseBurnout:
        c.hold(buttonLineLock);
        c.throttle(throttleFull);
        break;
    case phaseRollThrough:
        c.throttle(180);
        break;
    case phaseStopping:
        c.brake(brakeFull);
        break;
    case phaseBackingUp:
        // Repeats the press until the gear is below 0, through neutral into reverse.
        if (car->gear >= 0)
            c.press(buttonShiftDown);
        if (mph > 10.0f * car->speedFactor)
            c.brake(150);
        break;
    case phaseSettling:
        c.brake(140);
        break;
    case phaseCreeping:
        if (car->gear < 1)
            c.press(buttonShiftUp);
        if (mph > 2.0f * car->speedFactor)
            c.brake(brakeFull);
        break;
    case phasePreStaged: {
        const std::int32_t wait = car->deepStager ? 5000 : 3000;
        // The car waits behind the line until the other has pre-staged and its own 3000 ticks are
        // over, or 5000 for a deep stager. A deep stager also lets an opponent who is not one
        // stage fully first.
        const bool hold = (other && other->racePhase < phasePreStaged) || carRaceTick - car->preStageTick < wait ||
                          (car->deepStager && other && !other->deepStager && other->racePhase < phaseStaged);
        if (!hold) {
            if (car->gear < 1)
                c.press(buttonShiftUp);
            if (mph > 0.7f)
                c.brake(brakeFull);
            break;
        }
        // Falls through so that a waiting car can still launch when the tree runs; launch then
        // releases this brake. The steps below that need phaseStaged or later are skipped for it.
        c.brake(brakeFull);
        [[fallthrough]];
    }
    case phaseStaged:
        // With both cars staged and both line locks on, the engine is brought to full throttle
        // before the launch.
        if (other && car->lineLock && other->lineLock && other->racePhase > phasePreStaged &&
            car->racePhase > phasePreStaged) {
            c.throttle(throttleFull);
            car->pedal = throttleFull;
        }
        if (launch(car, c))
            break;
        if (car->racePhase == phaseStaged)
            stage(car, c);
        break;
    case phaseStagedDeep:
        if (launch(car, c))
            break;
        c.brake(brakeFull);
        if (proStock)
            c.hold(buttonLineLock);
        break;
    case phaseLaunched:
        carComputerThrottle(car, pad, distance);
        break;
    case phasePastFinish:
        if (distance > chuteDistance && mph > 80.0f && !car->chuteOut)
            c.press(buttonChute);
        shiftDownWhenSlow(car, c);
        stopBrake(car, c, 120);
        break;
    case phaseRunOver:
        if (distance > trackFinish) {
            stopBrake(car, c, 130);
            shiftDownWhenSlow(car, c);
            if (mph > 80.0f && !car->chuteOut)
                c.press(buttonChute);
        } else if (treeGreen || treeRunning) {
            // A run ended early, before the finish, is still driven out under power if the tree
            // has started; otherwise the car is braked where it is.
            carComputerThrottle(car, pad, distance);
        } else {
            c.brake(120);
        }
        break;
    default:
        // Fast with the chute still packed the driver leaves the brakes alone.
        if (!car->chuteOut && mph >= 100.0f)
            break;
        shiftDownWhenSlow(car, c);
        stopBrake(car, c, 120);
        break;
    }

    // 6. A burning engine: brakes, and now and then the chute.
    if (car->engineFailing) {
        // Comes after the phase switch so that it replaces the brake chosen there, even a stronger
        // one. The chute is tried on one frame in 128.
        c.brake(150);
        if ((frameCounter & 127) == 0 && !car->chuteOut && mph > 60.0f)
            c.press(buttonChute);
    }
}

// Measures the strip by line tests, with a fixed value for any wall not found. It must run before
// carFindTurnOff, which places its point by trackHalfWidth.
void carMeasureTrack()
{
    const float half = lineDistance({0.0f, 0.01f, 1.8288f}, {1.5f, 0.01f, 1.8288f});
    // Stays 0.03 inside the wall: a hit at 0.9 gives a half-width of 0.87.
    trackHalfWidth = half < 0.0f ? 0.877824f : half - 0.03f;
    const float runOff = lineDistance({0.0f, 0.03f, 84.490555f}, {0.0f, 0.03f, 90.586555f});
    trackRunOffEnd = runOff < 0.0f ? 90.586555f : 84.490555f + runOff - 0.06f;
    Vector3 end{0.0f, 0.5f, -4.81584f - 1.8288f};
    const Vector3 from{0.0f, 0.5f, -4.81584f};
    // The end point now holds the hit. A wall at z -6 is stored as -5.85, so the limit lies 0.15
    // in front of it.
    trackBackWall = carLineHitsWorld(&from, &end) ? -(std::fabs(end.z) - 0.15f) : -5.3658404f;
}

void carFindTurnOff()
{
    // Cleared first, so a level without a road does not keep the last one's; trackTurnOffPoint is
    // then stale and must not be read without this flag.
    trackTurnOffFound = 0;
    // Searches back from the far end, so the farthest opening wins, and at equal distance the one
    // on the +x side.
    for (float z = turnOffSearchTop; z > turnOffSearchBottom; z -= 0.2f) {
        for (float side : {1.0f, -1.0f}) {
            const Vector3 centre{0.0f, 0.03f, z};
            const Vector3 out{1.2192f * side, 0.03f, z};
            // Tested both ways, so that a wall the line test reports from one direction alone
            // still counts as closed.
            if (lineClear(centre, out) && lineClear(out, centre)) {
                trackTurnOffFound = 1;
                trackTurnOffPoint = Vector3{(trackHalfWidth - 0.05f) * side, 0.03f, z - 0.4f};
                return;
            }
        }
    }
}

void carSpectatorCameras(CarData* car)
{
    if (!car)
        return;
    const CarData* a = carOfLane(0);
    const CarData* b = carOfLane(1);
    // Updated before the early returns, so the flag stays current even on frames that leave the
    // cameras alone.
    raceComputerOnly = a && b && a->computerDriven && b->computerDriven ? 1 : 0;
    if (!twoPlayerFlag && (frameCounter & 1))
        return;
    // Both lanes may call this, but the lane 0 car does the work for both, so one press is not
    // applied twice.
    if (!(replayPlaying || raceComputerOnly) || NetMatch_IsOnline() || car->lane != 0)
        return;
    const std::int32_t player = carLanes[0].playerIndex & 1;
    const std::int32_t slotIndex = twoPlayerFlag ? (car->lane & 1) : 0;
    ActionMap& map = playerActionMaps[player];
    auto pressed = [&map](std::int32_t action) {
        const ActionState* state = map.GetAction(action);
        return state && state->pressed;
    };
    CameraSlot& slot = cameraSlots[slotIndex];
    // Stands before the lock test, so the replay camera can still be chosen while camera changes
    // are locked.
    if (pressed(19)) {
        slot.mode = cameraModeReplayTv;
        return;
    }
    if (carCameraChangeLocked)
        return;
    static std::int32_t cameraIndex[2];
    // One pair of actions for each lane side, with its own remembered camera. Both pairs write the
    // same slot, so if both are pressed the second side wins.
    struct Step {
        std::int32_t previous, next, side;
    } const steps[2] = {{16, 15, 0}, {18, 17, 1}};
    for (const Step& s : steps) {
        std::int32_t delta = pressed(s.next) ? 1 : pressed(s.previous) ? -1 : 0;
        if (delta == 0)
            continue;
        std::int32_t& index = cameraIndex[s.side];
        do {
            // Adding 11 before the remainder keeps a step back from 0 in range: 0 - 1 + 11 gives
            // 10. Two-player mode steps over camera 7 in the direction of travel, which the loop
            // settles in at most one extra step.
            index = (index + delta + 11) % 11;
        } while (twoPlayerFlag && index == 7);
        slot.mode = index + 16;
        for (std::int32_t lane = 0; lane < 2; ++lane) {
            CarData* shown = carOfLane(lane);
            if (shown && (shown->inRightLane ? 1 : 0) == s.side)
                slot.target = shown->parts[carPartBody];
        }
    }
}

std::int32_t carIsOutsideStrip(const CarData* car)
{
    if (!car)
        return 0;
    const float x = std::fabs(carPartPosition(car, carPartBody).x);
    // Measured from the strip's centre and doubled after the finish, where cars may swing out to a
    // turn-off: with a lane half of 0.4 the limit goes from 1 to 2.
    const float limit = trackLaneHalf * (car->slip.distance < trackFinish ? 2.5f : 5.0f);
    return x > limit ? 1 : 0;
}

CarData* cameraTargetCar(const GenObject* camera)
{
    if (!camera)
        return nullptr;
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        CarData* car = carOfLane(lane);
        if (!car)
            continue;
        if (camera == car->object)
            return car;
        // A camera may follow a single part instead of the whole car, so the parts are searched
        // too, past empty entries.
        for (GenObject* part : car->parts) {
            if (part && part == camera)
                return car;
        }
    }
    return nullptr;
}

std::int32_t carRaceOrder(const CarData* a, const CarData* b)
{
    if (!a || !b)
        return 0;
    if (a->slip.distance >= trackFinish && b->slip.distance >= trackFinish) {
        if (a->racePhase == phasePastFinish && b->racePhase == phasePastFinish)
            return a->slip.totalTime >= b->slip.totalTime ? 1 : 0;
        if (a->racePhase != b->racePhase)
            return a->racePhase > b->racePhase ? 1 : 0;
        return a->finishTick <= b->finishTick ? 1 : 0;
    }
    // No order yet: neither car has reached phasePastFinish.
    if (a->racePhase != phasePastFinish && b->racePhase != phasePastFinish)
        return -1;
    if (b->racePhase == phaseRunOver || b->racePhase == phaseRunFailed)
        return 0;
    return a->racePhase < phaseRunOver ? -1 : 1;
}
