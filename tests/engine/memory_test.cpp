/*
 * Checks the engine's allocators and its error slot, largely by comparing their internal fields
 * with sizes and addresses worked out by hand. The allocators draw on the functions from
 * testMemoryFuncs, and the shared testMemory() record counts live allocations, remembers hints and
 * makes chosen requests fail, which is how the tests find leaks and reach error paths. Engine and
 * record are global, so a test that sets the engine up by hand shuts down any earlier one,
 * installs the test device and only then initialises. Arena entries carry an int tag, and their
 * destroy callback appends it to a global vector, so eviction order can be read back.
 */
#include "engine/core/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/modules.h"
#include "engine/core/pipeline_heap.h"
#include "engine/core/resource_arena.h"
#include "engine_test_helpers.h"
#include "test_device.h"

namespace {

// The blocks form a ring closed by the list's own link, so the walk ends on coming back to it, and
// an empty list gives 0.
std::size_t blockCount(const FreeList* list)
{
    std::size_t n = 0;
    for (const FreeListLink* b = list->blocks.next; b != &list->blocks; b = b->next)
        ++n;
    return n;
}

// Whether p lies in the first block of the list (the head).
bool inHeadBlock(const FreeList* list, const void* p)
{
    // Compared as integers, because ordering pointers into unrelated allocations with < is
    // unspecified.
    auto start = reinterpret_cast<std::uintptr_t>(list->blocks.next);
    auto q = reinterpret_cast<std::uintptr_t>(p);
    // The upper bound adds a full alignment as slack for padding before the first entry. Widening
    // entriesPerBlock first keeps the product in pointer width.
    return q > start && q < start + 16 + list->bitmapLength + list->alignment +
                                std::uintptr_t{list->entriesPerBlock} * list->entrySize;
}

// Initialises the engine without opening or starting it, which is all that free lists need. Tests
// may leave lists undestroyed, since TearDown counts live memory only after the shutdown that must
// free them.
class FreeLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        testEngineShutdown();
        testDeviceInstall();
        // A fatal failure here makes googletest skip the test body, but TearDown still runs.
        ASSERT_TRUE(renderEngineInitialise(testMemoryFuncs(), 0, 0));
    }
    void TearDown() override
    {
        testEngineShutdown();
        EXPECT_EQ(testMemory().live, 0u) << "terminate frees every free list";
    }
};

TEST_F(FreeLists, SeventeenthEntryAddsABlockThatGoesWhenItEmpties)
{
    FreeList* list = freeListCreateDefault(100, 16, 4, 0x3000F);
    ASSERT_NE(list, nullptr);
    // One block is made at creation, so the 16 allocations below must not add another.
    EXPECT_EQ(blockCount(list), 1u);
    std::set<void*> entries;
    for (int i = 0; i < 16; ++i) {
        void* e = freeListAlloc(list, 0x3000F);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(e) % 4, 0u);
        // Writes all 100 bytes, so an entry that overlapped the bitmap or a neighbour would upset
        // the checks that follow.
        std::memset(e, 0xAB, 100);
        entries.insert(e);
    }
    EXPECT_EQ(entries.size(), 16u);
    EXPECT_EQ(blockCount(list), 1u);

    void* seventeenth = freeListAlloc(list, 0x3000F);
    ASSERT_NE(seventeenth, nullptr);
    EXPECT_EQ(blockCount(list), 2u);
    EXPECT_TRUE(inHeadBlock(list, seventeenth)) << "the new block goes to the head";

    EXPECT_EQ(freeListFree(list, seventeenth), list);
    EXPECT_EQ(blockCount(list), 1u) << "an emptied block is freed at once";
    // Nothing is left to purge: the second block has gone and the first still has all 16 entries
    // in use.
    EXPECT_EQ(freeListPurge(list), 0u);

    // Entries are reused lowest index first.
    void* first = *entries.begin();
    // The set orders pointers by address, so begin() is the entry with the lowest index in the
    // block.
    ASSERT_EQ(freeListFree(list, first), list);
    EXPECT_EQ(freeListAlloc(list, 0), first);
    EXPECT_TRUE(freeListDestroy(list));
}

TEST_F(FreeLists, PointersThatAreNoEntryInUseAreRefused)
{
    FreeList* list = freeListCreateDefault(24, 8, 8, 0);
    ASSERT_NE(list, nullptr);
    auto* a = static_cast<std::uint8_t*>(freeListAlloc(list, 0));
    auto* b = static_cast<std::uint8_t*>(freeListAlloc(list, 0));
    int elsewhere = 0;
    EXPECT_EQ(freeListFree(list, &elsewhere), nullptr);
    // Entries are 24 bytes apart, so an offset of 4 hits no entry start.
    EXPECT_EQ(freeListFree(list, a + 4), nullptr) << "inside an entry";
    // a and b are indices 0 and 1, so b + 24 is the proper start of index 2, refused only because
    // it was never handed out.
    EXPECT_EQ(freeListFree(list, b + 24), nullptr) << "an entry not in use";
    EXPECT_EQ(freeListFree(list, nullptr), nullptr);
    EXPECT_EQ(freeListFree(list, a), list);
    // b keeps the block alive, so the second free meets a block that still exists with the entry
    // marked free.
    EXPECT_EQ(freeListFree(list, a), nullptr) << "twice";
    // Index 0 is free again and comes before index 2, which the next call returns.
    EXPECT_EQ(freeListAlloc(list, 0), a);
    EXPECT_EQ(freeListAlloc(list, 0), b + 24);
}

TEST_F(FreeLists, PurgeFreesEmptyBlocksAndCountsEntryBytes)
{
    // Entry size 40, four entries per block, alignment 8, three blocks made up front.
    FreeList* list = freeListCreate(40, 4, 8, 3, 0);
    FreeList* other = freeListCreate(16, 4, 0, 2, 0);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(list->alignment, 8u);
    EXPECT_EQ(other->alignment, 4u) << "alignment 0 means 4";
    void* kept = freeListAlloc(list, 0);
    EXPECT_EQ(blockCount(list), 3u);
    // The total takes one entry size per freed block, not all four entries: two blocks of list and
    // two of other give 80 + 32 = 112. The block holding kept stays.
    EXPECT_EQ(freeListPurgeAll(), 2 * 40u + 2 * 16u);
    EXPECT_EQ(blockCount(list), 1u);
    EXPECT_EQ(blockCount(other), 0u);
    EXPECT_EQ(freeListFree(list, kept), list);
}

// Frees each entry while the walk is still running; data is the list itself. The walk must
// therefore survive bits being cleared, and blocks vanishing, under it.
void freeVisited(void* entry, void* data)
{
    auto* list = static_cast<FreeList*>(data);
    EXPECT_EQ(freeListFree(list, entry), list);
}

TEST_F(FreeLists, ForAllUsedVisitsEveryEntryInUseAndLetsItGo)
{
    FreeList* list = freeListCreateDefault(32, 4, 4, 0);
    std::vector<void*> kept;
    // Ten entries at four per block fill two blocks and half of a third.
    for (int i = 0; i < 10; ++i)
        kept.push_back(freeListAlloc(list, 0));
    freeListFree(list, kept[1]);
    freeListFree(list, kept[6]);
    std::vector<void*> seen;
    // A lambda without captures converts to a plain function pointer, so the vector has to travel
    // through the data argument.
    freeListForAllUsed(
        list, [](void* entry, void* data) { static_cast<std::vector<void*>*>(data)->push_back(entry); }, &seen);
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_EQ(std::set<void*>(seen.begin(), seen.end()).count(kept[6]), 0u);

    // The eight remaining entries are freed from inside the callback, which empties all three
    // blocks and so removes them.
    EXPECT_EQ(freeListForAllUsed(list, freeVisited, list), list);
    EXPECT_EQ(blockCount(list), 0u);
    EXPECT_TRUE(testMemory().sawHint(0x10000)) << "the bitmap copy is scratch memory";
}

TEST_F(FreeLists, FailedPreallocationLeavesNothingBehind)
{
    std::size_t live = testMemory().live;
    testMemory().failAfter = 2;  // the record and one block, then nothing
    EXPECT_EQ(freeListCreate(64, 16, 4, 3, 0x3000F), nullptr);
    EXPECT_EQ(testMemory().live, live);

    FreeList record;
    // The caller supplies the record, so the one permitted allocation is the first block. The
    // second fails, and the first must be given back.
    testMemory().failAfter = 1;
    EXPECT_EQ(freeListCreate(64, 16, 4, 3, &record, 0x3000F), nullptr);
    EXPECT_EQ(testMemory().live, live);
    // Minus one lifts the limit, which would otherwise go on failing requests made through the
    // shared record.
    testMemory().failAfter = -1;
}

TEST_F(FreeLists, SizesThatCannotMakeABlockAreRefused)
{
    EXPECT_EQ(freeListCreateDefault(0, 16, 4, 0), nullptr);
    EXPECT_EQ(freeListCreateDefault(16, 0, 4, 0), nullptr);
    // 3 is not a power of two.
    EXPECT_EQ(freeListCreateDefault(16, 16, 3, 0), nullptr);
    // The product is 2 to the 40th, whose low 32 bits are zero, so arithmetic cut to 32 bits would
    // take the block for an empty one.
    EXPECT_EQ(freeListCreateDefault(0x100000, 0x100000, 4, 0), nullptr);
}

// Stands outside the fixture because the single-allocation flag has to be given to
// renderEngineInitialise.
TEST(FreeListsSingleAllocation, TheInstanceSlotsAllocateEachEntryAlone)
{
    testEngineShutdown();
    testDeviceInstall();
    ASSERT_TRUE(renderEngineInitialise(testMemoryFuncs(), renderEngineSingleAllocation, 0));
    FreeList* list = freeListCreateDefault(48, 16, 4, 0x3000F);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(blockCount(list), 0u) << "nothing is preallocated";
    std::size_t live = testMemory().live;
    // Goes through the engine's function slots, as these are what the flag switches; each call
    // must then cost exactly one allocation.
    void* a = renderEngine->freeListAllocFunc(list, 0x3000F);
    void* b = renderEngine->freeListAllocFunc(list, 0x3000F);
    EXPECT_EQ(testMemory().live, live + 2);
    EXPECT_EQ(renderEngine->freeListFreeFunc(list, a), list);
    EXPECT_EQ(renderEngine->freeListFreeFunc(list, b), list);
    EXPECT_EQ(testMemory().live, live);
    testEngineShutdown();
    EXPECT_EQ(testMemory().live, 0u);
}

// The resource arena.

std::vector<int> destroyed;

// Reads the tag from the entry's data, so the arena has to call this before it releases the
// memory.
void recordDestroy(ResourceEntry* entry)
{
    destroyed.push_back(*static_cast<int*>(resourceEntryData(entry)));
}

// Every test gets a new engine with a 4096-byte arena, because googletest builds the fixture anew
// each time. The tag vector is global and has to be cleared separately.
class Arena : public ::testing::Test {
protected:
    void SetUp() override { destroyed.clear(); }

    // Allocates 200 bytes owned by the fixture and stores the tag in the first int. A null
    // reference means no owner pointer is kept up to date; a failed allocation returns null and
    // writes no tag.
    ResourceEntry* make(int tag, ResourceEntry** reference = nullptr)
    {
        ResourceEntry* e = resourceArenaAllocate(this, reference, 200, recordDestroy);
        if (e)
            *static_cast<int*>(resourceEntryData(e)) = tag;
        return e;
    }

    // How many 200-byte entries fit in a fresh arena.
    int capacity()
    {
        destroyed.clear();
        int n = 0;
        while (destroyed.empty())
            make(++n);
        resourceArenaEmpty();
        destroyed.clear();
        return n - 1;
    }

    TestEngine engine{4096};
};

TEST_F(Arena, EvictsPreviousFramesOldestFirstThenTheCurrentFrame)
{
    ASSERT_TRUE(engine.started());
    int fit = capacity();
    // Leaves at least tags 4 to 6 for the second frame.
    ASSERT_GE(fit, 6);
    ResourceArena* arena = resourceArenaGet();

    // Frame 1: tags 1..3; frame 2: tags 4..fit.
    for (int tag = 1; tag <= 3; ++tag)
        ASSERT_NE(make(tag), nullptr);
    resourceArenaNewFrame();
    for (int tag = 4; tag <= fit; ++tag)
        ASSERT_NE(make(tag), nullptr);
    // inUse adds up the requested 200 bytes per entry, without headers or rounding.
    EXPECT_EQ(arena->inUse, static_cast<std::size_t>(fit) * 200);
    EXPECT_TRUE(destroyed.empty());

    // Three more: the previous frame goes, oldest first, uncounted.
    for (int tag = 101; tag <= 103; ++tag)
        ASSERT_NE(make(tag), nullptr);
    // All entries are the same size, so each new one needs exactly one eviction.
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(arena->evictedThisFrame, 0u);

    // Then the current frame's oldest, counted as evicted this frame.
    ASSERT_NE(make(104), nullptr);
    EXPECT_EQ(destroyed.back(), 4);
    // The counter holds bytes, not entries, and covers only evictions from the current frame's own
    // list.
    EXPECT_EQ(arena->evictedThisFrame, 200u);
    resourceArenaNewFrame();
    EXPECT_EQ(arena->evictedThisFrame, 0u);
}

TEST_F(Arena, UseMovesAnEntryToTheFrontOfTheCurrentFrame)
{
    ASSERT_TRUE(engine.started());
    int fit = capacity();
    std::vector<ResourceEntry*> entries;
    for (int tag = 1; tag <= fit; ++tag)
        entries.push_back(make(tag));
    resourceArenaNewFrame();
    resourceArenaMoveToFront(entries[0]);  // used again this frame
    ASSERT_NE(make(100), nullptr);
    EXPECT_EQ(destroyed, (std::vector<int>{2}));
    // Makes fit - 2 more entries. With the one above that evicts tags 2 to fit, fit - 1 in all.
    for (int i = 2; i < fit; ++i)
        make(100 + i);
    // The previous frames' list is used up before the moved entry goes.
    ASSERT_EQ(destroyed.size(), static_cast<std::size_t>(fit - 1));
    EXPECT_EQ(std::count(destroyed.begin(), destroyed.end(), 1), 0);
    // With the older list empty, the current frame's oldest goes next: tag 1, moved there before
    // tag 100 was made.
    make(999);
    EXPECT_EQ(destroyed.back(), 1);
}

TEST_F(Arena, OwnerReferenceFollowsTheEntry)
{
    ASSERT_TRUE(engine.started());
    ResourceEntry* reference = nullptr;
    ResourceEntry* e = make(7, &reference);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(reference, e);
    EXPECT_EQ(e->owner, this);
    EXPECT_TRUE(resourceArenaFree(e));
    EXPECT_EQ(reference, nullptr);
    EXPECT_EQ(destroyed, (std::vector<int>{7}));
    EXPECT_EQ(resourceArenaGet()->inUse, 0u);

    // Too big for the arena: everything is evicted, then it fails.
    make(8, &reference);
    ResourceEntry* other = nullptr;
    // 10000 bytes can never fit in 4096, yet tag 8 is evicted in the attempt, which clears its
    // owner's reference.
    EXPECT_EQ(resourceArenaAllocate(this, &other, 10000, nullptr), nullptr);
    EXPECT_EQ(reference, nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{1, 12}));

    // An entry made outside the arena is freed through the memory functions.
    auto* own = static_cast<ResourceEntry*>(engineCalloc(1, sizeof(ResourceEntry) + 4));
    // The 4 extra bytes hold the tag that recordDestroy reads.
    own->destroy = recordDestroy;
    *static_cast<int*>(resourceEntryData(own)) = 9;
    EXPECT_TRUE(resourceArenaFree(own));
    EXPECT_EQ(destroyed.back(), 9);
}

// Puts one entry in the previous frame's list and one in the current, so both lists must be
// emptied.
TEST_F(Arena, EmptyReleasesEverything)
{
    ASSERT_TRUE(engine.started());
    make(1);
    resourceArenaNewFrame();
    make(2);
    EXPECT_TRUE(resourceArenaEmpty());
    EXPECT_EQ(destroyed.size(), 2u);
    EXPECT_EQ(resourceArenaGet()->inUse, 0u);
    // Each call fills and empties the arena; a smaller second count would mean that freed space
    // had not merged again.
    EXPECT_EQ(capacity(), capacity()) << "the heap is whole again";
}

TEST(ArenaSizes, SizeZeroHasNoHeapAndTooSmallFailsTheStart)
{
    {
        TestEngine engine(0);
        ASSERT_TRUE(engine.started());
        EXPECT_EQ(resourceArenaGet()->heap, nullptr);
        // A non-null junk value, never dereferenced, so that the null below proves a failed
        // allocation clears the reference.
        ResourceEntry* reference = reinterpret_cast<ResourceEntry*>(&engine);
        EXPECT_EQ(resourceArenaAllocate(nullptr, &reference, 4, nullptr), nullptr);
        EXPECT_EQ(reference, nullptr);
        EXPECT_TRUE(takeError() == (ErrorRecord{1, 12}));
    }
    {
        testEngineShutdown();
        testDeviceInstall();
        // Set up by hand, because here the start is meant to fail: 40 bytes cannot hold a heap.
        ASSERT_TRUE(renderEngineInitialise(testMemoryFuncs(), 0, 40));
        RenderEngineOpenParams params{nullptr};
        ASSERT_TRUE(renderEngineOpen(&params));
        EXPECT_FALSE(renderEngineStart());
        ErrorRecord e = takeError();
        EXPECT_TRUE(e == (ErrorRecord{1, 12})) << describe(e);
        // Now the request with this hint fails instead, and the different error record tells lack
        // of memory from an arena that is too small. The engine is still open, so start can be
        // tried again.
        testMemory().failHint = 0x4040B;
        EXPECT_FALSE(renderEngineStart());
        e = takeError();
        EXPECT_TRUE(e == (ErrorRecord{0, 0x80000013u})) << describe(e);
        testEngineShutdown();
        EXPECT_EQ(testMemory().live, 0u);
    }
    EXPECT_EQ(resourceArenaGet(), nullptr);
    EXPECT_TRUE(resourceArenaEmpty());
}

TEST(ArenaHeap, ThirtyTwoByteUnitsFirstFitAndSplitsOnlyForMoreThan64Spare)
{
    // Aligned to 32 so the exact addresses below hold. Of the 20 units, one goes to the heap
    // header and one to the first block's header, leaving 18.
    alignas(32) std::uint8_t memory[32 * 20];
    ArenaHeap* heap = arenaHeapFormat(memory, sizeof memory);
    ASSERT_NE(heap, nullptr);
    ArenaHeapBlock* first = heap->first;
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(first), memory + 32);
    EXPECT_EQ(first->size, 32u * 18);

    auto* one = static_cast<std::uint8_t*>(arenaHeapAlloc(heap, 1));
    ASSERT_EQ(one, memory + 64);
    EXPECT_EQ(first->size, 32u);
    ArenaHeapBlock* rest = first->next;
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(rest), memory + 96);
    // One byte takes a whole unit and the next block's header another: 18 - 1 - 1 = 16.
    EXPECT_EQ(rest->size, 32u * 16);
    EXPECT_EQ(heap->firstFree, rest);

    // 16 units free: asking 14 leaves 64 spare, not split; 13 leaves 96, split.
    void* big = arenaHeapAlloc(heap, 32 * 14);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(rest->size, 32u * 16);
    EXPECT_EQ(rest->next, nullptr);
    EXPECT_EQ(heap->firstFree, nullptr);
    EXPECT_EQ(arenaHeapAlloc(heap, 1), nullptr);
    arenaHeapFree(big);
    big = arenaHeapAlloc(heap, 32 * 13);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(rest->size, 32u * 13);
    ASSERT_NE(rest->next, nullptr);
    // Of the 3 units to spare, one becomes the new block's header and 2 remain free.
    EXPECT_EQ(rest->next->size, 32u * 2);

    // Freeing merges with free neighbours back into one block.
    arenaHeapFree(one);
    EXPECT_EQ(heap->firstFree, first);
    arenaHeapFree(big);
    // Both neighbours are free, and their headers turn back into space: 1 + 1 + 13 + 1 + 2 = 18
    // units.
    EXPECT_EQ(first->size, 32u * 18);
    EXPECT_EQ(first->next, nullptr);

    // The two headers alone need 64 bytes.
    EXPECT_EQ(arenaHeapFormat(memory, 63), nullptr);
}

// The pipeline heap.

std::size_t freeBytes(const PipelineHeap* heap)
{
    std::size_t total = 0;
    for (std::uint32_t i = 0; i < heap->tableCount; ++i) {
        EXPECT_EQ(heap->freeTable[i].block->entry, &heap->freeTable[i]);
        EXPECT_EQ(heap->freeTable[i].size, heap->freeTable[i].block->size);
        total += heap->freeTable[i].size;
    }
    return total;
}

TEST(PipelineHeapTest, SmallSizesGetAKilobyteAndFreedBlocksMerge)
{
    TestEngine engine;
    PipelineHeap* heap = pipelineHeapCreate(100);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->superBlockSize, 1024u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(heap->firstSuperBlock->dataStart) % 128, 0u);
    EXPECT_EQ(heap->tableCount, 1u);
    EXPECT_EQ(freeBytes(heap), 1024u - 96);

    // Three adjacent blocks cut from the front of the single free one; the order of the frees
    // below takes in each kind of merge.
    void* a = pipelineHeapAlloc(heap, 64);
    void* b = pipelineHeapAlloc(heap, 50);
    void* c = pipelineHeapAlloc(heap, 64);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(heap->tableCount, 1u);
    pipelineHeapFree(heap, b);  // neighbours in use: a new entry
    EXPECT_EQ(heap->tableCount, 2u);
    pipelineHeapFree(heap, b);  // already free: nothing happens
    EXPECT_EQ(heap->tableCount, 2u);
    pipelineHeapFree(heap, a);  // next free: a takes over its entry
    EXPECT_EQ(heap->tableCount, 2u);
    pipelineHeapFree(heap, c);  // both free: one block again
    EXPECT_EQ(heap->tableCount, 1u);
    EXPECT_EQ(freeBytes(heap), 1024u - 96);

    // Taking all 928 bytes in one request proves that the space is truly one block again.
    EXPECT_NE(pipelineHeapAlloc(heap, 1024 - 96), nullptr);
    EXPECT_EQ(pipelineHeapAlloc(heap, 1), nullptr);
    // Reset takes back the block still in use, without a separate free.
    EXPECT_TRUE(pipelineHeapReset(heap));
    EXPECT_EQ(freeBytes(heap), 1024u - 96);
    pipelineHeapDestroy(heap);
}

TEST(PipelineHeapTest, FreeTableGrowsByEightAndRepointsItsBlocks)
{
    TestEngine engine;
    PipelineHeap* heap = pipelineHeapCreate(4096);
    ASSERT_NE(heap, nullptr);
    std::vector<void*> blocks;
    for (int i = 0; i < 40; ++i)
        blocks.push_back(pipelineHeapAlloc(heap, 32));
    for (int i = 0; i < 40; i += 2)
        pipelineHeapFree(heap, blocks[static_cast<std::size_t>(i)]);
    // The 20 freed blocks are kept apart by blocks in use, and the space after the last block adds
    // one entry: 21, so the table grows in steps of 8 to 24.
    EXPECT_EQ(heap->tableCount, 21u);
    EXPECT_EQ(heap->tableCapacity, 24u);
    EXPECT_TRUE(testMemory().sawHint(0x1030409));
    freeBytes(heap);  // checks every entry points at its block and back

    testMemory().failHint = 0x1030409;
    std::vector<void*> more;
    // 96 bytes do not fit the 32-byte holes, so these come from the space behind the 40 blocks.
    for (int i = 0; i < 8; ++i)
        more.push_back(pipelineHeapAlloc(heap, 32 * 3));
    for (void* p : more)
        pipelineHeapFree(heap, p);
    testMemory().failHint = 0;
    // Each of these lies between two free neighbours, so freeing it joins three blocks into one
    // and takes an entry off the table.
    for (int i = 1; i < 40; i += 2)
        pipelineHeapFree(heap, blocks[static_cast<std::size_t>(i)]);
    freeBytes(heap);
    pipelineHeapDestroy(heap);
    // The low 32 bits of this size are zero, so a truncated size could pass for a tiny heap and be
    // raised to a kilobyte.
    EXPECT_EQ(pipelineHeapCreate(std::size_t{1} << 50), nullptr);
}

// The error record.

TEST(ErrorSlot, FirstErrorWinsUntilTaken)
{
    struct Case {
        const char* name;
        bool started;
    };
    for (Case c : {Case{"engine stopped", false}, Case{"engine started", true}}) {
        SCOPED_TRACE(c.name);
        testEngineShutdown();
        TestEngine engine;
        // The slot has to work with no engine at all, so this case shuts down the one just made.
        if (!c.started)
            testEngineShutdown();
        errorPostCode(0x40F, 12);
        errorPostCode(1, 5);
        ErrorRecord bit31{0x123, 0x80000013u};
        // The post returns its argument even though the slot is taken and the record is dropped.
        EXPECT_EQ(errorPost(&bit31), &bit31);
        EXPECT_TRUE(takeError() == (ErrorRecord{0x40F, 12}));
        EXPECT_TRUE(takeError() == noError);
        errorPost(&bit31);
        // A code with the top bit set is stored with 0 as its first field, so 0x123 is not kept.
        EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000013u}));
        EXPECT_EQ(errorMakeCode(0x8876086C, "message %d", 3), 0x8876086Cu);
    }
}

TEST(ErrorSlot, StartEmptiesItAndStopKeepsWhatIsPending)
{
    testEngineShutdown();
    // Posted while no engine exists, to show that starting one discards it.
    errorPostCode(1, 5);
    {
        TestEngine engine;
        ASSERT_TRUE(engine.started());
        EXPECT_TRUE(takeError() == noError);
        errorPostCode(1, 13);
        ASSERT_TRUE(renderEngineStop());
        EXPECT_TRUE(takeError() == (ErrorRecord{1, 13}));
    }
}

}  // namespace
