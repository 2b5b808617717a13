/*
 * Models the engine: torque from the tuning and weather, the misfire and failure factors, the
 * revs, the engine sound and the logged values. carSetClassDefaults comes first, since the rest
 * reads the fields it fills. In each live call carEngineModel updates the fuel flow, evaluates the
 * torque, stores the factors and logs; the torque then turns the revs through carRevsFromThrottle,
 * or the wheels set them through carLockRevsToWheels. Both paths end in carEngineSound, which
 * limits the revs and counts overrevving as well as setting the loops.
 */
#include "car/drive/engine.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "kit/loop/frame_words.h"
#include "kit/common/random_pool.h"
#include "car/body/wheelie.h"
#include "car/car_data.h"
#include "car/crash/crash.h"
#include "car/drive/drivetrain.h"
#include "car/setup/force_table.h"
#include "car/effects/car_effects.h"
#include "car/race.h"
#include "car/setup/level_presets.h"
#include "kit/settings/options_record.h"
#include "sound/sound.h"

std::int32_t carEngineCurves[2][engineCurvePoints];
float carLaunchTorqueHuman = 1.0f;
float carLaunchTorqueComputer = 1.0f;

namespace {

const char* const engineTag = "engine";
constexpr float pi = 3.14159265f;

struct ClassDefaults {
    float idleRevs;
    float revLimit;
    float peakTorqueRevs;
    float peakTorque;
    float burnoutRevs;
    std::int32_t startGear;
    // Indexed by gear + 1: slot 0 is gear -1, slot 1 is neutral with ratio 0, and slot 2 is first
    // gear.
    float gearRatios[7];
    float gearFactor;
    float carMass;
    float weightBalance;
    float wheelMass;
};

// The gear factor of 1000000 in the last row keeps carOverrevCheck from acting until a real value
// has been worked out.
constexpr ClassDefaults classDefaults[3] = {
    {2600, 9500, 6500, 67500, 6000, 1, {1.927711f, 0, 0.554217f, 2.289157f, 1.445783f, 1.325301f, 0.987952f},
     0.25327823f, 828.04f, 0.27f, 232.01f},
    {2550, 9500, 6500, 67500, 6000, 1, {1.927711f, 0, 0.554217f, 2.289157f, 1.445783f, 1.325301f, 0.987952f},
     0.25327823f, 955.0f, 0.45f, 263.75f},
    {1500, 9995, 8800, 34400, 7000, 0, {1.927711f, 0, 2.698795f, 1.975904f, 1.518072f, 1.228916f, 1.0f},
     1000000.0f, 1233.75f, 0.45f, 266.75f},
};

constexpr float wheelConstants[4] = {179.5f, 287.2f, 107.7f, 71.8f};

// The engine model's class constants: low-output share, failure weight and
// the curve's fall above the peak.
struct EngineShape {
    float a, b, c;
};
constexpr EngineShape engineShapes[3] = {{0.5f, 1.0f, 1.25f}, {0.5f, 1.0f, 1.25f}, {0.35f, 1.3f, 2.4f}};

const ClassDefaults& defaultsOf(std::int32_t carClass)
{
    return classDefaults[carClass >= 0 && carClass <= 2 ? carClass : 0];
}

std::int32_t classIndex(const CarData* car)
{
    return car->carClass >= 0 && car->carClass <= 2 ? car->carClass : 0;
}

std::int32_t laneIndex(const CarData* car)
{
    return car->lane == 1 ? 1 : 0;
}

float gearRatioOf(const CarData* car)
{
    const std::int32_t slot = std::clamp(car->gear + 1, 0, 6);
    return car->gearRatios[slot];
}

// Everything the torque model works out; the per-frame call keeps some of it.
struct EngineResult {
    float net;
    float throttle;  // after the fuel factor
    float fuelFactor;
    float M;  // misfire term
    float B;
    float Q;
    float m;
};

// Milliseconds since the launch, counted from the reaction when the car
// reacted (the fuel and launch boosts follow the driver's own start).
float sinceLaunch(const CarData* car)
{
    const float reaction = car->slip.reactionTime > 0 ? static_cast<float>(car->slip.reactionTime) : 0.0f;
    return static_cast<float>(carRaceTick) - (car->launchTick + reaction);
}

// With live false this reads the tuning alone: full throttle and fuel, no idle share and the
// losses of an engine out of gear. With live true it uses the car's phase, gear and fuel flow. It
// changes nothing in the car, so it can be called for trial revs.
EngineResult evaluate(const CarData* car, float throttle, float revs, bool live)
{
    const std::int32_t cls = classIndex(car);
    const EngineShape& shape = engineShapes[cls];
    const bool computer = car->computerDriven != 0;
    const bool proStock = cls == classProStock;
    float k = computer ? 0.05f : 0.07f;

    if (live) {
        const std::int32_t phase = car->racePhase;
        if (phase == 0 || phase == 1 || phase == 3 || phase == 4)
            throttle = std::min(throttle, 0.9f);
    } else {
        throttle = 1.0f;
    }
    if (car->gear < 0)
        throttle = std::min(throttle, proStock ? 0.8f : 0.3f);

    const LevelPreset& weather = levelPresetCurrent;
    const float air = weather.airTemperature - 80.0f;
    // Each degree above 80 costs 0.125 percent of the torque but also lowers the failure share: at
    // 100 degrees A is 0.975 and B drops by 0.032.
    const float A = 1.0f - 0.00125f * air;
    float B = air * -0.0016f + (computer ? 0.014f : 0.017f);

    const float idleShare = live && car->gear != 0 ? 0.5f * car->idleRevs : 0.0f;
    // Before pre-staging the fuel curve is left out and a fixed 0.95 is used.
    const float F = !live ? 1.0f : (car->racePhase < phasePreStaged ? 0.95f : car->fuelFlow);
    throttle *= F;
    k *= F;

    if (!car->launched) {
        // A rich initial setting raises the misfire term before the launch. For a human fuel car
        // at 70 it is multiplied by 1 + 5 * 0.25 = 2.25.
        if (car->fuelInitial >= 65.0f) {
            const float rate = proStock ? (computer ? 0.0425f : 0.0865f) : (computer ? 0.15f : 0.25f);
            k *= 1.0f + (car->fuelInitial - 65.0f) * rate;
        }
    } else if (!proStock) {
        const float t = sinceLaunch(car);
        const float gain = computer ? 7.0f : 48.0f;
        // After the launch the same risk depends on the average of the two levels around the
        // current stretch and on the flow itself. A human at a flow of 0.72 gets 1 + 0.1 * 48 =
        // 5.8 times the term, a computer car 1.7 times. From fuelTime2 on there is no such rise.
        if (t < car->fuelTime1) {
            if ((car->fuelInitial + car->fuelLevel1) * 0.5f >= 80.0f && car->fuelFlow >= 0.71f)
                k *= 1.0f + (car->fuelFlow - 0.62f) * gain;
        } else if (t < car->fuelTime2) {
            if ((car->fuelLevel1 + car->fuelLevel2) * 0.5f >= 95.0f && car->fuelFlow >= 0.945f)
                k *= 1.0f + (car->fuelFlow - 0.87f) * gain;
        }
    }

    // Overdrive.
    const float o = car->engineOverdrive;
    const float d = (o - 60.0f) * 0.005f;
    float P = car->peakTorqueRevs + (d <= 0.0f ? d * 20000.0f : d * 12000.0f);
    // Mirrors the peak shift and low-output share of carEngineOutput, so a change to one curve
    // belongs in the other too.
    const float aLow = shape.a - 4.0f * d;
    // Each setting pushed past its threshold multiplies m by 1.5, so all three together give
    // 3.375. storeFactors multiplies the failure by m and divides the misfire by it.
    float m = o > 62.5f ? 1.5f : 1.0f;
    B += d * shape.b * (o > 62.5f ? 1.5f : 0.5f);
    // d is negative below 60, so moving the overdrive either way from 60 lowers the misfire term;
    // spark and compression below do the same around 35 and 6.5.
    if (d > 0.0f)
        k -= 2.0f * d;
    else
        k += d;

    // Spark advance.
    const float s = car->sparkAdvance;
    const float e = (s - 35.0f) * 0.01f;
    P += 3000.0f * e;
    if (s <= 40.0f) {
        B += e * 0.8f;
    } else {
        B += e * 1.4f;
        m *= 1.5f;
    }
    float M = e <= 0.0f ? k + 0.6f * e : k - e;

    // Compression.
    const float r = car->compressionRatio;
    const float g = (r - 6.5f) * (proStock ? 0.08f : 0.05f);
    float Q;
    if (r <= 6.75f) {
        Q = shape.b * g * 0.7f;
    } else {
        Q = shape.b * g * 1.5f;
        m *= 1.5f;
    }
    M = g <= 0.0f ? M + 0.8f * g : M - g;

    // Weather.
    const float H = 1.0f - weather.altitude * 0.000025f;
    const float W = 1.0f - weather.humidity * 0.0008f;

    float T = H * (1.0f + g) * (1.0f + e) * ((car->peakTorque - idleShare) * (0.25f * d + 1.0f)) * A * W;
    const float L = T * (0.25f * d + 1.0f) * aLow;

    // The distance from the peak as a share of the peak. At the peak the sine is 1 and the output
    // is T; a whole peak away it is 0 and the output is L.
    float q = P != 0.0f ? std::fabs(P - revs) / P : 1.0f;
    if (revs > P)
        q *= shape.c;
    const float curve = std::sin((1.0f - q) * pi * 0.5f);
    // Comes after L is worked out, so the two low gears lose peak torque but keep their low-output
    // level.
    if (proStock && (car->gear == 1 || car->gear == 2))
        T *= car->gear == 1 ? 0.94f : 0.97f;

    float output;
    if (throttle > 0.0f) {
        output = std::min(((T - L) * curve + L) * throttle, T);
        std::int32_t firing = 0;
        for (std::int32_t cylinder : car->cylinders)
            firing += cylinder != 0;
        // Eight firing cylinders give the whole output, seven give 0.9375, and none still gives
        // half.
        output *= (static_cast<float>(firing) * 0.125f + 1.0f) * 0.5f;
    } else {
        output = idleShare;
    }
    if (car->engineBlown || car->engineOff)
        output = 0.0f;

    const bool inGear = live && car->gear != 0;
    // Out of gear the full revs are taken off, so with the throttle closed a free engine runs down
    // quickly; in gear the loss is a tenth of that.
    float net = inGear ? output - 0.1f * revs : output - revs;
    if (revs < 2000.0f) {
        const float x = 1.0f - revs * 0.0005f;
        net *= 1.0f - x * x * x;
    }
    if (proStock && car->gear != 0) {
        const float R = gearRatioOf(car) * 4.15f;
        // Stands in for the gearing: the default first gear has R = 11.2 and multiplies the torque
        // by about 1.38, while the ratio of 1.0 gives about 0.76.
        net *= R / ((R - 3.0f) * 0.38f + 5.0f);
    } else if (!proStock && car->launched && sinceLaunch(car) > car->clutchTime2) {
        const CarChassisRow& row = carChassis(cls);
        net *= computer ? row.launchTorqueComputer * carLaunchTorqueComputer
                        : row.launchTorqueHuman * carLaunchTorqueHuman;
    }
    return EngineResult{net, throttle, F, M, B, Q, m};
}

// Turns the raw terms into the two factors kept in the car. The order matters: tuning first, then
// throttle, then a dead engine, then temperature, and last the overrides for a human in lane 0,
// which may replace what came before.
void storeFactors(CarData* car, const EngineResult& result, float revs)
{
    const std::int32_t cls = classIndex(car);
    float M = result.M;
    const float F = result.fuelFactor;
    const float throttle = result.throttle;
    // Rich fuel at low revs adds to the misfire: a flow of 0.95 adds 0.225.
    if (revs < car->idleRevs + 1500.0f && F > 0.5f)
        M += (F - 0.5f) * 0.5f;
    float failure = result.m * (result.Q + result.B - levelPresetCurrent.humidity * 0.0003f);
    M = M / result.m;
    failure += car->throttleChange * 0.001f;
    // At half throttle the misfire falls to a quarter and the failure to an eighth. A human whose
    // misfire has reached 1 doesn't get this relief.
    if (M < 1.0f || car->computerDriven) {
        M *= throttle * throttle;
        failure *= throttle * throttle * throttle;
    }
    if (car->engineBlown || car->engineOff) {
        M = 0.0f;
        failure = 0.0f;
    }
    // The temperature is the one logged by the previous call, since carEngineModel logs after
    // storing the factors. At 2050 a fuel engine's failure factor doubles; pro stock at 1550 gets
    // 1.5 times.
    const float temperature = car->loggedEngine[1];
    if (cls == classProStock && temperature > 1500.0f)
        failure *= 1.0f + (temperature - 1500.0f) * 0.01f;
    else if (cls != classProStock && temperature > 2000.0f)
        failure *= 1.0f + (temperature - 2000.0f) * 0.02f;
    M = std::max(M, 0.0f);
    failure = std::max(failure, 0.0f);

    if (!car->computerDriven && car->lane == 0) {
        if (M > 0.8f)
            failure *= 2.0f;
        if (M > 1.1f) {
            failure = M * 0.5f;
        } else if (cls != classProStock && car->launched) {
            // A swing is a move of at least 75 from the last marked throttle, and only upward ones
            // count. The first opening after the launch makes 1, so a count of 2 means the driver
            // lifted and opened up again.
            if (std::fabs(car->throttle - car->lastSwingThrottle) >= 75.0f) {
                if (car->throttle > car->lastSwingThrottle)
                    ++car->throttleSwingCount;
                car->lastSwingThrottle = car->throttle;
            }
            const std::int32_t swings = car->throttleSwingCount;
            // From the second opening on, fixed values replace the tuned factors, and they grow
            // with each further one.
            if (swings == 2) {
                M = 0.33f;
                failure = 0.25f;
            } else if (swings == 3) {
                M = 0.66f;
                failure = 0.5f;
            } else if (swings == 4) {
                M = 1.2f;
                failure = 0.9f;
            } else if (swings >= 5) {
                M = 1.5f;
                failure = 0.99f;
            }
        }
    }
    car->failureFactor = failure;
    car->misfireFactor = M;
}

}  // namespace

void carSetClassDefaults(CarData* car)
{
    const std::int32_t cls = classIndex(car);
    const ClassDefaults& defaults = defaultsOf(cls);
    const CarChassisRow& row = carChassis(cls);
    car->idleRevs = defaults.idleRevs;
    car->revLimit = defaults.revLimit;
    // carEngineSound compares this with the rev limit and refreshes the gear factor when they
    // differ. Pro stock's limit of 9995 therefore brings a refresh on the first call, while the
    // other classes keep their preset factor.
    car->revLimitCopy = 9500;
    car->peakTorqueRevs = defaults.peakTorqueRevs;
    car->peakTorque = defaults.peakTorque;
    car->burnoutRevs = defaults.burnoutRevs;
    car->gear = defaults.startGear;
    std::copy(std::begin(defaults.gearRatios), std::end(defaults.gearRatios), car->gearRatios);
    car->gearFactor = defaults.gearFactor;
    car->carMass = defaults.carMass;
    car->weightBalance = defaults.weightBalance;
    car->wheelMass = defaults.wheelMass;
    car->addedWeight = 100.0f;
    car->fuel = 35.0f;
    // Needs the three masses set above. For the first class the total is 963.04, the front share
    // 0.27 * 963.04 + 135 = 395.02 and the rear share the remaining 568.02.
    car->totalMass = car->carMass + car->addedWeight + car->fuel;
    car->frontShare = car->totalMass * car->weightBalance + car->addedWeight + car->fuel;
    car->rearShare = car->totalMass - car->frontShare;

    car->clutchInitial = 0.6f;
    car->clutchPrimaryFactor = 0.275f;
    car->clutchTimeFactor = 0.275f;
    car->tyreCondition = 1.0f;
    for (float& point : car->proStockShiftPoints)
        point = 8500.0f;
    for (std::int32_t& cylinder : car->cylinders)
        cylinder = 1;
    car->chuteOut = 0;
    car->engineBlown = 0;
    car->engineFailing = 0;
    std::copy(std::begin(wheelConstants), std::end(wheelConstants), car->wheelConstants);

    // The chassis and tyre constants of the class.
    car->frontAxleZ = row.frontAxleZ;
    car->rearAxleZ = row.rearAxleZ;
    car->frontWheelRadius = row.frontWheelRadius;
    car->rearWheelRadius = row.rearWheelRadius;
    car->driveMass = row.driveMass;
    car->rollFactor = row.rollFactor;
    car->rollStiffness = row.rollStiffness;
    car->rollLimit = row.rollLimit;
    car->rollDamping = row.rollDamping;
    car->pitchDamping = row.pitchDamping;
    car->frontLoadBase = row.frontLoadBase;
    car->frontDownforce = row.frontDownforce;
    car->rearDownforce = row.rearDownforce;
    car->yawResponseRate = row.yawResponseRate;
    car->chassisConstant = row.chassisConstant;
}

float carEngineModel(CarData* car, float throttle, float revsOverride)
{
    // Only a negative override means the running engine; 0 is a valid trial value and leaves the
    // car unchanged.
    const bool live = revsOverride < 0.0f;
    if (!live)
        return evaluate(car, throttle, revsOverride, false).net;

    // Has to come first, because evaluate reads the flow it stores.
    carFuelFlow(car);
    // Cleared on every call before the launch, so throttle blips at the start line don't count as
    // swings.
    if (!car->launched) {
        car->throttleSwingCount = 0;
        car->lastSwingThrottle = 0.0f;
    }
    const float revs = car->revs;
    const EngineResult result = evaluate(car, car->throttle * 0.01f, revs, true);
    storeFactors(car, result, revs);
    datalogEngineValues(car, car->loggedEngine);
    return result.net;
}

// Uses the fuel flow left by the last carFuelFlow call, so for this frame's torque carEngineModel
// has to run before it.
float carEngineTorqueAt(const CarData* car, float revs)
{
    return evaluate(car, car->throttle * 0.01f, revs, true).net;
}

void carRevsFromThrottle(CarData* car, float torque)
{
    float applied = torque;
    // In neutral the engine takes a tenth of a driving torque and half of a braking one.
    if (car->gear == 0)
        applied = torque <= 0.0f ? torque * 0.5f : torque * 0.1f;
    const float inertia = car->wheelMass * 0.02f;
    // With a wheel mass of 232.01 the inertia is 4.64, so a torque of 10000 over a step of 1 adds
    // about 2155 revs in gear.
    if (inertia > 0.0f)
        car->revs += applied / inertia * carFrameStep;
    carEngineSound(car);
}

// Neutral has ratio 0 and so gives 0 revs however fast the wheels turn.
float carWheelRevs(const CarData* car)
{
    if (!(carFrameStep > 0.0f))
        return 0.0f;
    return std::fabs(car->rearWheelTurn) / carFrameStep * gearRatioOf(car) * 4.15f * 10.0f;
}

// Returns the wheels' own figure, not held to the limits that carEngineSound puts on car->revs.
float carRevsFromWheels(CarData* car)
{
    const float revs = carWheelRevs(car);
    carEngineSound(car);
    return revs;
}

void carLockRevsToWheels(CarData* car)
{
    car->revs = carRevsFromWheels(car);
    // Called again because the new revs have not yet been through the idle floor and the caps.
    carEngineSound(car);
}

// Compares the forward speed with the gear's factor. If the gear's speed is 100 mph, 115 mph is
// pulled back to it and 125 mph blows the engine. When car and gear point opposite ways the two
// speeds add up, and beyond 20 mph the engine blows and the gear drops to neutral.
void carOverrevCheck(CarData* car)
{
    const float forward = carForwardSpeed(car);
    if (std::fabs(forward) <= std::fabs(car->gearFactor))
        return;
    const float forwardMph = forward * mphPerTrackUnit;
    const float gearMph = car->gearFactor * mphPerTrackUnit;
    const float d = std::fabs(forwardMph - gearMph);
    car->wheelspin = 0;
    if (mathSign(forward) == mathSign(car->gearFactor)) {
        if (d > 20.0f) {
            carBlowEngine(car);
        } else {
            const float length = std::sqrt(car->velocity.x * car->velocity.x + car->velocity.y * car->velocity.y +
                                           car->velocity.z * car->velocity.z);
            if (length > 0.0f) {
                // Scales the whole velocity, so the car slows without changing direction.
                const float scale = std::fabs(car->gearFactor) / length;
                car->velocity.x *= scale;
                car->velocity.y *= scale;
                car->velocity.z *= scale;
            }
        }
    } else if (d > 20.0f) {
        carBlowEngine(car);
        car->gear = 0;
        // The factor belongs to the gear, so it is worked out again after the forced change to
        // neutral.
        carGearFactor(car);
    }
}

std::int32_t carEnginePitch(const CarData* car)
{
    const float base = car->carClass == classProStock ? carChassis(classProStock).engineBasePitch : 22050.0f;
    // Ten hertz per rev: with the base of 22050, 6000 revs give 62050.
    const float pitch = (car->revs - 2000.0f) * 10.0f + base;
    // A voice takes 100 to 100,000 Hz.
    return static_cast<std::int32_t>(std::clamp(pitch, 100.0f, 100000.0f));
}

void carEngineSound(CarData* car)
{
    const bool dead = car->engineBlown || car->engineOff;
    // The idle floor wavers by up to 20 revs either way. A dead engine may fall to 0 and takes no
    // random draw here.
    const float floor = dead ? 0.0f
                             : static_cast<float>(static_cast<std::int32_t>(
                                   car->idleRevs + (randomPoolFloat(engineTag) - 0.5f) * 40.0f));
    if (car->revs < floor)
        car->revs = floor;

    if (static_cast<std::int32_t>(car->revLimit) != car->revLimitCopy) {
        car->revLimitCopy = static_cast<std::int32_t>(car->revLimit);
        carGearFactor(car);
    }
    const bool proStock = car->carClass == classProStock;
    // Through phase 6 the classes other than pro stock are held to 6000 revs.
    if (car->racePhase >= 0 && car->racePhase <= 6)
        car->revs = std::min(car->revs, proStock ? car->revLimit : 6000.0f);
    if (car->lineLock && (car->racePhase == phaseStaged || car->racePhase == phaseStagedDeep))
        car->revs = std::min(car->revs, car->burnoutRevs + static_cast<float>(frameCounter & 31) - 16.0f);
    if (proStock)
        car->revs = std::min(car->revs, car->revLimit - 32.0f + static_cast<float>(frameCounter & 15));

    const std::int32_t lane = laneIndex(car);
    // Reaches its full 0.9 at 2500 revs above idle. Meanwhile the other loop fades to 0 for pro
    // stock but only to 0.45 for the rest.
    float v = std::clamp((car->revs - car->idleRevs) * 0.00036f, 0.0f, 0.9f);
    if (lane == 1 && !twoPlayerFlag)
        v *= 0.75f;
    float w = proStock ? 0.9f - v : 0.9f - v * 0.5f;
    if (carIsRemote(car))
        v = w = 0.0f;
    if (car->engineOff) {
        v = std::max(v, 0.0f);
        w = std::max(w, 0.0f);
    }
    if (car->engineBlown || car->crashed) {
        if (v <= 0.0f)
            v = 0.0f;
        if (w <= 0.0f)
            w = 0.0f;
    }
    const std::int32_t pitch = carEnginePitch(car);
    if (carLanes[lane].engineSoundsStarted && car->parts[carPartBody]) {
        const float effects = soundEffectsVolumeOption;
        soundSetVolumeByKey(0, engineLoopKeys[lane][1], dead ? 0.0f : effects * std::min(w, 0.9f));
        soundSetPitchByKey(0, engineLoopKeys[lane][1], static_cast<float>(pitch));
        soundSetVolumeByKey(0, engineLoopKeys[lane][0], effects * std::min(v, 0.9f));
        soundSetPitchByKey(0, engineLoopKeys[lane][0], static_cast<float>(pitch));
    }

    CarLaneState& state = carLanes[lane];
    // This function can run several times in a frame; taking the flag makes the overrev count move
    // once for each time it is set.
    if (!state.updatedThisFrame || car->engineBlown)
        return;
    state.updatedThisFrame = 0;
    if (car->revs >= car->revLimit) {
        // At 60 frames per second and difficulty 0 the limit is 24. A human adds 2 a frame and
        // blows the engine on the 13th, a computer car adds 1 and does so on the 25th. Below the
        // rev limit the count halves each frame.
        const float limit = static_cast<float>(framesPerSecond) * (optionsRecord.difficulty != 0 ? 0.2f : 0.4f);
        if (state.overrevCount >= limit)
            carBlowEngine(car);
        state.overrevCount += car->computerDriven ? 1.0f : 2.0f;
    } else if (state.overrevCount < 1.0f) {
        state.overrevCount = 0.0f;
    } else {
        state.overrevCount *= 0.5f;
    }
}

void carBuildEngineCurve(std::int32_t lane)
{
    CarData* car = carOfLane(lane);
    if (!car)
        return;
    std::int32_t* curve = carEngineCurves[lane];
    // Point i stands for i * 500 revs. These are trial values, so drawing the graph doesn't
    // disturb the car's revs, factors or log. The lane also indexes the array and must be 0 or 1.
    for (std::int32_t i = 0; i < engineCurvePoints; ++i)
        curve[i] = static_cast<std::int32_t>(carEngineModel(car, 1.0f, static_cast<float>(i) * 500.0f) *
                                             0.0033333334f);
    const std::int32_t base = curve[0] * 7 / 8;
    for (std::int32_t i = 0; i < engineCurvePoints; ++i)
        curve[i] -= base;
}

void carRemoteEngineFailure(CarData* car)
{
    // Either nonzero value counts as blown wherever the flag is tested here.
    car->engineBlown = (randomPoolInt() & 1) ? 2 : 1;
    car->fuelFlow = 0.0f;
    GenObject* source = car->parts[carPartEngine] ? car->parts[carPartEngine] : car->parts[carPartEngineArea];
    for (std::int32_t i = 0; i < 3; ++i)
        carThrowDebris(car, source, 0.02f, 3.0f);
    carSmokeAndFire(car, 4.0f + static_cast<float>(randomPoolInt() & 15));
}

float datalogExhaustTemp(CarData* car)
{
    const bool proStock = car->carClass == classProStock;
    float target = 0.0f;
    if (!car->engineOff && !car->engineBlown) {
        // A richer initial setting runs cooler: 80 instead of 70 lowers the base by 20.
        const float base = (proStock ? 385.0f : 400.0f) - 2.0f * (car->fuelInitial - 70.0f);
        const float span = car->revLimit - car->idleRevs;
        if (car->revs < car->idleRevs) {
            // Below idle the target falls in step with the revs, down to 0 at rest.
            target = car->idleRevs > 0.0f ? base * car->revs / car->idleRevs : 0.0f;
        } else {
            const float d = 2.0f * (0.97f - car->fuelFlow);
            const float m = std::fabs(d) <= 0.1f ? d : 0.1f;
            target = base + (1.0f - m) * (proStock ? 0.022f : 0.0215f) * car->engineOutput +
                     (span > 0.0f ? (car->revs - car->idleRevs) * 300.0f / span : 0.0f);
        }
    }
    float& stored = car->loggedEngine[1];
    // Moves 15 percent of the way on each call, so an extra call in a frame would heat the log
    // faster. From 0 towards 2000 it reads 300, then 555. A stopped engine cools towards 0 the
    // same way.
    stored += (target - stored) * 0.15f;
    return stored;
}

float datalogBoost(const CarData* car)
{
    if (car->engineOff || car->engineBlown)
        return 0.0f;
    std::int32_t dead = 0;
    for (std::int32_t cylinder : car->cylinders)
        dead += cylinder == 0 ? 1 : 0;
    // Each dead cylinder raises the boost reading: 2.5 percent of 55 is 1.375 at the rev limit.
    const float s = 1.0f + 0.025f * static_cast<float>(dead);
    const float span = car->revLimit - car->idleRevs;
    if (!(span > 0.0f))
        return 0.0f;
    // With neutral settings and all cylinders firing this is 55 at the rev limit and 0 at idle, so
    // the log shows 54.5 and -0.5.
    float boost = ((car->compressionRatio - 6.5f) * 6.0f + s * 55.0f + (car->sparkAdvance - 35.0f)) *
                  (car->revs - car->idleRevs) / span;
    if (car->revs < car->idleRevs && car->idleRevs > 0.0f)
        boost *= car->revs / car->idleRevs;
    return boost - 0.5f;
}

// carEngineModel passes the car's own log as out, so out[1] is then the same value that the
// temperature filter continues from on the next call.
void datalogEngineValues(CarData* car, float out[2])
{
    const float temperature = datalogExhaustTemp(car);
    out[0] = datalogBoost(car);
    out[1] = temperature;
}
