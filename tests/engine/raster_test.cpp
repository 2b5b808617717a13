/*
 * Exercises raster creation, sub-rectangles, pixel and palette locks, mip levels, the context
 * stack and drawing against a test device that records driver calls. Fixture tests start an
 * engine, get their rasters through make, and end with those rasters destroyed and the module's
 * free list checked to be empty. The call log is shared by everything that runs in a test, so it
 * is cleared just before the step being measured. Driver failures are produced by adding a slot to
 * refusedStandard, and the set is cleared afterwards so that later calls go through again.
 */
#include "engine/core/raster.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/modules.h"
#include "engine_test_helpers.h"
#include "test_device.h"

namespace {

constexpr ErrorRecord wrongState{0, 0x80000001u};
constexpr ErrorRecord unsupported{0, 0x8000000Du};
constexpr ErrorRecord alreadyLocked{0, 0x8000000Eu};

RasterModuleData* rasterData()
{
    return static_cast<RasterModuleData*>(renderEnginePluginData(renderEngineGetPluginOffset(rasterModuleId)));
}

// Counts by walking the used entries of the module's free list; n travels through the void pointer
// because the callback captures nothing.
std::size_t rastersInUse()
{
    std::size_t n = 0;
    freeListForAllUsed(
        rasterData()->rasters, [](void*, void* count) { ++*static_cast<std::size_t*>(count); }, &n);
    return n;
}

// Rasters handed out by make belong to the fixture, which destroys them before it counts what is
// left. A test that destroys a raster itself has to get it from rasterCreate instead, or TearDown
// would destroy it a second time.
class Rasters : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine_.started());
        testDevice().rasterCalls.clear();
    }
    void TearDown() override
    {
        for (Raster* r : made_)
            rasterDestroy(r);
        EXPECT_EQ(rastersInUse(), 0u);
        takeError();
    }

    Raster* make(std::int32_t w, std::int32_t h, std::uint32_t flags)
    {
        Raster* r = rasterCreate(w, h, 0, flags);
        if (r)
            made_.push_back(r);
        return r;
    }

    TestEngine engine_;
    std::vector<Raster*> made_;
};

TEST_F(Rasters, CreateByType)
{
    // The expected depth, format and ownsNoPixels are compared only when made is true; a refused
    // case checks the error and that no constructor ran.
    struct Case {
        const char* name;
        std::int32_t w, h;
        std::uint32_t flags;
        bool made;
        std::int32_t depth;
        std::uint8_t format;
        bool ownsNoPixels;
        ErrorRecord error;
    };
    // The 640 x 480 camera raster is accepted and one pixel more in width is refused without an
    // error, while an unsupported type or format posts one. A texture of 0 x 0 is made but owns no
    // pixels, which lets it become a sub-raster later.
    const Case cases[] = {
        {"plain", 64, 32, reRASTERTYPENORMAL, true, 32, 0x05, false, noError},
        {"depth buffer", 64, 32, reRASTERTYPEZBUFFER, true, 16, 0x07, false, noError},
        {"32-bit depth buffer", 64, 32, reRASTERTYPEZBUFFER | reRASTERFORMAT32, true, 32, 0x09, false, noError},
        {"camera colour buffer", 640, 480, reRASTERTYPECAMERA, true, 32, 0x06, true, noError},
        {"camera larger than the window", 641, 480, reRASTERTYPECAMERA, false, 0, 0, false, noError},
        {"texture 565 with mip levels", 16, 16, reRASTERTYPETEXTURE | reRASTERFORMAT565 | reRASTERFORMATMIPMAP,
         true, 16, 0x82, false, noError},
        {"palettised texture", 16, 16, reRASTERTYPETEXTURE | reRASTERFORMATPAL8 | reRASTERFORMAT888, true, 8, 0x26,
         false, noError},
        {"camera texture", 256, 256, reRASTERTYPECAMERATEXTURE, true, 32, 0x06, false, noError},
        {"empty texture for a sub-raster", 0, 0, reRASTERTYPETEXTURE, true, 32, 0x05, true, noError},
        {"type 3", 8, 8, 3, false, 0, 0, false, unsupported},
        {"4-bit palette", 8, 8, reRASTERTYPETEXTURE | reRASTERFORMATPAL4, false, 0, 0, false, unsupported},
        {"depth buffer in a colour format", 8, 8, reRASTERTYPEZBUFFER | reRASTERFORMAT565, false, 0, 0, false,
         unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testDevice().rasterCalls.clear();
        Raster* r = make(c.w, c.h, c.flags);
        EXPECT_EQ(describe(takeError()), describe(c.error));
        ASSERT_EQ(r != nullptr, c.made);
        if (!r) {
            EXPECT_EQ(testDevice().rasterCount(testRasterConstructed), 0u) << "no constructor for a refused raster";
            continue;
        }
        // A raster that has not been placed inside another one is its own parent.
        EXPECT_EQ(r->parent, r);
        EXPECT_EQ(r->width, c.w);
        EXPECT_EQ(r->height, c.h);
        EXPECT_EQ(r->depth, c.depth);
        EXPECT_EQ(r->type, c.flags & reRASTERTYPEMASK);
        EXPECT_EQ(r->format, c.format);
        EXPECT_EQ((r->flags & reRASTERDONTALLOCATE) != 0, c.ownsNoPixels);
        EXPECT_EQ(r->pixels, nullptr);
        EXPECT_EQ(r->offsetX, 0);
        EXPECT_EQ(r->offsetY, 0);
        // The driver makes the surface first; the plug-ins construct after it.
        ASSERT_EQ(testDevice().rasterCalls.size(), 2u);
        EXPECT_EQ(testDevice().rasterCalls[0].slot, rasterStdCreate);
        EXPECT_EQ(testDevice().rasterCalls[0].integer, static_cast<std::int32_t>(c.flags));
        EXPECT_EQ(testDevice().rasterCalls[1].slot, testRasterConstructed);
    }
}

TEST_F(Rasters, DestroyRunsDestructorsThenTheDriver)
{
    Raster* r = rasterCreate(8, 8, 0, reRASTERTYPETEXTURE);
    ASSERT_NE(r, nullptr);
    testDevice().rasterCalls.clear();
    EXPECT_TRUE(rasterDestroy(r));
    ASSERT_EQ(testDevice().rasterCalls.size(), 2u);
    EXPECT_EQ(testDevice().rasterCalls[0].slot, testRasterDestructed);
    EXPECT_EQ(testDevice().rasterCalls[1].slot, rasterStdDestroy);
    EXPECT_FALSE(rasterDestroy(nullptr));
}

TEST_F(Rasters, PluginDataFollowsTheRecordAndRegistrationClosesAtOpen)
{
    std::int32_t offset = rasterGetPluginOffset(testRasterExtensionId);
    // Plug-in data must not overlap the fields of Raster, so its offset is at least
    // sizeof(Raster), and the registered size has to reach the end of that data.
    EXPECT_GE(offset, static_cast<std::int32_t>(sizeof(Raster)));
    EXPECT_GE(rasterRegistry.size, offset + testRasterExtensionSize);
    EXPECT_LT(rasterRegisterPlugin(4, 0x7777, nullptr, nullptr, nullptr), 0) << "registration after open";
    takeError();
}

TEST(RasterModule, NothingIsMadeOutsideAStartedEngine)
{
    // There is no fixture here, so the test first shuts the engine down to be sure of the closed
    // state.
    testEngineShutdown();
    EXPECT_EQ(rasterCreate(8, 8, 0, reRASTERTYPETEXTURE), nullptr);
    EXPECT_EQ(describe(takeError()), describe(wrongState));
    EXPECT_EQ(rasterGetCurrentContext(), nullptr);
    {
        // Leaving this scope ends the engine, so the open count has to go from 1 back to 0 and no
        // memory may stay allocated.
        TestEngine engine;
        EXPECT_EQ(rasterModuleOpenCount(), 1);
    }
    EXPECT_EQ(rasterModuleOpenCount(), 0);
    EXPECT_EQ(testMemory().live, 0u);
}

// Fills a locked raster's visible pixels and checks that exactly the
// sub-rectangle of the top raster changed.
void expectOnlyRectangleWritten(Raster* top, Raster* sub, std::int32_t x, std::int32_t y, std::int32_t w,
                                std::int32_t h)
{
    // The pointer is expected at the sub-raster's own first pixel, while its rows lie stride bytes
    // apart. Stepping by width * bytes instead would write to pixels of the top raster outside the
    // rectangle.
    std::uint8_t* p = rasterLockPixels(sub, 0, rasterLockWrite);
    ASSERT_NE(p, nullptr);
    std::int32_t bytes = sub->depth / 8;
    for (std::int32_t row = 0; row < sub->height; ++row)
        std::memset(p + row * sub->stride, 0xAB, static_cast<std::size_t>(sub->width * bytes));
    rasterUnlockPixels(sub);

    // The store is looked up by the top raster, because a sub-raster has no pixels of its own. The
    // top raster must not have been written before, as pixels outside the rectangle have to read
    // 0x00. Only the first byte of each pixel is compared.
    const TestRasterPixels& store = testDevice().rasterPixels.at(top);
    for (std::int32_t row = 0; row < store.height; ++row) {
        for (std::int32_t col = 0; col < store.width; ++col) {
            bool inside = col >= x && col < x + w && row >= y && row < y + h;
            std::uint8_t v = store.levels[0][static_cast<std::size_t>((row * store.width + col) * bytes)];
            ASSERT_EQ(v, inside ? 0xAB : 0x00) << "pixel " << col << ", " << row;
        }
    }
}

TEST_F(Rasters, SubRectanglesNestClipAndLockInsideTheTop)
{
    struct Case {
        const char* name;
        RasterRect outer;  // a sub-raster of the 64 x 32 top first
        RasterRect inner;  // then one of that sub-raster
        bool made;
        RasterRect inTop;  // where the inner one lies in the top raster
    };
    // The inner rectangle is relative to the outer one and is clipped to it. For "past the right
    // and bottom", 40 - 30 = 10 columns and 20 - 15 = 5 rows remain, at 8 + 30 = 38 and 4 + 15 =
    // 19 in the top. A start of -5, -2 loses 5 columns and 2 rows, so 10 x 10 becomes 5 x 8. The
    // huge sizes would overflow 32 bits if start and size were simply added. INT_MIN + INT_MAX is
    // -1, which leaves nothing inside.
    const Case cases[] = {
        {"inside", {8, 4, 40, 20}, {2, 3, 10, 5}, true, {10, 7, 10, 5}},
        {"whole parent", {0, 0, 64, 32}, {0, 0, 64, 32}, true, {0, 0, 64, 32}},
        {"past the right and bottom", {8, 4, 40, 20}, {30, 15, 50, 50}, true, {38, 19, 10, 5}},
        {"before the left and top", {8, 4, 40, 20}, {-5, -2, 10, 10}, true, {8, 4, 5, 8}},
        {"huge", {8, 4, 40, 20}, {1, 1, INT_MAX, INT_MAX}, true, {9, 5, 39, 19}},
        {"huge negative start", {8, 4, 40, 20}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, false, {}},
        {"wholly outside", {8, 4, 40, 20}, {40, 0, 5, 5}, false, {}},
        {"empty", {8, 4, 40, 20}, {1, 1, 0, 4}, false, {}},
        {"negative size", {8, 4, 40, 20}, {1, 1, -3, 4}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testDevice().outOfBoundsLocks = 0;
        Raster* top = make(64, 32, reRASTERTYPENORMAL | reRASTERFORMAT8888);
        // These two are made 0 x 0 so that they own no pixels, which rasterMakeSubRect requires of
        // the raster it places.
        Raster* outer = make(0, 0, reRASTERTYPENORMAL);
        Raster* inner = make(0, 0, reRASTERTYPENORMAL);
        ASSERT_TRUE(top && outer && inner);
        ASSERT_EQ(rasterMakeSubRect(outer, top, &c.outer), outer);
        EXPECT_EQ(outer->parent, top);

        Raster* got = rasterMakeSubRect(inner, outer, &c.inner);
        ASSERT_EQ(got != nullptr, c.made);
        if (!got) {
            EXPECT_EQ(inner->parent, inner) << "a refused rectangle changes nothing";
            EXPECT_EQ(inner->width, 0);
            continue;
        }
        EXPECT_EQ(inner->parent, top) << "sub-rasters point straight at the top raster";
        EXPECT_EQ(inner->offsetX, c.inTop.x);
        EXPECT_EQ(inner->offsetY, c.inTop.y);
        EXPECT_EQ(inner->width, c.inTop.w);
        EXPECT_EQ(inner->height, c.inTop.h);
        EXPECT_EQ(inner->depth, 32);
        expectOnlyRectangleWritten(top, inner, c.inTop.x, c.inTop.y, c.inTop.w, c.inTop.h);
        EXPECT_EQ(testDevice().outOfBoundsLocks, 0u);
    }
}

TEST_F(Rasters, SubRectangleRefusals)
{
    Raster* top = make(64, 32, reRASTERTYPENORMAL);
    Raster* owning = make(16, 16, reRASTERTYPENORMAL);
    Raster* empty = make(0, 0, reRASTERTYPENORMAL);
    Raster* child = make(0, 0, reRASTERTYPENORMAL);
    ASSERT_TRUE(top && owning && empty && child);

    testDevice().rasterCalls.clear();
    EXPECT_EQ(rasterMakeSubRect(owning, top, 0, 0, 8, 8), nullptr) << "a raster that owns pixels";
    EXPECT_EQ(owning->width, 16);
    EXPECT_EQ(owning->offsetX, 0);
    // This refusal posts no error, so a caller learns of it only from the null result.
    EXPECT_EQ(describe(takeError()), describe(noError));
    EXPECT_EQ(rasterMakeSubRect(empty, empty, 0, 0, 1, 1), nullptr) << "its own parent";

    // A raster cannot become part of its own sub-raster. Camera rasters own
    // no pixels, so they can be either.
    Raster* camera = make(320, 240, reRASTERTYPECAMERA);
    Raster* view = make(0, 0, reRASTERTYPECAMERA);
    ASSERT_TRUE(camera && view);
    ASSERT_EQ(rasterMakeSubRect(view, camera, 0, 0, 160, 120), view);
    // child is placed in view but gets camera as its parent, since the links go to the top raster.
    // Placing camera inside child would then make camera a part of itself, so that is refused.
    ASSERT_EQ(rasterMakeSubRect(child, view, 0, 0, 8, 8), child);
    EXPECT_EQ(child->parent, camera);
    EXPECT_EQ(rasterMakeSubRect(camera, child, 0, 0, 4, 4), nullptr);
    EXPECT_EQ(camera->parent, camera);
    Raster* other = make(0, 0, reRASTERTYPENORMAL);
    ASSERT_NE(other, nullptr);

    // The driver refusing: offsets stay as set, the parent does not change.
    testDevice().refusedStandard.insert(rasterStdSubRaster);
    EXPECT_EQ(rasterMakeSubRect(other, top, 4, 6, 8, 8), nullptr);
    EXPECT_EQ(other->parent, other);
    EXPECT_EQ(other->offsetX, 4);
    EXPECT_EQ(other->offsetY, 6);
    testDevice().refusedStandard.clear();
    EXPECT_EQ(testDevice().outOfBoundsLocks, 0u);
}

TEST_F(Rasters, LocksAtMipLevels)
{
    Raster* r = make(256, 64, reRASTERTYPETEXTURE | reRASTERFORMAT8888 | reRASTERFORMATMIPMAP);
    ASSERT_NE(r, nullptr);
    struct Case {
        std::int32_t level;
        std::int32_t w, h;
    };
    // Each level halves both sides, but no side goes below 1. Level 2 of 256 x 64 is 64 x 16; at
    // level 6 the height 64 has come down to 1 while the width is still 4; at level 8 the height
    // stays at 1 as the width reaches it.
    for (const Case& c : {Case{0, 256, 64}, Case{2, 64, 16}, Case{6, 4, 1}, Case{8, 1, 1}}) {
        SCOPED_TRACE(c.level);
        testDevice().rasterCalls.clear();
        std::uint8_t* p = rasterLockPixels(r, c.level, rasterLockRead | rasterLockWrite);
        ASSERT_NE(p, nullptr);
        // The level sits above the low 8 bits, which hold the lock flags: level 2 locked for
        // reading and writing gives 0x203.
        EXPECT_EQ(testDevice().rasterCalls.at(0).integer, (c.level << 8) + 3);
        EXPECT_EQ(r->pixels, p);
        EXPECT_EQ(r->width, c.w);
        EXPECT_EQ(r->height, c.h);
        EXPECT_EQ(r->stride, c.w * 4);
        EXPECT_EQ(r->privateFlags & 0x06, 0x06);
        std::memset(p, 0x5A, static_cast<std::size_t>(r->stride * r->height));
        EXPECT_EQ(rasterUnlockPixels(r), r);
        // Unlocking brings back the size of level 0 and clears the pointer, the stride and both
        // lock bits.
        EXPECT_EQ(r->width, 256);
        EXPECT_EQ(r->height, 64);
        EXPECT_EQ(r->pixels, nullptr);
        EXPECT_EQ(r->stride, 0);
        EXPECT_EQ(r->privateFlags & 0x06, 0);
    }
    // The raster has levels 0 to 8, so 9 is the first one that does not exist.
    EXPECT_EQ(rasterLockPixels(r, 9, rasterLockRead), nullptr) << "beyond the last level";
    testDevice().rasterCalls.clear();
    EXPECT_EQ(rasterLockPixels(r, 256, rasterLockRead), nullptr);
    EXPECT_EQ(rasterLockPixels(r, -1, rasterLockRead), nullptr);
    EXPECT_TRUE(testDevice().rasterCalls.empty()) << "a level outside 0-255 never reaches the driver";
}

TEST_F(Rasters, SecondLockIsRefusedAndTheFirstStays)
{
    Raster* r = make(16, 16, reRASTERTYPETEXTURE);
    ASSERT_NE(r, nullptr);
    std::uint8_t* first = rasterLockPixels(r, 0, rasterLockWrite);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(rasterLockPixels(r, 0, rasterLockRead), nullptr);
    EXPECT_EQ(describe(takeError()), describe(alreadyLocked));
    EXPECT_EQ(r->pixels, first);
    // The flags must still describe the first lock; a read bit here would mean that the refused
    // lock had changed the raster.
    EXPECT_EQ(r->privateFlags & 0x06, rasterPrivateLockedWrite);
    rasterUnlockPixels(r);
    // An unlock of an unlocked raster still gives the raster back.
    EXPECT_EQ(rasterUnlockPixels(r), r);
    takeError();
    EXPECT_EQ(rasterLockPixels(nullptr, 0, rasterLockRead), nullptr);
    takeError();
}

TEST_F(Rasters, PaletteLocks)
{
    Raster* pal = make(16, 16, reRASTERTYPETEXTURE | reRASTERFORMATPAL8 | reRASTERFORMAT8888);
    Raster* plain = make(16, 16, reRASTERTYPETEXTURE);
    ASSERT_TRUE(pal && plain);
    std::uint8_t* p = rasterLockPalette(pal, rasterLockWrite);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pal->palette, p);
    // The lock asks for rasterLockWrite alone, yet both bits under 0x18 are expected to be set.
    EXPECT_EQ(pal->privateFlags & 0x18, 0x18);
    EXPECT_EQ(rasterUnlockPalette(pal), pal);
    EXPECT_EQ(pal->palette, nullptr);
    EXPECT_EQ(pal->privateFlags & 0x18, 0);
    EXPECT_EQ(rasterLockPalette(plain, rasterLockRead), nullptr);
    takeError();
}

TEST_F(Rasters, MipLevelCount)
{
    Raster* plain = make(256, 64, reRASTERTYPETEXTURE);
    Raster* mipped = make(256, 64, reRASTERTYPETEXTURE | reRASTERFORMATMIPMAP);
    ASSERT_TRUE(plain && mipped);
    testDevice().rasterCalls.clear();
    EXPECT_EQ(rasterGetNumLevels(plain), 1);
    EXPECT_TRUE(testDevice().rasterCalls.empty()) << "no driver call without the mip-map bit";
    // The longer side decides: 256, 128, 64, 32, 16, 8, 4, 2, 1 are nine levels.
    EXPECT_EQ(rasterGetNumLevels(mipped), 9);
    testDevice().refusedStandard.insert(rasterStdMipLevels);
    // A driver refusal shows as -1, which cannot be mistaken for a level count.
    EXPECT_EQ(rasterGetNumLevels(mipped), -1);
    testDevice().refusedStandard.clear();
}

// Push returns the raster it was given and pop the one it removed, and the driver's context
// follows the top of the stack. At the bottom lies a 0 x 0 raster, so rasterGetCurrentContext has
// something to return in a started engine even before the first push.
TEST_F(Rasters, ContextStack)
{
    Raster* empty = rasterGetCurrentContext();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->width, 0);
    EXPECT_EQ(empty->height, 0);
    EXPECT_EQ(empty->depth, 0);
    EXPECT_EQ(empty->flags, reRASTERDONTALLOCATE);

    Raster* a = make(8, 8, reRASTERTYPENORMAL);
    Raster* b = make(8, 8, reRASTERTYPENORMAL);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(rasterPushContext(a), a);
    EXPECT_EQ(testDevice().context, a);
    EXPECT_EQ(rasterPushContext(b), b);
    EXPECT_EQ(rasterGetCurrentContext(), b);
    EXPECT_EQ(rasterPopContext(), b);
    EXPECT_EQ(rasterGetCurrentContext(), a);
    EXPECT_EQ(testDevice().context, a) << "the entry beneath is selected again";

    // A push the driver refuses leaves the stack as it was.
    testDevice().refusedStandard.insert(rasterStdSetContext);
    EXPECT_EQ(rasterPushContext(b), nullptr);
    EXPECT_EQ(rasterGetCurrentContext(), a);
    // A pop the driver refuses still removes the entry.
    EXPECT_EQ(rasterPopContext(), nullptr);
    // A null from rasterPopContext therefore does not mean that the entry is still there, and a
    // caller must not pop again to make up for it.
    EXPECT_EQ(rasterGetCurrentContext(), empty);
    testDevice().refusedStandard.clear();

    // Nine pushes fit above the empty raster; the tenth fails cleanly.
    for (int i = 0; i < rasterContextStackSize - 1; ++i)
        ASSERT_EQ(rasterPushContext(i % 2 ? a : b), i % 2 ? a : b) << "push " << i;
    testDevice().rasterCalls.clear();
    EXPECT_EQ(rasterPushContext(a), nullptr);
    EXPECT_EQ(describe(takeError()), describe(wrongState));
    // A full stack is noticed before the driver is asked, so its context stays in step with the
    // top entry.
    EXPECT_TRUE(testDevice().rasterCalls.empty());
    // The last push that succeeded had i = 8, which is even, so b is on top.
    EXPECT_EQ(rasterGetCurrentContext(), b);
    for (int i = 0; i < rasterContextStackSize - 1; ++i)
        ASSERT_NE(rasterPopContext(), nullptr);
    EXPECT_EQ(rasterGetCurrentContext(), empty);
    // The empty raster is never popped.
    EXPECT_EQ(rasterPopContext(), nullptr);
    EXPECT_EQ(describe(takeError()), describe(wrongState));
    EXPECT_EQ(rasterGetCurrentContext(), empty);
    EXPECT_EQ(rasterPushContext(nullptr), nullptr);
}

TEST_F(Rasters, DrawAndShowReachTheDriver)
{
    Raster* r = make(8, 8, reRASTERTYPENORMAL);
    ASSERT_NE(r, nullptr);
    testDevice().rasterCalls.clear();
    EXPECT_EQ(rasterDrawAt(r, 3, 4), r);
    EXPECT_EQ(rasterShowRaster(r, nullptr, 1), r);
    ASSERT_EQ(testDevice().rasterCalls.size(), 2u);
    EXPECT_EQ(testDevice().rasterCalls[0].slot, rasterStdRender);
    EXPECT_EQ(testDevice().rasterCalls[1].slot, rasterStdShow);
    EXPECT_EQ(testDevice().rasterCalls[1].integer, 1);
    testDevice().refusedStandard.insert(rasterStdShow);
    EXPECT_EQ(rasterShowRaster(r, nullptr, 0), nullptr);
    testDevice().refusedStandard.clear();
}

}  // namespace
