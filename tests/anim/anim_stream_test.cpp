// The animation chunk: writer and reader agree on the layout, keyframe
// predecessors become pointers only inside the array, and malformed chunks
// give null with an error and nothing left behind.
#include <cstring>

#include "anim_test_support.h"
#include "assetwriter/anim_chunks.h"
#include "engine/core/stream.h"

namespace {

using assetwriter::AnimationFields;
using assetwriter::ChunkWriter;
using assetwriter::HanimKeyframeFields;
using Bytes = std::vector<std::uint8_t>;

// The z and w parts, 0.6 and 0.8, have squares that add up to 1, and t[1] is the negative of t[0],
// so swapped components show up in a comparison. prev is a keyframe index, with -1 for none.
HanimKeyframeFields key(float time, float x, std::int32_t prev)
{
    HanimKeyframeFields k;
    k.time = time;
    k.q[2] = 0.6f;
    k.q[3] = 0.8f;
    k.t[0] = x;
    k.t[1] = -x;
    k.prev = prev;
    return k;
}

AnimationFields twoNodes()
{
    AnimationFields a;
    a.flags = 0x1234;
    a.duration = 2.0f;
    // The first two keyframes start the two nodes at time 0, and the later ones name the keyframe
    // before them: node 0 runs through 0, 2, 4 at times 0, 1, 2, and node 1 through 1, 3 at times
    // 0 and 2.
    a.keyframes = {key(0, 0, -1), key(0, 1, -1), key(1, 2, 0), key(2, 3, 1), key(2, 4, 2)};
    return a;
}

Bytes written(const AnimationFields& a)
{
    ChunkWriter w;
    assetwriter::animationChunk(w, a);
    return w.data();
}

// The bytes start at the chunk header, which animStreamRead takes in itself. The caller owns the
// result.
Animation* readAnimation(const Bytes& bytes)
{
    MemoryReader in(bytes);
    return animStreamRead(in.get());
}

class AnimStreamTest : public AnimTest {
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        baseline = testMemory().live;
    }
    std::size_t baseline = 0;
};

TEST_F(AnimStreamTest, WriterAndReaderAgree)
{
    Bytes bytes = written(twoNodes());
    // 12 bytes of chunk header, 20 of fixed fields and 36 for each of the five keyframes, 212 in
    // total.
    EXPECT_EQ(bytes.size(), 12u + 20u + 5u * 36u);
    Animation* anim = readAnimation(bytes);
    ASSERT_NE(anim, nullptr) << describe(takeError());
    EXPECT_EQ(anim->scheme, animGetInterpolatorScheme(hanimSchemeId));
    EXPECT_EQ(anim->numFrames, 5);
    EXPECT_EQ(anim->flags, 0x1234u);
    EXPECT_EQ(anim->duration, 2.0f);
    EXPECT_EQ(keyOf(anim, 0)->prev, nullptr);
    EXPECT_EQ(keyOf(anim, 1)->prev, nullptr);
    EXPECT_EQ(keyOf(anim, 4)->prev, keyOf(anim, 2));
    EXPECT_EQ(keyOf(anim, 3)->time, 2.0f);
    EXPECT_EQ(keyOf(anim, 3)->q.z, 0.6f);
    EXPECT_EQ(keyOf(anim, 3)->t.y, -3.0f);
    EXPECT_EQ(animStreamGetSize(anim), 20 + 5 * 36);

    MemoryWriter out;
    EXPECT_TRUE(animStreamWrite(anim, out.get()));
    // Equal bytes mean that the predecessor pointers went back to the offsets they were read from.
    EXPECT_EQ(out.finish(), bytes);

    // What was read plays.
    AnimInterpolator* interp = animInterpCreateAtTime(anim, 2, 1.5f);
    ASSERT_NE(interp, nullptr);
    // At 1.5 node 0 is half way from keyframe 2 (time 1, x 2) to keyframe 4 (time 2, x 4), which
    // gives 3.
    EXPECT_NEAR(slotOf(interp, 0)->t.x, 3.0f, 1e-5f);
    animInterpDestroy(interp);
    animDestroy(anim);
    EXPECT_EQ(testMemory().live, baseline);
}

TEST_F(AnimStreamTest, PredecessorsOutsideTheArrayAreNone)
{
    AnimationFields a = twoNodes();
    a.keyframes[2].prevOffset = 37;         // not on a keyframe
    a.keyframes[3].prevOffset = 3 * 36;     // itself
    a.keyframes[4].prevOffset = 400 * 36;   // beyond the array
    // Keyframes lie 36 bytes apart, so 37 falls one byte into keyframe 1. Such offsets turn into
    // null predecessors and do not fail the read.
    Animation* anim = readAnimation(written(a));
    ASSERT_NE(anim, nullptr);
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(keyOf(anim, i)->prev, nullptr) << i;
    // Playing it stops taking up keyframes and stays in bounds.
    AnimInterpolator* interp = animInterpCreateAtTime(anim, 2, 1.5f);
    ASSERT_NE(interp, nullptr);
    animInterpSubtractTime(interp, 1.0f);
    animInterpAddTime(interp, 3.0f);
    animInterpDestroy(interp);
    animDestroy(anim);
}

TEST_F(AnimStreamTest, MalformedChunksGiveNull)
{
    struct Case {
        const char* what;
        Bytes bytes;
        ErrorRecord error;
    };
    std::vector<Case> cases;
    // Applies one change to a good animation, so that a case fails for that change alone.
    auto with = [](auto change) {
        AnimationFields a = twoNodes();
        change(a);
        return written(a);
    };
    cases.push_back({"version", with([](AnimationFields& a) { a.version = 0x101; }), {0, errorBadVersion}});
    cases.push_back({"scheme", with([](AnimationFields& a) { a.schemeId = 9; }),
                     {animPluginId, animErrorSchemeUnknown}});
    cases.push_back({"negative count", with([](AnimationFields& a) { a.count = -1; }), {0, errorReadFailed}});
    cases.push_back({"count beyond the chunk", with([](AnimationFields& a) { a.count = 6; }), {0, errorReadFailed}});
    // 36 times this count does not fit in 32 bits, so a size worked out in that width would wrap.
    cases.push_back({"huge count", with([](AnimationFields& a) { a.count = 0x7FFFFFFF; }), {0, errorReadFailed}});
    cases.push_back({"zero duration", with([](AnimationFields& a) { a.duration = 0.0f; }),
                     {0, errorBadValue}});
    cases.push_back({"negative duration", with([](AnimationFields& a) { a.duration = -2.0f; }),
                     {0, errorBadValue}});
    cases.push_back({"no duration", with([](AnimationFields& a) { a.duration = NAN; }),
                     {0, errorBadValue}});
    {
        Bytes b = written(twoNodes());
        // The chunk header still claims the full length, but the stream ends 10 bytes early.
        b.resize(b.size() - 10);
        cases.push_back({"truncated", b, {0, errorReadFailed}});
    }
    {
        Bytes b = ChunkWriter().header(assetwriter::typeAnimation, 8).u32(0x100).u32(1).data();
        cases.push_back({"short header", b, {0, errorReadFailed}});
    }
    {
        // The chunk claims fewer bytes than its keyframes take.
        Bytes b = written(twoNodes());
        // The length field at byte 4 leaves out the 12 byte header, so it is 164 here instead of
        // 200. The fifth keyframe is still in the stream, and the length alone must stop the read.
        std::uint32_t shorter = 20 + 4 * 36;
        std::memcpy(b.data() + 4, &shorter, 4);
        cases.push_back({"keyframes beyond the chunk", b, {0, errorReadFailed}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readAnimation(c.bytes), nullptr);
        ErrorRecord e = takeError();
        EXPECT_EQ(e.code, c.error.code) << describe(e);
        if (c.error.pluginId) {
            EXPECT_EQ(e.pluginId, c.error.pluginId);
        }
        EXPECT_EQ(testMemory().live, baseline);
    }
}

}  // namespace
