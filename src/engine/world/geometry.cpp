/*
 * Creates, edits, transforms, streams and frees reference-counted geometries. A geometry is one
 * allocation, with vertex colours, texture coordinates and triangles behind the object and its
 * plug-in data; the morph targets, with their positions and normals, sit in a second block that is
 * resized when targets are added. geometryBeginEdit can drop the mesh header, and geometryEndEdit
 * builds a new one from the triangles when none is there. geometryStreamRead checks the counts
 * against the chunk length, creates the geometry, fills its arrays, then reads materials and
 * extensions before ending the edit. Native geometries get none of these arrays.
 */
#include "engine/world/geometry.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/matrix.h"
#include "engine/core/resource_arena.h"
#include "engine/core/stream.h"
#include "engine/world/bin_mesh.h"
#include "engine/world/chunk_read.h"

namespace {

constexpr std::uint32_t hintGeometry = 0x3000F;
constexpr std::uint32_t hintKeys = 0x10006;
constexpr std::uint32_t errorModuleGeometry = 2;
constexpr std::uint32_t errorTooManyVertices = 6;

std::int32_t openCount = 0;

void outOfMemory()
{
    errorPostCode(geometryModuleId, errorOutOfMemory);
}

// Bytes one target takes in the block. With 3 vertices and normals that is the record plus 36 + 36
// bytes. geometryAddMorphTargets sizes the block with it, so it must agree with the walk in
// layOutTargets.
std::size_t perTargetBytes(const Geometry* g)
{
    std::size_t bytes = sizeof(MorphTarget);
    if (!(g->formatFlags & geometryNative)) {
        std::size_t positions = sizeof(Vector3) * static_cast<std::size_t>(g->vertexCount);
        bytes += positions;
        if (g->formatFlags & geometryNormals)
            bytes += positions;
    }
    return bytes;
}

// Points every target's positions and normals into the block behind the
// records, target by target.
void layOutTargets(Geometry* g)
{
    MorphTarget* targets = g->morphTargets;
    std::size_t count = static_cast<std::size_t>(g->morphTargetCount);
    auto* data = reinterpret_cast<std::uint8_t*>(targets + count);
    bool native = g->formatFlags & geometryNative;
    bool normals = g->formatFlags & geometryNormals;
    std::size_t positions = sizeof(Vector3) * static_cast<std::size_t>(g->vertexCount);
    // Old and new targets alike get fresh pointers, because the block may have moved and the data
    // lies behind a longer record array. With 3 vertices and normals, target 0 gets bytes 0 and 36
    // of the data and target 1 bytes 72 and 108.
    for (std::size_t i = 0; i < count; ++i) {
        targets[i].positions = nullptr;
        targets[i].normals = nullptr;
        if (native)
            continue;
        targets[i].positions = reinterpret_cast<Vector3*>(data);
        data += positions;
        if (normals) {
            targets[i].normals = reinterpret_cast<Vector3*>(data);
            data += positions;
        }
    }
}

// Ends a read that fails once the geometry exists. The release gives up the single reference
// geometryCreate handed out, which frees all that was read so far; the null is for the caller to
// return.
Geometry* readFailed(Geometry* g)
{
    chunkReadFailed();
    geometryRelease(g);
    return nullptr;
}

// Reads count 32-bit words of floats into the array.
bool readFloats(Stream* stream, void* out, std::size_t floats)
{
    // The length passed on is in bytes, hence the factor 4; an empty array succeeds without
    // touching the stream.
    return floats == 0 || streamReadInt32s(stream, out, floats * 4);
}

// A stored triangle: vertex 1, vertex 0, material, vertex 2 (16 bits each).
bool readTriangles(Stream* stream, GeometryTriangle* triangles, std::int32_t count)
{
    // Reads through a fixed buffer on the stack, two words a triangle: 300 triangles come in as
    // 256 and then 44.
    constexpr std::int32_t run = 256;
    std::uint32_t words[2 * run];
    for (std::int32_t done = 0; done < count;) {
        std::int32_t n = std::min(run, count - done);
        if (!streamReadInt32s(stream, words, sizeof(std::uint32_t) * 2 * static_cast<std::size_t>(n)))
            return false;
        for (std::int32_t i = 0; i < n; ++i) {
            GeometryTriangle& t = triangles[done + i];
            // The words 0x00010002 and 0x00030004 give vertices 1, 2, 3 and material 4.
            t.vertex[0] = static_cast<std::uint16_t>(words[2 * i] >> 16);
            t.vertex[1] = static_cast<std::uint16_t>(words[2 * i]);
            t.vertex[2] = static_cast<std::uint16_t>(words[2 * i + 1] >> 16);
            t.material = static_cast<std::uint16_t>(words[2 * i + 1]);
        }
        done += n;
    }
    return true;
}

// Every triangle names vertices of the geometry and, when it has materials,
// one of them.
bool trianglesValid(const Geometry* g)
{
    // A geometry without a triangle array, such as a native one, passes whatever its triangle
    // count says.
    if (!g->triangles)
        return true;
    for (std::int32_t i = 0; i < g->triangleCount; ++i) {
        const GeometryTriangle& t = g->triangles[i];
        for (std::uint16_t v : t.vertex)
            if (v >= g->vertexCount)
                return false;
        // buildMeshes uses the material number as an index into its tables and relies on this
        // test. Without any materials the number is not looked at.
        if (g->materials.count > 0 && (t.material == triangleNoMaterial || t.material >= g->materials.count))
            return false;
    }
    return true;
}

// The bin meshes from the triangles.
MeshHeader* buildMeshes(Geometry* g)
{
    // No materials or no triangles is not a failure: the shared empty header makes
    // geometry->meshes non-null, so geometryEndEdit succeeds and does not build again.
    bool addTriangles = g->materials.count > 0 && g->triangles && g->triangleCount > 0;
    if (!addTriangles)
        return &meshHeaderEmpty;
    if (!trianglesValid(g)) {
        errorPostCode(geometryModuleId, errorBadValue);
        return nullptr;
    }
    // The materials in order of first use and their keys.
    std::int32_t slots = std::min<std::int32_t>(g->materials.count, 0xFFFF);
    // keyOf leads from a material slot to its position among the materials in use; the other three
    // arrays are indexed by that position. Triangles with materials 5, 2, 5 give used = {5, 2},
    // keyOf[5] = 0 and keyOf[2] = 1. All four have room for every slot, since every slot may be in
    // use.
    auto* keyOf = static_cast<std::int32_t*>(engineAlloc(sizeof(std::int32_t) * static_cast<std::size_t>(slots), hintKeys));
    auto* used = static_cast<std::uint16_t*>(engineAlloc(sizeof(std::uint16_t) * static_cast<std::size_t>(slots), hintKeys));
    auto* materials = static_cast<Material**>(engineAlloc(sizeof(Material*) * static_cast<std::size_t>(slots), hintKeys));
    auto* keys = static_cast<std::uint16_t(*)[4]>(engineAlloc(sizeof(std::uint16_t[4]) * static_cast<std::size_t>(slots), 0x10503));
    // These are declared ahead of the first jump to done, which uses both; header stays null on
    // every path that fails.
    MeshHeader* header = nullptr;
    MeshBuilder* builder = nullptr;
    std::uint32_t usedCount = 0;
    if (!keyOf || !used || !materials || !keys) {
        outOfMemory();
        goto done;
    }
    for (std::int32_t i = 0; i < slots; ++i)
        keyOf[i] = -1;
    for (std::int32_t i = 0; i < g->triangleCount; ++i) {
        std::uint16_t m = g->triangles[i].material;
        if (keyOf[m] < 0) {
            keyOf[m] = static_cast<std::int32_t>(usedCount);
            used[usedCount] = m;
            materials[usedCount++] = g->materials.materials[m];
        }
    }
    if (!meshMaterialKeys(used, materials, usedCount, keys))
        goto done;
    // The capacity is the exact number of triangles, so no call in the loop below has to grow the
    // builder.
    builder = meshBuilderCreate(static_cast<std::uint32_t>(g->triangleCount));
    if (!builder)
        goto done;
    for (std::int32_t i = 0; i < g->triangleCount; ++i) {
        const GeometryTriangle& t = g->triangles[i];
        const std::uint16_t* k = keys[keyOf[t.material]];
        meshBuilderAddTriangle(builder, g->materials.materials[t.material], t.vertex[0], t.vertex[1], t.vertex[2],
                               k[0], k[1], k[2], k[3]);
    }
    header = meshBuild(builder, (g->formatFlags & geometryTriangleStrips) != 0);
done:
    // Success and failure both come through here: the builder and the tables are working data, and
    // only the header outlives the call.
    meshBuilderDestroy(builder);
    engineFree(keyOf);
    engineFree(used);
    engineFree(materials);
    engineFree(keys);
    return header;
}

}  // namespace

// The registry's size, not sizeof(Geometry), is the length of an object; geometryCreate places the
// arrays behind it.
PluginRegistry geometryRegistry{sizeof(Geometry), sizeof(Geometry), 0, nullptr, nullptr};

void* geometryModuleOpen(void* instance, std::int32_t, std::int32_t)
{
    ++openCount;
    return instance;
}

void* geometryModuleClose(void* instance, std::int32_t, std::int32_t)
{
    --openCount;
    return instance;
}

std::int32_t geometryModuleOpenCount()
{
    return openCount;
}

std::int32_t geometryTexCoordSetsFromFlags(std::uint32_t flags)
{
    // A set count stored in the flags wins over the two textured bits: a count of 3 together with
    // geometryTextured gives 3.
    std::uint32_t sets = (flags & geometryTexCoordSetsMask) >> 16;
    if (sets)
        return static_cast<std::int32_t>(sets);
    return (flags & geometryTextured2) ? 2 : (flags & geometryTextured) ? 1 : 0;
}

// Returns a geometry with one reference, one morph target and no meshes. Negative counts give null
// without an error being posted. The vertex limit keeps every index within the 16 bits a triangle
// has for it.
Geometry* geometryCreate(std::int32_t vertexCount, std::int32_t triangleCount, std::uint32_t formatFlags)
{
    if (vertexCount < 0 || triangleCount < 0)
        return nullptr;
    if (vertexCount >= 65536) {
        errorPostCode(errorModuleGeometry, errorTooManyVertices);
        return nullptr;
    }
    std::int32_t sets = geometryTexCoordSetsFromFlags(formatFlags);
    if (sets > maxTexCoordSets) {
        errorPostCode(geometryModuleId, errorBadValue);
        return nullptr;
    }
    // The textured bits are set again from the set count so that the two agree: 3 sets flagged
    // only as geometryTextured end up as geometryTextured2.
    std::uint32_t flags = formatFlags & geometryStoredFlags & ~(geometryTextured | geometryTextured2);
    if (sets == 1)
        flags |= geometryTextured;
    else if (sets >= 2)
        flags |= geometryTextured2;
    bool native = flags & geometryNative;

    std::size_t vertices = static_cast<std::size_t>(vertexCount);
    std::size_t size = static_cast<std::size_t>(geometryRegistry.size);
    if (!native) {
        if (flags & geometryPrelit)
            size += sizeof(ColourRGBA) * vertices;
        size += sizeof(TexCoords) * vertices * static_cast<std::size_t>(sets);
        size += sizeof(GeometryTriangle) * static_cast<std::size_t>(triangleCount);
    }
    auto* g = static_cast<Geometry*>(engineAlloc(size, hintGeometry));
    if (!g) {
        outOfMemory();
        return nullptr;
    }
    // Clears the Geometry part alone; the plug-in data behind it is left to
    // pluginRegistryConstructObject. Array pointers not set below therefore stay null.
    std::memset(g, 0, sizeof(Geometry));
    g->type = 8;
    g->formatFlags = flags;
    g->refCount = 1;
    g->triangleCount = triangleCount;
    g->vertexCount = vertexCount;
    g->texCoordSetCount = sets;
    materialListInitialise(&g->materials);
    if (!native) {
        // The arrays must follow one another just as their sizes were added up above. With 4
        // prelit vertices, one set and 2 triangles, the colours start at byte 0, the coordinates
        // at 16 and the triangles at 48, and the data ends at 64.
        auto* data = reinterpret_cast<std::uint8_t*>(g) + geometryRegistry.size;
        if ((flags & geometryPrelit) && vertices > 0) {
            g->prelit = reinterpret_cast<ColourRGBA*>(data);
            std::memset(data, 0, sizeof(ColourRGBA) * vertices);
            data += sizeof(ColourRGBA) * vertices;
        }
        for (std::int32_t i = 0; i < sets && vertices > 0; ++i) {
            g->texCoords[i] = reinterpret_cast<TexCoords*>(data);
            std::memset(data, 0, sizeof(TexCoords) * vertices);
            data += sizeof(TexCoords) * vertices;
        }
        if (triangleCount > 0) {
            g->triangles = reinterpret_cast<GeometryTriangle*>(data);
            for (std::int32_t i = 0; i < triangleCount; ++i)
                g->triangles[i] = GeometryTriangle{{0, 0, 0}, triangleNoMaterial};
        }
    }
    // The target comes before the plug-ins, so their constructors find a geometry with its arrays
    // in place. Until they have run, a failure frees the blocks directly, since geometryRelease
    // would also run the plug-in destructors.
    if (geometryAddMorphTargets(g, 1) < 0) {
        engineFree(g);
        return nullptr;
    }
    if (!pluginRegistryConstructObject(&geometryRegistry, g)) {
        engineFree(g->morphTargets);
        engineFree(g);
        return nullptr;
    }
    return g;
}

// Returns the index of the first new target, which is the old count, or -1 with the geometry's
// count and pointer unchanged. Pointers into the targets or their positions and normals must be
// fetched again afterwards, as the block may move.
std::int32_t geometryAddMorphTargets(Geometry* geometry, std::int32_t count)
{
    if (!geometry || count < 0 || count > 0x7FFFFFFF - geometry->morphTargetCount)
        return -1;
    std::int32_t old = geometry->morphTargetCount;
    if (count == 0)
        return old;
    std::size_t per = perTargetBytes(geometry);
    std::size_t dataPer = per - sizeof(MorphTarget);
    std::uint64_t total = static_cast<std::uint64_t>(old) + static_cast<std::uint64_t>(count);
    // Dividing instead of multiplying keeps the test itself from overflowing where size_t has 32
    // bits.
    if (total > SIZE_MAX / per) {
        outOfMemory();
        return -1;
    }
    std::size_t bytes = static_cast<std::size_t>(total) * per;
    void* block = geometry->morphTargets ? engineRealloc(geometry->morphTargets, bytes, hintGeometry | memoryHintResize)
                                         : engineAlloc(bytes, hintGeometry);
    if (!block) {
        outOfMemory();
        return -1;
    }
    auto* targets = static_cast<MorphTarget*>(block);
    // The old targets' vertex data moves up behind the enlarged record array.
    auto* oldData = reinterpret_cast<std::uint8_t*>(targets + old);
    auto* newData = reinterpret_cast<std::uint8_t*>(targets + total);
    // This has to come before the new records are written, because they land where the old vertex
    // data began. Going from 1 target to 3 moves that data up by two records, less than its length
    // if there are many vertices, so the ranges can overlap and memmove is needed.
    if (old > 0 && dataPer > 0)
        std::memmove(newData, oldData, dataPer * static_cast<std::size_t>(old));
    if (dataPer > 0)
        std::memset(newData + dataPer * static_cast<std::size_t>(old), 0, dataPer * static_cast<std::size_t>(count));
    for (std::int32_t i = old; i < static_cast<std::int32_t>(total); ++i) {
        targets[i].geometry = geometry;
        targets[i].sphere = BoundingSphere{{0.0f, 0.0f, 0.0f}, 0.0f};
    }
    geometry->morphTargets = targets;
    geometry->morphTargetCount = static_cast<std::int32_t>(total);
    layOutTargets(geometry);
    return old;
}

Geometry* geometryAddRef(Geometry* geometry)
{
    ++geometry->refCount;
    return geometry;
}

// Takes null as already released. Above one reference it only counts down; the last one tears the
// object down, with the plug-in destructors running while the morph targets and materials still
// exist.
bool geometryRelease(Geometry* geometry)
{
    if (!geometry)
        return true;
    if (geometry->refCount > 1) {
        --geometry->refCount;
        return true;
    }
    if (geometry->instancedData)
        resourceEntryRelease(geometry->instancedData);
    geometry->instancedData = nullptr;
    geometryBeginEdit(geometry, geometryLockAll);
    pluginRegistryDestructObject(&geometryRegistry, geometry);
    engineFree(geometry->morphTargets);
    materialListDeinitialise(&geometry->materials);
    engineFree(geometry);
    return true;
}

// Flags add up over several calls. An edit to triangles or materials must pass
// geometryLockPolygons: geometryEndEdit keeps any header it finds, so the old meshes would
// otherwise stay in use.
Geometry* geometryBeginEdit(Geometry* geometry, std::uint16_t lockFlags)
{
    geometry->lockFlags |= lockFlags;
    if ((lockFlags & geometryLockPolygons) && geometry->meshes) {
        meshHeaderDestroy(geometry->meshes);
        geometry->meshes = nullptr;
    }
    return geometry;
}

Geometry* geometryEndEdit(Geometry* geometry)
{
    if (geometry->meshes)
        return geometry;
    // On failure meshes stays null, and a later call tries again.
    MeshHeader* header = buildMeshes(geometry);
    if (!header)
        return nullptr;
    geometry->meshes = header;
    return geometry;
}

// Changes all morph targets in place. When the meshes cannot be rebuilt it also gives up a
// reference, so after a null the caller must not release that reference again.
Geometry* geometryTransform(Geometry* geometry, const Matrix* matrix)
{
    geometryBeginEdit(geometry, geometryLockPositions | geometryLockNormals);
    for (std::int32_t i = 0; i < geometry->morphTargetCount; ++i) {
        MorphTarget& t = geometry->morphTargets[i];
        if (t.positions && geometry->vertexCount > 0)
            vectorTransformPoints(t.positions, t.positions, geometry->vertexCount, matrix);
        if (t.normals && geometry->vertexCount > 0) {
            // A matrix that scales changes the length of the normals, so each is brought back to
            // unit length.
            vectorTransformVectors(t.normals, t.normals, geometry->vertexCount, matrix);
            for (std::int32_t v = 0; v < geometry->vertexCount; ++v)
                vectorNormalise(&t.normals[v], &t.normals[v]);
        }
        morphTargetComputeBoundingSphere(&t, &t.sphere);
    }
    if (!geometryEndEdit(geometry)) {
        geometryRelease(geometry);
        return nullptr;
    }
    return geometry;
}

// Centres the sphere on the middle of the bounding box and reaches out to the furthest vertex.
// That is quick but not always the smallest sphere. Points (0,0,0) and (2,0,0) give centre (1,0,0)
// and radius 1.001. The sphere may be the target's own, since only positions are read.
MorphTarget* morphTargetComputeBoundingSphere(MorphTarget* target, BoundingSphere* sphere)
{
    const Geometry* g = target->geometry;
    std::int32_t count = g ? g->vertexCount : 0;
    const Vector3* p = target->positions;
    if (!p || count <= 0) {
        *sphere = BoundingSphere{{0.0f, 0.0f, 0.0f}, 0.0f};
        return target;
    }
    Vector3 lo = p[0], hi = p[0];
    for (std::int32_t i = 1; i < count; ++i) {
        lo = Vector3{std::min(lo.x, p[i].x), std::min(lo.y, p[i].y), std::min(lo.z, p[i].z)};
        hi = Vector3{std::max(hi.x, p[i].x), std::max(hi.y, p[i].y), std::max(hi.z, p[i].z)};
    }
    Vector3 centre{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    float largest = 0.0f;
    for (std::int32_t i = 0; i < count; ++i) {
        float dx = p[i].x - centre.x, dy = p[i].y - centre.y, dz = p[i].z - centre.z;
        largest = std::max(largest, dx * dx + dy * dy + dz * dz);
    }
    sphere->centre = centre;
    // Squared distances were compared, so one root is enough; the factor adds a margin of a
    // thousandth.
    sphere->radius = mathTableSqrt(largest) * 1.001f;
    return target;
}

// A callback that returns null ends the walk early; the return value does not show that.
Geometry* geometryVisitMaterials(Geometry* geometry, MaterialCallback callback, void* data)
{
    for (std::int32_t i = 0; i < geometry->materials.count; ++i)
        if (!callback(geometry->materials.materials[i], data))
            break;
    return geometry;
}

// geometryCreate takes the registry's size at each call, so geometries that already exist get no
// room for a plug-in added later.
std::int32_t geometryRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                    PluginDestructor destructor, PluginCopy copy)
{
    return pluginRegistryAddPlugin(&geometryRegistry, size, pluginId, constructor, destructor, copy);
}

std::int32_t geometryRegisterPluginStream(std::uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                          PluginStreamSize size)
{
    return pluginRegistryAddStreamCallbacks(&geometryRegistry, pluginId, read, write, size);
}

std::int32_t geometryGetPluginOffset(std::uint32_t pluginId)
{
    return pluginRegistryGetPluginOffset(&geometryRegistry, pluginId);
}

// Returns a geometry with one reference and its meshes in place, or null after freeing whatever
// was made.
Geometry* geometryStreamRead(Stream* stream)
{
    std::uint32_t length;
    if (!chunkFind(stream, chunkStruct, &length))
        return nullptr;
    std::uint8_t head[geometryStructHeadSize];
    if (length < sizeof head) {
        chunkReadFailed();
        return nullptr;
    }
    if (streamReadBytes(stream, head, sizeof head) != sizeof head) {
        chunkReadFailed();
        return nullptr;
    }
    std::uint32_t flags = readLE32(head);
    std::int32_t triangles = readLEInt32(head + 4);
    std::int32_t vertices = readLEInt32(head + 8);
    std::int32_t targets = readLEInt32(head + 12);
    std::int32_t sets = geometryTexCoordSetsFromFlags(flags);
    bool native = flags & geometryNative;
    // Without vertices no triangle can name one.
    if (triangles < 0 || vertices < 0 || targets < 0 || sets > maxTexCoordSets ||
        (vertices == 0 && triangles > 0 && !native)) {
        chunkReadFailed();
        return nullptr;
    }
    // The struct must hold at least the arrays and the target records before
    // anything is allocated for them.
    std::uint64_t v = static_cast<std::uint64_t>(vertices);
    // Counted as stored: 100 prelit vertices with one set and 50 triangles need 400 + 800 + 400
    // bytes.
    std::uint64_t arrays = 0;
    if (!native && vertices > 0) {
        if (flags & geometryPrelit)
            arrays += 4 * v;
        arrays += 8 * v * static_cast<std::uint64_t>(sets);
        arrays += 8 * static_cast<std::uint64_t>(triangles);
    }
    std::uint64_t needed = geometryStructHeadSize + arrays + morphTargetRecordSize * static_cast<std::uint64_t>(targets);
    // needed includes the head, which has been read already, so the stream is asked only for the
    // rest.
    if (needed > length || !chunkStreamHolds(stream, needed - geometryStructHeadSize)) {
        chunkReadFailed();
        return nullptr;
    }
    // Every target gets room for its positions: beyond the first, a target
    // the struct could not hold positions for is not taken on trust.
    if (!native && 12 * v * (static_cast<std::uint64_t>(targets > 0 ? targets : 1) - 1) > length) {
        chunkReadFailed();
        return nullptr;
    }
    // What the struct holds beyond the arrays and records; the positions and normals have to fit
    // in it. Their size is not known yet, because each record says for itself which of the two
    // follow it.
    std::uint64_t left = length - needed;

    Geometry* g = geometryCreate(vertices, triangles, flags);
    if (!g)
        return nullptr;
    // geometryCreate has already made the first target, so a stored count of 3 adds 2, and a count
    // of 0 still leaves one.
    if (targets > 1 && geometryAddMorphTargets(g, targets - 1) < 0) {
        geometryRelease(g);
        return nullptr;
    }
    if (!native && vertices > 0) {
        if (g->prelit && streamReadBytes(stream, g->prelit, 4 * v) != 4 * v)
            return readFailed(g);
        for (std::int32_t i = 0; i < sets; ++i)
            if (!readFloats(stream, g->texCoords[i], 2 * v))
                return readFailed(g);
        if (!readTriangles(stream, g->triangles, triangles))
            return readFailed(g);
    }
    bool normals = g->formatFlags & geometryNormals;
    for (std::int32_t i = 0; i < targets; ++i) {
        std::uint8_t record[morphTargetRecordSize];
        if (streamReadBytes(stream, record, sizeof record) != sizeof record)
            return readFailed(g);
        MorphTarget& t = g->morphTargets[i];
        t.sphere = BoundingSphere{{readLEFloat(record), readLEFloat(record + 4), readLEFloat(record + 8)},
                                  readLEFloat(record + 12)};
        bool hasPositions = readLE32(record + 16) != 0;
        bool hasNormals = readLE32(record + 20) != 0;
        // Arrays the geometry does not have cannot be read into.
        if ((hasPositions && native) || (hasNormals && (native || !normals)))
            return readFailed(g);
        // Taken off before reading, so the targets together cannot run past the struct: 10
        // vertices with both arrays use up 240 bytes.
        std::uint64_t bytes = (hasPositions ? 12 * v : 0) + (hasNormals ? 12 * v : 0);
        if (bytes > left)
            return readFailed(g);
        left -= bytes;
        if (hasPositions && !readFloats(stream, t.positions, 3 * v))
            return readFailed(g);
        if (hasNormals && !readFloats(stream, t.normals, 3 * v))
            return readFailed(g);
    }
    // Unused bytes at the end of the struct are skipped so that the search for the material list
    // starts at the next chunk.
    if (left > 0 && !streamSkipBytes(stream, left))
        return readFailed(g);

    if (!chunkFind(stream, chunkMaterialList, nullptr) || !materialListStreamRead(stream, &g->materials)) {
        geometryRelease(g);
        return nullptr;
    }
    // Has to wait for the material list, since the triangles' material numbers are checked against
    // its count.
    if (!trianglesValid(g))
        return readFailed(g);
    if (!pluginRegistryReadExtensions(&geometryRegistry, stream, g)) {
        chunkReadFailed();
        geometryRelease(g);
        return nullptr;
    }
    // Comes after the extensions: if reading them has set geometry->meshes, that header is kept,
    // and otherwise one is built from the triangles.
    if (!geometryEndEdit(g)) {
        geometryRelease(g);
        return nullptr;
    }
    return g;
}
