#include "car/drive/forces.h"

#include <algorithm>
#include <cmath>

#include "kit/common/random_pool.h"
#include "car/body/wheelie.h"
#include "car/body/wheels_tyres.h"
#include "car/car_data.h"
#include "car/car_world.h"
#include "car/drive/drivetrain.h"
#include "car/drive/engine.h"
#include "car/setup/force_table.h"
#include "car/race.h"
#include "car/setup/level_presets.h"
#include "car/setup/tuning.h"
#include "objects/objects.h"

namespace {

constexpr float pi2 = 6.2831855f;
// The clutch coupling of the car step: full above 350 revs of slip.
constexpr float couplingSlip = 350.0f;
constexpr float couplingScale = 2500.0f;
// Revs either side of the live point for the torque's slope.
constexpr float slopeStep = 50.0f;
// The strip's prepared surface ends 2.5 lane half-widths out.
constexpr float preparedEdge = trackLaneHalf * 2.5f;
constexpr float offStripGripLoss = 0.6f;

float cube(float x)
{
    return x * x * x;
}

std::int32_t classIndex(const CarData* car)
{
    return car->carClass >= 0 && car->carClass <= 2 ? car->carClass : 0;
}

float gearRatio(const CarData* car, std::int32_t gear)
{
    return car->gearRatios[std::clamp(gear + 1, 0, 6)];
}

Vector3 partPosition(const CarData* car, std::int32_t slot)
{
    const GenObject* part = car->parts[slot];
    if (part)
        return part->position;
    const Vector3& o = car->partOffsets[slot];
    const Matrix& m = car->body;
    return Vector3{m.position.x + o.x * m.right.x + o.y * m.up.x + o.z * m.at.x,
                   m.position.y + o.x * m.right.y + o.y * m.up.y + o.z * m.at.y,
                   m.position.z + o.x * m.right.z + o.y * m.up.z + o.z * m.at.z};
}

float wheelHeight(const CarData* car, std::int32_t slot, float radius)
{
    const Vector3 p = partPosition(car, slot);
    return p.y - radius - carGroundHeight(&p);
}

// The strip across the track a point runs on: 0 beyond the first lane's
// groove, 1 between the grooves, 2 beyond the second lane's.
std::int32_t stripAt(float x)
{
    if (x >= trackLaneHalf)
        return 0;
    if (x <= -trackLaneHalf)
        return 2;
    return 1;
}

// The rear wheels' grip against the surface: the strips they run on, the
// track's temperature, the tyre pressure (a softer tyre lays more rubber
// down) and what is lost off the prepared surface.
float rearSurfaceGrip(const CarData* car)
{
    const LevelPreset& p = levelPresetCurrent;
    float grip = 0.0f;
    for (std::int32_t i = 0; i < 2; ++i) {
        const Vector3 wheel = partPosition(car, carPartRearWheel + i);
        grip += p.grip[stripAt(wheel.x)] * (1.0f - car->gripLoss[i]);
    }
    grip *= 0.5f;
    grip *= std::max(1.0f - std::fabs(p.surfaceTemperature - 60.0f) * 0.00125f, 0.0f);
    const std::int32_t cls = classIndex(car);
    const float low = tuningLimitMin[cls].tirePressure;
    const float high = tuningLimitMax[cls].tirePressure;
    const float norm = high > low ? (std::max(car->tyrePressure, 4.2f) - low) / (high - low) : 0.0f;
    grip *= (1.0f - std::clamp(norm, 0.0f, 1.0f)) * 0.05f + 1.0f;
    return std::max(grip, 0.0f);
}

// The engine revs the rear wheels ask for in the gear's direction: negative
// while the car runs against its gear.
float wheelRevsInGear(const CarData* car)
{
    const float radius = car->rearWheelRadius;
    if (!(radius > 0.0f) || car->gear == 0)
        return 0.0f;
    const float surface = carForwardSpeed(car) + car->rearSpin * spinUnitSpeed;
    const float direction = car->gear > 0 ? 1.0f : -1.0f;
    return direction * surface / (radius * pi2) * 3600.0f * gearRatio(car, car->gear) * 4.15f;
}

// The resistances against the motion: they slow the car down to a stop and
// never push it back.
void applyResistance(CarData* car, float resistance)
{
    const float mass = car->totalMass + car->driveMass;
    if (!(mass > 0.0f) || !(resistance > 0.0f))
        return;
    const float slow = resistance / mass * carFrameStep * 0.0002777778f * 0.1f;
    Vector3& v = car->velocity;
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (slow >= speed) {
        v = Vector3{0.0f, 0.0f, 0.0f};
        return;
    }
    const float scale = (speed - slow) / speed;
    v.x *= scale;
    v.y *= scale;
    v.z *= scale;
}

}  // namespace

void carResistanceForces(CarData* car)
{
    const CarChassisRow& row = carChassis(classIndex(car));
    const LevelPreset& weather = levelPresetCurrent;
    const float speed = std::fabs(carForwardSpeed(car)) * metresPerSecondPerUnit;
    const float q = 0.5f * airDensity(weather.airTemperature, weather.altitude) * speed * speed;
    const float rearWing = std::max(car->rearWing, 0.0f);
    const float frontWing = std::max(car->frontWing, 0.0f);
    car->dragForce = q * (row.dragArea + row.dragAreaPerRearWing * rearWing + row.dragAreaPerFrontWing * frontWing);
    const float rearDown = q * row.liftAreaPerRearWing * rearWing;
    const float frontDown = q * (row.liftAreaPerFrontWing * frontWing + row.bodyLiftArea);
    car->downForce = rearDown + frontDown;
    car->rollingForce = row.rollingResistance * (car->totalMass * gravity + car->downForce);
    if (car->chuteOut) {
        const float mph = car->speedMph;
        car->dragForce += (mph * mph * 0.3f + 5000.0f) * car->forwardSpeed10 * car->forwardSpeed10;
    }
    car->brakeForce = std::clamp(car->brake * 0.01f, 0.0f, 1.0f) * row.brakeForce;
}

void carWheelContactStep(CarData* car)
{
    const CarChassisRow& row = carChassis(classIndex(car));
    const float wheelbase = row.frontAxleZ - row.rearAxleZ;
    const float q = car->downForce > 0.0f ? car->downForce : 0.0f;
    // The down-force splits between the axles as the wing and body areas do.
    const float rearArea = row.liftAreaPerRearWing * std::max(car->rearWing, 0.0f);
    const float frontArea = row.liftAreaPerFrontWing * std::max(car->frontWing, 0.0f) + row.bodyLiftArea;
    const float areas = rearArea + frontArea;
    const float rearAero = areas > 0.0f ? q * rearArea / areas / gravity : 0.0f;
    const float frontAero = areas > 0.0f ? q * frontArea / areas / gravity : 0.0f;
    // The axle loads of the standing car: the class's weight distribution,
    // with the front ballast hung ahead of the front axle.
    const float ballast = car->addedWeight;
    const float rearStatic =
        std::max((car->totalMass - ballast) * row.rearWeightShare + ballast * row.ballastRearShare, 0.0f);
    const float frontStatic = car->totalMass - rearStatic;
    float transfer = wheelbase > 0.0f ? car->totalMass * car->acceleration * row.cgHeight / wheelbase : 0.0f;
    transfer = std::clamp(transfer, -(rearStatic + rearAero), frontStatic + frontAero);
    car->frontLoad = frontStatic + frontAero - transfer;
    car->rearLoad = rearStatic + rearAero + transfer;

    const float front = std::min(wheelHeight(car, carPartFrontWheel, car->frontWheelRadius),
                                 wheelHeight(car, carPartFrontWheel + 1, car->frontWheelRadius));
    car->frontWheelsUp = front >= 0.005f;
    car->frontWheelsLight = (front >= 0.002f && front < 0.005f) || car->frontLoad < 0.05f * frontStatic;
    car->rearContactFlag = wheelHeight(car, carPartRearWheel, car->rearWheelRadius) > 0.002f ||
                           wheelHeight(car, carPartRearWheel + 1, car->rearWheelRadius) > 0.002f;

    car->gripStrip = stripAt(car->body.position.x);
    for (std::int32_t i = 0; i < 2; ++i) {
        const float x = std::fabs(partPosition(car, carPartRearWheel + i).x);
        car->gripLoss[i] = std::clamp((x - preparedEdge) * 5.0f, 0.0f, offStripGripLoss);
    }

    carSteeringPull(car, car->driveForce * row.steeringPullPerForce);
    car->extraYawTorque = car->steeringPull;
}

float carTractionLimit(const CarData* car, bool spinning)
{
    const CarChassisRow& row = carChassis(classIndex(car));
    const float load = std::max(car->rearLoad, 0.0f) * gravity;
    const float condition = std::clamp(car->tyreCondition, 0.0f, 1.0f);
    // Wet or cold slicks (the water box leaves them at 0.15 until a burnout
    // has spun them up to temperature) hold little; the grip comes back
    // quickly as they warm: 28 % at 0.15, 99 % at 0.9.
    const float tyre = spinning ? condition * row.spinningGrip : condition * (2.0f - condition);
    return row.tyreGrip * load * rearSurfaceGrip(car) * tyre;
}

void carDriveStep(CarData* car)
{
    const CarChassisRow& row = carChassis(classIndex(car));
    const float n0 = car->engineOutput;
    const float r0 = car->revs;
    const float direction = static_cast<float>((car->gear > 0) - (car->gear < 0));
    float torque = n0;
    float k = 0.0f;
    const float inertia = car->wheelMass * 0.02f;
    if (direction != 0.0f && car->clutch > 0.0f && carFrameStep > 0.0f && inertia > 0.0f) {
        // The engine against the clutch, solved backward in time: the engine's
        // inertia is small beside its torque, so an explicit step would ring.
        const float a = carFrameStep / inertia;
        const float scale = couplingScale * row.clutchCapacity;
        const float capacity = cube(car->clutch) * scale;
        const float w = wheelRevsInGear(car);
        float slope = (carEngineTorqueAt(car, r0 + slopeStep) - carEngineTorqueAt(car, r0 - slopeStep)) /
                      (2.0f * slopeStep);
        slope = std::min(slope, 0.5f / a);
        const float stiff = 1.0f - a * slope;
        const float zone = capacity / couplingSlip;
        float r1 = (r0 * stiff + a * n0 + a * zone * w) / (stiff + a * zone);
        float held = capacity;
        if (r1 - w > couplingSlip) {
            // The slipping clutch's clamp grows with the engine's revs, so it
            // is taken at the solved revs too: taken at the frame's start it
            // outweighs the engine's inertia and the two trade slip every frame.
            const float bite = (cube(carClutchEngagementAt(car, r0 + slopeStep)) -
                                cube(carClutchEngagementAt(car, r0 - slopeStep))) *
                               scale / (2.0f * slopeStep);
            r1 = r0 + a * (n0 - capacity) / (stiff + a * bite);
            held = std::clamp(capacity + bite * (r1 - r0), 0.0f, scale);
        } else if (r1 - w < -couplingSlip) {
            r1 = r0 + a * (n0 + capacity) / stiff;
        }
        k = held * std::clamp((r1 - w) / couplingSlip, -1.0f, 1.0f);
        // The idle governor holds a running engine at its idle: the clutch
        // then carries only what the engine gives at idle, never more.
        const float governor = car->engineBlown || car->engineOff ? 0.0f : car->idleRevs;
        if (r1 < governor && k > 0.0f) {
            r1 = governor;
            k = std::clamp(n0 + slope * (r1 - r0) - (r1 - r0) / a, 0.0f, k);
        }
        torque = n0 + slope * (r1 - r0) - k;
    }
    car->clutchTorque = k;

    // Torque at the tyres: the fuel cars' one forward gear is the reference,
    // reverse multiplies by its ratio; the Pro Stock model has its gear inside.
    float multiplier = 1.0f;
    if (car->carClass != classProStock && car->gear != 0) {
        const float first = gearRatio(car, 1);
        multiplier = first > 0.0f ? gearRatio(car, car->gear) / first : 1.0f;
    }
    float drive = k * direction * row.forcePerTorque * multiplier;
    // Until it creeps in to stage, and once its run is over without a run
    // (skipped, disqualified), a car driven by keys with the throttle closed
    // does not drive on its idle: it would roll on at 80 mph after a burnout,
    // run away backwards, or roll on for good after the race. The engine
    // still turns against the slipping clutch. From the creep on the idle
    // rolls it into the beams, as the staging assist expects.
    const bool idleHeld = car->racePhase < phaseCreeping || car->racePhase >= phaseRunOver;
    if (idleHeld && car->throttle < 1.0f && drive * direction > 0.0f && carDrivenByKeys(car))
        drive = 0.0f;
    car->driveForce = drive;

    // Traction: the tyres hold what their grip allows; the rest spins them.
    const float grip = carTractionLimit(car, false);
    car->tractionLimit = grip;
    float applied;
    const bool spinning = car->rearSpin != 0.0f;
    if (!spinning && std::fabs(drive) <= grip) {
        applied = drive;
        carTyreSkidSound(car, 0.0f);
    } else {
        const float friction = (spinning ? mathSign(car->rearSpin) : mathSign(drive)) * carTractionLimit(car, true);
        carTyreSkidSound(car, drive - friction);
        applied = car->rearSpin != 0.0f ? friction : std::clamp(drive, -grip, grip);
    }
    car->rearSlipPercent = grip > 0.0f ? std::min(std::fabs(drive) / grip * 100.0f, 100.0f) : 100.0f;
    car->rearSpin2 *= std::pow(row.spinDecay, carFrameStep);
    if (std::fabs(car->rearSpin) > row.spinThreshold) {
        car->wheelspin = 1;
        car->rearSlipping = 1;
    } else if (car->rearSpin == 0.0f) {
        car->wheelspin = 0;
    }

    // The brakes and the resistances hold a standing car while the drive
    // cannot beat them; a moving one they slow down.
    const float resistance = car->dragForce + car->rollingForce + car->brakeForce;
    const float speed = std::fabs(carForwardSpeed(car));
    if (!(speed == 0.0f && std::fabs(applied) <= resistance))
        carApplyDriveForce(car, applied);
    applyResistance(car, resistance);
    carRevsFromThrottle(car, torque);
}

void carClutchLockUp(CarData* car)
{
    // A slipping engine snapped down to the wheels would take the clutch's
    // centrifugal clamp down with it; the clutch ties the engine to the
    // wheels once it has pulled it in to the coupling's zone, and then holds.
    const bool engaged = car->gear != 0 && car->clutch >= 1.0f;
    car->clutchLocked =
        engaged && (car->clutchLocked || std::fabs(car->revs - carWheelRevs(car)) <= couplingSlip);
    if (car->clutchLocked)
        carLockRevsToWheels(car);
}

void carRearWheelTurn(CarData* car)
{
    const float radius = car->rearWheelRadius;
    const float surface = carForwardSpeed(car) + car->rearSpin * spinUnitSpeed;
    car->rearWheelTurn = radius > 0.0f ? surface / (radius * pi2) * carFrameStep * 360.0f : 0.0f;
}
