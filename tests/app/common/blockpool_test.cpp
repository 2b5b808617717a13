/*
 * Exercises the fixed-size item pool and a set of small helpers: animation key tracks, the sine
 * table, point-to-line measures, list callbacks, the level group table and the profiler ring. The
 * pool tests pass an item size, the items per block and a starting block count, then draw items
 * and destroy the pool. The sine table, the group table and the profiler state are globals, so
 * those tests set the fields they depend on. Tracks and groups are built from malloc and calloc
 * memory which the code under test has to release.
 */
#include "kit/common/blockpool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "kit/loop/profiler.h"
#include "kit/state/level_groups.h"

namespace {

TEST(BlockPool, AFreshPoolGrowsOnFirstAllocation)
{
    BlockPool pool;
    ASSERT_EQ(blockPoolInit(&pool, 12, 3, 0), 1);
    EXPECT_EQ(pool.totalItems, 0);
    void* item = blockPoolAlloc(&pool);
    ASSERT_NE(item, nullptr);
    // Growth adds a block of 3 items and one is handed out at once, which leaves 2 free.
    EXPECT_EQ(pool.totalItems, 3);
    EXPECT_EQ(pool.freeCount, 2);
    blockPoolDestroy(&pool);
    EXPECT_EQ(pool.blocks, nullptr);
    EXPECT_EQ(pool.totalItems, 0);
    EXPECT_EQ(pool.itemSize, 0);
}

TEST(BlockPool, ItemsComeLastFirstAndGrowthAddsWholeBlocks)
{
    BlockPool pool;
    ASSERT_EQ(blockPoolInit(&pool, 10, 4, 1), 1);
    EXPECT_EQ(pool.freeCount, 4);
    auto* a = static_cast<unsigned char*>(blockPoolAlloc(&pool));
    auto* b = static_cast<unsigned char*>(blockPoolAlloc(&pool));
    EXPECT_LT(b, a);  // the block's last item is taken first
    std::set<void*> seen{a, b};
    // The first two draws left 2 of the 4 items. Six more use those up and force a second block of
    // 4, so the pool ends with 8 items and none free.
    for (int i = 0; i < 6; ++i) {
        void* item = blockPoolAlloc(&pool);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(seen.insert(item).second) << "handed out twice";
        std::memset(item, 0xAB, 10);  // items never overlap a neighbour's link
    }
    EXPECT_EQ(pool.totalItems, 8);
    EXPECT_EQ(pool.freeCount, 0);
    blockPoolDestroy(&pool);
}

TEST(BlockPool, AFreedItemComesBackZeroed)
{
    BlockPool pool;
    ASSERT_EQ(blockPoolInit(&pool, 16, 2, 1), 1);
    auto* item = static_cast<unsigned char*>(blockPoolAlloc(&pool));
    std::memset(item, 0x5A, 16);
    EXPECT_EQ(blockPoolFree(&pool, item), 1);
    EXPECT_EQ(pool.freeCount, 2);
    auto* again = static_cast<unsigned char*>(blockPoolAlloc(&pool));
    // The freed item goes to the head of the free list, so the next draw returns the same address.
    // That makes the zero check below look at the very bytes filled with 0x5A.
    EXPECT_EQ(again, item);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(again[i], 0) << i;
    // Freeing null counts as success and must not change the free count: one of the 2 items is
    // still out.
    EXPECT_EQ(blockPoolFree(&pool, nullptr), 1);
    EXPECT_EQ(pool.freeCount, 1);
    blockPoolDestroy(&pool);
}

TEST(BlockPool, BadSizesAreRefused)
{
    BlockPool pool;
    EXPECT_EQ(blockPoolInit(&pool, 0, 4, 1), 0);
    // After a refused init the pool must still be in a state where a draw gives null and, below, a
    // destroy is harmless.
    EXPECT_EQ(blockPoolAlloc(&pool), nullptr);
    EXPECT_EQ(blockPoolInit(&pool, 8, 0, 1), 0);
    blockPoolDestroy(&pool);
}

TEST(AnimTracks, KeysAreZeroedAndMarked)
{
    struct Case {
        void (*init)(AnimTrack*);
        size_t keySize;
        size_t markerSize;  // 0: no marker
    } cases[] = {
        {animTrackInitKeys8, 8, 0},  {animTrackInitKeys16, 16, 0}, {animTrackInitKeys32, 32, 0},
        {animTrackInitKeys40, 40, 4}, {animTrackInitKeys64, 64, 4}, {animTrackInitKeys80, 80, 1},
    };
    for (const Case& c : cases) {
        // Room for three keys of the largest size plus one guard byte. With smaller keys the guard
        // is the byte after the third key, such as byte 24 for 8-byte keys.
        unsigned char keys[3 * 80 + 1];
        std::memset(keys, 0xEE, sizeof keys);
        AnimTrack track{3, keys, 5};
        c.init(&track);
        for (size_t k = 0; k < 3; ++k) {
            const unsigned char* key = keys + k * c.keySize;
            // Starting from zero lets a one-byte marker compare as a whole number on a
            // little-endian machine, and leaves 0 when there is no marker to copy.
            std::uint32_t marker = 0;
            std::memcpy(&marker, key, c.markerSize);
            EXPECT_EQ(marker, c.markerSize ? 3u : 0u) << c.keySize;
            for (size_t i = c.markerSize; i < c.keySize; ++i)
                ASSERT_EQ(key[i], 0) << c.keySize << " key " << k << " byte " << i;
        }
        EXPECT_EQ(keys[3 * c.keySize], 0xEE) << "wrote past the keys of size " << c.keySize;
        AnimTrack empty{0, nullptr, 0};
        c.init(&empty);  // nothing to do, nothing touched
    }
}

TEST(AnimTracks, BlockFreeReleasesTracksAndKeys)
{
    AnimBlock block;
    animBlockClear(&block);
    // Slots 0 and 6 hold a track with keys, slot 3 a track whose key pointer is null despite its
    // count of 2. The other slots stay as the clear left them, so the release meets all three
    // situations.
    for (int i : {0, 3, 6}) {
        auto* track = static_cast<AnimTrack*>(std::malloc(sizeof(AnimTrack)));
        *track = AnimTrack{2, i == 3 ? nullptr : std::malloc(64), 0};
        block.tracks[i] = track;
    }
    animBlockFree(&block);  // the sanitizer build reports anything left behind
    for (AnimTrack* track : block.tracks)
        EXPECT_EQ(track, nullptr);
}

TEST(SineTable, BuildsOneTurnWithTheStoredStep)
{
    sineTableBuild(4096);
    ASSERT_EQ(sineTable.ready, 1);
    EXPECT_EQ(sineTable.count, 4096);
    // A quarter of 4096 entries is 1024, where the sine peaks at 1.
    EXPECT_NEAR(sineTable.table[1024], 1.0f, 5e-6f);
    EXPECT_EQ(sineTable.table[0], 0.0f);
    // The scale turns radians into a table index, about 651.888 entries per radian. The factor is
    // slightly below 1/(2 pi), and the exact quotient, about 651.899, would fail this comparison.
    EXPECT_FLOAT_EQ(sineTable.scale, 4096 * 0.15915242f);
    sineTableBuild(0);  // refused, the old table stays
    EXPECT_EQ(sineTable.count, 4096);
    sineTableFree();
    EXPECT_EQ(sineTable.ready, 0);
    EXPECT_EQ(sineTable.table, nullptr);
}

TEST(PointLine, Measures)
{
    const Vector3 origin{1, 0, 0};
    const Vector3 along{0, 0, 1};
    struct Case {
        Vector3 point;
        float distance, projection;
    } cases[] = {
        {{1, 0, 5}, 0, 5},     // on the line ahead
        {{1, 0, -7}, 0, -7},   // on the line behind the origin
        {{4, 4, 3}, 5, 3},     // off the line
        {{1, 0, 0}, 0, 0},     // the origin itself
        {{1, -2, 0}, 2, 0},    // beside the origin
    };
    for (const Case& c : cases) {
        float d = pointLineDistance(&origin, &along, &c.point);
        // A point on the line has distance 0, where the square root of a rounding remainder just
        // below zero would give NaN.
        EXPECT_FALSE(std::isnan(d));
        EXPECT_NEAR(d, c.distance, 1e-3f) << c.point.x << "," << c.point.y << "," << c.point.z;
        EXPECT_NEAR(pointLineProjection(&origin, &along, &c.point), c.projection, 1e-4f);
    }
    // The direction has length 2 to show that it is normalised: the dot product is 6, and 6 / 2
    // gives 3. A segment of no length projects to 0.
    Vector3 a{0, 0, 0}, b{3, 4, 0}, direction{2, 0, 0};
    EXPECT_NEAR(segmentProjectOnDirection(&a, &b, &direction), 3.0f, 1e-5f);
    EXPECT_EQ(segmentProjectOnDirection(&a, &a, &direction), 0.0f);
}

TEST(Callbacks, CountAndFirstItem)
{
    int items[3];
    std::int32_t count = 0;
    for (int& item : items)
        EXPECT_EQ(countCallback(&item, &count), &item);
    EXPECT_EQ(count, 3);
    void* first = nullptr;
    // This callback stores the item through the second argument and returns null, whereas the
    // counting one hands its item back.
    EXPECT_EQ(firstItemCallback(&items[1], &first), nullptr);
    EXPECT_EQ(first, &items[1]);
}

TEST(GroupTable, FreeReleasesEveryItemAndEmptiesTheTable)
{
    groupTableFree();  // an empty table: nothing happens
    levelGroupTable.groupCount = 2;
    levelGroupTable.groups = static_cast<LevelGroup*>(std::calloc(2, sizeof(LevelGroup)));
    // Group 0 keeps the zeros from calloc, so the release has to cope with a group without items
    // as well as a full one.
    LevelGroup& g = levelGroupTable.groups[1];
    g.itemCount = 2;
    g.items = static_cast<LevelGroupItem*>(std::calloc(2, sizeof(LevelGroupItem)));
    for (int i = 0; i < 2; ++i)
        g.items[i] = LevelGroupItem{std::malloc(8), std::malloc(8)};
    groupTableFree();
    EXPECT_EQ(levelGroupTable.groupCount, 0);
    EXPECT_EQ(levelGroupTable.groups, nullptr);
}

TEST(Profiler, ResetRestartsTheRingUnlessModeTwo)
{
    for (std::int32_t mode : {0, 2}) {
        profilerState.mode = mode;
        profilerState.enabled = 1;
        // Both pointers start in the middle of the ring so that a move back to its start can be
        // seen.
        profilerState.writeCursor = &profilerState.ring[17];
        profilerState.previous = &profilerState.ring[16];
        profilerReset();
        EXPECT_EQ(profilerState.enabled, 0);
        EXPECT_EQ(profilerState.previous, profilerState.ring);
        // Mode 2 keeps the write position at entry 17, while the previous pointer returns to the
        // start in both modes.
        EXPECT_EQ(profilerState.writeCursor, mode == 2 ? &profilerState.ring[17] : profilerState.ring);
        const std::uint8_t colour[4] = {180, 180, 0, 255};
        EXPECT_EQ(std::memcmp(profilerState.colour, colour, 4), 0);
    }
}

}  // namespace
