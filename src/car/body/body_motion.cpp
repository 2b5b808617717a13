#include "car/body/body_motion.h"

#include "car/car_data.h"
#include "car/step/car_object.h"
#include "objects/objects.h"

void carSuspensionStep(CarData*) {}

void carCrashedBodyStep(CarData* car)
{
    carPartsFollow(car);
}

void carPartsFollow(CarData* car)
{
    for (std::int32_t slot = 0; slot < carPartCount; ++slot) {
        GenObject* part = car->parts[slot];
        if (part)
            part->position = carPartPosition(car, slot);
    }
}
