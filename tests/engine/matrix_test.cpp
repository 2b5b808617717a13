/*
 * Checks vector and matrix maths against double-precision references, hand-worked values and exact
 * bit patterns. The fixture starts an engine for each test, because the replaceable routines and
 * the matrix free list exist only while it runs. Random inputs come from MatrixSource with fixed
 * seeds, so a failing round can be repeated. Tolerances are used where rounding is expected, and
 * bit comparisons where a result must be copied or computed by the same steps. Pads and flags are
 * marked beforehand, so that stray writes and whole-struct copies show.
 */
#include "engine/core/matrix.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine_test_helpers.h"
#include "maths_reference.h"
#include "test_device.h"

namespace {

// An identity carries the orthonormal bits as well as its own. The plain 3 in the tables below is
// matrixFlagOrthonormal, an identity that has lost only its identity bit.
constexpr std::uint32_t identityFlags = matrixFlagIdentity | matrixFlagOrthonormal;

// The flags and pads sit between the vectors, hence the interleaved initialiser. Pads are zero
// here, unlike those from rows() and MatrixSource, so a copied identity can be told from a matrix
// that kept its own pads.
Matrix identityMatrix()
{
    return Matrix{{1, 0, 0}, identityFlags, {0, 1, 0}, 0, {0, 0, 1}, 0, {0, 0, 0}, 0};
}

// The flags are stored as given and never worked out from the rows, so a test can pass flags that
// contradict the elements. The pads get recognisable marks.
Matrix rows(Vector3 right, Vector3 up, Vector3 at, Vector3 position, std::uint32_t flags)
{
    return Matrix{right, flags, up, 0xB1, at, 0xB2, position, 0xB3};
}

// Covers flags and pads too, so it holds only when the whole struct agrees. Bits are stricter than
// ==: +0 and -0 differ.
bool sameBits(const Matrix& a, const Matrix& b)
{
    return std::memcmp(&a, &b, sizeof(Matrix)) == 0;
}

bool sameBits(const Vector3& a, const Vector3& b)
{
    return std::memcmp(&a, &b, sizeof(Vector3)) == 0;
}

// For results whose flags or pads may rightly differ, such as matrices that began with different
// pad marks.
bool sameElements(const Matrix& a, const Matrix& b)
{
    return sameBits(a.right, b.right) && sameBits(a.up, b.up) && sameBits(a.at, b.at) &&
           sameBits(a.position, b.position);
}

// GoogleTest builds a new fixture for each test, so replaced slots and stopped engines don't carry
// over to the next one.
class Maths : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the tests may assume a started
        // engine.
        ASSERT_TRUE(engine.started());
        takeError();
    }
    TestEngine engine;
};

// Vectors

TEST_F(Maths, LengthAndNormaliseEdgeValues)
{
    // 3-4-5 triangle. The allowed error is one part in 4096, about 0.0012 here, so the length need
    // not be exact.
    Vector3 v{3, 4, 0};
    EXPECT_NEAR(vectorLength(&v), 5.0f, 5.0f / 4096);
    Vector3 zero{0, 0, 0};
    // Compared as bits because == would also accept -0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(vectorLength(&zero)), 0u);

    // Length 2 has the exact reciprocal 0.5, so this result can be checked without a tolerance.
    // The nines in out show that it was written.
    Vector3 up{0, 0, 2};
    Vector3 out{9, 9, 9};
    EXPECT_EQ(vectorNormalize(&out, &up), 0.5f);
    EXPECT_TRUE(sameBits(out, Vector3{0, 0, 1}));

    out = {9, 9, 9};
    // A zero vector yields factor 0 and a zero result instead of dividing by zero. The components
    // are compared by value, so either sign of zero passes.
    EXPECT_EQ(vectorNormalize(&out, &zero), 0.0f);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);

    // In place, and the returned factor is the reciprocal length.
    Vector3 w{1, 2, 2};
    float factor = vectorNormalise(&w, &w);
    EXPECT_NEAR(factor, 1.0f / 3.0f, 1.0f / 4096);
    EXPECT_NEAR(w.x, 1.0 / 3.0, 1e-3);
    EXPECT_NEAR(w.z, 2.0 / 3.0, 1e-3);
}

TEST_F(Maths, TransformsMatchDoubleReference)
{
    MatrixSource source(11);
    for (int round = 0; round < 50; ++round) {
        Matrix m = source.general();
        // 37 is odd, so a routine working in twos or fours is left with a remainder to handle.
        std::vector<Vector3> in(37);
        for (Vector3& v : in)
            v = source.vector();
        std::vector<Vector3> points(in.size()), directions(in.size());
        ASSERT_EQ(vectorTransformPoints(points.data(), in.data(), 37, &m), points.data());
        ASSERT_EQ(vectorTransformVectors(directions.data(), in.data(), 37, &m), directions.data());
        RefMatrix r = toRef(m);
        for (std::size_t i = 0; i < in.size(); ++i) {
            double p[3] = {in[i].x, in[i].y, in[i].z};
            float got[2][3] = {{points[i].x, points[i].y, points[i].z},
                               {directions[i].x, directions[i].y, directions[i].z}};
            // Directions use only the three rows; points add the position row. With entries in
            // [-4, 4] a point component reaches at most 3 * 16 + 4 = 52, against which the bound
            // of 0.00064 is small.
            for (int j = 0; j < 3; ++j) {
                double d = p[0] * r.m[0][j] + p[1] * r.m[1][j] + p[2] * r.m[2][j];
                EXPECT_NEAR(got[1][j], d, 1e-5 * 64);
                EXPECT_NEAR(got[0][j], d + r.m[3][j], 1e-5 * 64);
            }
            // The single forms give the same bits as the arrays.
            Vector3 one;
            vectorTransformPoint(&one, &in[i], &m);
            EXPECT_TRUE(sameBits(one, points[i]));
            vectorTransformVector(&one, &in[i], &m);
            EXPECT_TRUE(sameBits(one, directions[i]));
        }
        // In place gives the same as out of place.
        std::vector<Vector3> same = in;
        vectorTransformPoints(same.data(), same.data(), 37, &m);
        EXPECT_EQ(std::memcmp(same.data(), points.data(), same.size() * sizeof(Vector3)), 0);
    }
}

// A zero count and a negative one both mean nothing to do: the sevens must survive.
TEST_F(Maths, EmptyArraysAreNotTouched)
{
    Matrix m = identityMatrix();
    Vector3 in{1, 2, 3}, out{7, 7, 7};
    vectorTransformPoints(&out, &in, 0, &m);
    vectorTransformVectors(&out, &in, -3, &m);
    EXPECT_TRUE(sameBits(out, Vector3{7, 7, 7}));
}

// Shared by the counting routines below, which are plain functions with no argument for a context.
// A test clears it before reading it.
std::vector<std::string> slotCalls;

// This and the next four routines log the call and hand over to the default, so results stay right
// while the log shows which slot was reached.
Vector3* countPoint(Vector3* out, const Vector3* in, const Matrix* m)
{
    slotCalls.push_back("point");
    return vectorTransformPointDefault(out, in, m);
}
Vector3* countPoints(Vector3* out, const Vector3* in, std::int32_t n, const Matrix* m)
{
    // The count goes into the log so that the array calls show the length they were given.
    slotCalls.push_back("points " + std::to_string(n));
    return vectorTransformPointsDefault(out, in, n, m);
}
Vector3* countVector(Vector3* out, const Vector3* in, const Matrix* m)
{
    slotCalls.push_back("vector");
    return vectorTransformVectorDefault(out, in, m);
}
Vector3* countVectors(Vector3* out, const Vector3* in, std::int32_t n, const Matrix* m)
{
    slotCalls.push_back("vectors " + std::to_string(n));
    return vectorTransformVectorsDefault(out, in, n, m);
}
Matrix* countMultiply(Matrix* out, const Matrix* a, const Matrix* b)
{
    // Records whether the caller let the output overlap an operand, which matrixMultiply must
    // prevent before it calls the slot.
    slotCalls.push_back(out == a || out == b ? "multiply aliased" : "multiply");
    return matrixMultiplyDefault(out, a, b);
}

TEST_F(Maths, SlotsAreReplaceableAndNullRestoresTheDefaults)
{
    slotCalls.clear();
    // Needs the running engine: the same call is expected to fail after the stop further down.
    ASSERT_TRUE(vectorSetTransformFunctions(countPoint, countPoints, countVector, countVectors));
    ASSERT_TRUE(matrixSetMultiplyFunction(countMultiply));
    MatrixSource source(3);
    Matrix a = source.general(), b = source.general(), id = identityMatrix();
    Vector3 v[2] = {{1, 2, 3}, {4, 5, 6}};
    vectorTransformPoint(v, v, &a);
    vectorTransformPoints(v, v, 2, &a);
    vectorTransformPoints(v, v, 0, &a);  // never reaches a slot
    vectorTransformVector(v, v, &a);
    vectorTransformVectors(v, v, 2, &a);
    Matrix out;
    matrixMultiply(&out, &a, &b);
    matrixMultiply(&a, &a, &b);  // the slot gets a distinct out
    matrixMultiply(&out, &id, &b);  // identity short-cut: no product
    // Three products leave two entries, since the identity one never reaches the slot, and neither
    // is marked as aliased although the second was called in place. The empty array call leaves no
    // entry.
    EXPECT_EQ(slotCalls, (std::vector<std::string>{"point", "points 2", "vector", "vectors 2", "multiply",
                                                   "multiply"}));

    slotCalls.clear();
    // Null in a slot is a valid request, so the setters still report success.
    ASSERT_TRUE(vectorSetTransformFunctions(nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(matrixSetMultiplyFunction(nullptr));
    vectorTransformPoints(v, v, 2, &a);
    matrixMultiply(&out, &a, &b);
    EXPECT_TRUE(slotCalls.empty());

    // The slots live in the modules' data: after stop they are gone, and the
    // portable routines answer.
    ASSERT_TRUE(renderEngineStop());
    EXPECT_FALSE(vectorSetTransformFunctions(countPoint, countPoints, countVector, countVectors));
    EXPECT_FALSE(matrixSetMultiplyFunction(countMultiply));
    vectorTransformPoints(v, v, 2, &a);
    matrixMultiply(&out, &a, &b);
    EXPECT_TRUE(slotCalls.empty());
}

// Matrices

TEST_F(Maths, ProductMatchesDoubleReferenceAndAllowsAliasing)
{
    MatrixSource source(5);
    for (int round = 0; round < 200; ++round) {
        Matrix a = source.general(), b = source.general();
        // The flags are set by hand and don't describe the random rows. Even rounds expect Normal
        // & Orthonormal = Normal, odd ones Orthonormal; with no identity bit on either side, the
        // full product is computed.
        a.flags = round % 2 ? matrixFlagOrthonormal : matrixFlagNormal;
        b.flags = matrixFlagOrthonormal;
        Matrix out = source.general();
        ASSERT_EQ(matrixMultiply(&out, &a, &b), &out);
        EXPECT_LT(refMaxDifference(refMultiply(toRef(a), toRef(b)), out), 1e-5 * 64) << round;
        EXPECT_EQ(out.flags, a.flags & b.flags);
        EXPECT_EQ(out.pad1, 0xA1u);  // pads are not written

        // Matrices from one source share the same pad marks, so the in-place results can be
        // compared whole with out.
        Matrix left = a, right = b;
        matrixMultiply(&left, &left, &b);
        matrixMultiply(&right, &a, &right);
        EXPECT_TRUE(sameBits(left, out));
        EXPECT_TRUE(sameBits(right, out));
    }
}

TEST_F(Maths, ProductIdentityShortCutsCopyTheOtherOperandWhole)
{
    MatrixSource source(6);
    Matrix m = source.general();
    m.flags = 0x1234;  // no identity bit; any other bits travel with the copy
    Matrix id = identityMatrix();
    // Until the last product, out holds the pads of m. This mark makes the final comparison pass
    // only if the identity operand was copied, not rebuilt.
    id.pad2 = 0x77;
    Matrix out = source.general();
    matrixMultiply(&out, &id, &m);
    EXPECT_TRUE(sameBits(out, m));
    matrixMultiply(&out, &m, &id);
    EXPECT_TRUE(sameBits(out, m));
    matrixMultiply(&out, &id, &id);
    EXPECT_TRUE(sameBits(out, id));
}

TEST_F(Maths, FlagsAfterEachOperation)
{
    MatrixSource source(8);
    const Matrix general = source.general();
    const Matrix rigid = source.rigid();
    const Vector3 v{1, 2, 3};
    const Vector3 zAxis{0, 0, 1};
    // Each case applies one operation to a copy of start and names the exact flags expected, not
    // just the bits that must be set.
    struct Case {
        const char* name;
        Matrix start;
        std::function<void(Matrix*)> apply;
        std::uint32_t flags;
    };
    // Combine mode 0 replaces the matrix, so the flags depend on the new contents alone; modes 1
    // and 2 keep only what both factors have. Turns and moves count as 3 and scales as 0. For
    // example, rotating after a general matrix gives 0 & 3 = 0, and after a rigid one 3 & 3 = 3.
    // Only inverting an identity keeps the identity bit here; orthonormalising one drops it.
    const Case cases[] = {
        {"product of rigid", rigid, [&](Matrix* m) { matrixMultiply(m, m, &rigid); }, 3},
        {"product of rigid and general", rigid, [&](Matrix* m) { matrixMultiply(m, m, &general); }, 0},
        {"invert identity", identityMatrix(), [](Matrix* m) { matrixInvert(m, m); }, identityFlags},
        {"invert rigid", rigid, [](Matrix* m) { matrixInvert(m, m); }, 3},
        {"invert general", general, [](Matrix* m) { matrixInvert(m, m); }, 0},
        {"translate replace from general", general, [&](Matrix* m) { matrixTranslate(m, &v, 0); }, 3},
        {"translate replace from identity", identityMatrix(), [&](Matrix* m) { matrixTranslate(m, &v, 0); }, 3},
        {"translate before", identityMatrix(), [&](Matrix* m) { matrixTranslate(m, &v, 1); }, 3},
        {"translate after", general, [&](Matrix* m) { matrixTranslate(m, &v, 2); }, 0},
        {"scale replace", identityMatrix(), [&](Matrix* m) { matrixScale(m, &v, 0); }, 0},
        {"scale before", identityMatrix(), [&](Matrix* m) { matrixScale(m, &v, 1); }, 0},
        {"scale after", rigid, [&](Matrix* m) { matrixScale(m, &v, 2); }, 0},
        {"rotate replace from general", general, [&](Matrix* m) { matrixRotate(m, &zAxis, 30, 0); }, 3},
        {"rotate before identity", identityMatrix(), [&](Matrix* m) { matrixRotate(m, &zAxis, 30, 1); }, 3},
        {"rotate after general", general, [&](Matrix* m) { matrixRotate(m, &zAxis, 30, 2); }, 0},
        {"rotate after rigid", rigid, [&](Matrix* m) { matrixRotate(m, &zAxis, 30, 2); }, 3},
        {"transform replace", identityMatrix(), [&](Matrix* m) { matrixTransform(m, &general, 0); }, 0},
        {"orthonormalise general", general, [](Matrix* m) { matrixOrthonormalise(m, m); }, 3},
        {"orthonormalise identity", identityMatrix(), [](Matrix* m) { matrixOrthonormalise(m, m); }, 3},
        {"mark modified", identityMatrix(), [](Matrix* m) { matrixMarkModified(m); }, 0},
    };
    for (const Case& c : cases) {
        Matrix m = c.start;
        c.apply(&m);
        EXPECT_EQ(m.flags, c.flags) << c.name;
    }
}

TEST_F(Maths, FlagUpdateMeasuresAgainstTolerances)
{
    MatrixSource source(9);
    Matrix scaled = identityMatrix();
    Vector3 two{2, 2, 2};
    matrixScale(&scaled, &two, 0);
    struct Case {
        const char* name;
        Matrix m;
        const MatrixTolerances* tolerances;
        std::uint32_t flags;
    };
    // The doubled matrix has normality error 3 * (4 - 1)^2 = 27, orthogonality error 0 and
    // identity error 3 * (2 - 1)^2 = 3. The loose limits therefore grant it even the identity
    // flag.
    const MatrixTolerances loose{30, 10, 100};
    // A null pointer selects the default limits. The near identity has error 0.01^2 + 0.05^2 =
    // 0.0026 and passes, while a shift of 0.2 gives 0.04 and fails, so the default identity limit
    // lies between them. In the last case the rows are neither unit nor perpendicular: the
    // measured bits are cleared and the unrelated one stays.
    const Case cases[] = {
        {"identity", rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 0), nullptr, identityFlags},
        {"near identity", rows({1.01f, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.05f, 0, 0}, 0), nullptr, identityFlags},
        {"translated", rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.2f, 0, 0}, 0), nullptr, 3},
        {"rigid", source.rigid(), nullptr, 3},
        {"scaled", scaled, nullptr, matrixFlagOrthogonal},
        {"skewed unit rows", rows({1, 0, 0}, {0.6f, 0.8f, 0}, {0, 0, 1}, {0, 0, 0}, 0), nullptr, matrixFlagNormal},
        {"scaled, loose tolerances", scaled, &loose, identityFlags},
        {"other bits kept", rows({3, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 0}, 0x40000 | identityFlags), nullptr,
         0x40000},
    };
    for (const Case& c : cases) {
        Matrix m = c.m;
        EXPECT_EQ(matrixUpdateFlags(&m, c.tolerances), &m);
        EXPECT_EQ(m.flags, c.flags) << c.name;
    }
    // Squared lengths are 1, 1 and 4, so normality is (4 - 1)^2 = 9. Right and up have dot product
    // 0.6, squared 0.36. The identity error adds the squared differences of all elements, position
    // included. The determinant is 1 * 0.8 * 2 = 1.6.
    Matrix skew = rows({1, 0, 0}, {0.6f, 0.8f, 0}, {0, 0, 2}, {0, 0, 1}, 0);
    EXPECT_NEAR(matrixNormalityError(&skew), 9.0f, 1e-5);
    EXPECT_NEAR(matrixOrthogonalityError(&skew), 0.36f, 1e-5);
    EXPECT_NEAR(matrixIdentityError(&skew), 0.36f + 0.04f + 1.0f + 1.0f, 1e-5);
    EXPECT_NEAR(matrixDeterminant(&skew), 1.6f, 1e-6);
}

TEST_F(Maths, InverseByKind)
{
    MatrixSource source(10);
    // Identity: copied whole.
    Matrix id = identityMatrix();
    // Marks a pad so that a whole copy differs from a freshly built identity.
    id.pad3 = 0x99;
    Matrix out = source.general();
    matrixInvert(&out, &id);
    EXPECT_TRUE(sameBits(out, id));

    for (int round = 0; round < 100; ++round) {
        // Orthonormal: the transpose, and the position undone.
        Matrix rigid = source.rigid();
        matrixInvert(&out, &rigid);
        EXPECT_EQ(out.flags, 3u);
        // Exact equality: the transpose moves elements without arithmetic, so no rounding is
        // allowed.
        EXPECT_EQ(out.right.y, rigid.up.x);
        EXPECT_EQ(out.at.x, rigid.right.z);
        EXPECT_LT(refMaxDifference(refInvert(toRef(rigid)), out), 1e-5 * 16) << round;

        // General: against the double inverse, where the matrix is not near
        // singular.
        Matrix general = source.general();
        // Dividing by a small determinant magnifies float rounding, and the comparison with the
        // double inverse would then fail for a correct routine.
        if (std::fabs(refDeterminant(toRef(general))) < 1.0)
            continue;
        Matrix inPlace = general;
        matrixInvert(&inPlace, &inPlace);
        matrixInvert(&out, &general);
        // Elements only, because out took its pads from the identity above while inPlace carries
        // the source's marks.
        EXPECT_TRUE(sameElements(inPlace, out));
        EXPECT_EQ(inPlace.flags, 0u);
        EXPECT_EQ(out.flags, 0u);
        EXPECT_LT(refMaxDifference(refInvert(toRef(general)), out), 1e-4) << round;
    }
}

TEST_F(Maths, SingularInverseLeavesTheAdjugateUnscaled)
{
    // Determinant +0: the adjugate itself.
    Matrix m = rows({1, 2, 3}, {2, 4, 6}, {0, 0, 1}, {1, 1, 1}, 0);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(matrixDeterminant(&m)), 0u);
    Matrix out;
    matrixInvert(&out, &m);
    // Columns of the adjugate: up x at, at x right, right x up.
    EXPECT_TRUE(sameBits(out.right, Vector3{4, -2, 0}));
    EXPECT_TRUE(sameBits(out.up, Vector3{-2, 1, 0}));
    EXPECT_TRUE(sameBits(out.at, Vector3{0, 0, 0}));
    // The position is still carried through the unscaled rows and negated: -(1 * right + 1 * up +
    // 1 * at) = (-2, 1, 0).
    EXPECT_EQ(out.position.x, -(4.0f - 2.0f));
    EXPECT_EQ(out.position.y, -(-2.0f + 1.0f));
    EXPECT_EQ(out.flags, 0u);

    // Determinant -0 is a zero determinant too: finite numbers, not 0 * inf.
    Matrix negative = rows({-1, -1, -1}, {1, 1, 1}, {1, 1, 1}, {2, 3, 4}, 0);
    // The sign bit is the point of this case, so the test stops if the determinant isn't exactly
    // -0.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(matrixDeterminant(&negative)), 0x80000000u);
    matrixInvert(&out, &negative);
    // Equal rows up and at make the whole adjugate zero. Comparing by value accepts either sign of
    // zero but rejects the NaN that 0 * inf would leave.
    for (const Vector3* row : {&out.right, &out.up, &out.at, &out.position}) {
        EXPECT_EQ(row->x, 0.0f);
        EXPECT_EQ(row->y, 0.0f);
        EXPECT_EQ(row->z, 0.0f);
    }
}

// The kept row is the input row normalised by the table, bit for bit; the
// result is right-handed and orthonormal to table accuracy.
TEST_F(Maths, OrthonormaliseKeepsTheChosenRow)
{
    // The values index inRows and outRows below, so the order must match.
    enum Row { Right, Up, At };
    struct Case {
        const char* name;
        Matrix in;
        Row kept;
    };
    // The pair with the smallest dot product decides: right and up keep right, up and at keep up,
    // at and right keep at. In the fourth case the dots are 0.3, 0.01 and 0.2, so up stays. A pair
    // with a zero row is passed over although its dot product is 0, and a tie goes to right.
    const Case cases[] = {
        {"zero right", rows({0, 0, 0}, {0, 2, 0}, {0, 0.1f, 3}, {5, 6, 7}, 0), Up},
        {"zero up", rows({2, 0.5f, 0}, {0, 0, 0}, {0.1f, 0, 3}, {5, 6, 7}, 0), At},
        {"zero at", rows({2, 0.5f, 0}, {0, 2, 0}, {0, 0, 0}, {5, 6, 7}, 0), Right},
        {"up and at closest to perpendicular", rows({1, 0.3f, 0}, {0, 1, 0.01f}, {0.2f, 0, 1}, {0, 0, 0}, 0), Up},
        {"right and at closest", rows({1, 0.3f, 0.01f}, {0, 1, 0.4f}, {0, 0, 1}, {0, 0, 0}, 0), At},
        {"up and right closest", rows({1, 0.01f, 0.3f}, {0, 1, 0.4f}, {0, 0, 1}, {0, 0, 0}, 0), Right},
        {"ties", rows({2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {0, 0, 0}, 0), Right},
    };
    for (const Case& c : cases) {
        Matrix out = rows({9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}, 0x20000 | 0x100);
        matrixOrthonormalise(&out, &c.in);
        const Vector3* inRows[3] = {&c.in.right, &c.in.up, &c.in.at};
        const Vector3* outRows[3] = {&out.right, &out.up, &out.at};
        const Vector3& k = *inRows[c.kept];
        // Uses the engine's own table, since an exact square root would not match bit for bit.
        float s = mathTableInvSqrt(k.x * k.x + k.y * k.y + k.z * k.z);
        EXPECT_TRUE(sameBits(*outRows[c.kept], Vector3{k.x * s, k.y * s, k.z * s})) << c.name;
        EXPECT_TRUE(sameBits(out.position, c.in.position)) << c.name;
        // From 0x20100, bit 0x20000 is cleared, 0x100 is left alone and the orthonormal 3 is
        // added.
        EXPECT_EQ(out.flags, 0x103u) << c.name;
        EXPECT_EQ(out.pad1, 0xB1u);
        RefMatrix r = toRef(out);
        // The determinant of orthonormal rows is 1 or -1; near +1 means right-handed.
        EXPECT_GT(refDeterminant(r), 0.99) << c.name;
        EXPECT_LT(matrixNormalityError(&out), 1e-5f) << c.name;
        EXPECT_LT(matrixOrthogonalityError(&out), 1e-5f) << c.name;
    }
    // The zero-right case of the edge list: right = up x at, at = right x up.
    Matrix out;
    // The input at leans by 0.1 towards y. Rebuilding it from right and up removes the lean.
    matrixOrthonormalise(&out, &cases[0].in);
    EXPECT_NEAR(out.right.x, 1.0f, 1e-3);
    EXPECT_NEAR(out.at.z, 1.0f, 1e-3);
    EXPECT_NEAR(out.at.y, 0.0f, 1e-6);
}

TEST_F(Maths, RotationMatchesDoubleReference)
{
    // Axes whose table normalisation is exact, then any unit axis through
    // the cosine-sine form.
    const Vector3 axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -4}};
    for (const Vector3& axis : axes) {
        for (float degrees : {-270.0f, -45.0f, 0.0f, 30.0f, 90.0f, 180.0f, 359.0f}) {
            Matrix m = identityMatrix();
            ASSERT_EQ(matrixRotate(&m, &axis, degrees, 0), &m);
            // Equals the length only because each of these axes has a single non-zero component.
            double length = std::fabs(axis.x + axis.y + axis.z);
            RefMatrix r = refRotation(axis.x / length, axis.y / length, axis.z / length, degrees * M_PI / 180.0);
            EXPECT_LT(refMaxDifference(r, m), 1e-6) << degrees;
        }
    }
    MatrixSource source(12);
    for (int round = 0; round < 100; ++round) {
        Vector3 a = source.vector();
        double length = std::sqrt(double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z);
        Vector3 unit{float(a.x / length), float(a.y / length), float(a.z / length)};
        float radians = source.value();
        // Starts from unrelated contents, which mode 0 must replace entirely.
        Matrix m = source.general();
        // The third argument is one minus the cosine, not the cosine. The axis is scaled to unit
        // length beforehand.
        matrixRotateCosSin(&m, &unit, 1.0f - std::cos(radians), std::sin(radians), 0);
        EXPECT_LT(refMaxDifference(refRotation(unit.x, unit.y, unit.z, radians), m), 1e-5) << round;
        EXPECT_EQ(m.pad2, 0xA2u);
    }
}

TEST_F(Maths, CombineModesOrderTheOperations)
{
    const Vector3 z{0, 0, 1};
    const Vector3 shift{1, 0, 0};
    // M moves points by +x; a quarter turn about z takes x to y.
    Matrix before = identityMatrix(), after = identityMatrix();
    matrixTranslate(&before, &shift, 0);
    matrixTranslate(&after, &shift, 0);
    matrixRotate(&before, &z, 90, 1);  // turn first, then move
    matrixRotate(&after, &z, 90, 2);   // move first, then turn
    // Turning first leaves the origin in place and the move takes it to (1, 0, 0). Moving first
    // puts it at (1, 0, 0), which the turn carries to (0, 1, 0).
    Vector3 origin{0, 0, 0}, p;
    vectorTransformPoint(&p, &origin, &before);
    EXPECT_NEAR(p.x, 1.0f, 1e-6);
    EXPECT_NEAR(p.y, 0.0f, 1e-6);
    vectorTransformPoint(&p, &origin, &after);
    EXPECT_NEAR(p.x, 0.0f, 1e-6);
    EXPECT_NEAR(p.y, 1.0f, 1e-6);

    // Rotating the identity in mode 1 or 2 gives R itself.
    Matrix r = rows({9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}, 0), m1 = identityMatrix(), m2 = identityMatrix();
    const Vector3 axis{1, 2, 3};
    matrixRotate(&r, &axis, 33, 0);
    matrixRotate(&m1, &axis, 33, 1);
    matrixRotate(&m2, &axis, 33, 2);
    EXPECT_TRUE(sameElements(m1, r));
    EXPECT_TRUE(sameElements(m2, r));
    EXPECT_EQ(m1.flags, 3u);
    EXPECT_EQ(m2.flags, 3u);

    // Translate and scale by hand values on a matrix with a quarter turn.
    Matrix t = identityMatrix();
    // The quarter turn makes right (0, 1, 0) and up (-1, 0, 0), so moving along right raises y,
    // and the two moves end at (1, 1, 0).
    matrixRotate(&t, &z, 90, 0);
    matrixTranslate(&t, &shift, 1);  // along the matrix's own right row
    EXPECT_NEAR(t.position.y, 1.0f, 1e-6);
    matrixTranslate(&t, &shift, 2);  // in the outer space
    EXPECT_NEAR(t.position.x, 1.0f, 1e-6);
    const Vector3 s{2, 3, 4};
    Matrix sc = t;
    // Mode 1 scales whole rows: right by 2, up by 3, position untouched.
    matrixScale(&sc, &s, 1);
    EXPECT_NEAR(sc.right.y, 2.0f, 1e-6);
    EXPECT_NEAR(sc.up.x, -3.0f, 1e-6);
    EXPECT_EQ(sc.position.x, t.position.x);
    sc = t;
    // Mode 2 scales columns, x by 2 and y by 3, so right becomes (0, 3, 0), up (-2, 0, 0) and the
    // position (2, 3, 0).
    matrixScale(&sc, &s, 2);
    EXPECT_NEAR(sc.right.y, 3.0f, 1e-6);
    EXPECT_NEAR(sc.up.x, -2.0f, 1e-6);
    EXPECT_NEAR(sc.position.y, 3.0f, 1e-6);
    matrixScale(&sc, &s, 0);
    EXPECT_TRUE(sameBits(sc.right, Vector3{2, 0, 0}) && sameBits(sc.position, Vector3{0, 0, 0}));

    // Transform: identity operands short-cut in both concatenating modes.
    MatrixSource source(13);
    Matrix n = source.general(), m = identityMatrix();
    matrixTransform(&m, &n, 1);
    EXPECT_TRUE(sameBits(m, n));
    Matrix id = identityMatrix();
    matrixTransform(&m, &id, 2);
    EXPECT_TRUE(sameBits(m, n));
    Matrix g = source.general();
    Matrix expected;
    // By now m equals n, so mode 1 must give the product with the passed matrix on the left.
    matrixMultiply(&expected, &g, &n);
    matrixTransform(&m, &g, 1);
    EXPECT_TRUE(sameElements(m, expected));
    EXPECT_EQ(m.flags, expected.flags);
}

// Modes past 2 are refused: the call returns null, posts an error and leaves every bit of the
// matrix as it was.
TEST_F(Maths, BadCombineModeChangesNothing)
{
    MatrixSource source(14);
    const Matrix start = source.general();
    const Vector3 v{1, 2, 3};
    const Matrix other = source.general();
    struct Case {
        const char* name;
        std::function<Matrix*(Matrix*)> apply;
    };
    const Case cases[] = {
        {"rotate", [&](Matrix* m) { return matrixRotate(m, &v, 10, 3); }},
        {"rotate cos sin", [&](Matrix* m) { return matrixRotateCosSin(m, &v, 0.5f, 0.5f, 7); }},
        {"translate", [&](Matrix* m) { return matrixTranslate(m, &v, 3); }},
        {"scale", [&](Matrix* m) { return matrixScale(m, &v, 0xFFFFFFFF); }},
        {"transform", [&](Matrix* m) { return matrixTransform(m, &other, 3); }},
    };
    for (const Case& c : cases) {
        Matrix m = start;
        EXPECT_EQ(c.apply(&m), nullptr) << c.name;
        EXPECT_TRUE(sameBits(m, start)) << c.name;
        // Posted as {1, 0x80000003}; codes with bit 31 read back with module 0.
        ErrorRecord e = takeError();
        EXPECT_TRUE(e == (ErrorRecord{0, 0x80000003u})) << c.name << " " << describe(e);
    }
}

TEST_F(Maths, MatricesComeFromTheModuleFreeList)
{
    EXPECT_EQ(matrixModuleOpenCount(), 1);
    EXPECT_TRUE(testMemory().sawHint(0x4000D));
    std::vector<Matrix*> made;
    for (int i = 0; i < 300; ++i) {  // past one block of 256
        Matrix* m = matrixCreate();
        ASSERT_NE(m, nullptr);
        // New matrices arrive as identities, ready for use without further setup.
        EXPECT_EQ(m->flags, identityFlags);
        EXPECT_TRUE(sameBits(m->position, Vector3{0, 0, 0}));
        EXPECT_EQ(m->up.y, 1.0f);
        made.push_back(m);
    }
    EXPECT_TRUE(testMemory().sawHint(0x3000D));
    for (Matrix* m : made)
        EXPECT_TRUE(matrixDestroy(m));

    ASSERT_TRUE(renderEngineStop());
    EXPECT_EQ(matrixModuleOpenCount(), 0);
    // With the module closed there is no free list to draw from, so creation returns null.
    EXPECT_EQ(matrixCreate(), nullptr);
}

}  // namespace
