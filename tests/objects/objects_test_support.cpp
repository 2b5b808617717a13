/*
 * Builds the engine state, models and definition table that the object tests run on. The attach
 * routine is handed to the test engine, and set-up then zeroes the live counts and empties the
 * pool before each test. Models are clumps assembled from small geometries, and definitions live
 * in the fixture while globals point at them. Clearing destroys objects before it frees the
 * definition models, and it runs both between cases and at tear-down.
 */
#include "objects_test_support.h"

#include "engine/anim/anim.h"
#include "engine/anim/hanim.h"
#include "engine/core/frame.h"
#include "engine/plugins/matfx.h"
#include "engine/skin/skin.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "objects/level.h"

bool attachObjectsForTests()
{
    if (!attachWorldForTests())
        return false;
    animPluginAttach();
    // The chain stops at the first plug-in that fails, and the result reports it.
    return hanimPluginAttach() && skinPluginAttach() && matFxPluginAttach();
}

namespace {

Atomic* atomicOn(Clump* clump, std::int32_t vertices, const Vector3* positions)
{
    // Fewer than three vertices give a geometry without triangles or material, which is how the
    // marker is made.
    const std::int32_t triangles = vertices >= 3 ? 1 : 0;
    Geometry* geometry = geometryCreate(vertices, triangles, geometryPositions | geometryLit);
    if (!geometry)
        return nullptr;
    geometryBeginEdit(geometry, geometryLockAll);
    for (std::int32_t i = 0; i < vertices; ++i)
        geometry->morphTargets[0].positions[i] = positions[i];
    if (triangles) {
        geometry->triangles[0] = GeometryTriangle{{0, 1, 2}, 0};
        Material* material = materialCreate();
        materialListAppendMaterial(&geometry->materials, material);
        // The list keeps the material, so the creator's reference is dropped; the geometry is
        // released the same way once the atomic has it.
        materialRelease(material);
    }
    geometryEndEdit(geometry);
    Atomic* atomic = atomicCreate();
    atomicSetGeometry(atomic, geometry, 0);
    geometryRelease(geometry);
    TransformFrame* frame = frameCreate();
    atomicAttachToFrame(atomic, frame);
    frameAddChild(clump->frame, frame);
    clumpAddAtomic(clump, atomic);
    return atomic;
}

}  // namespace

Clump* makeModel(bool withMarker)
{
    Clump* clump = clumpCreate();
    // Needed before the first atomicOn call, which hangs each atomic's frame below this one.
    clump->frame = frameCreate();
    const Vector3 body[3] = {{-1.0f, 0.0f, -2.0f}, {1.0f, 0.0f, 2.0f}, {0.0f, 2.0f, 0.0f}};
    const Vector3 marker[2] = {{0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    atomicOn(clump, 3, body);
    // Added last, so that it is the head of the atomic list and visited first.
    if (withMarker)
        atomicOn(clump, 2, marker);
    return clump;
}

void ObjectsTest::SetUp()
{
    ASSERT_TRUE(engine.started());
    takeError();
    warmFreeLists();
    takeError();
    // Zeroed after the free lists are warmed, so that what warming allocates is not counted
    // against the test.
    liveCounts() = LiveCounts{};
    objectPoolInit();
    objDefTable = nullptr;
    objDefCount = 0;
    levelWorld = nullptr;
    collisionWorld = nullptr;
}

void ObjectsTest::TearDown()
{
    clearAll();
    // The table belongs to the fixture and dies with it, so the globals must not keep pointing
    // there.
    objDefTable = nullptr;
    objDefCount = 0;
}

std::int32_t ObjectsTest::define(const char* name, std::int32_t kind, Clump* model, ObjSetupRoutine setup,
                                 const char* path)
{
    ObjDef d{};
    // A deque does not move its elements when it grows at the end, so the character pointers
    // stored in earlier definitions stay valid. The table is a vector and may move, so its global
    // pointer is set again on each call.
    texts.emplace_back(name);
    d.name = texts.back().data();
    if (path) {
        texts.emplace_back(path);
        d.path = texts.back().data();
    }
    d.kind = kind;
    d.model = model;
    d.setup = setup;
    d.box = BoundingBox{{1.0f, 2.0f, 2.0f}, {-1.0f, 0.0f, -2.0f}};
    table.push_back(d);
    objDefTable = table.data();
    objDefCount = static_cast<std::int32_t>(table.size());
    return objDefCount - 1;
}

void ObjectsTest::clearAll()
{
    // Reads allNext after the destroy, which relies on destroyed objects staying linked until the
    // reclaim.
    for (GenObject* object = objectAllList; object; object = object->allNext)
        objectDestroy(object);
    objectReclaimDead();
    objectPoolInit();
    objDefFreeModels();
}

void ObjectsTest::expectNothingLeft(const char* what)
{
    EXPECT_EQ(liveCounts(), LiveCounts{}) << what << " " << describe(liveCounts());
}
