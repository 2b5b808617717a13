#include "car/body/wheels_tyres.h"

#include <algorithm>
#include <cmath>

#include "app/random_pool.h"
#include "car/car_data.h"
#include "car/drive/drivetrain.h"
#include "car/race.h"
#include "objects/objects.h"
#include "sound/sound.h"

namespace {

constexpr std::int32_t skidLoopSound = 190;
GenObject* skidSoundObjects[2];
std::uint32_t skidSoundIds[2];

}  // namespace

void carWheelsUpdate(CarData* car)
{
    if (car->laneHold) {
        if (car->parts[carPartBody])
            car->body.position.x = car->laneCentreX;
        car->yawRate = 0.0f;
        return;
    }
    // The car keeps its heading: the velocity follows the forward axis.
    const float v = carForwardSpeed(car);
    car->yawRate = 0.0f;
    car->velocity = Vector3{car->body.at.x * v, car->body.at.y * v, car->body.at.z * v};
}

void carTyreSkidSound(CarData* car, float force)
{
    if (mathSign(force) != mathSign(car->rearSpin) && car->rearSpin != 0.0f) {
        if (car->carClass == classProStock)
            car->frontSpinA = car->frontSpinB = 0.0f;
        car->rearSpin = 0.0f;
        car->rearSpin2 = 0.0f;
    } else if (car->driveMass > 0.0f) {
        const float gain = force / car->driveMass * carFrameStep * 0.1f;
        car->rearSpin += gain;
        car->rearSpin2 += gain;
    }

    const std::int32_t lane = car->lane & 1;
    GenObject*& skid = skidSoundObjects[lane];
    if (skid && skid->id != skidSoundIds[lane])
        skid = nullptr;
    if (!skid) {
        const Vector3 at = car->parts[carPartRearWheel + 1] ? car->parts[carPartRearWheel + 1]->position
                                                            : car->body.position;
        skid = objectCreate(&at, -1, 5, emptyObjectCode);
        if (skid) {
            skidSoundIds[lane] = skid->id;
            skid->ownerSlot = &skid;
            soundRequestLoop(skid, nullptr, nullptr, skidLoopSound, 5.0f, soundEffectsVolumeOption * 0.2f);
            skid->words62[0].f = 0.38f;
        }
    }
    const float pitch = std::clamp(static_cast<float>(static_cast<std::int32_t>(car->speedMph * 6.0f + 3000.0f)),
                                   2600.0f, 4400.0f);
    soundSetPitchByKey(0, skidLoopSound, pitch);
    const float volume = soundEffectsVolumeOption * car->tyreCondition * 0.4f;
    soundSetVolumeByKey(0, skidLoopSound, volume);
    if (skid)
        skid->words62[0].f = volume;
}
