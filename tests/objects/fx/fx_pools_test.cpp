// The effect pools as data: what an emission writes, how slots age and when
// they retire, full and missing pools, density thinning, the pool globals,
// the random draws of the effects, and pool sizes and indices from data.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "view/camera/cameras.h"
#include "kit/loop/frame_words.h"
#include "kit/common/random_pool.h"
#include "engine/core/frame.h"
#include "engine/plugins/random.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "fx_test_support.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_clones.h"
#include "objects/fx/fx_context.h"
#include "objects/fx/fx_internal.h"
#include "objects/level.h"

namespace {

// The height of 0.5 gives vertical motion room to show: a puff rises from it to 0.502, and a spark
// thrown down from it ends at 0.001.
const Vector3 origin{0.0f, 0.5f, 0.0f};

class FxPools : public FxTest {};

// Reads slots 0 to slotsUsed - 1 in slot order, so a comparison with the result checks the order
// of a trail as well as its values.
std::vector<std::int32_t> alphas(const GenObject* pool)
{
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < pool->slotsUsed; ++i)
        out.push_back(slotAlpha(pool->slots[i].colour));
    return out;
}

TEST_F(FxPools, SparksFadeByTwoFallAndBounceThenRetire)
{
    spriteSparkPoolCreate(&origin, fxSlotSparkRed);
    ASSERT_NE(spriteSparkPool, nullptr);
    // The last float of the emission spreads each velocity component: 0.01 upward with a spread of
    // 0.002 gives y from 0.008 to 0.012, and x within 0.002 of zero.
    const Vector3 up{0.0f, 0.01f, 0.0f};
    spriteSparkEmit(&origin, &up, 0.05f, 0.002f, 3);
    ASSERT_EQ(spriteSparkPool->slotsUsed, 3);
    for (std::int32_t i = 0; i < 3; ++i) {
        const ObjectSlot& s = spriteSparkPool->slots[i];
        EXPECT_GE(alpha(s), 127);
        EXPECT_LE(alpha(s), 190);
        const Vector3 v = slotVector(s, sparkWord::velocity);
        EXPECT_LE(std::fabs(v.x), 0.002f);
        EXPECT_GT(v.y, 0.008f - 1e-6f);
        EXPECT_LE(v.y, 0.012f + 1e-6f);
        EXPECT_FLOAT_EQ(s.size, 0.05f);
    }
    const std::int32_t first = alpha(spriteSparkPool->slots[0]);
    const float y = spriteSparkPool->slots[0].position.y;
    step(spriteSparkPool);
    EXPECT_EQ(alpha(spriteSparkPool->slots[0]), first - 2);
    // The velocity is read after the step. The spark must therefore have moved by the velocity the
    // handler left in the slot, not by an older value.
    const float vy = slotVector(spriteSparkPool->slots[0], sparkWord::velocity).y;
    EXPECT_NEAR(spriteSparkPool->slots[0].position.y - y, vy, 1e-6f);
    // Each spark lives (alpha - 1) / 2 frames more at most, then goes.
    step(spriteSparkPool, 100);
    // The count suffices for any random start: the largest alpha, 190, falls by 2 a frame and is
    // used up within 95 steps.
    EXPECT_EQ(spriteSparkPool->slotsUsed, 0);
    // A spark never goes below the strip: it bounces at 0.001.
    spriteSparkEmit(&origin, nullptr, 0.05f, 0.0f, 1);
    // Word velocity + 1 is the y component. At -1 a frame from height 0.5 the spark would pass the
    // ground in one step, which forces the bounce: the height is held at 0.001 and the y velocity
    // turns positive.
    slotFloat(spriteSparkPool->slots[0], sparkWord::velocity + 1) = -1.0f;
    step(spriteSparkPool);
    EXPECT_FLOAT_EQ(spriteSparkPool->slots[0].position.y, 0.001f);
    EXPECT_GT(slotVector(spriteSparkPool->slots[0], sparkWord::velocity).y, 0.0f);
}

TEST_F(FxPools, FullPoolsRefuseCleanlyAndMissingPoolsIgnoreEmissions)
{
    // No pool has been created yet, so the spark, fire and splat emitters find null globals, and
    // the smoke emitter is handed a null pool. They must return without creating an object, which
    // the live count shows.
    spriteSparkEmit(&origin, nullptr, 0.1f, 0.0f, 5);
    fireEmit(&origin, 20, 0.0f, 0.1f, nullptr);
    smokeEmit(&origin, nullptr, 0.1f, 0.0f, nullptr, 1, 0.0f, nullptr);
    decalSplatEmit(&origin, &origin, &origin, &origin, 0, 0);
    EXPECT_EQ(objectLiveCount(), 0);

    spriteSparkPoolCreate(&origin, 0);
    // A request far beyond the capacity fills the pool to its 400 slots and drops the rest, so the
    // excess is not an error for the caller.
    spriteSparkEmit(&origin, nullptr, 0.1f, 0.0f, 1000000);
    EXPECT_EQ(spriteSparkPool->slotsUsed, 400);
    spriteTrailSparkPoolCreate(&origin, 0);
    // One trail spark takes five slots, so 101 of them ask for 505 and only 100 fit in the 500.
    spriteTrailSparkEmit(&origin, nullptr, 0.1f, 0.0f, 101, slotRgba(1, 2, 3, 4));
    EXPECT_EQ(trailSparkPool->slotsUsed, 500);
    // Four slots left: a trail needs five and is refused whole.
    trailSparkPool->slotsUsed = 496;
    spriteTrailSparkEmit(&origin, nullptr, 0.1f, 0.0f, 1, 0);
    EXPECT_EQ(trailSparkPool->slotsUsed, 496);
    decalSplatPoolCreate(&origin, 0);
    // One splat more than the pool holds: the last emission finds it full and must leave the count
    // at 400.
    for (int i = 0; i < 401; ++i)
        decalSplatEmit(&origin, &origin, &origin, &origin, slotRgba(1, 1, 1, 50), 0);
    EXPECT_EQ(decalSplatPool->decalsUsed, 400);
}

TEST_F(FxPools, TrailSparksFadeDownTheTrailAndFollowTheirHead)
{
    spriteTrailSparkPoolCreate(&origin, fxSlotSparkGray);
    const Vector3 ahead{0.0f, 0.0f, 0.1f};
    // The colour carries alpha 0, yet the head starts at 127, so the start alpha does not come
    // from the colour passed in.
    spriteTrailSparkEmit(&origin, &ahead, 0.02f, 0.0f, 1, slotRgba(127, 100, 50, 0));
    ASSERT_EQ(trailSparkPool->slotsUsed, 5);
    // Each later slot has a fifth less of the head's alpha, cut to a whole number: 127 x 4/5 =
    // 101.6 gives 101, then 76.2, 50.8 and 25.4 give 76, 50 and 25.
    EXPECT_EQ(alphas(trailSparkPool), (std::vector<std::int32_t>{127, 101, 76, 50, 25}));
    step(trailSparkPool);
    // The head loses 10 and the rest are derived from it again, not faded on their own: 117 x 4/5
    // = 93.6 gives 93. Taking 10 from the old 101 would give 91.
    EXPECT_EQ(alphas(trailSparkPool), (std::vector<std::int32_t>{117, 93, 70, 46, 23}));
    EXPECT_NEAR(trailSparkPool->slots[0].position.z, 0.1f, 1e-6f);
    // Each step moves the head by its velocity, while slot 1 takes the place the head had one
    // frame earlier: 0.0 after the first step and 0.1 after the second.
    EXPECT_NEAR(trailSparkPool->slots[1].position.z, 0.0f, 1e-6f);
    step(trailSparkPool);
    EXPECT_NEAR(trailSparkPool->slots[1].position.z, 0.1f, 1e-6f);
    step(trailSparkPool, 10);
    ASSERT_EQ(trailSparkPool->slotsUsed, 5);
    // Twelve steps have run by now, so the head is at 127 - 12 x 10 = 7. The next step retires the
    // trail's five slots together.
    EXPECT_EQ(alpha(trailSparkPool->slots[0]), 7);
    step(trailSparkPool);
    EXPECT_EQ(trailSparkPool->slotsUsed, 0) << "7 is not above the fade of 10";
}

// Density is tested by count: 100 single emissions go to each pool. At 0 none may land and at 100
// all must, while 50 leaves the number to chance.
TEST_F(FxPools, TheDensityPercentageThinsSparksSmokeAndFeedbackSprites)
{
    spriteSparkPoolCreate(&origin, 0);
    smokePoolsCreate(&origin, 0, &smokePools[0]);
    feedbackSpritePoolCreate(200);
    const std::uint32_t grey = slotRgba(60, 60, 60, 80);
    struct Case {
        float density;
        std::int32_t fewest;
        std::int32_t most;
    };
    // The middle case has wide bounds because its draws are random. With an even chance per
    // emission the standard deviation is 5, so 25 and 75 lie five deviations from the mean and the
    // test does not fail by luck.
    for (const Case& c : {Case{0.0f, 0, 0}, Case{100.0f, 100, 100}, Case{50.0f, 25, 75}}) {
        effectsDensity = c.density;
        // Setting the counts to 0 empties the pools without destroying them, so each density
        // starts from the same objects.
        spriteSparkPool->slotsUsed = smokePools[0]->slotsUsed = feedbackSpritePool->slotsUsed = 0;
        for (int i = 0; i < 100; ++i) {
            spriteSparkEmit(&origin, nullptr, 0.1f, 0.0f, 1);
            smokeEmit(&origin, nullptr, 0.1f, 0.0f, &grey, 1, 1.0f, smokePools[0]);
            feedbackSpriteEmit(&origin, 0.0f, 0.1f, nullptr, 100, 0, nullptr);
        }
        for (const GenObject* pool : {spriteSparkPool, smokePools[0], feedbackSpritePool}) {
            EXPECT_GE(pool->slotsUsed, c.fewest) << c.density;
            EXPECT_LE(pool->slotsUsed, c.most) << c.density;
        }
    }
}

TEST_F(FxPools, EffectsNeverDrawFromTheRaceRandomStreams)
{
    ASSERT_EQ(randomPoolInit(randomPoolDefaultSize), 1);
    randomSeed(1234);
    // The cursors are compared as pointers, since a draw from the pool moves them. Comparing
    // values could miss a draw that happened to return the same number.
    const float* floatCursor = randomPool.floatCursor[0];
    const std::uint32_t* intCursor = randomPool.intCursor[0];
    // Takes the first number after seed 1234, and the seed is then set again below. If anything
    // draws from the engine generator in between, the final randomNext returns a later number of
    // the sequence and the test fails.
    const std::uint32_t engineNext = [] {
        randomSeed(1234);
        return randomNext();
    }();
    randomSeed(1234);

    // Every emitter and every handler that draws numbers, with the camera
    // near and then far from a fog bank owner.
    spriteSparkPoolCreate(&origin, 0);
    spriteTrailSparkPoolCreate(&origin, 0);
    floorDustPoolCreate(&origin, 0);
    smokePoolsCreate(&origin, 0, &smokePools[0]);
    feedbackSpritePoolCreate(50);
    decalShinyPuddlePoolCreate(&origin, 0);
    decalRainPuddlePoolCreate();
    firePoolsCreate(50);
    GenObject* napalm = napalmPoolsCreate(5);
    ASSERT_NE(napalm, nullptr);
    const std::uint32_t grey = slotRgba(60, 60, 60, 80);
    // Density 0 and 30 are included because thinning an emission takes a random decision too, and
    // that draw must also come from the effects' own stream.
    for (float density : {0.0f, 30.0f, 100.0f}) {
        effectsDensity = density;
        spriteSparkEmit(&origin, nullptr, 0.1f, 0.1f, 3);
        spriteTrailSparkEmit(&origin, nullptr, 0.1f, 0.1f, 2, grey);
        floorDustEmit(&origin, nullptr, 0.1f, 0.01f, 0.2f, 60, 1);
        smokeEmit(&origin, nullptr, 0.1f, 0.0f, &grey, 1, 3.0f, smokePools[0]);
        feedbackSpriteEmit(&origin, 0.1f, 0.1f, nullptr, -80, feedbackWobble, nullptr);
        decalShinyPuddleEmit(&origin, 0.2f, 1, grey);
        decalRainPuddleEmit(&origin, 0.2f, 0.001f, 1, grey, 0.01f);
        fireEmit(&origin, 30, 0.1f, 0.1f, nullptr);
    }
    const std::uint32_t patchColour = slotRgba(10, 10, 10, 60);
    objectSlotAddQuad(napalm, &origin, &origin, &origin, &origin, &patchColour);
    // A patch needs burn time left to throw fire balls, so without this the random draws in the
    // napalm handler would not be reached.
    napalm->decals[0].effect[decalWord::burn].f = 1.0f;
    // The limit lies between the two distances used below: 1 is inside it and 1.0e6 is far
    // outside.
    objectRunDistanceLimit = 100.0f;
    GenObject* owner = objectCreateNamed(&origin, -1, objKindCode, fogBankProximity, "fog");
    owner->scale = Vector3{0.3f, 0.0f, 0.0f};
    // Near, far, near takes the fog bank through creation, removal and a second creation, so the
    // draws made while building a bank are covered twice.
    for (float distance : {1.0f, 1.0e6f, 1.0f}) {
        owner->cameraDistance = distance;
        fogBankProximity(owner);
        for (GenObject* o = objectAllList; o; o = o->allNext) {
            // The owner is skipped because its handler, fogBankProximity, has just been called
            // directly. Running it here as well would count as a second frame.
            if (o->update && o != owner)
                o->update(o);
        }
        // Compaction and reclaiming wait until the walk has ended, because the loop still needs
        // allNext of the objects it visits, including one whose handler has just destroyed it.
        objectCompactSlots();
        objectReclaimDead();
    }
    EXPECT_NE(static_cast<GenObject*>(owner->words7[0].p), nullptr) << "the bank is there again";
    EXPECT_EQ(randomPool.floatCursor[0], floatCursor);
    EXPECT_EQ(randomPool.intCursor[0], intCursor);
    EXPECT_EQ(randomNext(), engineNext);
    randomPoolFree();
}

TEST_F(FxPools, TheEffectStreamRepeatsAfterTheSameSeed)
{
    spriteSparkPoolCreate(&origin, 0);
    auto emit = [&] {
        // Emptying the pool makes both runs write slots 0 to 9. Otherwise the second run would
        // append its sparks and return those of the first as well.
        spriteSparkPool->slotsUsed = 0;
        fxRandomSeed(77);
        spriteSparkEmit(&origin, nullptr, 0.1f, 0.5f, 10);
        std::vector<float> out;
        for (std::int32_t i = 0; i < spriteSparkPool->slotsUsed; ++i) {
            const Vector3 v = slotVector(spriteSparkPool->slots[i], sparkWord::velocity);
            out.insert(out.end(), {v.x, v.y, v.z, static_cast<float>(alpha(spriteSparkPool->slots[i]))});
        }
        return out;
    };
    // Each call seeds the stream itself, so the result does not depend on which of the two
    // arguments is evaluated first.
    EXPECT_EQ(emit(), emit());
    // The upper bound is exclusive: code that scales such a number to an index relies on 1.0 not
    // coming up.
    for (int i = 0; i < 10000; ++i) {
        const float f = fxRandomFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
    }
}

TEST_F(FxPools, SmokeDriftsWithTheWindFadesOnOddStepsAndDiesBelowItsFade)
{
    smokePoolsCreate(&origin, 0, &smokePools[1]);
    ASSERT_NE(smokePools[1], nullptr);
    smokePoolsCreate(&origin, 0, &smokePools[1]);
    EXPECT_EQ(objectLiveCount(), 1) << "a second create leaves the pool";
    smokeWind = Vector3{0.001f, 0.0f, 0.0007f};
    const std::uint32_t grey = slotRgba(60, 60, 60, 10);
    const Vector3 v{0.01f, 0.0f, 0.0f};
    // Two puffs share the pool: slot 0 loses 3 on each odd step, and slot 1, emitted next with
    // fade 0, must outlive it.
    smokeEmit(&origin, &v, 0.1f, 0.01f, &grey, 3, 0.0f, smokePools[1]);
    smokeEmit(&origin, nullptr, 0.1f, 0.0f, &grey, 0, 0.0f, smokePools[1]);
    step(smokePools[1]);
    const ObjectSlot& puff = smokePools[1]->slots[0];
    // Only part of the wind reaches a puff: 0.001 x 0.6 = 0.0006 is added to its own 0.01 a frame.
    // The height gains 0.002 although neither the velocity nor the wind has a y part.
    EXPECT_NEAR(puff.position.x, 0.01f + 0.0006f, 1e-6f);
    EXPECT_NEAR(puff.position.y, 0.502f, 1e-6f);
    EXPECT_NEAR(puff.size, 0.11f, 1e-6f);
    EXPECT_EQ(alpha(puff), 10) << "step 0 is even";
    step(smokePools[1]);
    EXPECT_EQ(alpha(smokePools[1]->slots[0]), 7);
    // The frame counter runs from 2 to 5 here, and its odd values 3 and 5 take the alpha from 7 to
    // 4 and then to 1.
    step(smokePools[1], 4);
    ASSERT_EQ(smokePools[1]->slotsUsed, 2);
    EXPECT_EQ(alpha(smokePools[1]->slots[0]), 1) << "10, 10, 7, 7, 4, 4, 1";
    // This step is even, so no fade is due, and still the puff goes. The test of the alpha against
    // the fade is thus made on every step, not just on those that fade.
    step(smokePools[1]);
    EXPECT_EQ(smokePools[1]->slotsUsed, 1) << "below its fade of 3 it goes";
    step(smokePools[1], 1000);
    EXPECT_EQ(smokePools[1]->slotsUsed, 1) << "fade 0 never dies";
    // Fade 0 gives a puff no end of its own, so the startup flag is what clears it: one step with
    // the flag set empties the pool.
    startupFramesFlag = 1;
    step(smokePools[1]);
    EXPECT_EQ(smokePools[1]->slotsUsed, 0);
    // A pool that is not a smoke pool is refused.
    spriteSparkPoolCreate(&origin, 0);
    smokeEmit(&origin, nullptr, 0.1f, 0.0f, &grey, 1, 0.0f, spriteSparkPool);
    EXPECT_EQ(spriteSparkPool->slotsUsed, 0);
}

// A negative alpha asks for a fade in, its magnitude being the peak. The sprite starts at 8 and
// gains 16 a step until 88 + 16 = 104 is held to 100, then it loses 2 a step.
TEST_F(FxPools, AFeedbackSpriteFadesInHoldsThenFadesOut)
{
    feedbackSpritePoolCreate(10);
    feedbackSpriteEmit(&origin, 0.0f, 0.1f, nullptr, -100, 0, nullptr);
    ASSERT_EQ(feedbackSpritePool->slotsUsed, 1);
    std::vector<std::int32_t> seen{alpha(feedbackSpritePool->slots[0])};
    for (int i = 0; i < 8; ++i) {
        step(feedbackSpritePool);
        seen.push_back(alpha(feedbackSpritePool->slots[0]));
    }
    EXPECT_EQ(seen, (std::vector<std::int32_t>{8, 24, 40, 56, 72, 88, 100, 98, 96}));
    // The last alpha seen was 96, and 45 steps of 2 bring it to 6, the lowest value that still
    // lives. One more step would make it 4.
    step(feedbackSpritePool, 45);
    ASSERT_EQ(feedbackSpritePool->slotsUsed, 1);
    EXPECT_EQ(alpha(feedbackSpritePool->slots[0]), 6);
    step(feedbackSpritePool);
    EXPECT_EQ(feedbackSpritePool->slotsUsed, 0) << "below 6 it goes";
    // Alphas out of range are held to a byte; flag 4 takes the second pool.
    feedbackSpriteEmit(&origin, 0.0f, 0.1f, nullptr, -100000, feedbackSecondPool, nullptr);
    feedbackSpriteEmit(&origin, 0.0f, 0.1f, nullptr, 100000, 0, nullptr);
    // Slot 0 is the sprite emitted last, which also shows that the one flagged for the second pool
    // did not take a place in the first.
    EXPECT_EQ(alpha(feedbackSpritePool->slots[0]), 255);
}

TEST_F(FxPools, FlamesBurnDownTheirAlphaAndTakeTheRampColours)
{
    fireEmit(&origin, 20, 0.0f, 0.2f, nullptr);
    firePoolsCreate(400);
    ASSERT_NE(firePools[0], nullptr);
    ASSERT_NE(firePools[1], nullptr);
    fireEmit(&origin, 20, 0.0f, 0.2f, nullptr);
    ASSERT_EQ(firePools[0]->slotsUsed, 1);
    // The second argument, 20, ends up as the alpha and serves as the life in frames: it falls by
    // one a step, is 1 after 19 steps and ends on the 20th.
    EXPECT_EQ(firePools[0]->slots[0].colour, slotRgba(127, 80, 40, 20));
    for (int frame = 1; frame <= 19; ++frame)
        step(firePools[0]);
    EXPECT_EQ(firePools[0]->slotsUsed, 1);
    EXPECT_EQ(alpha(firePools[0]->slots[0]), 1);
    step(firePools[0]);
    EXPECT_EQ(firePools[0]->slotsUsed, 0) << "killed on its 20th frame";

    const ColourRamp flame{{127, 80, 40, 64}, {127, 60, 0, 32}, {80, 0, 0, 0}, 1.0f};
    EXPECT_EQ(rampColour(flame, 0.0f), slotRgba(127, 80, 40, 64));
    // The middle colour sits at half the ramp's length, so 0.25 is midway between the first two:
    // green (80 + 60) / 2 = 70, blue (40 + 0) / 2 = 20, alpha (64 + 32) / 2 = 48.
    EXPECT_EQ(rampColour(flame, 0.25f), slotRgba(127, 70, 20, 48));
    EXPECT_EQ(rampColour(flame, 1.0f), slotRgba(80, 0, 0, 0));
    EXPECT_EQ(rampColour(flame, 7.0f), slotRgba(80, 0, 0, 0));
    // Not a number gives the first colour, while an age past the end holds the last one, so no age
    // reads outside the three colours.
    EXPECT_EQ(rampColour(flame, NAN), slotRgba(127, 80, 40, 64));
    // Destroying one fire pool forgets both.
    objectDestroy(firePools[1]);
    EXPECT_EQ(firePools[0], nullptr);
}

TEST_F(FxPools, SplatsHoldTheirAlphaAndRainPuddlesGrowFadeAndStandStillWhenPaused)
{
    decalSplatPoolCreate(&origin, fxSlotSkidBlob);
    const Vector3 c[4] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    decalSplatEmit(&c[0], &c[1], &c[2], &c[3], slotRgba(10, 20, 30, 200), slotRgba(1, 2, 3, 9));
    ASSERT_EQ(decalSplatPool->decalsUsed, 1);
    // The alpha passed in, 200, is held to 127. The centre is the mean of the corners: x = (0 + 1
    // + 0 + 1) / 4 = 0.5.
    EXPECT_EQ(slotAlpha(decalSplatPool->decals[0].colours[0]), 127);
    EXPECT_NEAR(decalSplatPool->decals[0].effect[decalWord::centre].f, 0.5f, 1e-6f);
    step(decalSplatPool, 50);
    for (std::uint32_t corner : decalSplatPool->decals[0].colours)
        EXPECT_EQ(slotAlpha(corner), 127);

    decalRainPuddlePoolCreate();
    ASSERT_NE(decalRainPuddlePool, nullptr);
    // The two puddles differ in growth and in threshold: the first grows by 0.001 with threshold
    // 0, the second stays its size with threshold 2. The last argument is the height, which
    // replaces the 0.5 of the origin.
    decalRainPuddleEmit(&origin, 0.1f, 0.001f, 0, slotRgba(50, 50, 60, 90), 0.003f);
    decalRainPuddleEmit(&origin, 0.1f, 0.0f, 2, slotRgba(50, 50, 60, 9), 0.003f);
    // This reference names a slot, not a puddle. It remains valid for the first puddle because the
    // one that retires lies behind it, so compaction does not move slot 0.
    const DecalSlot& steady = decalRainPuddlePool->decals[0];
    const Vector3 before = steady.corners[0];
    EXPECT_FLOAT_EQ(before.y, 0.003f);
    gameState = 3;
    step(decalRainPuddlePool, 10);
    EXPECT_FLOAT_EQ(steady.corners[0].x, before.x) << "paused";
    gameState = 2;
    // Four frames hold two odd ones, so the second puddle goes from 9 to 5 and is still counted.
    // The next six take it to 3 and then 1, which is under its threshold.
    step(decalRainPuddlePool, 4);
    EXPECT_NE(steady.corners[0].x, before.x) << "grows";
    EXPECT_EQ(slotAlpha(steady.colours[0]), 90) << "threshold 0 never fades";
    EXPECT_EQ(decalRainPuddlePool->decalsUsed, 2);
    step(decalRainPuddlePool, 6);
    EXPECT_EQ(decalRainPuddlePool->decalsUsed, 1) << "9 - 2 on each odd frame reaches 2 or less";
}

TEST_F(FxPools, DistanceFadedObjectsShowFromTheirSecondFrameAndFadeOut)
{
    GenObject* object = objectCreateNamed(nullptr, -1, objKindCode, nullptr, "far");
    // The first word is the full alpha and the second the distance where fading begins. One unit
    // beyond it costs 85, from 200 to 115, so 3.5 units beyond nothing is left and the object is
    // not drawn.
    object->words49[0].i = 200;
    object->words49[1].f = 10.0f;
    struct Case {
        float distance;
        std::int32_t alpha;
        bool shown;  // drawn flag after the call
    };
    for (const Case& c : {Case{5.0f, 200, true}, Case{11.0f, 115, true}, Case{13.5f, 115, false}}) {
        object->cameraDistance = c.distance;
        distanceFadeDraw(object);
        // The alpha is compared only for a drawn object, so the 115 in the last case is not
        // tested.
        if (c.shown) {
            EXPECT_EQ(object->alpha, c.alpha) << c.distance;
        }
        EXPECT_EQ(object->word47.i, c.shown ? 1 : 0) << c.distance;
    }
}

TEST_F(FxPools, ThePickupGlowFollowsItsObjectUntilTheObjectGoes)
{
    GenObject* pool = pickupGlowCreate(4, 0);
    ASSERT_EQ(pool, pickupGlowPool);
    GenObject* followed = objectCreateNamed(&origin, -1, objKindCode, nullptr, "pickup");
    const std::uint32_t white = slotRgba(127, 127, 127, 127);
    const std::int32_t index = objectSlotAddOne(pool, &origin, 0.1f, 0.0f, &white);
    // A glow remembers its object by pool index and id together. The index finds the object
    // quickly, and the id tells whether that place still holds the same one.
    slotInt(pool->slots[index], glowWord::object) = followed->poolIndex;
    slotInt(pool->slots[index], glowWord::id) = static_cast<std::int32_t>(followed->id);
    cameraSlots[0].eye = Vector3{0.0f, 0.5f, -10.0f};
    followed->position = Vector3{2.0f, 0.5f, 0.0f};
    step(pool);
    EXPECT_NEAR(pool->slots[0].position.x, 2.0f, 1e-6f);
    // The glow takes the object's x but lies 0.3 beyond it in z, on the far side from the eye at z
    // = -10.
    EXPECT_NEAR(pool->slots[0].position.z, 0.3f, 1e-6f);
    objectDestroy(followed);
    objectReclaimDead();
    GenObject* reused = objectCreateNamed(&origin, -1, objKindCode, nullptr, "reused");
    // The new object must land in the same place for the test to mean anything: the index then
    // still points at a live object, and the different id alone makes the glow go.
    EXPECT_EQ(reused->poolIndex, followed->poolIndex);
    step(pool);
    EXPECT_EQ(pool->slotsUsed, 0);
}

TEST_F(FxPools, ASpeedBlurDrawsOnlyBetweenItsSpeedsAndDimsWithTheSlowerOnes)
{
    Camera* eye = cameraObjectCreate();
    TransformFrame* frame = frameCreate();
    cameraSetFrame(eye, frame);
    cameraSlots[0].camera = eye;
    currentCameraSlot = 0;
    GenObject* blur = speedBlurCreate(&origin, 0.05f, 60, nullptr, 0.4f);
    ASSERT_EQ(blur, speedBlurObject);
    struct Case {
        std::int32_t mode;
        float travel;
        std::int32_t alpha;  // -1: nothing drawn
    };
    // Speed is the distance from previousEye to eye. Above 0.09 the brightness follows (travel -
    // 0.09) x 2200 scaled by 240/256: 256 gives 240 and 64 gives 60. At 0.36 the product is 594,
    // and the result is held at 240. Mode 12 draws nothing even at a speed inside the range.
    const Case cases[] = {{22, 0.08f, -1}, {22, 0.37f, -1}, {12, 0.3f, -1}, {23, 0.09f + 256.0f / 2200.0f, 240},
                          {25, 0.36f, 240}, {24, 0.09f + 64.0f / 2200.0f, 60}};
    for (const Case& c : cases) {
        batches().clear();
        cameraSlots[0].mode = c.mode;
        cameraSlots[0].previousEye = Vector3{};
        cameraSlots[0].eye = Vector3{0.0f, 0.0f, c.travel};
        speedBlurDraw(blur);
        if (c.alpha < 0) {
            EXPECT_TRUE(batches().empty()) << c.mode << " " << c.travel;
            continue;
        }
        ASSERT_EQ(batches().size(), 2u);
        EXPECT_EQ(batches()[0].primitive, 4);
        // The blur was created with 60 streaks, and each adds two vertices to the first batch.
        EXPECT_EQ(batches()[0].vertices.size(), 120u);
        EXPECT_NEAR(vertexAlpha(batches()[1].vertices[0]), c.alpha, 1) << c.mode;
    }
    // The slot lets go of the camera before it is destroyed, so that the global table is not left
    // with a dangling pointer.
    cameraSlots[0].camera = nullptr;
    cameraObjectDestroy(eye);
    frameDestroy(frame);
    EXPECT_EQ(speedBlurCreate(&origin, 0.05f, 1, nullptr, 0.4f), nullptr) << "one streak divides by zero";
}

TEST_F(FxPools, PoolSizesAndIndicesFromDataAreBounded)
{
    EXPECT_EQ(fxPoolCreate(0), -1);
    EXPECT_EQ(fxPoolCreate(-5), -1);
    EXPECT_EQ(fxPoolCreate(1 << 30), -1);
    EXPECT_EQ(pickupGlowCreate(-1, 0), nullptr);
    // Counts this large overflow 32 bits once multiplied by slots or bytes: 0x40000000 x 4 and
    // 0x10000000 x 16 are both 2^32, which wraps to 0. They must be refused before such a product
    // sizes an allocation.
    EXPECT_EQ(dynamicParticlePoolCreate(&origin, 10.0f, 0, 0x7FFFFFFF), nullptr);
    EXPECT_EQ(lightReflectionsCreate(&origin, 10.0f, 0, 0x40000000), nullptr);
    EXPECT_EQ(spriteMuzzleFxCreate(0x20000000, 0, 0, 0), nullptr);
    EXPECT_EQ(napalmPoolsCreate(0x10000000), nullptr);
    EXPECT_EQ(burningDebrisCreate(-3, 0), nullptr);
    // A refused creation must also leave no half-built object behind.
    EXPECT_EQ(objectLiveCount(), 0);
    EXPECT_EQ(textureSlot(-1), nullptr);
    EXPECT_EQ(textureSlot(textureSlotCount), nullptr);

    GenObject* owner = objectCreateNamed(&origin, -1, objKindCode, nullptr, "fog");
    EXPECT_EQ(fogBankCreate(owner, 0.0f, 0.0f), nullptr) << "radius 0 makes no sprites";
    EXPECT_EQ(fogBankCreate(owner, NAN, 0.0f), nullptr);
    // A huge radius is not refused but held to the slot limit, unlike the direct pool sizes above,
    // which fail outright.
    GenObject* huge = fogBankCreate(owner, 1.0e6f, 0.0f);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->slotsUsed, fxPoolSlotLimit);
    GenObject* small = fogBankCreate(owner, 0.1f, 0.0f);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->slotsUsed, 3) << "0.01 x 314.16 sprites";

    for (std::int32_t record : {-1, 40, 1 << 30})
        weaponRecordClear(record);
    weaponRecordInitDefault();
    EXPECT_EQ(weaponRecords[1].ammunition, 500);
    WeaponRecord& r = weaponRecords[1];
    // The count claims more lists than the array holds, so the query has to stop at
    // weaponTargetListLimit. Of the entries only the first, 9, is a list the target is in; the
    // others, 1000 and -7, are out of range and must be passed over.
    r.targetListCount = 99;
    for (std::int32_t i = 0; i < weaponTargetListLimit; ++i)
        r.targetLists[i] = i == 0 ? 9 : (i % 2 ? 1000 : -7);
    GenObject* target = objectCreateNamed(&origin, -1, objKindCode, nullptr, "target");
    objectSetStateList(target, 9);
    target->radius = 1.0f;
    WeaponShooter shooter{nullptr, nullptr, 0, 0.0f, 1, nullptr, 0.0f};
    // The midpoint of the two points is (0, 0.5, 0), exactly where the target stands, so a valid
    // query has to find it.
    const Vector3 a{-5.0f, 0.0f, 0.0f}, b{5.0f, 1.0f, 0.0f};
    EXPECT_EQ(weaponTargetQuery(&shooter, &b, &a, 1), target);
    shooter.weapon = 77;
    EXPECT_EQ(weaponTargetQuery(&shooter, &b, &a, 1), nullptr);
    // The records are global, so the altered one is cleared to keep it from reaching later tests.
    weaponRecordClear(1);
}

}  // namespace

namespace {

TEST_F(FxPools, BurningNapalmThrowsFireBallsThenDiesDownOnceTheyAreGone)
{
    GenObject* patches = napalmPoolsCreate(2);
    ASSERT_EQ(patches, napalmPool);
    const Vector3 c[4] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    const std::uint32_t colour = slotRgba(40, 20, 10, 40);
    ASSERT_EQ(objectSlotAddQuad(patches, &c[0], &c[1], &c[2], &c[3], &colour), 0);
    DecalSlot& patch = patches->decals[0];
    // The half frame avoids a rounding question at the end. With one frame time taken per step the
    // burn reads 3.5, 2.5, 1.5 and 0.5 frames at the starts of four steps, and is spent at the
    // fifth.
    patch.effect[decalWord::burn].f = 3.5f * frameTimeSmoothed;
    patch.effect[decalWord::size].f = 0.5f;
    step(patches, 4);
    // Four frames of burn, one fire ball each; the corners flicker below 16.
    GenObject* fire = nullptr;
    // The test holds no pointer to the fire ball pool, which the patch creates for itself, so it
    // is found in the object list by its handler.
    for (GenObject* o = objectAllList; o; o = o->allNext) {
        if (o->update == flamerFireBallGenericCode)
            fire = o;
    }
    ASSERT_NE(fire, nullptr);
    EXPECT_EQ(fire->slotsUsed, 4);
    for (std::uint32_t corner : patch.colours)
        EXPECT_LT(slotAlpha(corner), 16);
    const std::int32_t before = slotAlpha(patch.colours[0]);
    step(patches);
    EXPECT_EQ(fire->slotsUsed, 4) << "the burn is over";
    // The flicker is random and may have left the alpha at 0, so the expected loss of one stops
    // there.
    EXPECT_EQ(slotAlpha(patch.colours[0]), before > 0 ? before - 1 : 0);
    EXPECT_EQ(patches->decalsUsed, 1) << "while its fire balls burn";
    // A fire ball takes the ramp's colours and goes at age 1.7.
    step(fire);
    // The colour after the first step is the ramp at age 0, so the handler takes the colour before
    // it adds the frame's time to the age.
    EXPECT_EQ(fire->slots[0].colour, rampColour({{127, 80, 40, 64}, {127, 60, 0, 32}, {80, 0, 0, 0}, 1.7f}, 0.0f));
    step(fire, 43);
    EXPECT_EQ(fire->slotsUsed, 0);
    // The patch stayed while its fire ball pool had slots in use. With that pool empty, its own
    // next step retires it.
    step(patches);
    EXPECT_EQ(patches->decalsUsed, 0);
    objectDestroy(patches);
    objectReclaimDead();
    for (GenObject* o = objectAllList; o; o = o->allNext)
        EXPECT_NE(o->update, flamerFireBallGenericCode) << "the ball pools go with the patches";
}

// The callback is a plain function pointer, so its count has to live outside the test, which sets
// it to 0 before use.
std::int32_t pieceCalls;

void countPiece(FadePiece*)
{
    ++pieceCalls;
}

// A model of two triangles in the plane z = 0, each with its own vertices
// (or sharing one when asked), on a frame of its own.
Atomic* twoTriangleModel(bool shareAVertex = false)
{
    Geometry* g = geometryCreate(6, 2, geometryPositions);
    if (!g)
        return nullptr;
    geometryBeginEdit(g, geometryLockAll);
    const Vector3 p[6] = {{1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, 1, 0}, {-2, 0, 0}};
    for (int i = 0; i < 6; ++i)
        g->morphTargets[0].positions[i] = p[i];
    g->triangles[0] = GeometryTriangle{{0, 1, 2}, 0};
    // When sharing, index 2 replaces 5, so a corner of the first triangle also belongs to the
    // second and the two cannot move independently.
    g->triangles[1] = GeometryTriangle{{3, 4, static_cast<std::uint16_t>(shareAVertex ? 2 : 5)}, 0};
    geometryEndEdit(g);
    Atomic* atomic = atomicCreate();
    atomicSetGeometry(atomic, g, 0);
    // Drops the local reference only. The atomic keeps the geometry, which the helpers below go on
    // reading through it.
    geometryRelease(g);
    atomicAttachToFrame(atomic, frameCreate());
    return atomic;
}

// Reads positions in model space, so the sinking of the model's frame does not appear in them and
// is checked on the frame's own matrix.
Vector3 corner(const Atomic* model, std::int32_t v)
{
    return model->geometry->morphTargets[0].positions[v];
}

// Triangle t is taken to own vertices 3t to 3t + 2, which holds only for the model without a
// shared vertex.
Vector3 centroidOf(const Atomic* model, std::int32_t t)
{
    const Vector3 a = corner(model, 3 * t), b = corner(model, 3 * t + 1), c = corner(model, 3 * t + 2);
    return Vector3{(a.x + b.x + c.x) / 3.0f, (a.y + b.y + c.y) / 3.0f, (a.z + b.z + c.z) / 3.0f};
}

// The triangle's first edge against its first edge at rest.
float edgeDot(const Atomic* model, std::int32_t t, const Vector3& rest)
{
    const Vector3 a = corner(model, 3 * t), b = corner(model, 3 * t + 1);
    // The first edges at rest have length 1, so this is the cosine of the turn: 1 for none, 0 for
    // a right angle, -1 for two.
    return (b.x - a.x) * rest.x + (b.y - a.y) * rest.y + (b.z - a.z) * rest.z;
}

TEST_F(FxPools, FadeOutCloneTrianglesDriftApartSlowingByTheDragAndTurnFromAge26)
{
    // Triangle 0 drifts along +x at 0.1 a frame halving each frame and turns
    // a right angle a frame about z; triangle 1 drifts along -x and does not
    // turn. Its first edge at rest is (1, 0, 0).
    struct Case {
        std::int32_t frames;
        float drift;     // 0.1 x (1 - 0.5^frames) / 0.5
        float edgeDot0;  // the turning triangle's first edge against its rest
    } const cases[] = {
        {1, 0.1f, 1.0f},   {2, 0.15f, 1.0f},  {3, 0.175f, 1.0f},
        {25, 0.2f, 1.0f},  // not yet turning
        {26, 0.2f, 0.0f},  // a right angle
        {27, 0.2f, -1.0f}, // two
    };
    const Vector3 rest{1.0f, 0.0f, 0.0f};
    for (const Case& c : cases) {
        fadeCloneReset();
        Atomic* model = twoTriangleModel();
        ASSERT_NE(model, nullptr);
        const Vector3 start0 = centroidOf(model, 0);
        const Vector3 start1 = centroidOf(model, 1);
        const std::int32_t slot = fadeCloneStart(model, 100, 0.1f, 0.5f, 0.01f);
        ASSERT_GE(slot, 0);
        // The pair lives in a global table, so this reference can still be read after the clone is
        // released.
        FadeClone& clone = fadeClonePairs[slot].clone;
        // Fixed values replace the table's own, so that direction, axis, angle and speed are
        // known. An angle of 0 for the second triangle separates drifting from turning.
        clone.triangles[0] = FadeTriangle{{1.0f, 0.0f, 0.0f}, {{0.0f, 0.0f, 1.0f}, 90.0f}, 0.1f};
        clone.triangles[1] = FadeTriangle{{-1.0f, 0.0f, 0.0f}, {{0.0f, 0.0f, 1.0f}, 0.0f}, 0.1f};
        for (std::int32_t f = 0; f < c.frames; ++f)
            fadeCloneStep();
        const Vector3 at0 = centroidOf(model, 0);
        const Vector3 at1 = centroidOf(model, 1);
        EXPECT_NEAR(at0.x - start0.x, c.drift, 1e-5f) << c.frames;
        EXPECT_NEAR(at0.y - start0.y, 0.0f, 1e-5f) << "turning keeps the centroid; " << c.frames;
        EXPECT_NEAR(at1.x - start1.x, -c.drift, 1e-5f) << c.frames;
        EXPECT_NEAR(edgeDot(model, 0, rest), c.edgeDot0, 1e-4f) << c.frames;
        EXPECT_NEAR(edgeDot(model, 1, Vector3{0.0f, 1.0f, 0.0f}), 1.0f, 1e-5f) << "no turn; " << c.frames;
        // The drag acts after the move: the first frame covers the full 0.1 and leaves a speed of
        // 0.05. After three frames the speed is 0.0125 and the way covered 0.1 + 0.05 + 0.025 =
        // 0.175.
        EXPECT_NEAR(clone.triangles[0].speed, 0.1f * std::pow(0.5f, static_cast<float>(c.frames)), 1e-7f);
        EXPECT_NEAR(atomicGetFrame(model)->localMatrix.position.y, -0.01f * static_cast<float>(c.frames), 1e-5f)
            << "the whole model sinks";
        fadeCloneFreeAll();
        EXPECT_EQ(clone.active, 0);
        EXPECT_EQ(clone.triangles, nullptr) << "table released with the clone";
    }
}

TEST_F(FxPools, FadeOutCloneIsRefusedTrianglesThatShareAVertex)
{
    fadeCloneReset();
    Atomic* shared = twoTriangleModel(true);
    EXPECT_EQ(fadeCloneStart(shared, 100, 0.1f, 0.5f, 0.0f), -1);
    EXPECT_EQ(fadeCloneStart(nullptr, 100, 0.1f, 0.5f, 0.0f), -1);
    // The frame is fetched while the atomic still exists, because destroying the atomic does not
    // destroy its frame. A refused model remains the caller's to release.
    TransformFrame* frame = atomicGetFrame(shared);
    atomicDestroy(shared);
    frameDestroy(frame);
    // A clone runs out its frames and is released.
    Atomic* model = twoTriangleModel();
    // A life of 3 frames: the clone is still active after two steps, and the third releases it and
    // clears its model pointer.
    const std::int32_t slot = fadeCloneStart(model, 3, 0.1f, 0.5f, 0.0f);
    ASSERT_GE(slot, 0);
    fadeCloneStep();
    fadeCloneStep();
    EXPECT_EQ(fadeClonePairs[slot].clone.active, 1);
    fadeCloneStep();
    EXPECT_EQ(fadeClonePairs[slot].clone.active, 0);
    EXPECT_EQ(fadeClonePairs[slot].clone.model, nullptr);
}

TEST_F(FxPools, FadeOutPiecesRunForTheirFramesThenAreReleased)
{
    fadeCloneReset();
    FadeClonePair& pair = fadeClonePairs[7];
    // The record takes over this array and releases it at the end, so it comes from the C
    // allocator and is not freed by the test.
    auto* pieces = static_cast<FadePiece*>(std::calloc(2, sizeof(FadePiece)));
    pieces[0].callback = countPiece;
    pieces[1].callback = countPiece;
    pair.pieces = FadePieces{2, 1, 3, 0.01f, 0.002f, pieces};
    pieceCalls = 0;
    fadeCloneStep();
    fadeCloneStep();
    // Two pieces are called on each of the first two steps. The third step ends the count-down of
    // 3 and releases them without calling them, so the total stays at 4.
    EXPECT_EQ(pieceCalls, 4);
    EXPECT_EQ(pair.pieces.active, 1);
    fadeCloneStep();
    EXPECT_EQ(pieceCalls, 4);
    EXPECT_EQ(pair.pieces.active, 0) << "released at the end of its count-down";
    EXPECT_EQ(pair.pieces.pieces, nullptr);
    // Active records left at the level's end are released there.
    pair.pieces = FadePieces{1, 1, 100, 0.0f, 0.0f, static_cast<FadePiece*>(std::calloc(1, sizeof(FadePiece)))};
    fadeCloneFreeAll();
    EXPECT_EQ(pair.pieces.active, 0);
    fadeCloneTableClear();
    // The pointer is stored after the table has been cleared, so that it is still there for
    // fadeCloneTableFree to release.
    fadeClonePieceSets[3] = std::malloc(16);
    fadeCloneTableFree();
    EXPECT_EQ(fadeClonePieceSets[3], nullptr);
}

}  // namespace
