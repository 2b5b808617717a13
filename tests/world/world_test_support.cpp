/*
 * Supports the world tests with object counting, leak warm-up and lookup in chunk bytes. Counting
 * plug-ins registered after the world library raise and lower one shared tally as objects are
 * constructed and destroyed, which the fixture resets before a test and compares with zero
 * afterwards. Attaching must come first, since the warm-up creates objects of the classes it sets
 * up. A separate recursive walk finds chunk headers by type, so that tests can patch bytes at
 * known offsets.
 */
#include "world_test_support.h"

#include <cstdio>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/texture.h"
#include "engine/world/atomic.h"
#include "engine/world/bin_mesh.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"

namespace {

constexpr std::uint32_t countingPluginId = 0x7E01;

LiveCounts counts;

// The counter is a template argument, so each instantiation is a plain function pointer that needs
// no user data to know which field it changes.
template <int LiveCounts::*Field>
void* construct(void* object, std::int32_t, std::int32_t)
{
    ++(counts.*Field);
    return object;
}

template <int LiveCounts::*Field>
void* destruct(void* object, std::int32_t, std::int32_t)
{
    --(counts.*Field);
    return object;
}

// Copying leaves the tally alone; the numbers move through construct and destruct.
template <int LiveCounts::*Field>
void* copy(void* destination, const void*, std::int32_t, std::int32_t)
{
    return destination;
}

using Register = std::int32_t (*)(std::int32_t, std::uint32_t, PluginConstructor, PluginDestructor, PluginCopy);

// A negative result from the registration means failure. The one plug-in id can serve nine
// registrations because each goes through a different class's function.
template <int LiveCounts::*Field>
bool add(Register registerPlugin)
{
    return registerPlugin(4, countingPluginId, construct<Field>, destruct<Field>, copy<Field>) >= 0;
}

// Chunk types whose bodies are made of chunks.
bool isContainer(std::uint32_t type)
{
    // Texture types 6, 21 and 22 are not listed, so chunks nested in textures are passed over and
    // cannot be found.
    switch (type) {
    case 3: case 7: case 8: case 9: case 10: case 11: case 14: case 15: case 16: case 18: case 20: case 26: case 5:
        return true;
    default:
        return false;
    }
}

// Searches depth first, a parent before its children. The counter nth is shared by reference
// through the recursion, so matches at different depths use up the same count.
bool walk(const Bytes& bytes, std::size_t from, std::size_t to, std::uint32_t type, int& nth, std::size_t& found)
{
    std::size_t at = from;
    while (at + 12 <= to) {
        std::uint32_t t = read32(bytes, at);
        std::uint32_t length = read32(bytes, at + 4);
        // The decrement runs on type matches alone. With nth 1 the first match compares 1 with 0
        // and goes on, the second compares 0 with 0 and is taken.
        if (t == type && nth-- == 0) {
            found = at;
            return true;
        }
        std::size_t end = at + 12 + length;
        // A length reaching past the enclosing body ends the walk at this level; a caller one
        // level up still goes on after its container.
        if (end > to)
            return false;
        if (isContainer(t) && walk(bytes, at + 12, end, type, nth, found))
            return true;
        // The arrays of an atomic sector follow its struct inside its body:
        // walking stops at the first thing that is no chunk.
        at = end;
    }
    return false;
}

}  // namespace

LiveCounts& liveCounts()
{
    return counts;
}

std::string describe(const LiveCounts& c)
{
    // The fixed text takes 91 characters and nine 32-bit ints at most 11 each, so 190 and the
    // terminator fit.
    char text[200];
    std::snprintf(text, sizeof text,
                  "{materials %d, geometries %d, atomics %d, clumps %d, lights %d, worlds %d, sectors %d, frames %d, "
                  "cameras %d}",
                  c.materials, c.geometries, c.atomics, c.clumps, c.lights, c.worlds, c.sectors, c.frames, c.cameras);
    return text;
}

bool attachWorldForTests()
{
    // The chain stops at the first failure, leaving the later plug-ins unregistered.
    return worldPluginAttach() && add<&LiveCounts::materials>(materialRegisterPlugin) &&
           add<&LiveCounts::geometries>(geometryRegisterPlugin) && add<&LiveCounts::atomics>(atomicRegisterPlugin) &&
           add<&LiveCounts::clumps>(clumpRegisterPlugin) && add<&LiveCounts::lights>(lightRegisterPlugin) &&
           add<&LiveCounts::worlds>(worldRegisterPlugin) && add<&LiveCounts::sectors>(sectorRegisterPlugin) &&
           add<&LiveCounts::frames>(frameRegisterPlugin) && add<&LiveCounts::cameras>(cameraRegisterPlugin);
}

void warmFreeLists()
{
    materialRelease(materialCreate());
    meshBuilderDestroy(meshBuilderCreate(1));
    clumpDestroy(clumpCreate());
    lightDestroy(lightCreate(lightPoint));
    BoundingBox box{{1.0f, 1.0f, 1.0f}, {-1.0f, -1.0f, -1.0f}};
    SceneWorld* world = worldCreate(&box);
    Atomic* atomic = atomicCreate();
    Light* light = lightCreate(lightPoint);
    TransformFrame* frame = frameCreate();
    // Linking both objects to a frame and a world, then syncing, makes the warm-up cover connected
    // objects as well as bare ones.
    if (world && atomic && light && frame) {
        light->radius = 0.5f;
        atomicAttachToFrame(atomic, frame);
        objectSetParentFrame(&light->object, frame);
        worldAttachAtomic(world, atomic);
        worldAttachLight(world, light);
        frameSyncDirtyFrames();
    }
    atomicDestroy(atomic);
    lightDestroy(light);
    frameDestroy(frame);
    worldDestroy(world);
    cameraObjectDestroy(cameraObjectCreate());
    textureRelease(textureCreate(nullptr));
    texDictDestroy(texDictCreate());
    Bytes bytes(16, 0);
    // Nothing is read; the reader is here to be constructed and destroyed once.
    MemoryReader reader(bytes);
}

std::size_t findChunk(const Bytes& bytes, std::uint32_t type, int nth)
{
    std::size_t found = 0;
    // The failure is non-fatal, so the caller goes on with offset 0, which is also what a match at
    // the very start returns.
    if (!walk(bytes, 0, bytes.size(), type, nth, found))
        ADD_FAILURE() << "no chunk of type " << type;
    return found;
}

assetwriter::GeometryFields stripGeometry(std::int32_t vertices, std::vector<assetwriter::TriangleFields> triangles,
                                          std::uint32_t flags, int materials)
{
    assetwriter::GeometryFields g;
    g.flags = flags;
    g.vertexCount = vertices;
    g.triangles = std::move(triangles);
    assetwriter::MorphTargetFields t;
    // Vertices zigzag: y is 0 for even and 1 for odd numbers, so consecutive triples form
    // triangles with area.
    for (std::int32_t i = 0; i < vertices; ++i) {
        t.positions.insert(t.positions.end(), {static_cast<float>(i), static_cast<float>(i % 2), 0.0f});
        if (flags & 0x10)
            t.normals.insert(t.normals.end(), {0.0f, 0.0f, 1.0f});
    }
    // Four vertices run from x 0 to 3, giving centre x 1.5 and radius 4.
    t.centre[0] = static_cast<float>(vertices - 1) * 0.5f;
    t.radius = static_cast<float>(vertices);
    g.morphTargets.push_back(t);
    // Red tells the materials apart: 0, 10, 20 and so on, wrapping past 255 from material 26.
    for (int i = 0; i < materials; ++i)
        g.materials.push_back(material(static_cast<std::uint8_t>(10 * i), 20, 30, 255));
    return g;
}
