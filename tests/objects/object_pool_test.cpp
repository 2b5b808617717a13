// The pool: creation by kind and the lists each kind starts on, exhaustion
// and reuse, data blocks, the render flag that follows the render list,
// spawn-on-destroy, and a reclaim that leaves no engine object behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "frame/level_transition.h"
#include "engine/core/frame.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"
#include "objects/level.h"
#include "objects/object_anim.h"
#include "objects_test_support.h"

namespace {

// Takes objects through creation, destruction and reclaim, and checks lists, ids, memory and
// engine objects along the way. objectCreate takes a record off a free stack and links it to lists
// chosen by its kind. objectDestroy deals with spawning but leaves the record and its models in
// place; objectReclaimDead then frees what the object holds and makes the record available again,
// so reuse needs both calls in that order. Live counts show whether anything was left behind. This
// mask picks one bit out of an atomic's flags.
constexpr std::uint8_t renderFlag = 0x04;

// The first fields say what the definition is given, the rest what creation must make of it. A
// renderList of 0 means the object is on no render list, as for an animated kind that has no model
// to draw.
struct KindCase {
    const char* what;
    std::int32_t kind;
    bool withModel;
    bool withSecond;
    // Expected.
    std::int32_t renderList;
    bool atomic;
    bool renderFlagSet;
    bool animRecord;
    bool partAtomic;
    bool secondAtomic;
};

TEST_F(ObjectsTest, CreationByKindSetsListsAndModels)
{
    const KindCase cases[] = {
        {"animated model", objKindAnimated, true, false, objectRenderWorld, true, true, true, false, false},
        {"model sequence", objKindSequence, true, false, objectRenderWorld, true, true, true, false, false},
        {"model of parts", objKindParts, true, false, objectRenderWorld, true, true, true, true, false},
        {"basic with collision model", objKindBasic, true, true, objectRenderWorld, true, true, false, false, true},
        {"basic", objKindBasic, true, false, objectRenderWorld, true, true, false, false, false},
        {"animated without a model", objKindAnimated, false, false, 0, false, false, false, false, false},
        {"effect", objKindEffect, false, false, objectRenderEffects, false, false, false, false, false},
        {"code", objKindCode, false, false, objectRenderModel, false, false, false, false, false},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the previous case's definitions, so that the definition made below starts from an
        // empty table.
        table.clear();
        Clump* model = c.withModel ? makeModel(true) : nullptr;
        const std::int32_t index = define("prop", c.kind, model);
        definition(index).secondModel = c.withSecond ? makeModel() : nullptr;
        definition(index).partModel = c.kind == objKindParts ? makeModel() : nullptr;
        definition(index).partCount = c.kind == objKindParts ? 1 : 0;

        const Vector3 at{3.0f, 4.0f, 5.0f};
        GenObject* object = objectCreate(&at, index, c.kind, nullptr);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->stateList, objectNewList);
        // A new object goes to the head of its lists, so it can be compared with the list head
        // directly.
        EXPECT_EQ(objectStateLists[objectNewList], object);
        EXPECT_EQ(objectAllList, object);
        EXPECT_EQ(object->renderList, c.renderList);
        if (c.renderList > 0) {
            EXPECT_EQ(objectRenderLists[c.renderList], object);
        }
        EXPECT_EQ(object->definition, index);
        EXPECT_EQ(object->alpha, 255);
        EXPECT_EQ(object->visible, 1);
        EXPECT_EQ(object->notOccluded, 1);
        EXPECT_FLOAT_EQ(object->position.z, 5.0f);
        EXPECT_EQ(object->atomic != nullptr, c.atomic);
        if (object->atomic) {
            EXPECT_EQ((object->atomic->object.flags & renderFlag) != 0, c.renderFlagSet);
            EXPECT_NE(object->atomic->geometry->vertexCount, 2) << "the marker atomic is passed over";
            // The corner farthest from the origin has extents 1, 2 and 2, and the square root of 1
            // + 4 + 4 gives a radius of 3.
            EXPECT_FLOAT_EQ(object->boundingRadius, std::sqrt(1.0f + 4.0f + 4.0f)) << "the larger box corner";
            EXPECT_FLOAT_EQ(object->footprint, 2.0f);
            EXPECT_FLOAT_EQ(frameGetWorldMatrix(object->frame)->position.x, 3.0f);
        }
        EXPECT_EQ(object->anim != nullptr, c.animRecord);
        EXPECT_EQ(object->partAtomic != nullptr, c.partAtomic);
        EXPECT_EQ(object->secondAtomic != nullptr, c.secondAtomic);
        if (object->secondAtomic) {
            // The flags must equal 1 exactly, which also proves that the render bit 0x04 is off
            // and the collision model is not drawn.
            EXPECT_EQ(object->secondAtomic->object.flags, 1) << "collision only";
        }
        clearAll();
        expectNothingLeft(c.what);
    }
}

// A refused kind must hand its record back. If even one of these five calls kept it, the loop
// below would run dry before reaching 3100.
TEST_F(ObjectsTest, UnknownKindsMakeNoObjectAndKeepThePoolWhole)
{
    for (std::int32_t kind : {-1, objKindDff, 7, objKindSpart, objKindLight}) {
        EXPECT_EQ(objectCreate(nullptr, -1, kind, nullptr), nullptr) << kind;
        EXPECT_EQ(objectLiveCount(), 0);
    }
    // All 3100 records are still there.
    for (std::int32_t i = 0; i < objectPoolSize; ++i)
        ASSERT_NE(objectCreate(nullptr, -1, objKindCode, nullptr), nullptr) << i;
}

TEST_F(ObjectsTest, AliasesResolveToTheirTargetsKindAndCyclesEnd)
{
    // In name order, as a loaded table is: names are found by binary search.
    const std::int32_t alias = define("box", objKindAlias, nullptr, nullptr, "crate");
    const std::int32_t target = define("crate", objKindEffect);
    const std::int32_t loopA = define("loopa", objKindAlias, nullptr, nullptr, "loopb");
    define("loopb", objKindAlias, nullptr, nullptr, "loopa");
    (void)target;

    GenObject* object = objectCreate(nullptr, alias, objKindAlias, nullptr);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->renderList, objectRenderEffects) << "made as the target's kind";
    // The alias supplies just the kind to build. The object still points at the alias entry, so
    // looking up its definition gives the name it was asked for.
    EXPECT_EQ(object->definition, alias) << "keeps the index it was asked with";
    // The names loopa and loopb lead to each other, so following them has to be bounded or this
    // call would not return.
    EXPECT_EQ(objectCreate(nullptr, loopA, objKindAlias, nullptr), nullptr) << "a cycle ends on an alias";
}

TEST_F(ObjectsTest, ThePoolHoldsThirtyOneHundredAndReusesARecordWithANewId)
{
    std::set<std::int32_t> indices;
    std::uint32_t lastId = 0;
    GenObject* first = nullptr;
    for (std::int32_t i = 0; i < objectPoolSize; ++i) {
        GenObject* object = objectCreate(nullptr, -1, objKindCode, nullptr);
        ASSERT_NE(object, nullptr) << i;
        if (i == 0)
            first = object;
        EXPECT_GT(object->id, lastId);
        lastId = object->id;
        indices.insert(object->poolIndex);
    }
    // The free stack is taken from the top, so the first object gets index 3099, not 0.
    EXPECT_EQ(first->poolIndex, objectPoolSize - 1) << "the top of the free stack goes first";
    EXPECT_EQ(indices.size(), static_cast<std::size_t>(objectPoolSize));
    EXPECT_EQ(objectCreate(nullptr, -1, objKindCode, nullptr), nullptr);
    EXPECT_EQ(objectStateCounts[objectNewList], objectPoolSize);

    // A record from the middle shows that reuse follows the free stack: once reclaimed, it is the
    // sole entry there.
    GenObject* victim = &objectPool[1234];
    objectDestroy(victim);
    EXPECT_EQ(objectCreate(nullptr, -1, objKindCode, nullptr), nullptr) << "not back before the reclaim";
    objectReclaimDead();
    GenObject* again = objectCreate(nullptr, -1, objKindCode, nullptr);
    ASSERT_EQ(again, victim);
    // Two creates failed while the pool was full. Had either used up a number, the new id would be
    // further ahead than one.
    EXPECT_EQ(again->id, lastId + 1) << "a failed create takes no id";
    EXPECT_EQ(objectLiveCount(), objectPoolSize);
}

struct DataCase {
    std::int32_t size;
    bool block;  // expected: a block at all
    bool fromPool;
};

// The limit lies between 127 and 128 bytes: 127 still fits a pool block, 128 goes to the heap. A
// size of zero or less gives no block, yet the object is made. A poolDataBlock of 0 stands for
// none, so pool and heap blocks can be told apart.
TEST_F(ObjectsTest, SmallDataBlocksComeFromThePoolAndLargeOnesFromTheHeap)
{
    const DataCase cases[] = {{1, true, true}, {127, true, true}, {128, true, false},
                              {4096, true, false}, {0, false, false}, {-5, false, false}};
    for (const DataCase& c : cases) {
        SCOPED_TRACE(c.size);
        GenObject* object = objectCreateWithData(nullptr, -1, objKindCode, nullptr, c.size, 0, 0);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->data != nullptr, c.block);
        EXPECT_EQ(object->poolDataBlock != 0, c.block && c.fromPool);
        EXPECT_EQ(object->heapData != nullptr, c.block && !c.fromPool);
        if (object->data) {
            const auto* bytes = static_cast<const unsigned char*>(object->data);
            EXPECT_EQ(std::count(bytes, bytes + c.size, 0), c.size) << "zero-filled";
            // Fills the block to its full requested size, which it must hold without spilling into
            // a neighbour.
            std::memset(object->data, 0xAB, static_cast<std::size_t>(c.size));
        }
    }
    // Just the sizes 1 and 127 took a pool block.
    EXPECT_EQ(objectDataBlocksInUse(), 2);
    clearAll();
    EXPECT_EQ(objectDataBlocksInUse(), 0);

    // The 257th small block comes from the heap; reclaim gives the blocks back.
    std::vector<GenObject*> objects;
    // The loop runs to the count inclusive, so it asks for one block more than the pool has.
    for (std::int32_t i = 0; i <= objectDataBlockCount; ++i)
        objects.push_back(objectCreateWithData(nullptr, -1, objKindCode, nullptr, 16, 0, 0));
    EXPECT_NE(objects.back()->heapData, nullptr);
    EXPECT_EQ(objectDataBlocksInUse(), objectDataBlockCount);
    for (GenObject* object : objects)
        objectDestroy(object);
    objectReclaimDead();
    EXPECT_EQ(objectDataBlocksInUse(), 0);
}

// The last two arguments are the render list and the state list, 19 and 36 here. The object must
// leave the lists its kind put it on, as a record linked twice would corrupt both chains.
TEST_F(ObjectsTest, CreateWithDataMovesTheObjectToItsLists)
{
    GenObject* object = objectCreateWithData(nullptr, -1, objKindCode, nullptr, 8, 19, 36);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->stateList, 36);
    EXPECT_EQ(object->renderList, 19);
    EXPECT_EQ(objectStateCounts[objectNewList], 0);
    EXPECT_EQ(objectStateCounts[36], 1);
    EXPECT_EQ(objectRenderLists[objectRenderModel], nullptr) << "left the kind's render list";
}

// Some lists change the flag and others leave it alone. Entering list 2 turns it on, entering 1,
// 9, 34 or 25 turns it off, and list 7 is tried from both states to show that it keeps whatever
// was there.
TEST_F(ObjectsTest, TheRenderListDecidesTheModelsRenderFlag)
{
    const std::int32_t index = define("prop", objKindBasic, makeModel());
    GenObject* object = objectCreate(nullptr, index, objKindBasic, nullptr);
    ASSERT_NE(object, nullptr);
    Atomic* atomic = object->atomic;
    struct Case {
        std::int32_t list;
        bool startSet;
        bool endSet;
    };
    const Case cases[] = {{2, false, true}, {1, true, false},  {9, true, false},  {34, true, false},
                          {25, true, false}, {7, true, true},  {7, false, false}, {16, true, true},
                          {23, false, false}, {38, true, true}};
    for (const Case& c : cases) {
        // Parks the object on a different list first, so that the move under test is a real
        // change. The flag is set after this step because the parking move may alter it.
        objectSetRenderList(object, c.list == objectRenderModel ? objectRenderWorld : objectRenderModel);
        atomic->object.flags = c.startSet ? renderFlag : 0;
        objectSetRenderList(object, c.list);
        EXPECT_EQ(object->renderList, c.list);
        EXPECT_EQ((atomic->object.flags & renderFlag) != 0, c.endSet) << c.list << " from " << c.startSet;
    }
    objectSetRenderList(nullptr, 2);
    // The count is one past the last valid list. The object must stay on 38, the list of the last
    // case above.
    objectSetRenderList(object, objectRenderListCount);
    EXPECT_EQ(object->renderList, 38) << "a list outside the table is refused";
}

TEST_F(ObjectsTest, ReclaimLeavesNoEngineObjectBehindAndPutsATextureBack)
{
    const std::int32_t animated = define("anim", objKindAnimated, makeModel());
    const std::int32_t parts = define("parts", objKindParts, makeModel());
    definition(parts).partModel = makeModel();
    const std::int32_t basic = define("basic", objKindBasic, makeModel());
    definition(basic).secondModel = makeModel();
    const BoundingBox box{{100.0f, 100.0f, 100.0f}, {-100.0f, -100.0f, -100.0f}};
    // The world has to exist before the objects, because creation attaches their atomics to the
    // current level world.
    levelWorld = worldCreate(&box);
    collisionWorld = levelWorld;

    Texture* restored = nullptr;
    // A made-up address that is stored and compared but must not be followed.
    Texture* original = reinterpret_cast<Texture*>(0x1234);
    for (std::int32_t index : {animated, parts, basic}) {
        GenObject* object = objectCreate(nullptr, index, definition(index).kind, nullptr);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(atomicGetWorld(object->atomic), levelWorld);
        // 300 bytes are above the pool's block size, so this adds a heap block for the reclaim to
        // free.
        objectAllocData(object, 300);
        object->ownedBuffers[2] = std::malloc(10);
        object->ownedBuffer = std::malloc(10);
        if (index == basic) {
            object->texture = original;
            // The object remembers where its texture belongs, and the reclaim writes the pointer
            // back there.
            object->restoreLocation = &restored;
        }
    }
    GenObject* effect = fxObjectCreate(nullptr, nullptr, nullptr, 8, nullptr, "fx");
    ASSERT_NE(effect, nullptr);
    const LiveCounts withObjects = liveCounts();
    // The walk may read allNext after the destroy because a dead object stays linked until the
    // reclaim.
    for (GenObject* object = objectAllList; object; object = object->allNext)
        objectDestroy(object);
    EXPECT_EQ(liveCounts(), withObjects) << "destroy frees nothing of the models";
    EXPECT_EQ(restored, nullptr);
    objectReclaimDead();
    EXPECT_EQ(restored, original);
    EXPECT_EQ(objectLiveCount(), 0);
    EXPECT_EQ(objectAllList, nullptr);
    for (std::int32_t list = 0; list < objectRenderListCount; ++list)
        EXPECT_EQ(objectRenderLists[list], nullptr) << list;
    // The world goes after the reclaim has taken the objects' atomics out of it, and the
    // definitions' models go last, since the objects were built from them.
    worldDestroy(levelWorld);
    levelWorld = collisionWorld = nullptr;
    objDefFreeModels();
    expectNothingLeft();
}

// ---- spawn on destroy ----

std::vector<std::pair<std::int32_t, std::int32_t>> setupCalls;
std::int32_t setupResult = 1;

// Stands in for a definition's set-up: it logs the call and gives the answer that the current case
// asks for.
std::int32_t recordSetup(std::int32_t phase, std::int32_t index)
{
    setupCalls.emplace_back(phase, index);
    return setupResult;
}

struct SpawnCase {
    const char* what;
    std::uint32_t entries[2];
    std::int32_t setupAnswer;
    std::int32_t shuttingDown;
    std::size_t liveAfter;   // spawned objects alive after the reclaim
    std::size_t setupCount;
    std::uint32_t entryAfter[2];
};

// objectSpawnNone ends the walk, so in the first case the valid entry after it is not used. A
// spawn with a set-up calls it twice, so two entries give four calls. A refusal ends the walk
// after one call, but the object already made stays alive. The unknown index 77 is passed over and
// the entry after it still spawns. A one-time entry is cleared even during shutdown, when nothing
// is made.
TEST_F(ObjectsTest, SpawnOnDestroy)
{
    define("withsetup", objKindCode, nullptr, recordSetup);
    define("plain", objKindCode);
    const SpawnCase cases[] = {
        {"none", {objectSpawnNone, 0}, 1, 0, 0, 0, {objectSpawnNone, 0}},
        {"two with set-up", {0, 0}, 1, 0, 2, 4, {0, 0}},
        {"one-time entries are cleared", {objectSpawnOnceTag | 0, objectSpawnNone}, 1, 0, 1, 2,
         {objectSpawnNone, objectSpawnNone}},
        {"without set-up the spawn goes at once", {1, objectSpawnNone}, 1, 0, 0, 0, {1, objectSpawnNone}},
        {"a refusing set-up stops the walk", {0, 0}, 0, 0, 1, 1, {0, 0}},
        {"nothing while shutting down", {objectSpawnOnceTag | 0, 0}, 1, 1, 0, 0, {objectSpawnNone, 0}},
        {"an unknown definition", {77, 0}, 1, 0, 1, 2, {77, 0}},
    };
    for (const SpawnCase& c : cases) {
        SCOPED_TRACE(c.what);
        setupCalls.clear();
        setupResult = c.setupAnswer;
        levelShutdownFlag = c.shuttingDown;
        const Vector3 at{7.0f, 0.0f, 0.0f};
        GenObject* object = objectCreate(&at, -1, objKindCode, nullptr);
        object->spawnOnDestroy[0] = c.entries[0];
        object->spawnOnDestroy[1] = c.entries[1];
        objectDestroy(object);
        // Reset before the reclaim, so the flag covers the destroy alone, which is where the
        // spawning happens.
        levelShutdownFlag = 0;
        // The entries can still be read because the destroyed record keeps its contents until the
        // reclaim below.
        EXPECT_EQ(object->spawnOnDestroy[0], c.entryAfter[0]);
        EXPECT_EQ(object->spawnOnDestroy[1], c.entryAfter[1]);
        objectReclaimDead();
        EXPECT_EQ(static_cast<std::size_t>(objectLiveCount()), c.liveAfter);
        EXPECT_EQ(setupCalls.size(), c.setupCount);
        for (GenObject* spawned = objectAllList; spawned; spawned = spawned->allNext)
            EXPECT_FLOAT_EQ(spawned->position.x, 7.0f) << "at the destroyed object's position";
        // Removes the spawned objects but leaves the two definitions, which the next case uses
        // again.
        clearAll();
    }
    // The answer is a global, and the refusing case changes it, so it is put back to its starting
    // value.
    setupResult = 1;
}

}  // namespace
