/*
 * Checks the path from engine to wheels: gear factor, clutch engagement, lock-up, fuel flow, drive
 * impulse and gear changes, and at the end the pad rumble. The cases set the car's fields by hand
 * and call one step at a time, mostly comparing with values worked out from the same formulas. The
 * clutch and fuel curves run on the time since the launch, carRaceTick less launchTick, so these
 * two decide which part of a curve is tested. Where steps run together the order is clutch,
 * engine, then drive step, as each uses what the one before has left on the car.
 */
#include <cmath>
#include <vector>

#include "kit/input/pads.h"
#include "car/body/wheelie.h"
#include "car/crash/crash.h"
#include "car/drive/drivetrain.h"
#include "car/drive/engine.h"
#include "car/drive/forces.h"
#include "car/race.h"
#include "car/step/car_object.h"
#include "car_test_support.h"

namespace {

using DrivetrainTest = CarTest;

TEST_F(DrivetrainTest, GearFactorIsTheGearsTopSpeed)
{
    CarData* fuel = makeCar(0, classTopFuel);
    // First gear, neutral and reverse: neutral gives a huge fixed factor, and reverse a negative
    // one.
    struct Case {
        std::int32_t gear;
        float factor;
    } const cases[] = {{1, 0.25327823f}, {0, 1000000.0f}, {-1, -0.022351364f}};
    for (const Case& c : cases) {
        fuel->gear = c.gear;
        carGearFactor(fuel);
        EXPECT_EQ(fuel->gearFactor, c.factor) << c.gear;
    }
    fuel->gear = 1;
    carGearFactor(fuel);
    EXPECT_NEAR(fuel->gearFactor * mphPerTrackUnit, 339.95f, 0.01f);

    // A Pro Stock's top speed per gear follows its ratio and its rear wheel.
    CarData* stock = makeCar(1, classProStock);
    stock->revLimitCopy = 9995;
    float previous = 0.0f;
    // The ratio table is shifted by one, so first gear reads entry 2.
    for (std::int32_t gear = 1; gear <= 5; ++gear) {
        stock->gear = gear;
        carGearFactor(stock);
        // Revs per minute divided by 3600 are turns in a sixtieth of a second. Dividing by the
        // gear ratio and the 4.15 final ratio gives wheel turns, and the circumference, 2 pi times
        // the radius, makes that a distance.
        const float expected = 9995.0f * 0.00027777778f / (stock->gearRatios[gear + 1] * 4.15f) *
                               (stock->rearWheelRadius * 6.2831855f);
        EXPECT_FLOAT_EQ(stock->gearFactor, expected) << gear;
        // Each higher gear must have a higher top speed, whatever the exact ratios are.
        EXPECT_GT(stock->gearFactor, previous);
        previous = stock->gearFactor;
    }
    EXPECT_GT(previous * mphPerTrackUnit, 205.0f);
    EXPECT_LT(previous * mphPerTrackUnit, 215.0f);
}

TEST_F(DrivetrainTest, ClutchEngagementAtKnownPoints)
{
    CarData* car = makeCar(0, classTopFuel);
    car->racePhase = phaseLaunched;
    car->launched = 1;
    // With the launch at tick 0, the ticks in the table are the time since the launch.
    car->launchTick = 0.0f;
    car->revs = 8000.0f;
    struct Case {
        std::int32_t tick;
        float engagement;
    } const cases[] = {
        // initial 0.6, the rev term 1.0 x 0.275, the time term q 1.0 x level x 0.275
        {0, 0.6f + 0.275f + 0.025f * 0.275f},    // 10 - 200/800 x 30 = 2.5 %
        {600, 0.6f + 0.275f + 0.25f * 0.275f},   // on the line from (200, 10) to (1000, 40)
        {1000, 0.6f + 0.275f + 0.40f * 0.275f},  // the second point
        {1200, 1.0f},                            // (1000, 40) to (3000, 100): 46 %, locked
    };
    // The last case would come to 0.6 + 0.275 + 0.46 x 0.275 = 1.0015, so it also shows that the
    // engagement is capped at 1.
    for (const Case& c : cases) {
        carRaceTick = c.tick;
        carClutch(car);
        EXPECT_NEAR(car->clutch, c.engagement, 1e-5f) << c.tick;
    }
}

// The launch is set off by carClutch itself, so each condition is tried by calling it and looking
// at launched: neutral, the throttle limit and the line-lock.
TEST_F(DrivetrainTest, ClutchEdgeCases)
{
    CarData* car = makeCar(0, classTopFuel);
    car->racePhase = phaseCreeping;
    car->gear = 0;
    car->throttle = 100.0f;
    carClutch(car);
    EXPECT_EQ(car->clutch, 0.0f) << "neutral";
    EXPECT_EQ(car->launched, 0);

    car->gear = 1;
    car->throttle = 60.0f;
    carClutch(car);
    EXPECT_EQ(car->launched, 0) << "60 does not launch";
    // The throttle has to be above 60, not at it. The tick of that moment is stored as the start
    // of the clutch and fuel curves.
    car->throttle = 60.01f;
    carRaceTick = 1234;
    carClutch(car);
    EXPECT_EQ(car->launched, 1);
    EXPECT_EQ(car->launchTick, 1234.0f);

    // The line lock holds a Pro Stock, never a Top Fuel car.
    CarData* stock = makeCar(1, classProStock);
    stock->racePhase = phaseCreeping;
    stock->gear = 1;
    stock->lineLock = 1;
    stock->throttle = 100.0f;
    carClutch(stock);
    EXPECT_EQ(stock->launched, 0);
    // With the lock on, a staged Pro Stock holds its clutch at 0.4.
    stock->racePhase = phaseStaged;
    carClutch(stock);
    EXPECT_EQ(stock->clutch, 0.4f);
    // The Top Fuel car still has first gear and a throttle of 60.01, so clearing launched is
    // enough to try the launch again, now with the line-lock on.
    car->launched = 0;
    car->lineLock = 1;
    carClutch(car);
    EXPECT_EQ(car->launched, 1);
}

TEST_F(DrivetrainTest, ClutchTimesThatDoNotRiseGiveAStep)
{
    // The limits let both clutch times be equal; the curve divides by their
    // difference.
    CarData* car = makeCar(0, classTopFuel);
    car->racePhase = phaseLaunched;
    car->launched = 1;
    car->revs = 8000.0f;
    car->clutchTime1 = car->clutchTime2 = 400.0f;
    // The ticks lie before, on either side of and exactly at the shared time of 400, where a
    // division by the zero difference would show up as NaN or infinity.
    for (std::int32_t tick : {0, 399, 400, 401, 5000}) {
        carRaceTick = tick;
        carClutch(car);
        EXPECT_TRUE(std::isfinite(car->clutch)) << tick;
        EXPECT_GE(car->clutch, 0.6f);
        EXPECT_LE(car->clutch, 1.0f);
    }
    carRaceTick = 100;
    carClutch(car);
    EXPECT_NEAR(car->clutch, 0.6f + 0.275f + 0.10f * 0.275f, 1e-5f) << "the first level until the second time";
}

// Past the last clutch time the terms give 1 at 9000 revs and less at the
// 3000 the wheels then turn the engine at. A clutch that has tied the engine
// to the wheels keeps its lock there until a gear change, neutral or the
// line-lock lets it go; the drive step reads the same engagement.
TEST_F(DrivetrainTest, LockedClutchHoldsUntilAGearChangeNeutralOrTheLineLock)
{
    CarData* car = makeCar(0, classTopFuel);
    car->racePhase = phaseLaunched;
    car->launched = 1;
    // Tick 5000 is past the last clutch time of 3000, so the time term is full and the revs alone
    // decide the engagement.
    carRaceTick = 5000;
    car->revs = 3000.0f;
    carClutch(car);
    // The engagement of an untied clutch at 3000 revs is measured and not worked out; it is the
    // value expected in the cases where the lock is lost.
    const float slipping = car->clutch;
    const float revTerm = car->clutchRevTerm;
    ASSERT_LT(slipping, 1.0f);

    enum Release { held, neverTied, gearChange, neutral, lineLock };
    struct Case {
        const char* name;
        Release release;
        float engagement;
    } const cases[] = {
        {"tied to the wheels", held, 1.0f},
        {"locked up but never tied", neverTied, slipping},
        {"a gear change", gearChange, slipping},
        {"neutral", neutral, 0.0f},
        {"the line-lock while staged", lineLock, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left another gear, the line-lock on or the staged phase, so
        // all three are put back first.
        car->gear = 1;
        car->lineLock = 0;
        car->racePhase = phaseLaunched;
        car->revs = 9000.0f;
        carClutch(car);
        ASSERT_EQ(car->clutch, 1.0f);
        // carClutchLockUp does not run here, so the tie is set by hand. Full engagement alone is
        // not enough, as "locked up but never tied" shows.
        car->clutchLocked = c.release != neverTied;
        car->revs = 3000.0f;
        // The step of -2 takes first gear past neutral to reverse. A step of -1 would end in
        // neutral, where the engagement is 0 for a different reason.
        if (c.release == gearChange)
            carShiftGear(car, -2);
        else if (c.release == neutral)
            car->gear = 0;
        else if (c.release == lineLock) {
            car->lineLock = 1;
            car->racePhase = phaseStaged;
        }
        // The engagement is asked for before carClutch runs, so both have to work it out from the
        // same state and agree.
        EXPECT_EQ(carClutchEngagementAt(car, 3000.0f), c.engagement);
        carClutch(car);
        EXPECT_EQ(car->clutch, c.engagement);
        if (c.release == held)
            EXPECT_EQ(car->clutchRevTerm, revTerm) << "the terms are still those of the revs";
        if (c.release == gearChange)
            EXPECT_EQ(car->clutchLocked, 0);
    }
}

TEST_F(DrivetrainTest, EngagedClutchTiesTheRevsToTheWheelsOnceTheSlipHasClosed)
{
    CarData* car = makeCar(0, classTopFuel);
    car->racePhase = phaseLaunched;
    const float wheels = 5000.0f;
    // The revs must come near those of the wheels, from above or below, before an untied clutch
    // ties. A clutch tied earlier stays tied even 3000 revs apart, but anything short of full
    // engagement, or neutral, lets go.
    struct Case {
        const char* name;
        std::int32_t gear;
        float clutch;
        std::int32_t wasTied;
        float revs;
        bool tied;
    } const cases[] = {
        {"slipping 3000 revs above the wheels", 1, 1.0f, 0, 8000.0f, false},
        {"pulled in to 300 above", 1, 1.0f, 0, 5300.0f, true},
        {"300 below, engine braking", 1, 1.0f, 0, 4700.0f, true},
        {"tied on an earlier frame", 1, 1.0f, 1, 8000.0f, true},
        {"not fully engaged", 1, 0.99f, 1, 5000.0f, false},
        {"neutral", 0, 1.0f, 1, 5000.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        car->gear = c.gear;
        car->clutch = c.clutch;
        car->clutchLocked = c.wasTied;
        car->revs = c.revs;
        // Turns the wheel-rev formula round, so that the wheels ask for 5000 revs through first
        // gear, whose ratio is entry 2.
        car->rearWheelTurn = wheels / (car->gearRatios[2] * 4.15f * 10.0f);
        ASSERT_NEAR(carWheelRevs(car), c.gear ? wheels : 0.0f, 0.5f);
        carClutchLockUp(car);
        EXPECT_EQ(car->clutchLocked != 0, c.tied);
        // Tying pulls the engine to the wheels' revs; otherwise the revs must be left alone.
        EXPECT_NEAR(car->revs, c.tied ? wheels : c.revs, 0.5f);
    }
}

// Near its lock-up a slipping clutch grips harder as the engine revs; taken
// at the frame's start that grip outweighs the engine's inertia and the two
// trade slip on alternate frames. The engine settles where the clutch
// carries its torque.
TEST_F(DrivetrainTest, SlippingClutchSettlesTheEngineWithoutTradingSlip)
{
    CarData* car = makeCar(0, classTopFuel);
    car->racePhase = phaseLaunched;
    car->launched = 1;
    car->throttle = 100.0f;
    carRaceTick = 5000;
    // The wheels held at 3000 revs.
    const float speed = 3000.0f / (3600.0f * car->gearRatios[2] * 4.15f) * car->rearWheelRadius * 6.2831855f;
    struct Case {
        const char* name;
        float revs;
    } const cases[] = {{"from above", 9000.0f}, {"from below", 4000.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        car->revs = c.revs;
        std::vector<float> revs;
        for (std::int32_t frame = 0; frame < 40; ++frame) {
            // The drive step speeds the car up, so speed and spin are put back each frame; the
            // engine then works against wheels that stay at 3000 revs.
            car->velocity = Vector3{0.0f, 0.0f, speed};
            car->rearSpin = 0.0f;
            carClutch(car);
            car->engineOutput = carEngineModel(car, 1.0f, -1.0f);
            carDriveStep(car);
            revs.push_back(car->revs);
        }
        // The first frames are left out while the revs run in from 9000 or 4000.
        for (std::size_t i = 10; i + 1 < revs.size(); ++i) {
            const float before = revs[i] - revs[i - 1];
            const float after = revs[i + 1] - revs[i];
            // Two steps of opposite sign mean that the revs have turned round. The smaller must
            // stay under 20: +50 then -5 passes as settling, while +50 then -30 is the alternation
            // this test guards against.
            if (before * after < 0.0f)
                EXPECT_LT(std::min(std::fabs(before), std::fabs(after)), 20.0f) << "frame " << i;
        }
        // The clutch has to be slipping still, since a locked one would be steady without proving
        // anything.
        EXPECT_GT(revs.back(), 3000.0f + 350.0f) << "still slipping";
        EXPECT_LT(car->clutch, 1.0f);
        // Settled means that the clutch carries what the engine gives, to within one percent.
        EXPECT_NEAR(car->clutchTorque, car->engineOutput, car->engineOutput * 0.01f);
    }
}

// The clutch step runs twice at full lock, yet the jolt may come once. At 200 mph that is 200 x
// 0.004 x 0.004 = 0.0032 for both pitch and pitch rate, and nothing for a Pro Stock.
TEST_F(DrivetrainTest, LockUpJoltOncePerRunAndNeverForProStock)
{
    for (std::int32_t carClass : {classTopFuel, classProStock}) {
        CarData* car = makeCar(0, carClass);
        car->racePhase = phaseLaunched;
        car->gear = 1;
        car->launched = 1;
        car->revs = 9000.0f;
        car->speedMph = 200.0f;
        carRaceTick = 5000;
        carClutch(car);
        carClutch(car);
        const float jolt = carClass == classTopFuel ? 200.0f * 0.004f * 0.004f : 0.0f;
        EXPECT_FLOAT_EQ(car->bodyPitch, jolt) << carClass;
        EXPECT_FLOAT_EQ(car->bodyPitchRate, jolt);
        carDestroyLane(0);
    }
}

TEST_F(DrivetrainTest, FuelFlowFollowsTheCurveSinceTheLaunch)
{
    CarData* car = makeCar(0, classTopFuel);  // 70, 80, 90, 100 at 0, 250, 500, 900
    car->gear = 1;
    car->launched = 1;
    car->launchTick = 1000.0f;
    // The launch is at tick 1000, so tick 1125 is 125 into the curve, halfway from 70 to 80
    // percent. After the last point the flow stays at full.
    struct Case {
        std::int32_t tick;
        float flow;
    } const cases[] = {{1000, 0.70f}, {1125, 0.75f}, {1250, 0.80f}, {1500, 0.90f}, {1700, 0.95f}, {1900, 1.0f},
                       {9000, 1.0f}};
    for (const Case& c : cases) {
        carRaceTick = c.tick;
        carFuelFlow(car);
        EXPECT_NEAR(car->fuelFlow, c.flow, 1e-6f) << c.tick;
    }
    // The tick still stands at 9000, but without a launch the curve must give its first point.
    car->launched = 0;
    carFuelFlow(car);
    EXPECT_NEAR(car->fuelFlow, 0.70f, 1e-6f) << "before the launch";
    car->engineBlown = 1;
    carFuelFlow(car);
    EXPECT_EQ(car->fuelFlow, 0.0f);
}

TEST_F(DrivetrainTest, LaunchModulationOfTheDriveImpulse)
{
    // At 0.3048 the Funny Car loses 1.524 x 0.123, leaving a factor of about 0.81, while a Pro
    // Stock at 0.1 gains and gets about 1.40. Past their limits, and for a Funny Car at exactly 0,
    // the factor is 1.
    struct Case {
        std::int32_t carClass;
        float distance, factor;
    } const cases[] = {
        {classFunnyCar, 0.3048f, 1.0f - (1.8288001f - 0.3048f) * 0.12303149f},
        {classFunnyCar, 1.8288001f, 1.0f},
        {classFunnyCar, 0.0f, 1.0f},
        {classProStock, 0.1f, 1.0f + (0.91440004f - 0.1f) * 0.49212596f},
        {classProStock, 1.0f, 1.0f},
        {classTopFuel, 0.3f, 1.0f},
    };
    for (const Case& c : cases) {
        CarData* car = makeCar(0, c.carClass);
        car->slip.distance = c.distance;
        // Starting from rest, the speed after the call is the impulse alone.
        car->velocity = Vector3{0.0f, 0.0f, 0.0f};
        carApplyDriveForce(car, 10000.0f);
        const float base = 10000.0f / (car->totalMass + car->driveMass) * 0.0002777778f * 0.1f;
        EXPECT_NEAR(car->velocity.z, base * c.factor, 1e-9f) << c.carClass << " " << c.distance;
        EXPECT_EQ(car->velocity.x, 0.0f);
        carDestroyLane(0);
    }
}

TEST_F(DrivetrainTest, GearChangeDropsTheClutchAndPitchesTheBody)
{
    // The body pitches only when both speed and revs are high enough, so the last two cases lower
    // one at a time. The sign follows the direction of the shift.
    struct Case {
        float mph, revs;
        std::int32_t step;
        float pitch;
    } const cases[] = {
        {60.0f, 6000.0f, 1, 0.0015f}, {60.0f, 6000.0f, -1, -0.0015f}, {40.0f, 6000.0f, 1, 0.0f},
        {60.0f, 4000.0f, 1, 0.0f}};
    for (const Case& c : cases) {
        CarData* car = makeCar(0, classProStock);
        car->gear = 2;
        car->clutch = 1.0f;
        car->speedMph = c.mph;
        car->revs = c.revs;
        carShiftGear(car, c.step);
        EXPECT_EQ(car->gear, 2 + c.step);
        EXPECT_EQ(car->clutch, car->clutchInitial);
        EXPECT_FLOAT_EQ(car->bodyPitch, c.pitch) << c.mph << " " << c.revs;
        // The rate goes with the pitch in the same direction: 0.002 for a pitch of 0.0015, and 0
        // when there is none.
        EXPECT_FLOAT_EQ(car->bodyPitchRate, c.pitch / 0.0015f * 0.002f);
        carDestroyLane(0);
    }
}

TEST_F(DrivetrainTest, SpeedAccelerationAndHeading)
{
    CarData* car = makeCar(0, classTopFuel);
    car->velocity = Vector3{0.0f, 0.0f, -0.1f};
    EXPECT_FLOAT_EQ(carForwardSpeed(car), -0.1f);
    car->velocity = Vector3{0.0f, 0.0f, 0.0f};
    // A standing car has no direction of travel, and its speed must come out as 0 and not NaN.
    EXPECT_EQ(carForwardSpeed(car), 0.0f);

    // g = change of the forward speed x 10 x 3600 x 0.10197162 per frame step.
    car->lastForwardSpeed10 = 0.0f;
    // The field already holds the speed times ten, so only the other two factors are divided out
    // here.
    car->forwardSpeed10 = 0.09f / (3600.0f * 0.10197162f);
    EXPECT_EQ(carAccelerationG(car), 0.0f) << "0.09 g reads as 0";
    car->forwardSpeed10 = 0.5f / (3600.0f * 0.10197162f);
    EXPECT_NEAR(carAccelerationG(car), 0.5f, 1e-4f);

    car->velocity = Vector3{0.0f, 0.0f, 0.1f};
    car->travelDir = Vector3{0.0f, 0.0f, 0.1f};
    car->lastTravelDir = Vector3{0.0f, 0.0f, 0.1f};
    EXPECT_EQ(carHeadingAngle(car), 0.0f);
    car->lastTravelDir = Vector3{0.01f, 0.0f, 0.1f};
    EXPECT_NE(carHeadingAngle(car), 0.0f);
}

}  // namespace

namespace {

// The pad's rumble follows the kind of device its player drives with: a
// gamepad rumbles from the revs above idle, a joystick from all the revs
// and a floor of 0.2; a device that cannot rumble is left alone; a lane
// steered with a wheel, and a computer car, keep the pad still. A crash
// rumbles while its wreck moves.
TEST_F(DrivetrainTest, PadRumbleFollowsTheDeviceKindAndTheCar)
{
    // At 5000 of 10000 revs with 1000 idle, the gamepad's large motor gets 0.4 x 0.7 + 0.15 =
    // 0.43, and the joystick 0.5 x 0.5 + 0.15 + 0.2 = 0.6. With started false the record has to
    // stay untouched, so its two strengths are not compared.
    struct Case {
        const char* what;
        std::int32_t kind;
        bool computer, wheel, crashed, wreckMoving;
        bool started;
        float strength, scale;  // small and large motor
    } const cases[] = {
        {"gamepad", padKindGamepad, false, false, false, false, true, 0.0f, 4000.0f / 10000.0f * 0.7f + 0.15f},
        {"joystick", padKindJoystick, false, false, false, false, true, 0.0f, 0.5f * 0.5f + 0.15f + 0.2f},
        {"keyboard", padKindNoRumble, false, false, false, false, false, 0.0f, 0.0f},
        {"steered with a wheel", padKindWheel, false, true, false, false, true, 0.0f, 0.0f},
        {"computer car", padKindGamepad, true, false, false, false, true, 0.0f, 0.0f},
        {"computer car, no rumble", padKindNoRumble, true, false, false, false, false, 0.0f, 0.0f},
        {"wreck moving", padKindGamepad, false, false, true, true, true, 0.8f, 0.8f},
        {"wreck at rest", padKindGamepad, false, false, true, false, true, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        padResetAll();
        CarData* car = makeCar(0, classTopFuel, c.computer);
        carPadDeviceKind[0] = c.kind;
        carLanes[0].wheelFlag = c.wheel ? 1 : 0;
        car->idleRevs = 1000.0f;
        car->revLimit = 10000.0f;
        car->revs = 5000.0f;
        car->throttle = 50.0f;
        car->velocity = Vector3{};
        car->speedMph = 0.0f;
        // The crash bodies exist in every case but are built asleep; only the moving wreck is
        // woken below, so the wreck at rest differs from it in that alone.
        carBreakApart(0);
        if (c.crashed) {
            car->crashed = 1;
            // Both wreck cases carry the same pulse. It reaches the two motors at full strength
            // while the wreck moves, and not at all once it lies still.
            car->rumblePulse = 0.8f;
            if (c.wreckMoving)
                carCrashStart(car, Vector3{0.0f, 0.0f, 0.1f}, Vector3{});
        }
        carRumbleAndShake(car);
        const RumbleRecord& r = padRumble[0];
        EXPECT_EQ(r.active, c.started ? 1 : 0);
        if (c.started) {
            EXPECT_NEAR(r.strength, c.strength, 1e-5f);
            EXPECT_NEAR(r.scale, c.scale, 1e-5f);
        }
        carDestroyLane(0);
        objectReclaimDead();
    }
    // The device kind belongs to the pad and outlives the car, so it is put back for later tests.
    carPadDeviceKind[0] = 0;
}

}  // namespace
