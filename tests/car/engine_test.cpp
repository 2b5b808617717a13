/*
 * Checks the engine and drivetrain by numbers: class defaults, the torque curve, revs, sound pitch
 * and the ways an engine fails. The torque tests mostly start from one Top Fuel operating point
 * and change single influences, comparing the result with a formula or with the unchanged value.
 * Tests of revs and failure use cars made in a lane and feed revs or torque into the per-frame
 * code. Weather, race tick, launch factors and difficulty are globals, so a changed value lasts
 * until it is put back.
 */
#include <algorithm>
#include <cmath>

#include "kit/loop/frame_words.h"
#include "car/drive/drivetrain.h"
#include "car/drive/engine.h"
#include "car/setup/force_table.h"
#include "car/body/wheelie.h"
#include "car/race.h"
#include "car/setup/level_presets.h"
#include "car/step/car_object.h"
#include "car_test_support.h"
#include "kit/settings/options_record.h"

namespace {

using EngineTest = CarTest;

// The field order has to match the rows of the test below, which are filled in by position.
struct DefaultsCase {
    std::int32_t carClass;
    float idle, limit, peakRevs, peakTorque, burnout;
    std::int32_t gear;
    float firstRatio, gearFactor, mass, balance, wheelMass;
};

TEST_F(EngineTest, ClassDefaultsOfEachClass)
{
    const DefaultsCase cases[] = {
        {classTopFuel, 2600, 9500, 6500, 67500, 6000, 1, 0.554217f, 0.25327823f, 828.04f, 0.27f, 232.01f},
        {classFunnyCar, 2550, 9500, 6500, 67500, 6000, 1, 0.554217f, 0.25327823f, 955.0f, 0.45f, 263.75f},
        {classProStock, 1500, 9995, 8800, 34400, 7000, 0, 2.698795f, 1000000.0f, 1233.75f, 0.45f, 266.75f},
    };
    for (const DefaultsCase& c : cases) {
        CarData car{};
        car.carClass = c.carClass;
        carSetClassDefaults(&car);
        SCOPED_TRACE(c.carClass);
        EXPECT_EQ(car.idleRevs, c.idle);
        EXPECT_EQ(car.revLimit, c.limit);
        EXPECT_EQ(car.peakTorqueRevs, c.peakRevs);
        EXPECT_EQ(car.peakTorque, c.peakTorque);
        EXPECT_EQ(car.burnoutRevs, c.burnout);
        EXPECT_EQ(car.gear, c.gear);
        EXPECT_EQ(car.gearRatios[0], 1.927711f);
        EXPECT_EQ(car.gearRatios[1], 0.0f);
        // The per-class ratio sits in slot 2, behind a zero in slot 1. Pro Stock starts in
        // neutral, gear 0, where a factor of 1000000 in effect caps no speed.
        EXPECT_EQ(car.gearRatios[2], c.firstRatio);
        EXPECT_EQ(car.gearFactor, c.gearFactor);
        EXPECT_EQ(car.carMass, c.mass);
        EXPECT_EQ(car.weightBalance, c.balance);
        EXPECT_EQ(car.wheelMass, c.wheelMass);
        EXPECT_EQ(car.addedWeight, 100.0f);
        EXPECT_EQ(car.fuel, 35.0f);
        EXPECT_EQ(car.clutchInitial, 0.6f);
        EXPECT_EQ(car.clutchPrimaryFactor, 0.275f);
        EXPECT_EQ(car.clutchTimeFactor, 0.275f);
        EXPECT_EQ(car.revLimitCopy, 9500);
        EXPECT_EQ(car.wheelConstants[1], 287.2f);
        for (float point : car.proStockShiftPoints)
            EXPECT_EQ(point, 8500.0f);
    }
}

// The stated operating point: overdrive 60, spark 35, compression 6.5, 80 F,
// sea level, dry air, full throttle, a Top Fuel engine at 6500 revs.
CarData operatingPoint()
{
    CarData car{};
    car.carClass = classTopFuel;
    // The defaults also leave the cylinders firing; with the zeros of a fresh car the engine would
    // give only half its output. The air is not set here but read from levelPresetCurrent, which
    // has to be neutral.
    carSetClassDefaults(&car);
    car.engineOverdrive = 60.0f;
    car.sparkAdvance = 35.0f;
    car.compressionRatio = 6.5f;
    return car;
}

TEST_F(EngineTest, OperatingPointGivesTheStatedOutputAndNetTorque)
{
    CarData car = operatingPoint();
    EXPECT_FLOAT_EQ(carEngineModel(&car, 1.0f, 6500.0f), 61000.0f);  // 67500 output less the revs
    // The output figure takes off a tenth of the revs where the model takes off all of them: 67500
    // - 650 = 66850, against 67500 - 6500 = 61000.
    EXPECT_FLOAT_EQ(carEngineOutput(classTopFuel, 35.0f, 60.0f, 6.5f, 6500.0f), 66850.0f);
    EXPECT_EQ(std::lround(carEngineOutput(classTopFuel, 35.0f, 60.0f, 6.5f, 6500.0f) * 0.1f), 6685);
}

TEST_F(EngineTest, LaunchTorqueFactorsScaleAFuelCarPastTheSecondClutchTime)
{
    CarData car = operatingPoint();
    car.launched = 1;
    car.launchTick = 0.0f;
    car.clutchTime2 = 100.0f;
    carRaceTick = 1000;
    // Measured at tick 1000, past clutchTime2 of 100, with the factors still at 1. A factor
    // applies to the net torque, revs already taken off: 61000 * 0.985 = 60085, not 67500 * 0.985
    // - 6500.
    const float whole = carEngineModel(&car, 1.0f, 6500.0f);
    // The event's simulated runs set the factors: 0.985 for a human driver,
    // 0.98 for the computer.
    carLaunchTorqueHuman = 0.985f;
    carLaunchTorqueComputer = 0.98f;
    EXPECT_FLOAT_EQ(carEngineModel(&car, 1.0f, 6500.0f), whole * 0.985f);
    car.computerDriven = 1;
    EXPECT_FLOAT_EQ(carEngineModel(&car, 1.0f, 6500.0f), whole * 0.98f);
    // Before the second clutch time the torque is whole.
    carRaceTick = 50;
    EXPECT_FLOAT_EQ(carEngineModel(&car, 1.0f, 6500.0f), whole);
    carLaunchTorqueHuman = carLaunchTorqueComputer = 1.0f;
    carRaceTick = 0;
}

TEST_F(EngineTest, FiringCylindersBlowUpAndEngineOffScaleTheOutput)
{
    // Output goes as 0.5 + firing / 16: none leaves 33750, four 50625 and eight 67500, and the
    // 6500 revs come off afterwards. A blown or switched-off engine has no output, so only -6500
    // is left.
    struct Case {
        const char* name;
        std::int32_t firing;
        bool blown, off;
        float net;
    } const cases[] = {
        {"all firing", 8, false, false, 61000.0f},
        {"none firing: half the output", 0, false, false, 33750.0f - 6500.0f},
        {"four firing", 4, false, false, 67500.0f * 0.75f - 6500.0f},
        {"blown", 8, true, false, -6500.0f},
        {"off", 8, false, true, -6500.0f},
    };
    for (const Case& c : cases) {
        CarData car = operatingPoint();
        for (std::int32_t i = 0; i < 8; ++i)
            car.cylinders[i] = i < c.firing;
        car.engineBlown = c.blown;
        car.engineOff = c.off;
        EXPECT_FLOAT_EQ(carEngineModel(&car, 1.0f, 6500.0f), c.net) << c.name;
    }
}

TEST_F(EngineTest, WeatherAndTuneMoveTheEngineOffItsPoint)
{
    // Hot thin humid air takes power away; more compression adds it.
    CarData car = operatingPoint();
    const float base = carEngineModel(&car, 1.0f, 6500.0f);
    levelPresetCurrent.airTemperature = 100.0f;
    levelPresetCurrent.altitude = 5000.0f;
    levelPresetCurrent.humidity = 80.0f;
    // The factors are 0.875 for altitude, 0.975 for 20 degrees above 80 F and 0.936 for humidity,
    // together about 53900; less the revs that leaves about 47400.
    const float weather = 67500.0f * (1.0f - 5000.0f * 0.000025f) * (1.0f - 0.00125f * 20.0f) * (1.0f - 80.0f * 0.0008f);
    EXPECT_NEAR(carEngineModel(&car, 1.0f, 6500.0f), weather - 6500.0f, 1.0f);
    // The weather has to go back to neutral first, or its loss would hide the gain from
    // compression.
    levelPresetCurrent = levelPresetNeutral();
    car.compressionRatio = 7.0f;
    EXPECT_GT(carEngineModel(&car, 1.0f, 6500.0f), base);
}

TEST_F(EngineTest, LowRevsScaleTheCurveBelow2000)
{
    for (float revs : {500.0f, 1500.0f, 1999.0f, 2000.0f, 3000.0f}) {
        // At 500 revs the sine term adds about 4068 to 33750, and less 50 that is 37768. There k
        // is 0.75, so the result is 0.578125 of it, about 21835. At 2000 k reaches 0, so the
        // scaled and plain curves meet without a step.
        const float y = std::clamp(33750.0f + std::sin((1.0f - std::fabs(6500.0f - revs) / 6500.0f) * 1.5707964f) *
                                              33750.0f,
                                   0.0f, 67500.0f) -
                        0.1f * revs;
        const float k = 1.0f - 0.0005f * revs;
        const float expected = revs < 2000.0f ? y * (1.0f - k * k * k) : y;
        EXPECT_NEAR(carEngineOutput(classTopFuel, 35.0f, 60.0f, 6.5f, revs), expected, 0.5f) << revs;
    }
}

TEST_F(EngineTest, ProStockLimiterBouncesBelowTheRevLimit)
{
    CarData* car = makeCar(0, classProStock);
    ASSERT_NE(car, nullptr);
    car->racePhase = phaseLaunched;
    float low = 1e9f;
    float high = 0.0f;
    for (std::uint32_t frame = 0; frame < 64; ++frame) {
        frameCounter = frame;
        // carEngineSound writes the limited revs back to the car, so they are pushed up again each
        // frame. The bounce stays between 9963 and 9978 for the limit of 9995.
        car->revs = 12000.0f;
        carEngineSound(car);
        low = std::min(low, car->revs);
        high = std::max(high, car->revs);
    }
    EXPECT_EQ(low, car->revLimit - 32.0f);
    EXPECT_EQ(high, car->revLimit - 17.0f);
    EXPECT_EQ(car->engineBlown, 0);
}

TEST_F(EngineTest, RevsCappedWhileStaging)
{
    CarData* car = makeCar(0, classTopFuel);
    car->racePhase = phaseBackingUp;
    car->revs = 9000.0f;
    carEngineSound(car);
    EXPECT_EQ(car->revs, 6000.0f);
    car->racePhase = phaseRollUp;
    car->engineBlown = 1;
    car->revs = 100.0f;
    carEngineSound(car);
    EXPECT_EQ(car->revs, 100.0f) << "no idle floor for a blown engine";
}

TEST_F(EngineTest, HoldingTheLimitBlowsTheEngine)
{
    struct Case {
        std::int32_t difficulty;
        bool computer;
        std::int32_t frames;  // the frame on which it blows
    } const cases[] = {
        {0, false, 13},  // 24 counts at 2 a frame: about 0.2 s
        {1, false, 7},   // 12 counts: about 0.1 s
        {0, true, 25},
    };
    for (const Case& c : cases) {
        optionsRecord.difficulty = c.difficulty;
        CarData* car = makeCar(0, classTopFuel, c.computer);
        car->racePhase = phaseLaunched;
        std::int32_t blownAt = 0;
        for (std::int32_t frame = 1; frame <= 40 && !blownAt; ++frame) {
            // The overrev count moves only in a call that finds this flag set, so each simulated
            // frame sets it again. At 2 a frame, 24 counts are full after frame 12 and the engine
            // blows on the next.
            carLanes[0].updatedThisFrame = 1;
            car->revs = 9600.0f;
            carEngineSound(car);
            if (car->engineBlown)
                blownAt = frame;
        }
        EXPECT_EQ(blownAt, c.frames) << c.difficulty << " " << c.computer;
        carDestroyLane(0);
    }
}

TEST_F(EngineTest, OverrevCountDrainsBelowTheLimit)
{
    CarData* car = makeCar(0, classTopFuel);
    car->racePhase = phaseLaunched;
    for (std::int32_t frame = 0; frame < 8; ++frame) {
        carLanes[0].updatedThisFrame = 1;
        car->revs = 9600.0f;
        carEngineSound(car);
    }
    // Eight frames at 2 make 16, short of the 24 that blow the engine. One frame below the limit
    // brings it to 8, and the last call changes nothing because the flag was not set again.
    EXPECT_EQ(carLanes[0].overrevCount, 16.0f);
    carLanes[0].updatedThisFrame = 1;
    car->revs = 8000.0f;
    carEngineSound(car);
    EXPECT_EQ(carLanes[0].overrevCount, 8.0f);
    carEngineSound(car);
    EXPECT_EQ(carLanes[0].overrevCount, 8.0f) << "counted once a frame";
}

TEST_F(EngineTest, EnginePitchStaysWithinWhatAVoiceTakes)
{
    // Pitch rises by 10 for each rev. Top Fuel gives 10 * revs + 2050, so 9900 would be 101050 and
    // is held at 100000; Pro Stock gives 10 * revs - 8975, which makes 11025 at 2000.
    struct Case {
        std::int32_t carClass;
        float revs;
        std::int32_t pitch;
    } const cases[] = {
        {classTopFuel, 2000.0f, 22050},  {classTopFuel, 9000.0f, 92050},
        {classTopFuel, 9900.0f, 100000}, {classTopFuel, 0.0f, 2050},
        {classProStock, 9995.0f, 90975}, {classProStock, 2000.0f, 11025},
    };
    for (const Case& c : cases) {
        CarData car{};
        car.carClass = c.carClass;
        car.revs = c.revs;
        EXPECT_EQ(carEnginePitch(&car), c.pitch) << c.carClass << " " << c.revs;
    }
}

TEST_F(EngineTest, EngineCurveTableForTheGraph)
{
    CarData* car = makeCar(0, classTopFuel);
    carBuildEngineCurve(0);
    // Entries are net torque over 300, cut to an integer, less seven eighths of the value at zero
    // revs. The product comes before the integer division, so a value of 100 would take off 87.
    const std::int32_t first = static_cast<std::int32_t>(carEngineModel(car, 1.0f, 0.0f) * 0.0033333334f);
    EXPECT_EQ(carEngineCurves[0][0], first - first * 7 / 8);
    const std::int32_t at6000 = static_cast<std::int32_t>(carEngineModel(car, 1.0f, 6000.0f) * 0.0033333334f);
    EXPECT_EQ(carEngineCurves[0][12], at6000 - first * 7 / 8);
    EXPECT_EQ(car->failureFactor, 0.0f) << "test points change nothing";
}

TEST_F(EngineTest, RevsFromThrottleInNeutralAndInGear)
{
    CarData* car = makeCar(0, classTopFuel);
    car->racePhase = phaseLaunched;
    const float inertia = car->wheelMass * 0.02f;
    // In neutral a rise counts a tenth of the torque and a fall half; in gear all of it counts.
    // With a wheelMass of 232.01 the inertia is 4.64, so 1000 adds about 21.6 or 215.5 revs.
    struct Case {
        std::int32_t gear;
        float torque, change;
    } const cases[] = {
        {0, 1000.0f, 100.0f / inertia}, {0, -1000.0f, -500.0f / inertia}, {1, 1000.0f, 1000.0f / inertia}};
    for (const Case& c : cases) {
        car->gear = c.gear;
        car->revs = 5000.0f;
        carRevsFromThrottle(car, c.torque);
        EXPECT_NEAR(car->revs, 5000.0f + c.change, 0.01f) << c.gear << " " << c.torque;
    }
}

TEST_F(EngineTest, RollingBackwardsFastInGearBlowsTheEngineAndDropsToNeutral)
{
    CarData* car = makeCar(0, classProStock);
    car->gear = 1;
    // Pro Stock starts in neutral, so the factor has to be worked out again for first gear before
    // a speed is derived from it.
    carGearFactor(car);
    car->velocity = Vector3{0.0f, 0.0f, -car->gearFactor * 1.5f};
    carOverrevCheck(car);
    EXPECT_NE(car->engineBlown, 0);
    EXPECT_EQ(car->gear, 0);

    CarData* fast = makeCar(1, classTopFuel);
    fast->velocity = Vector3{0.0f, 0.0f, fast->gearFactor + 5.0f / mphPerTrackUnit};
    carOverrevCheck(fast);
    EXPECT_EQ(fast->engineBlown, 0) << "a little over the gear is held at its top speed";
    EXPECT_NEAR(fast->velocity.z, fast->gearFactor, 1e-6f);
}

}  // namespace

namespace {

TEST_F(EngineTest, RemoteCarsEngineFailure)
{
    CarData* car = makeCar(1, classFunnyCar);
    car->fuelFlow = 0.9f;
    carRemoteEngineFailure(car);
    EXPECT_TRUE(car->engineBlown == 1 || car->engineBlown == 2);
    EXPECT_EQ(car->fuelFlow, 0.0f);
    car->revs = 5000.0f;
    // Revs are still taken off an output of zero, which puts the net torque below zero.
    EXPECT_LT(carEngineModel(car, 1.0f, 5000.0f), 0.0f) << "a blown engine gives nothing";
}

}  // namespace
