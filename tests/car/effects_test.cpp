/*
 * Checks the traces a car leaves: decals stamped on a triangle, tyre smoke, skid marks, the
 * recorded groove and the water thrown up at staging. The pools are globals, so the fixtures and
 * tests set or clear those pointers before they drive the car code frame by frame. Results are
 * read straight from a pool, as its used count and the slots below it. The water tests also watch
 * the cursors of the race random pool, which the spray itself must not move.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "view/camera/cameras.h"
#include "kit/common/random_pool.h"
#include "car/effects/car_effects.h"
#include "objects/fx/decal_stamp.h"
#include "car/race.h"
#include "car/start/staging.h"
#include "car/step/car_object.h"
#include "car_test_support.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_context.h"
#include "objects/fx/fx_internal.h"
#include "objects/objects.h"

namespace {

// Gives every test an empty four-slot decal pool and a camera in slot 0. A fatal failure in SetUp
// keeps the test body from running, so the bodies use pool without checking it again.
class DecalStampTest : public CarTest {
protected:
    void SetUp() override
    {
        CarTest::SetUp();
        objectRunDistanceLimit = 100.0f;
        currentCameraSlot = 0;
        cameraSlots[0].eye = Vector3{0.2f, 1.0f, 0.1f};  // straight above the stamped point
        pool = decalObjectCreate(nullptr, nullptr, nullptr, 4, nullptr, "decals");
        ASSERT_NE(pool, nullptr);
    }
    GenObject* pool = nullptr;
};

float length(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

TEST_F(DecalStampTest, SquareFlatOnTheTriangleNudgedTowardsTheCamera)
{
    // The triangle lies in the plane y = 0, so its normal runs along y and the nudge towards the
    // camera shows up in y alone.
    const Vector3 triangle[3] = {{-1.0f, 0.0f, -1.0f}, {-1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}};
    const Vector3 point{0.2f, 0.0f, 0.1f};
    const std::uint32_t colour = 0xFF8040C0u;
    DecalSlot* entry = decalStampOnTriangle(pool, 0.05f, &point, triangle, &colour, 180, 1, 0.002f);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(pool->decalsUsed, 1);
    for (const Vector3& corner : entry->corners) {
        EXPECT_NEAR(corner.y, 0.002f, 1e-6f) << "in the plane, 0.002 towards the camera";
        // Height is left out so that the nudge cannot lengthen the offset. A half side of 0.05
        // puts each corner 0.05 * 1.414, about 0.0707, from the point.
        const Vector3 offset{corner.x - point.x, 0.0f, corner.z - point.z};
        EXPECT_NEAR(length(offset), 0.05f * std::sqrt(2.0f), 1e-5f);
    }
    EXPECT_EQ(entry->colours[0], colour);
    EXPECT_NEAR(entry->effect[1].f, 0.002f, 1e-6f);                // the centre
    // Words 3 to 5 and 6 to 8 hold two perpendicular vectors, the first as long as the half side.
    const Vector3 r{entry->effect[3].f, entry->effect[4].f, entry->effect[5].f};
    const Vector3 s{entry->effect[6].f, entry->effect[7].f, entry->effect[8].f};
    EXPECT_NEAR(length(r), 0.05f, 1e-6f);
    EXPECT_NEAR(r.x * s.x + r.y * s.y + r.z * s.z, 0.0f, 1e-7f);
    EXPECT_EQ(entry->effect[9].f, 0.002f);
    EXPECT_EQ(entry->effect[10].i, 180);
    EXPECT_EQ(entry->effect[11].i, 1);
}

TEST_F(DecalStampTest, RefusedOutOfViewOnADegenerateTriangleOrInAFullPool)
{
    const Vector3 flat[3] = {{-1.0f, 0.0f, -1.0f}, {-1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}};
    // Three points on the x axis span no area, so their edges give no normal to lay a square on.
    const Vector3 line[3] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}};
    const Vector3 near{0.0f, 0.0f, 0.0f};
    const Vector3 far{500.0f, 0.0f, 0.0f};
    EXPECT_EQ(decalStampOnTriangle(pool, 0.05f, &far, flat, nullptr, 0, 0, 0.0f), nullptr);
    EXPECT_EQ(decalStampOnTriangle(pool, 0.05f, &near, line, nullptr, 0, 0, 0.0f), nullptr);
    EXPECT_EQ(decalStampOnTriangle(nullptr, 0.05f, &near, flat, nullptr, 0, 0, 0.0f), nullptr);
    // A refusal must not use up a slot, or the four stamps below could not all fit.
    EXPECT_EQ(pool->decalsUsed, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(decalStampOnTriangle(pool, 0.05f, &near, flat, nullptr, 0, 0, 0.0f), nullptr);
    EXPECT_EQ(decalStampOnTriangle(pool, 0.05f, &near, flat, nullptr, 0, 0, 0.0f), nullptr);
}

TEST_F(CarTest, SignedRandomNeverReachesMinusOne)
{
    // On an even spread about 100 of the 20000 draws fall below -0.99 and as many above 0.99, so
    // reaching both ends is no matter of luck.
    float low = 1.0f;
    float high = -1.0f;
    for (int i = 0; i < 20000; ++i) {
        const float r = randomSignedFloat();
        ASSERT_GT(r, -1.0f);
        ASSERT_LE(r, 1.0f);
        low = std::min(low, r);
        high = std::max(high, r);
    }
    EXPECT_LT(low, -0.99f);
    EXPECT_GT(high, 0.99f);
}

TEST(GrooveTable, IndexOfAZStaysInsideTheTable)
{
    // The cases fit (z + 1) * 10 cut towards zero: 2.95 gives 39.5 and so 39, -1.05 gives -0.5 and
    // so 0, while 3.0 gives 40 and is refused. NaN and -1e30 have no int value and converting them
    // is undefined in C++, so they have to be refused before the conversion.
    struct Case {
        float z;
        int index;
    } const cases[] = {{-1.0f, 0},  {-1.05f, 0},  {0.0f, 10},  {2.9f, 39},   {2.95f, 39},
                       {3.0f, -1},  {-1.2f, -1},  {40.0f, -1}, {NAN, -1},    {-1e30f, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(carGrooveIndex(c.z), c.index) << c.z;
}

TEST_F(CarTest, SpinningTyresSmokeThenMarkTheStripAndRecordTheGroove)
{
    // A car on the line-lock spinning its tyres smokes at once but leaves no
    // mark until the skid level reaches 0.04; rolling on, it lays marks and
    // records where its tyres ran; where they never ran the groove keeps 5000.
    skidMarkPool = nullptr;
    CarData* car = makeCar(0, classProStock);
    car->racePhase = phaseBurnout;
    car->lineLock = 1;
    car->wheelspin = 1;
    car->gear = 1;
    car->throttle = 100.0f;
    placeFrontWheel(car, -0.8f);
    std::int32_t framesToMark = 0;
    // The bound of 100 frames ends the loop if the level never climbs, and the check on skidLevel
    // after it then fails. The null check also covers the call that brings the level to 0.04, so
    // marks start on a later call.
    while (car->skidLevel < 0.04f && framesToMark < 100) {
        carEmitEffects(car);
        ++framesToMark;
        EXPECT_EQ(skidMarkPool, nullptr);
    }
    EXPECT_GT(framesToMark, 1);
    EXPECT_GE(car->skidLevel, 0.04f);
    // Forty steps of 0.05 carry the car 2.0 units along z. The groove index covers about 4 units,
    // from -1 to 3, so some entries are written and others must still hold 5000.
    for (std::int32_t frame = 0; frame < 40; ++frame) {
        car->body.position.z += 0.05f;
        carEmitEffects(car);
    }
    ASSERT_NE(skidMarkPool, nullptr);
    EXPECT_GT(skidMarkPool->decalsUsed, 0);
    std::int32_t recorded = 0;
    for (const float x : car->grooveX) {
        if (x != 5000.0f) {
            ++recorded;
            EXPECT_NEAR(x, car->body.position.x + car->partOffsets[carPartRearWheel].x, 0.001f);
        }
    }
    EXPECT_GT(recorded, 5);
    EXPECT_LT(recorded, carGrooveEntries) << "where the tyres never ran the table keeps 5000";
    for (const DecalSlot* d = skidMarkPool->decals; d < skidMarkPool->decals + skidMarkPool->decalsUsed; ++d)
        EXPECT_LE(d->colours[0] >> 24, 127u) << "marks are at most half opaque";
    // Without spin the level fades.
    car->wheelspin = 0;
    car->lineLock = 0;
    car->racePhase = phaseLaunched;
    const float level = car->skidLevel;
    carEmitEffects(car);
    EXPECT_LT(car->skidLevel, level);
}

// Clears the global pool pointers after the base SetUp and again before the base TearDown, so no
// test meets the pools of the one before.
class WaterSprayTest : public CarTest {
protected:
    void SetUp() override
    {
        CarTest::SetUp();
        // A fresh object pool: forget the last test's spray pools.
        waterSprayManager = waterFoamPool = nullptr;
    }
    void TearDown() override
    {
        waterSprayManager = waterFoamPool = nullptr;
        CarTest::TearDown();
    }
    // The race pool's cursors: any draw moves one of them.
    static std::vector<const void*> raceCursors()
    {
        // Stores where each channel's float and int cursors point, so two equal snapshots stand
        // for no draw in between.
        std::vector<const void*> c;
        for (int i = 0; i < randomPoolChannels; ++i) {
            c.push_back(randomPool.floatCursor[i]);
            c.push_back(randomPool.intCursor[i]);
        }
        return c;
    }
    // A car whose rear wheel sits in the water box, off its centre.
    CarData* carInWaterBox()
    {
        CarData* car = makeCar(0, classTopFuel, true);
        car->racePhase = phaseRollUp;
        // The wheel stands at position.z plus its own offset, so taking the offset off here leaves
        // the wheel itself at the box position plus 0.05.
        car->body.position.z = car->startLine.z + waterBoxZ - car->partOffsets[carPartRearWheel].z + 0.05f;
        return car;
    }
};

TEST_F(WaterSprayTest, FourDropsRiseAtTheWheelWithinTheJitterAndTheRacePoolIsUntouched)
{
    struct Case {
        bool rear;
        std::int32_t wheel;
        float size;
        float rise;
        float jitter;
    };
    const Case cases[] = {
        {true, carPartRearWheel, 0.025f, 0.0025f, 0.02f},
        {false, carPartFrontWheel, 0.003f, 0.0021f, 0.01f},
    };
    CarData* car = carInWaterBox();
    ASSERT_NE(car, nullptr);
    waterSprayManagerCreate(350);
    GenObject* pool = waterSprayManager;
    ASSERT_NE(pool, nullptr);
    for (const Case& c : cases) {
        const Vector3 wheel = carPartPosition(car, c.wheel);
        float spreadX = 0.0f;
        float spreadZ = 0.0f;
        // Many bursts, so the jitter is seen to reach out but never past its bound.
        for (int burst = 0; burst < 40; ++burst) {
            const std::int32_t before = pool->slotsUsed;
            const auto cursors = raceCursors();
            carWaterSpray(car, c.rear);
            EXPECT_EQ(raceCursors(), cursors) << "the race pool replays runs; the spray must not draw on it";
            ASSERT_EQ(pool->slotsUsed - before, 4) << (c.rear ? "rear" : "front");
            // Slots from before up to slotsUsed are the four drops of this burst. Jitter applies
            // to x and z, while height, size and rise are exact.
            for (std::int32_t i = before; i < pool->slotsUsed; ++i) {
                const ObjectSlot& drop = pool->slots[i];
                EXPECT_LE(std::fabs(drop.position.x - wheel.x), c.jitter);
                EXPECT_LE(std::fabs(drop.position.z - wheel.z), c.jitter);
                EXPECT_EQ(drop.position.y, wheel.y);
                EXPECT_EQ(drop.size, c.size);
                EXPECT_EQ(drop.extra[waterWord::velocity + 1].f, c.rise) << "the drops rise";
                EXPECT_EQ(drop.extra[waterWord::inFlight].i, 1);
                EXPECT_GT(slotAlpha(drop.colour), 1u) << "a drop below alpha 2 dies at once";
                spreadX = std::max(spreadX, std::fabs(drop.position.x - wheel.x));
                spreadZ = std::max(spreadZ, std::fabs(drop.position.z - wheel.z));
            }
            pool->slotsUsed = before;  // room for the next burst
        }
        EXPECT_GT(spreadX, c.jitter * 0.5f);
        EXPECT_GT(spreadZ, c.jitter * 0.5f);
    }
}

TEST_F(WaterSprayTest, StagingSpraysOnTheFramesItsRaceDrawPicks)
{
    // The one-in-four choice stays with the race pool's draw in the staging step.
    CarData* car = carInWaterBox();
    ASSERT_NE(car, nullptr);
    waterSprayManagerCreate(350);
    GenObject* pool = waterSprayManager;
    ASSERT_NE(pool, nullptr);
    int sprays = 0;
    for (int frame = 0; frame < 40; ++frame) {
        // Peeks at the coming draw and puts the whole pool back, so the staging step makes the
        // same draw. Low bits 00 pick a spray, one value in four, and a picked frame adds 8 drops:
        // 4 at the rear wheel and 4 at the front. The forecast holds only while this choice is the
        // first integer the step draws.
        const RandomPool saved = randomPool;
        const bool picked = (randomPoolInt() & 3u) == 0;
        randomPool = saved;
        const std::int32_t before = pool->slotsUsed;
        carStagingStep(car);
        EXPECT_EQ(pool->slotsUsed - before, picked ? 8 : 0) << "frame " << frame;
        sprays += picked;
    }
    EXPECT_GT(sprays, 0);
    EXPECT_LT(sprays, 40);
    EXPECT_EQ(car->tyreCondition, waterBoxTyre);
}

TEST_F(WaterSprayTest, WithoutTheLevelsPoolsNothingHappens)
{
    CarData* car = carInWaterBox();
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(waterSprayManager, nullptr);
    // SetUp has left both pool pointers null. Spraying must then do nothing, even for a null car,
    // and the staging step must still set the tyre condition without creating the spray pool.
    const auto cursors = raceCursors();
    carWaterSpray(car, true);
    carWaterSpray(car, false);
    carWaterSpray(nullptr, true);
    EXPECT_EQ(raceCursors(), cursors);
    for (int frame = 0; frame < 8; ++frame)
        carStagingStep(car);
    EXPECT_EQ(car->tyreCondition, waterBoxTyre);
    EXPECT_EQ(waterSprayManager, nullptr);
}

}  // namespace
