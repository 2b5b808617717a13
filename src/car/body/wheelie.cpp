#include "car/body/wheelie.h"

#include <cmath>

#include "app/random_pool.h"
#include "car/car_data.h"
#include "car/drive/drivetrain.h"
#include "car/race.h"
#include "career/options_record.h"

namespace {

float gearSlotRatio(const CarData* car)
{
    const std::int32_t slot = car->gear + 1;
    return slot >= 0 && slot < 7 ? car->gearRatios[slot] : 0.0f;
}

}  // namespace

void carGearFactor(CarData* car)
{
    if (car->gear == 0) {
        car->gearFactor = 1000000.0f;
    } else if (car->gear < 0) {
        car->gearFactor = -0.022351364f;
    } else if (car->carClass == classProStock) {
        const float ratio = gearSlotRatio(car) * 4.15f;
        car->gearFactor = ratio > 0.0f ? static_cast<float>(car->revLimitCopy) * 0.00027777778f / ratio *
                                             (car->rearWheelRadius * 6.2831855f)
                                       : 1000000.0f;
    } else {
        car->gearFactor = 0.25327823f;
    }
}

void carSpinFrontWheels(CarData* car)
{
    const float radius = car->frontWheelRadius;
    car->frontWheelAngle =
        radius > 0.0f ? carFrameStep * carForwardSpeed(car) / (radius * 6.283285f) * 360.0f : 0.0f;
}

void carSpinRearWheels(CarData* car)
{
    const float radius = car->rearWheelRadius;
    car->rearWheelAngle =
        radius > 0.0f ? carForwardSpeed(car) / (radius * 6.283285f) * carFrameStep * 360.0f : 0.0f;
}

void carWheelieStep(CarData* car)
{
    car->pitchRate = 0.0f;
    car->onWheelieBar = 0;
}

float carTractionSplit(CarData*)
{
    return 0.0f;
}

void carTractionPercent(CarData* car)
{
    const bool generous = (!car->computerDriven && optionsRecord.difficulty == 0) ||
                          (car->computerDriven && optionsRecord.difficulty != 0);
    const float limit = car->racePhase < phaseStaged ? 100.0f : (generous ? 108.0f : 103.0f);
    const float t = car->rearSlipPercent;
    const float s = carTractionSplit(car);
    const float sides[2] = {t - s * t, t + s * t};
    for (std::int32_t i = 0; i < 2; ++i)
        car->tractionPercent[i] = sides[i] >= limit ? 100.0f : sides[i];
}

void carSteeringPull(CarData* car, float force)
{
    car->steeringPull = carTractionSplit(car) * car->rearSlipPercent * 0.01f * force;
}
