// Keyframes of the rotation and translation scheme: interpolation (the short
// way round, near-parallel pairs, keyframes at one instant), blending,
// adding, the inverse product and the matrix of a slot.
#include "anim_test_support.h"
#include "engine/core/matrix.h"

namespace {

// Feeds hand-built quaternions and translations to the keyframe functions and compares the output
// with results worked out by hand. Inputs are plain local structs, made with keyframe() or written
// out as slots, and expectQuat() checks the rotation. The matrix test at the end runs on the
// engine fixture instead and takes matrixRotate as its reference. s45 is both the sine and the
// cosine of 45 degrees, so {0, 0, s45, s45} is a quarter turn about z.
const float s45 = std::sqrt(0.5f);

// Compares component by component, so q and -q count as different here although they are the same
// rotation. The tests of the short way round depend on that.
void expectQuat(const HanimQuat& q, const HanimQuat& expected, float tolerance = 1e-6f)
{
    EXPECT_NEAR(q.x, expected.x, tolerance);
    EXPECT_NEAR(q.y, expected.y, tolerance);
    EXPECT_NEAR(q.z, expected.z, tolerance);
    EXPECT_NEAR(q.w, expected.w, tolerance);
}

HanimKeyframe keyframe(float time, HanimQuat q, Vector3 t = {0, 0, 0})
{
    return HanimKeyframe{nullptr, time, q, t};
}

TEST(KeyframeInterpolate, MatchesHandComputedValues)
{
    struct Case {
        const char* what;
        HanimQuat a, b;
        float time;  // between keyframes at 1 s and 3 s
        HanimQuat expected;
    };
    // Quaternions hold half the angle: half of a quarter turn is 45 degrees, hence the sine and
    // cosine of 22.5. s1 and c1 belong to 1 degree, a turn of 2.
    const float s22 = 0.38268343f, c22 = 0.92387953f;
    const float s1 = 0.017452406f, c1 = 0.9998477f;
    // The negated quarter turn has a dot product of about -0.707 with the identity. Its sign has
    // to be turned before blending, and the result then equals the case before it.
    const Case cases[] = {
        {"start", identityQuat, {0, 0, s45, s45}, 1.0f, identityQuat},
        {"end", identityQuat, {0, 0, s45, s45}, 3.0f, {0, 0, s45, s45}},
        {"half of a quarter turn", identityQuat, {0, 0, s45, s45}, 2.0f, {0, 0, s22, c22}},
        {"the short way round", identityQuat, {0, 0, -s45, -s45}, 2.0f, {0, 0, s22, c22}},
        // cos 1 degree lies above 0.999: blended linearly, not renormalised.
        {"near parallel", identityQuat, {s1, 0, 0, c1}, 1.5f, {0.25f * s1, 0, 0, 0.75f + 0.25f * c1}},
        {"opposite signs, near parallel", identityQuat, {-s1, 0, 0, -c1}, 1.5f,
         {0.25f * s1, 0, 0, 0.75f + 0.25f * c1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HanimKeyframe a = keyframe(1.0f, c.a, {0, 0, 0});
        HanimKeyframe b = keyframe(3.0f, c.b, {2, 4, -6});
        HanimInterpFrame out{};
        hanimKeyframeInterpolate(&out, &a, &b, c.time, nullptr);
        expectQuat(out.q, c.expected);
        // Translations are linear whichever way the rotation is blended: at 1.5 s the fraction is
        // 0.25, and {2, 4, -6} gives {0.5, 1, -1.5}.
        float t = (c.time - 1.0f) / 2.0f;
        EXPECT_NEAR(out.t.x, 2 * t, 1e-6f);
        EXPECT_NEAR(out.t.y, 4 * t, 1e-6f);
        EXPECT_NEAR(out.t.z, -6 * t, 1e-6f);
    }
}

TEST(KeyframeInterpolate, ShortWayLeavesTheSecondKeyframeNegated)
{
    HanimKeyframe a = keyframe(0.0f, identityQuat);
    HanimKeyframe b = keyframe(1.0f, {0, 0, -s45, -s45});
    HanimInterpFrame out{};
    hanimKeyframeInterpolate(&out, &a, &b, 0.5f, nullptr);
    // The sign change is written into the caller's own keyframe, so b is changed by the call. It
    // still stands for the same rotation.
    expectQuat(b.q, {0, 0, s45, s45});
    expectQuat(a.q, identityQuat);
}

TEST(KeyframeInterpolate, NearParallelDiffersFromTheSphericalResult)
{
    // Just below 0.999 the spherical weights apply; the two results differ
    // in w by more than the tolerance used above.
    const float angle = 2.0f * std::acos(0.9989f);
    HanimKeyframe a = keyframe(0.0f, identityQuat);
    HanimKeyframe b = keyframe(1.0f, axisAngle(1, 0, 0, angle));
    HanimInterpFrame out{};
    hanimKeyframeInterpolate(&out, &a, &b, 0.5f, nullptr);
    // Halfway, the spherical w is about 0.99973, where a linear blend of 1 and 0.9989 gives
    // 0.99945.
    expectQuat(out.q, axisAngle(1, 0, 0, angle / 2), 1e-6f);
}

TEST(KeyframeInterpolate, KeyframesAtOneInstantGiveTheLaterOne)
{
    HanimKeyframe a = keyframe(1.0f, identityQuat, {1, 1, 1});
    HanimKeyframe b = keyframe(1.0f, {0, 0, s45, s45}, {5, 5, 5});
    HanimInterpFrame out{};
    // Times before, at and after the shared instant: the span is 0, so dividing by it would give
    // no usable fraction.
    for (float time : {0.5f, 1.0f, 2.0f}) {
        hanimKeyframeInterpolate(&out, &a, &b, time, nullptr);
        expectQuat(out.q, b.q);
        EXPECT_EQ(out.t.x, 5.0f);
    }
}

TEST(KeyframeBlend, UsesTheAlphaAsTheFraction)
{
    HanimInterpFrame a{nullptr, nullptr, identityQuat, {0, 0, 0}};
    HanimInterpFrame b{nullptr, nullptr, {0, 0, -s45, -s45}, {4, 0, 0}};
    HanimInterpFrame out{};
    // A quarter of 90 degrees is 22.5, or pi / 8. Since b is stored negated, this also needs the
    // short way round.
    hanimKeyframeBlend(&out, &a, &b, 0.25f);
    expectQuat(out.q, axisAngle(0, 0, 1, 3.14159265f / 8));
    EXPECT_NEAR(out.t.x, 1.0f, 1e-6f);
}

TEST(KeyframeAdd, IsTheHamiltonProductAndTheSumOfTranslations)
{
    HanimInterpFrame x{nullptr, nullptr, {s45, 0, 0, s45}, {1, 2, 3}};
    HanimInterpFrame y{nullptr, nullptr, {0, s45, 0, s45}, {10, 20, 30}};
    HanimInterpFrame out{};
    hanimKeyframeAdd(&out, &x, &y);
    expectQuat(out.q, {0.5f, 0.5f, 0.5f, 0.5f});
    EXPECT_EQ(out.t.x, 11.0f);
    EXPECT_EQ(out.t.z, 33.0f);
    // The other order turns the other way about z.
    hanimKeyframeAdd(&out, &y, &x);
    expectQuat(out.q, {0.5f, 0.5f, -0.5f, 0.5f});
    // The output may be one of the inputs.
    hanimKeyframeAdd(&x, &x, &y);
    // Each component of the product needs all of both inputs, so x must be read in full before it
    // is overwritten.
    expectQuat(x.q, {0.5f, 0.5f, 0.5f, 0.5f});
}

TEST(KeyframeMulByInverse, UndoesAProduct)
{
    struct Case {
        const char* what;
        HanimQuat slot;
        HanimQuat expected;
    };
    // The keyframe's {0.5, 0.5, 0.5, 0.5} is {s45, 0, 0, s45} times {0, s45, 0, s45}, so taking
    // the right factor away leaves the left one.
    const Case cases[] = {
        {"unit", {0, s45, 0, s45}, {s45, 0, 0, s45}},
        // The inverse divides by the squared length: twice the quaternion
        // leaves half the result.
        {"scaled", {0, 2 * s45, 0, 2 * s45}, {s45 / 2, 0, 0, s45 / 2}},
        // No inverse: the rotation stays.
        {"zero", {0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HanimKeyframe k = keyframe(0.0f, {0.5f, 0.5f, 0.5f, 0.5f}, {5, 5, 5});
        HanimInterpFrame slot{nullptr, nullptr, c.slot, {1, 2, 3}};
        hanimKeyframeMulByInverse(&k, &slot);
        expectQuat(k.q, c.expected);
        // The translation is subtracted in each case, 5 - 1 and 5 - 3, even when the rotation has
        // no inverse.
        EXPECT_EQ(k.t.x, 4.0f);
        EXPECT_EQ(k.t.z, 2.0f);
    }
}

TEST_F(AnimTest, SlotMatrixIsTheRotationAndTranslation)
{
    struct Case {
        Vector3 axis;
        float degrees;
    };
    // The last axis has unit length and is not a coordinate axis; its 200 degrees make a half
    // angle of 100 and so a negative w.
    for (Case c : {Case{{0, 0, 1}, 90.0f}, Case{{1, 0, 0}, 30.0f}, Case{{0, 1, 0}, -120.0f},
                   Case{{0.6f, 0.8f, 0}, 200.0f}}) {
        SCOPED_TRACE(c.degrees);
        HanimInterpFrame slot{nullptr, nullptr,
                              axisAngle(c.axis.x, c.axis.y, c.axis.z, c.degrees * 3.14159265f / 180.0f),
                              {7, 8, 9}};
        Matrix m{};
        hanimKeyframeToMatrix(&m, &slot);
        Matrix* expected = matrixCreate();
        matrixRotate(expected, &c.axis, c.degrees, matrixCombineReplace);
        const Vector3* rows[] = {&m.right, &m.up, &m.at};
        const Vector3* want[] = {&expected->right, &expected->up, &expected->at};
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(rows[r]->x, want[r]->x, 1e-5f) << r;
            EXPECT_NEAR(rows[r]->y, want[r]->y, 1e-5f) << r;
            EXPECT_NEAR(rows[r]->z, want[r]->z, 1e-5f) << r;
        }
        EXPECT_EQ(m.position.x, 7.0f);
        EXPECT_EQ(m.position.z, 9.0f);
        EXPECT_EQ(m.flags, matrixFlagOrthonormal);
        matrixDestroy(expected);
    }
    // A quarter turn about z by hand: x goes to y.
    HanimInterpFrame quarter{nullptr, nullptr, {0, 0, s45, s45}, {0, 0, 0}};
    Matrix m{};
    hanimKeyframeToMatrix(&m, &quarter);
    // Rows are the images of the axes: right becomes (0, 1, 0) and up becomes (-1, 0, 0).
    EXPECT_NEAR(m.right.y, 1.0f, 1e-6f);
    EXPECT_NEAR(m.up.x, -1.0f, 1e-6f);
    EXPECT_NEAR(m.at.z, 1.0f, 1e-6f);
}

}  // namespace
