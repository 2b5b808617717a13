// The animation toolkit: the scheme registry, animations and interpolators
// played forward and backward with looping and callbacks, delta animations.
#include <cstring>

#include "anim_test_support.h"

namespace {

// Plays a small animation of known positions through an interpolator and compares time, slots,
// cursor and callback counts after each move. Keyframes wait in one list; forward play moves them
// from the nextFrame cursor into the slots, and each slot blends its pair A and B into a pose.
// ToolkitTest holds the animation and an interpolator with a counting loop callback, and
// expectPose() checks time and both nodes together. The other tests build their own objects to
// cover the registry, refused input, very long durations and delta animations.
constexpr float eps = 1e-5f;

// Two nodes over 2 s, translations only: node 0 runs along x through
// (0 s, 0), (1 s, 10), (2 s, 30); node 1 along y through (0 s, 0), (2 s, 20).
Animation* twoNodeAnimation()
{
    // The last number is the index of the node's previous keyframe, -1 for none. Order in the list
    // is the order of need: node 1's keyframe at 2 s comes before node 0's because it is wanted
    // from 0 s, the other only once 1 s is passed.
    return makeAnimation(2.0f, {
                                   {0.0f, identityQuat, {0, 0, 0}, -1},
                                   {0.0f, identityQuat, {0, 0, 0}, -1},
                                   {1.0f, identityQuat, {10, 0, 0}, 0},
                                   {2.0f, identityQuat, {0, 20, 0}, 1},
                                   {2.0f, identityQuat, {30, 0, 0}, 2},
                               });
}

// The slope changes at 1 s, so a slot still holding the wrong pair gives a wrong x: 1.5 s must
// give 20.
float node0At(float time)
{
    return time <= 1.0f ? 10.0f * time : 10.0f + 20.0f * (time - 1.0f);
}

// Set keep to false to make count() return null, which asks the interpolator to drop the callback.
struct Counter {
    int calls = 0;
    bool keep = true;
};

AnimInterpolator* count(AnimInterpolator* interp, void* data)
{
    auto* c = static_cast<Counter*>(data);
    ++c->calls;
    return c->keep ? interp : nullptr;
}

// The interpolator's slots point into the animation's keyframes, so TearDown destroys the
// interpolator first.
class ToolkitTest : public AnimTest {
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        anim = twoNodeAnimation();
        ASSERT_NE(anim, nullptr);
        interp = animInterpCreate(2, hanimInterpFrameSize);
        ASSERT_NE(interp, nullptr);
        ASSERT_TRUE(animInterpSetAnimation(interp, anim));
        animInterpSetLoopCallback(interp, count, &loops);
    }
    void TearDown() override
    {
        animInterpDestroy(interp);
        animDestroy(anim);
    }

    void expectPose(float time)
    {
        EXPECT_NEAR(interp->currentTime, time, eps);
        EXPECT_NEAR(slotOf(interp, 0)->t.x, node0At(time), 1e-4f) << "at " << time;
        EXPECT_NEAR(slotOf(interp, 1)->t.y, 10.0f * time, 1e-4f) << "at " << time;
    }

    Animation* anim = nullptr;
    AnimInterpolator* interp = nullptr;
    Counter loops;
};

TEST_F(AnimTest, RegistryHoldsSixteenSchemesWithDistinctIds)
{
    // Scheme 1 is the hierarchy plug-in's.
    InterpolatorScheme scheme = *animGetInterpolatorScheme(hanimSchemeId);
    EXPECT_FALSE(animRegisterInterpolatorScheme(&scheme));
    EXPECT_EQ(takeError(), (ErrorRecord{animPluginId, animErrorSchemeRegistered}));
    // Fifteen new ids, 100 to 114, join scheme 1 and fill the registry's sixteen places. The
    // scheme is a local copy, so changing its id leaves the registered one alone.
    for (int id = 100; id < 115; ++id) {
        scheme.id = id;
        EXPECT_TRUE(animRegisterInterpolatorScheme(&scheme)) << id;
    }
    scheme.id = 115;
    EXPECT_FALSE(animRegisterInterpolatorScheme(&scheme));
    EXPECT_EQ(takeError(), (ErrorRecord{animPluginId, animErrorRegistryFull}));
    EXPECT_NE(animGetInterpolatorScheme(114), nullptr);
    EXPECT_EQ(animGetInterpolatorScheme(115), nullptr);
}

TEST(AnimPlugin, RegistryEmptiesWhenTheEngineCloses)
{
    {
        TestEngine engine(0x10000, attachAnimForTests);
        ASSERT_TRUE(engine.started());
        EXPECT_NE(animGetInterpolatorScheme(hanimSchemeId), nullptr);
        EXPECT_TRUE(testMemory().sawHint(0x4001B));
        EXPECT_TRUE(testMemory().sawHint(0x4011E));
    }
    // The first engine has closed at the end of its block. This one attaches the animation plug-in
    // without the hierarchy's scheme, so a scheme found now would be left over from the first.
    TestEngine engine(0x10000, [] { return animPluginAttach(); });
    ASSERT_TRUE(engine.started());
    EXPECT_EQ(animGetInterpolatorScheme(hanimSchemeId), nullptr);
}

TEST_F(AnimTest, CreateRefusesUnknownSchemesAndDurationsThatCannotLoop)
{
    EXPECT_EQ(animCreate(7, 4, 0, 1.0f), nullptr);
    EXPECT_EQ(takeError(), (ErrorRecord{animPluginId, animErrorSchemeUnknown}));
    // Looping brings time back into the range of the duration, which has no meaning for zero,
    // negative, NaN or infinite lengths.
    for (float duration : {0.0f, -1.0f, NAN, INFINITY}) {
        EXPECT_EQ(animCreate(hanimSchemeId, 4, 0, duration), nullptr) << duration;
        EXPECT_EQ(takeError(), (ErrorRecord{0, errorBadValue}));
    }
    EXPECT_EQ(animCreate(hanimSchemeId, -1, 0, 1.0f), nullptr);
    EXPECT_EQ(takeError(), (ErrorRecord{0, errorBadValue}));

    Animation* anim = animCreate(hanimSchemeId, 3, 0x55, 0.5f);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->numFrames, 3);
    EXPECT_EQ(anim->flags, 0x55u);
    // The keyframes follow directly behind the header, so their address depends on the size of
    // Animation.
    EXPECT_EQ(anim->keyframes, static_cast<void*>(anim + 1));
    EXPECT_EQ(anim->customData, nullptr);
    animDestroy(anim);
}

TEST_F(AnimTest, InterpolatorStartsEmpty)
{
    AnimInterpolator* interp = animInterpCreate(3, 64);
    ASSERT_NE(interp, nullptr);
    EXPECT_EQ(interp->currentAnim, nullptr);
    EXPECT_EQ(interp->currentTime, 0.0f);
    // -1 lies before every playback time. A callback left there is reached only by wrapping, as a
    // later test shows.
    EXPECT_EQ(interp->callbackTime, -1.0f);
    EXPECT_EQ(interp->currentKeyframeSize, -1);
    EXPECT_EQ(interp->currentInterpKeyframeSize, 64);
    EXPECT_EQ(interp->parent, interp);
    // Nothing to play: time stands.
    EXPECT_TRUE(animInterpAddTime(interp, 1.0f));
    EXPECT_TRUE(animInterpSubtractTime(interp, 1.0f));
    EXPECT_EQ(interp->currentTime, 0.0f);
    animInterpDestroy(interp);
}

TEST_F(AnimTest, SetAnimationRefusesWhatWouldOverrun)
{
    Animation* anim = twoNodeAnimation();  // 5 keyframes
    AnimInterpolator* three = animInterpCreate(3, hanimInterpFrameSize);
    AnimInterpolator* small = animInterpCreate(2, 16);
    // Setting an animation fills A and B of each slot, so three nodes take 6 keyframes where the
    // list has 5. Both refusals must leave currentAnim null.
    EXPECT_FALSE(animInterpSetAnimation(three, anim)) << "needs 6 keyframes";
    EXPECT_FALSE(animInterpSetAnimation(small, anim)) << "slots too small for the scheme";
    EXPECT_EQ(three->currentAnim, nullptr);
    EXPECT_EQ(small->currentAnim, nullptr);
    takeError();
    animInterpDestroy(three);
    animInterpDestroy(small);
    animDestroy(anim);
}

TEST_F(ToolkitTest, SettingTakesTheFirstTwoKeyframesOfEveryNode)
{
    EXPECT_EQ(interp->currentAnim, anim);
    EXPECT_EQ(interp->currentKeyframeSize, hanimKeyframeSize);
    // The first two keyframes become the A of nodes 0 and 1, the next two their B. That leaves
    // keyframe 4 as the next to take up.
    EXPECT_EQ(slotOf(interp, 0)->keyFrameA, keyOf(anim, 0));
    EXPECT_EQ(slotOf(interp, 0)->keyFrameB, keyOf(anim, 2));
    EXPECT_EQ(slotOf(interp, 1)->keyFrameB, keyOf(anim, 3));
    EXPECT_EQ(interp->nextFrame, keyOf(anim, 4));
    expectPose(0.0f);
}

TEST_F(ToolkitTest, ForwardPlayTakesUpKeyframesInOrder)
{
    // The times reached are 0.5, 0.75, 1.25 and 1.5. The third step passes 1 s, where node 0 moves
    // on to keyframes 2 and 4.
    for (float step : {0.5f, 0.25f, 0.5f, 0.25f}) {
        float target = interp->currentTime + step;
        animInterpAddTime(interp, step);
        expectPose(target);
    }
    EXPECT_EQ(slotOf(interp, 0)->keyFrameA, keyOf(anim, 2));
    EXPECT_EQ(slotOf(interp, 0)->keyFrameB, keyOf(anim, 4));
    EXPECT_EQ(loops.calls, 0);
}

TEST_F(ToolkitTest, PlayingExactlyToTheEndDoesNotWrap)
{
    // Time wraps only beyond the duration, so the end itself is a pose that can be shown. Zero and
    // negative steps to animInterpAddTime leave it there.
    animInterpAddTime(interp, 2.0f);
    expectPose(2.0f);
    EXPECT_EQ(loops.calls, 0);
    animInterpAddTime(interp, 0.0f);
    animInterpAddTime(interp, -1.0f);
    expectPose(2.0f);
}

TEST_F(ToolkitTest, WrappingCallsTheLoopCallbackOncePerStep)
{
    struct Case {
        float from, step, to;
    };
    // 0.25 + 4.5 = 4.75 passes the end twice and lands on 0.75, yet the callback runs once: it
    // counts steps that wrap, not loops.
    for (Case c : {Case{1.5f, 0.75f, 0.25f}, Case{0.25f, 4.5f, 0.75f}, Case{0.5f, 2.0f, 0.5f}}) {
        animInterpSetTime(interp, c.from);
        // Cleared after the time is set, so that whatever the move to the start time calls is not
        // counted.
        loops.calls = 0;
        animInterpAddTime(interp, c.step);
        expectPose(c.to);
        EXPECT_EQ(loops.calls, 1) << c.from << " + " << c.step;
    }
}

TEST_F(ToolkitTest, HugeStepsEnd)
{
    // Near 1e9 neighbouring floats are 64 apart, so taking off 2 s at a time would never get
    // anywhere. The wrap has to come from a remainder; here that is 0, and the time must still be
    // above 0, which leaves the end of the animation.
    animInterpAddTime(interp, 1e9f);
    EXPECT_GT(interp->currentTime, 0.0f);
    EXPECT_LE(interp->currentTime, 2.0f);
    animInterpSubtractTime(interp, 3e9f);
    EXPECT_GE(interp->currentTime, 0.0f);
    EXPECT_LE(interp->currentTime, 2.0f);
    EXPECT_EQ(loops.calls, 2);
    float before = interp->currentTime;
    // Steps that are not finite have no remainder, so the time must stay as it was.
    animInterpAddTime(interp, INFINITY);
    animInterpAddTime(interp, NAN);
    EXPECT_EQ(interp->currentTime, before);
}

TEST_F(AnimTest, DurationsNearTheLargestFloatWrapWithoutOverflow)
{
    const float duration = 3.0e38f;
    Animation* anim = makeAnimation(duration, {{0.0f, identityQuat, {0, 0, 0}, -1},
                                               {duration, identityQuat, {1, 0, 0}, 0}});
    AnimInterpolator* interp = animInterpCreateAtTime(anim, 1, 0.0f);
    ASSERT_NE(interp, nullptr);
    Counter loops;
    animInterpSetLoopCallback(interp, count, &loops);
    animInterpAddTime(interp, 2.9e38f);
    // The plain sum, 5.8e38, is more than a float can hold and would become infinite. Wrapped, it
    // is about 2.8e38.
    animInterpAddTime(interp, 2.9e38f);
    EXPECT_EQ(loops.calls, 1);
    EXPECT_GT(interp->currentTime, 0.0f);
    EXPECT_LE(interp->currentTime, duration);
    EXPECT_TRUE(std::isfinite(slotOf(interp, 0)->t.x));
    animInterpDestroy(interp);
    animDestroy(anim);
}

TEST_F(ToolkitTest, BackwardPlayWalksKeyframesBack)
{
    animInterpAddTime(interp, 1.5f);
    animInterpSubtractTime(interp, 1.0f);
    expectPose(0.5f);
    EXPECT_EQ(slotOf(interp, 0)->keyFrameA, keyOf(anim, 0));
    EXPECT_EQ(slotOf(interp, 0)->keyFrameB, keyOf(anim, 2));
    // Stepping back clears the cursor. A null nextFrame tells the next forward step to set the
    // slots up from the start and take keyframes up again.
    EXPECT_EQ(interp->nextFrame, nullptr);
    // Forward again: the cursor starts over from the beginning.
    animInterpAddTime(interp, 1.0f);
    expectPose(1.5f);
    EXPECT_EQ(slotOf(interp, 0)->keyFrameB, keyOf(anim, 4));
    // One past the last keyframe: all five have been taken up.
    EXPECT_EQ(interp->nextFrame, keyOf(anim, 5));
    EXPECT_EQ(loops.calls, 0);
}

TEST_F(ToolkitTest, BackwardPastTheStartWraps)
{
    animInterpAddTime(interp, 0.5f);
    // 0.5 - 1.0 is -0.5, which wraps to 1.5 and calls back once. Landing on 0 exactly, as the next
    // step does, is not a wrap.
    animInterpSubtractTime(interp, 1.0f);
    expectPose(1.5f);
    EXPECT_EQ(loops.calls, 1);
    animInterpSubtractTime(interp, 1.5f);
    expectPose(0.0f);
    EXPECT_EQ(loops.calls, 1);
}

TEST_F(ToolkitTest, SettingTheTimeItHasChangesNothing)
{
    animInterpAddTime(interp, 1.25f);
    // Slot 2 would begin right behind the last one, so the copy covers the header and both slots,
    // and a rewrite with different bytes shows up.
    std::vector<std::uint8_t> before(reinterpret_cast<std::uint8_t*>(interp),
                                     reinterpret_cast<std::uint8_t*>(slotOf(interp, 2)));
    animInterpSetTime(interp, 1.25f);
    std::vector<std::uint8_t> after(reinterpret_cast<std::uint8_t*>(interp),
                                    reinterpret_cast<std::uint8_t*>(slotOf(interp, 2)));
    EXPECT_EQ(before, after);
    animInterpSetTime(interp, 0.25f);
    expectPose(0.25f);
    animInterpSetTime(interp, 1.75f);
    expectPose(1.75f);
}

TEST_F(ToolkitTest, TimeCallbackFiresWhenPlaybackPassesItsTime)
{
    Counter passes;
    struct Case {
        float from;
        float delta;  // positive forward, negative backward
        int calls;
    };
    // Callback time 1.0 of a 2 s animation.
    const Case cases[] = {
        {0.5f, 0.4f, 0},   {0.5f, 0.5f, 1},  {0.5f, 1.0f, 1},  {1.0f, 0.5f, 0},
        {1.5f, 1.0f, 0},   {0.5f, 2.0f, 1},  // wraps to 0.5 having passed 1.0
        {1.5f, -0.4f, 0},  {1.5f, -0.5f, 1}, {1.5f, -1.0f, 1}, {0.5f, -0.2f, 0},
        {0.2f, -0.4f, 0},  // wraps back to 1.8 without passing 1.0
        {1.2f, -1.4f, 1},  // passes 1.0 and wraps to 1.8: one call, not two
    };
    for (const Case& c : cases) {
        // Taken off first, because setting the start time moves playback and could itself pass
        // 1.0.
        animInterpSetTimeCallback(interp, nullptr, -1.0f, nullptr);
        animInterpSetTime(interp, c.from);
        animInterpSetTimeCallback(interp, count, 1.0f, &passes);
        passes.calls = 0;
        // animInterpAddTime ignores negative steps, so backward cases go through
        // animInterpSubtractTime with the sign removed.
        if (c.delta >= 0)
            animInterpAddTime(interp, c.delta);
        else
            animInterpSubtractTime(interp, -c.delta);
        EXPECT_EQ(passes.calls, c.calls) << "from " << c.from << " by " << c.delta;
    }
}

TEST_F(ToolkitTest, CallbackTimeLeftAtMinusOneCountsOnlyWraps)
{
    Counter passes;
    animInterpSetTimeCallback(interp, count, -1.0f, &passes);
    animInterpAddTime(interp, 1.0f);
    animInterpAddTime(interp, 0.9f);
    EXPECT_EQ(passes.calls, 0);
    // 1.9 + 0.5 wraps to 0.4, the first call. Adding a whole duration then wraps to 0.4 again, the
    // second.
    animInterpAddTime(interp, 0.5f);
    EXPECT_EQ(passes.calls, 1);
    animInterpAddTime(interp, 2.0f);
    EXPECT_EQ(passes.calls, 2);
}

TEST_F(ToolkitTest, CallbackReturningNullIsRemoved)
{
    loops.keep = false;
    animInterpAddTime(interp, 2.5f);
    // This step wraps as well, from 0.5 past the end, but finds no callback left to run.
    animInterpAddTime(interp, 2.5f);
    EXPECT_EQ(loops.calls, 1);
    EXPECT_EQ(interp->loopCallback, nullptr);
}

// A play-once animation holds its last pose by setting its time from the
// loop callback, as the game's end callback does.
AnimInterpolator* holdEnd(AnimInterpolator* interp, void*)
{
    // Runs while animInterpAddTime is still at work and moves the same interpolator. The target
    // lies inside the duration, so this move does not wrap and call back again.
    animInterpSetTime(interp, interp->currentAnim->duration - 0.001f);
    return interp;
}

TEST_F(ToolkitTest, LoopCallbackMaySetTheTime)
{
    animInterpSetLoopCallback(interp, holdEnd, nullptr);
    animInterpAddTime(interp, 1.9f);
    // 1.9 + 0.5 alone would end at 0.4. The callback's 1.999 must stand, so the step may not write
    // its own time after the callback returns.
    animInterpAddTime(interp, 0.5f);
    expectPose(1.999f);
}

TEST_F(ToolkitTest, KeyframesOutOfOrderStopTheTakeUp)
{
    // Keyframe 4 claims to follow keyframe 1, which no slot holds as B.
    keyOf(anim, 4)->prev = keyOf(anim, 1);
    animInterpAddTime(interp, 1.5f);
    // Keyframe 4 is due once 1 s is passed, but the slots hold 2 and 3 as B. With no slot to put
    // it in, the cursor stays on it and node 0 keeps its pair.
    EXPECT_EQ(interp->nextFrame, keyOf(anim, 4));
    EXPECT_EQ(slotOf(interp, 0)->keyFrameB, keyOf(anim, 2));
    // And a keyframe with no predecessor at all.
    keyOf(anim, 4)->prev = nullptr;
    // Only the time is checked: 1.5 + 1.0 wraps to 0.5 even though keyframe 4 cannot be placed.
    animInterpAddTime(interp, 1.0f);
    EXPECT_NEAR(interp->currentTime, 0.5f, eps);
}

TEST_F(ToolkitTest, CopyStateCopiesTheSlots)
{
    animInterpAddTime(interp, 1.5f);
    AnimInterpolator* other = animInterpCreate(2, hanimInterpFrameSize);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(animInterpCopyState(other, interp));
    EXPECT_EQ(std::memcmp(slotOf(other, 0), slotOf(interp, 0), 2 * hanimInterpFrameSize), 0);
    // A destination with more nodes takes only what the source has.
    AnimInterpolator* larger = animInterpCreate(4, hanimInterpFrameSize);
    // The fill pattern makes writes visible: the first byte of slot 2, beyond the source's two
    // nodes, must keep its 0x5A.
    std::memset(slotOf(larger, 0), 0x5A, 4 * hanimInterpFrameSize);
    animInterpCopyState(larger, interp);
    EXPECT_EQ(std::memcmp(slotOf(larger, 0), slotOf(interp, 0), 2 * hanimInterpFrameSize), 0);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(slotOf(larger, 2))[0], 0x5A);
    animInterpDestroy(other);
    animInterpDestroy(larger);
}

TEST_F(AnimTest, CreateAtTimeMovesTheNewInterpolator)
{
    Animation* anim = twoNodeAnimation();
    AnimInterpolator* interp = animInterpCreateAtTime(anim, 2, 1.5f);
    ASSERT_NE(interp, nullptr);
    EXPECT_NEAR(slotOf(interp, 0)->t.x, 20.0f, 1e-4f);
    animInterpDestroy(interp);
    // Three nodes need 6 keyframes and the list has 5, so the refusal comes back as null instead
    // of an interpolator.
    EXPECT_EQ(animInterpCreateAtTime(anim, 3, 0.0f), nullptr);
    takeError();
    animDestroy(anim);
}

TEST_F(AnimTest, DeltaAnimationIsRelativeToThePoseAtTheTime)
{
    const HanimQuat quarter = axisAngle(0, 0, 1, 3.14159265f / 2);
    const HanimQuat half = axisAngle(0, 0, 1, 3.14159265f);
    Animation* anim = makeAnimation(1.0f, {
                                              {0.0f, quarter, {1, 2, 3}, -1},
                                              {1.0f, half, {4, 2, 3}, 0},
                                          });
    // The pose at 0 s is the first keyframe itself. Each keyframe is multiplied by the inverse of
    // its rotation and has its translation subtracted, so the first becomes the identity and the
    // last moves from x = 4 to 3.
    ASSERT_TRUE(animMakeDelta(anim, 1, 0.0f));
    HanimKeyframe* first = keyOf(anim, 0);
    HanimKeyframe* last = keyOf(anim, 1);
    EXPECT_NEAR(first->q.w, 1.0f, 1e-5f);
    EXPECT_NEAR(first->q.z, 0.0f, 1e-5f);
    EXPECT_NEAR(first->t.x, 0.0f, 1e-6f);
    // half x inverse(quarter) is a quarter turn about z.
    EXPECT_NEAR(last->q.z, quarter.z, 1e-5f);
    EXPECT_NEAR(last->q.w, quarter.w, 1e-5f);
    EXPECT_NEAR(last->t.x, 3.0f, 1e-6f);
    EXPECT_NEAR(last->t.y, 0.0f, 1e-6f);
    // Too few keyframes for the nodes: nothing to make it with.
    EXPECT_FALSE(animMakeDelta(anim, 2, 0.0f));
    takeError();
    animDestroy(anim);
}

}  // namespace
