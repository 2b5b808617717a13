#include "car/driver/computer_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "car/car_data.h"
#include "car/race.h"

namespace {

constexpr std::int32_t brakeFull = 255;
constexpr std::int32_t throttleFull = 255;

struct Controls {
    std::int32_t* words;
    void press(std::int32_t bit)
    {
        words[controlHeld] |= bit;
        words[controlPressed] |= bit;
    }
    void hold(std::int32_t bit) { words[controlHeld] |= bit; }
    void brake(std::int32_t amount) { words[controlBrake] = amount; }
    void throttle(std::int32_t amount) { words[controlThrottle] = amount; }
};

CarData* otherCar(const CarData* car)
{
    return carOfLane(car->lane == 0 ? 1 : 0);
}

float speed(const CarData* car)
{
    return std::fabs(car->speedMph);
}

bool launchDue(const CarData* car, float base, float spread)
{
    return treeRunning &&
           static_cast<float>(carRaceTick) >= (1.0f - car->launchSkill) * spread + static_cast<float>(treeStartTick) + base;
}

// The computer's shift point of a Pro Stock gear.
float proStockShiftPoint(const CarData* car)
{
    if (car->gear <= 1)
        return static_cast<float>(static_cast<std::int32_t>(car->proStockShiftPoints[0]) + 630);
    const std::int32_t i = std::max(car->gear - 1, 0);
    const float point = static_cast<float>(static_cast<std::int32_t>(car->proStockShiftPoints[std::min(i, 3)]));
    return static_cast<float>(static_cast<std::int32_t>(point + 590.0f - 63.0f * static_cast<float>(i)));
}

void runThrottle(CarData* car, Controls& c)
{
    const bool proStock = car->carClass == classProStock;
    car->lineLock = 0;
    const bool due = proStock ? launchDue(car, 135.0f, 35.0f) || treeGreen : launchDue(car, 270.0f, 100.0f) || treeGreen;
    float target = due ? static_cast<float>(throttleFull - 30 * car->liftCount) : 0.0f;
    if (proStock) {
        if (car->shiftTimer > 0)
            --car->shiftTimer;
        if (car->gear >= 1 && car->gear < 5 && car->shiftTimer == 0 && !car->rearSlipping &&
            (car->revs > proStockShiftPoint(car) || car->revs > car->revLimit - 50.0f)) {
            c.press(buttonShiftUp);
            car->shiftTimer = 3;
        }
    }
    const bool started = car->slip.runStartTick != 0 && carRaceTick - car->slip.runStartTick >= 250;
    if (started)
        car->pedal = std::max(car->pedal + (target - car->pedal) * car->aggression * std::min(carFrameStep, 2.0f), 0.0f);
    else
        car->pedal = target;
    if (car->slip.distance > 44.25696f) {
        c.brake(230);
        car->pedal = 0.0f;
    }
    c.throttle(static_cast<std::int32_t>(car->pedal));
}

void afterFinish(CarData* car, Controls& c)
{
    if (car->gear >= 2 && car->revs < 3000.0f)
        c.press(buttonShiftDown);
    c.brake(120);
}

}  // namespace

void carComputerDriver(CarData* car)
{
    std::int32_t* words = car->embeddedControls;
    std::memset(words, 0, sizeof car->embeddedControls);
    Controls c{words};
    const bool proStock = car->carClass == classProStock;
    const CarData* other = otherCar(car);
    const float mph = speed(car);
    const float distance = car->slip.distance;

    switch (car->racePhase) {
    case phaseRollUp:
        if (car->gear < 1)
            c.press(buttonShiftUp);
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
        const bool otherBehind = other && other->racePhase < phasePreStaged;
        const std::int32_t wait = car->deepStager ? 5000 : 3000;
        if (otherBehind || carRaceTick - car->preStageTick < wait) {
            c.brake(brakeFull);
            if (proStock)
                c.hold(buttonLineLock);
        } else {
            if (car->gear < 1)
                c.press(buttonShiftUp);
            if (mph > 0.7f)
                c.brake(brakeFull);
        }
        break;
    }
    case phaseStaged:
    case phaseStagedDeep: {
        if (launchDue(car, 270.0f, 100.0f) || treeGreen) {
            c.throttle(throttleFull);
            car->pedal = throttleFull;
            car->lineLock = 0;
        } else if (car->racePhase == phaseStaged && car->deepStager && mph < 0.7f) {
            break;  // creep on into the deep stage
        } else {
            c.brake(brakeFull);
            if (proStock) {
                c.hold(buttonLineLock);
                if (other && other->lineLock && car->lineLock)
                    c.throttle(throttleFull);
            }
        }
        break;
    }
    case phaseLaunched:
        runThrottle(car, c);
        break;
    case phasePastFinish:
        if (distance > 42.0624f && mph > 80.0f && !car->chuteOut)
            c.press(buttonChute);
        afterFinish(car, c);
        break;
    case phaseRunOver:
        if (distance > trackFinish) {
            c.brake(130);
            if (car->gear >= 2 && car->revs < 3000.0f)
                c.press(buttonShiftDown);
            if (mph > 80.0f && !car->chuteOut)
                c.press(buttonChute);
        } else if (treeGreen || treeRunning) {
            runThrottle(car, c);
        } else {
            c.brake(120);
        }
        break;
    default:
        if (!(car->chuteOut && mph >= 100.0f))
            afterFinish(car, c);
        break;
    }
}

void carSpectatorCameras(CarData*) {}
