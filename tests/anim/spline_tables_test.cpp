// The spline lookup tables: their values, the reference-counted open, and a
// failed allocation that leaves nothing behind.
#include "anim_test_support.h"
#include "engine/anim/spline_tables.h"

namespace {

// Reads the lookup tables back through at() and checks known entries, sums and the sharing of one
// block between opens. The first test lets the engine start open the tables through this attach
// function. The second attaches nothing, so each open it makes is the first one and has to
// allocate, which lets it fail at a chosen point.
bool attachTables()
{
    return lookupTablePluginAttach();
}

// The tables lie one after another in a single block, so entry 128 of table 4 is at 4 *
// lookupTableEntries + 128.
float at(const LookupTables* t, int table, int i)
{
    return t->block[table * lookupTableEntries + i];
}

TEST(SplineTables, HoldTheWeightsAndTheirDerivatives)
{
    TestEngine engine(0x10000, attachTables);
    ASSERT_TRUE(engine.started());
    const LookupTables* t = lookupTablesGet();
    ASSERT_NE(t, nullptr);
    // Entry i stands for t = i / 256. Tables 0 to 3 hold the weights, 4 to 7 the first and 8 to 11
    // the second derivatives: table 0 is t^3 / 6, so table 4 is t^2 / 2, or 0.125 at entry 128.
    EXPECT_FLOAT_EQ(at(t, 0, 256), 1.0f / 6);
    EXPECT_FLOAT_EQ(at(t, 1, 0), 1.0f / 6);
    EXPECT_FLOAT_EQ(at(t, 2, 0), 4.0f / 6);
    EXPECT_FLOAT_EQ(at(t, 3, 0), 1.0f / 6);
    EXPECT_FLOAT_EQ(at(t, 4, 128), 0.125f);
    EXPECT_FLOAT_EQ(at(t, 7, 0), -0.5f);
    EXPECT_FLOAT_EQ(at(t, 9, 256), -2.0f);
    // The weights sum to 1, their derivatives to 0, at every point.
    for (int i = 0; i < lookupTableEntries; ++i) {
        for (int group = 0; group < 3; ++group) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += at(t, 4 * group + k, i);
            EXPECT_NEAR(sum, group == 0 ? 1.0f : 0.0f, 1e-5f) << group << " at " << i;
        }
    }
    for (int k = 0; k < lookupTableMatrixCount; ++k) {
        ASSERT_NE(t->matrices[k], nullptr);
        const int order = lookupTableSmallestOrder + k;
        EXPECT_EQ(t->matrices[k][order * order - 1], 0.0f);
    }
    // A second open shares the tables; the last close frees them.
    int instance = 0;
    EXPECT_NE(lookupTablePluginOpen(&instance, 0, 0), nullptr);
    lookupTablePluginClose(nullptr, 0, 0);
    EXPECT_EQ(lookupTablesGet(), t);
    EXPECT_TRUE(testMemory().sawHint(0x40102));
    EXPECT_TRUE(testMemory().sawHint(0x30102));
}

TEST(SplineTables, FailedAllocationPostsAndFreesWhatItMade)
{
    TestEngine engine(0x10000, nullptr);
    ASSERT_TRUE(engine.started());
    // The live count is taken anew for each point of failure, so memory left by one round shows in
    // that round.
    for (int failAt : {0, 1, 5}) {
        takeError();
        std::size_t live = testMemory().live;
        testMemory().failAfter = failAt;
        int instance = 0;
        EXPECT_EQ(lookupTablePluginOpen(&instance, 0, 0), nullptr) << failAt;
        testMemory().failAfter = -1;
        EXPECT_EQ(takeError().code, errorOutOfMemory) << "the first error stays";
        EXPECT_EQ(testMemory().live, live);
        EXPECT_EQ(lookupTablesGet(), nullptr);
    }
}

}  // namespace
