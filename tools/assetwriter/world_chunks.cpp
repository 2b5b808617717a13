/*
 * Writes worlds, sectors, clumps, geometries, materials and lights as nested chunks into one
 * ChunkWriter. Each chunk function opens its chunk, writes a struct with the fixed fields and
 * counts, then the child chunks and the extension, and closes what it opened, so begin and end
 * must stay paired within a function. Counts stand before the things they count, which is why
 * worldChunk walks the sector tree once for totals before writing it. The Extension functions at
 * the end fill separate writers and return payloads for the plugins fields used above.
 */
#include "assetwriter/world_chunks.h"

#include <stdexcept>

namespace assetwriter {

namespace {

// Writes no count; a reader has to know the length from fields written earlier.
void floats(ChunkWriter& w, const std::vector<float>& values)
{
    for (float v : values)
        w.f32(v);
}

}  // namespace

ChunkWriter& materialChunk(ChunkWriter& w, const MaterialFields& m)
{
    w.begin(typeMaterial);
    w.begin(typeStruct);
    // The last word says whether a texture follows. It is taken from the same test that writes the
    // texture bytes below, so the two cannot disagree.
    w.u32(m.flags).bytes(m.colour, 4).u32(m.unused).u32(m.texture.empty() ? 0 : 1);
    w.f32(m.surface[0]).f32(m.surface[1]).f32(m.surface[2]);
    w.end();
    if (!m.texture.empty())
        w.bytes(m.texture);
    w.extensionChunk(m.plugins);
    return w.end();
}

ChunkWriter& materialListChunk(ChunkWriter& w, const std::vector<MaterialSlot>& slots)
{
    w.begin(typeMaterialList);
    w.begin(typeStruct);
    w.i32(static_cast<std::int32_t>(slots.size()));
    // One entry for each slot, but only negative entries get a material chunk below. Slots with
    // -1, 0, -1 write the count 3, those three numbers and two materials, in slot order.
    for (const MaterialSlot& s : slots)
        w.i32(s.reuse);
    w.end();
    for (const MaterialSlot& s : slots)
        if (s.reuse < 0)
            materialChunk(w, s.material);
    return w.end();
}

ChunkWriter& geometryChunk(ChunkWriter& w, const GeometryFields& g)
{
    // With this flag the struct holds no colours, texture coordinates or triangles, though their
    // counts are still written.
    bool native = g.flags & 0x01000000;
    w.begin(typeGeometry);
    w.begin(typeStruct);
    w.u32(g.flags).i32(static_cast<std::int32_t>(g.triangles.size())).i32(g.vertexCount);
    w.i32(static_cast<std::int32_t>(g.morphTargets.size()));
    if (!native && g.vertexCount > 0) {
        // Colours depend on the flag bit, while texture coordinates are written for as many sets
        // as the geometry holds. The flags have to be set to match those sets.
        if (g.flags & 0x08)
            w.bytes(g.prelit);
        for (const std::vector<float>& set : g.texCoords)
            floats(w, set);
        // Stored: vertex 1, vertex 0, material, vertex 2.
        for (const TriangleFields& t : g.triangles)
            w.u16(t.vertex[1]).u16(t.vertex[0]).u16(t.material).u16(t.vertex[2]);
    }
    // Written for native geometries too. The two presence words come from the arrays themselves,
    // so an empty array is marked absent and adds no bytes.
    for (const MorphTargetFields& m : g.morphTargets) {
        w.f32(m.centre[0]).f32(m.centre[1]).f32(m.centre[2]).f32(m.radius);
        w.u32(m.positions.empty() ? 0 : 1).u32(m.normals.empty() ? 0 : 1);
        floats(w, m.positions);
        floats(w, m.normals);
    }
    w.end();
    materialListChunk(w, g.materials);
    w.extensionChunk(g.plugins);
    return w.end();
}

ChunkWriter& geometryListChunk(ChunkWriter& w, const std::vector<GeometryFields>& geometries)
{
    w.begin(typeGeometryList);
    w.begin(typeStruct).i32(static_cast<std::int32_t>(geometries.size())).end();
    for (const GeometryFields& g : geometries)
        geometryChunk(w, g);
    return w.end();
}

ChunkWriter& atomicChunk(ChunkWriter& w, const AtomicFields& a)
{
    w.begin(typeAtomic);
    w.begin(typeStruct).i32(a.frameIndex).i32(a.geometryIndex).u32(a.flags).u32(a.unused).end();
    // The geometry chunk goes between the struct and the extension, and only when the atomic
    // carries one itself.
    if (a.geometry)
        geometryChunk(w, *a.geometry);
    w.extensionChunk(a.plugins);
    return w.end();
}

ChunkWriter& lightChunk(ChunkWriter& w, const LightFields& l)
{
    w.begin(typeLight);
    w.begin(typeStruct);
    w.f32(l.radius).f32(l.colour[0]).f32(l.colour[1]).f32(l.colour[2]).f32(l.cone).u16(l.flags).u16(l.kind);
    w.end();
    w.extensionChunk(l.plugins);
    return w.end();
}

ChunkWriter& clumpChunk(ChunkWriter& w, const ClumpFields& c)
{
    w.begin(typeClump);
    w.begin(typeStruct);
    // The counts are those of the lists written below, in the same order: atomics, lights,
    // cameras.
    w.i32(static_cast<std::int32_t>(c.atomics.size())).i32(static_cast<std::int32_t>(c.lights.size()));
    w.i32(static_cast<std::int32_t>(c.cameras.size()));
    w.end();
    w.frameListChunk(c.frames);
    geometryListChunk(w, c.geometries);
    for (const AtomicFields& a : c.atomics)
        atomicChunk(w, a);
    for (const ClumpLightFields& l : c.lights) {
        // A light or camera does not hold its own frame, so a small struct with the frame index
        // goes directly before each one; the pairs must stay together.
        w.begin(typeStruct).i32(l.frameIndex).end();
        lightChunk(w, l.light);
    }
    for (const ClumpCameraFields& cam : c.cameras) {
        w.begin(typeStruct).i32(cam.frameIndex).end();
        w.cameraChunk(cam.camera, cam.plugins);
    }
    w.extensionChunk(c.plugins);
    return w.end();
}

ChunkWriter& planeSectorChunk(ChunkWriter& w, const SectorFields& s, std::uint32_t worldFlags)
{
    // Checked before the chunk is opened, because the struct below reads both children by index.
    if (s.children.size() != 2)
        throw std::logic_error("a plane sector has two children");
    w.begin(typePlaneSector);
    w.begin(typeStruct);
    // The two leaf words announce which kind of chunk each child is. The loop below picks the
    // writer by the same field, left child first, and recurses through nested planes.
    w.i32(s.axis).f32(s.split).u32(s.children[0].leaf ? 1 : 0).u32(s.children[1].leaf ? 1 : 0);
    w.f32(s.leftBound).f32(s.rightBound);
    w.end();
    for (const SectorFields& child : s.children) {
        if (child.leaf)
            atomicSectorChunk(w, child, worldFlags);
        else
            planeSectorChunk(w, child, worldFlags);
    }
    return w.end();
}

ChunkWriter& atomicSectorChunk(ChunkWriter& w, const SectorFields& s, std::uint32_t worldFlags)
{
    bool native = worldFlags & 0x01000000;
    // Three floats a vertex; the other arrays are not checked against this count.
    std::size_t vertices = s.positions.size() / 3;
    w.begin(typeAtomicSector, s.version);
    w.begin(typeStruct, s.version);
    w.u32(s.materialBase).u32(static_cast<std::uint32_t>(s.triangles.size())).u32(static_cast<std::uint32_t>(vertices));
    w.f32(s.boxMin[0]).f32(s.boxMin[1]).f32(s.boxMin[2]);
    w.f32(s.boxMax[0]).f32(s.boxMax[1]).f32(s.boxMax[2]);
    w.u32(0).u32(0);
    w.end();
    if (!native) {
        if (vertices > 0) {
            floats(w, s.positions);
            // Normals and colours are chosen by the world's flags, not by what the sector holds,
            // so sectors of one world share a layout.
            if (worldFlags & 0x10)
                w.bytes(s.normals);
            if (worldFlags & 0x08)
                w.bytes(s.prelit);
            for (const std::vector<float>& set : s.texCoords)
                floats(w, set);
        }
        // The version decides where the material stands. For material 3 and vertices 7, 8, 9,
        // older sectors store 3 7 8 9, and those from 0x36002 on store 7 8 9 3.
        bool materialFirst = s.version < 0x36002;
        for (const TriangleFields& t : s.triangles) {
            if (materialFirst)
                w.u16(t.material).u16(t.vertex[0]).u16(t.vertex[1]).u16(t.vertex[2]);
            else
                w.u16(t.vertex[0]).u16(t.vertex[1]).u16(t.vertex[2]).u16(t.material);
        }
    }
    w.extensionChunk(s.plugins);
    return w.end();
}

// Adds up a subtree by recursion. A plane counts itself and then its children, so one plane over
// two leaves gives 1 plane and 2 leaves.
SectorTotals sectorTotals(const SectorFields& s)
{
    SectorTotals t;
    if (s.leaf) {
        t.triangles = static_cast<std::int32_t>(s.triangles.size());
        t.vertices = static_cast<std::int32_t>(s.positions.size() / 3);
        t.leaves = 1;
        return t;
    }
    t.planes = 1;
    for (const SectorFields& child : s.children) {
        SectorTotals c = sectorTotals(child);
        t.triangles += c.triangles;
        t.vertices += c.vertices;
        t.planes += c.planes;
        t.leaves += c.leaves;
    }
    return t;
}

ChunkWriter& worldChunk(ChunkWriter& w, const WorldFields& world)
{
    SectorTotals totals = sectorTotals(world.root);
    w.begin(typeWorld);
    w.begin(typeStruct);
    w.u32(world.root.leaf ? 1 : 0).f32(world.offset[0]).f32(world.offset[1]).f32(world.offset[2]);
    w.i32(totals.triangles).i32(totals.vertices).i32(totals.planes).i32(totals.leaves);
    w.i32(world.reserved).u32(world.flags);
    // The largest corner comes first here, the reverse of the order in a sector.
    w.f32(world.boxMax[0]).f32(world.boxMax[1]).f32(world.boxMax[2]);
    w.f32(world.boxMin[0]).f32(world.boxMin[1]).f32(world.boxMin[2]);
    w.end();
    materialListChunk(w, world.materials);
    // The first word of the struct already told which kind the root is; this choice must follow
    // the same field.
    if (world.root.leaf)
        atomicSectorChunk(w, world.root, world.flags);
    else
        planeSectorChunk(w, world.root, world.flags);
    w.extensionChunk(world.plugins);
    return w.end();
}

Extension binMeshExtension(const BinMeshFields& b)
{
    ChunkWriter w;
    std::uint32_t total = 0;
    // The total stands ahead of the meshes, so it needs a pass of its own. Native meshes give
    // their count directly, as they write no indices here.
    for (const BinMeshFields::MeshFields& m : b.meshes)
        total += b.native ? m.nativeCount : static_cast<std::uint32_t>(m.indices.size());
    w.u32(b.flags).u32(static_cast<std::uint32_t>(b.meshes.size())).u32(total);
    for (const BinMeshFields::MeshFields& m : b.meshes) {
        w.u32(b.native ? m.nativeCount : static_cast<std::uint32_t>(m.indices.size())).i32(m.material);
        if (!b.native)
            for (std::uint32_t i : m.indices)
                w.u32(i);
    }
    return Extension{pluginBinMesh, w.data()};
}

Extension rightToRenderExtension(std::uint32_t pluginId, std::optional<std::uint32_t> datum)
{
    ChunkWriter w;
    w.u32(pluginId);
    // The payload is 4 bytes without a datum and 8 with one; an absent datum is not written as 0.
    if (datum)
        w.u32(*datum);
    return Extension{pluginRightToRender, w.data()};
}

Extension nativeDataExtension(const NativeDataFields& d)
{
    ChunkWriter w;
    w.begin(typeStruct);
    // The second word is the size of the header block that follows: 4 bytes for serial and count,
    // then 44 per mesh, so two meshes give 92. It must grow with any field added to the loop
    // below.
    w.u32(d.platform).u32(4 + 44 * static_cast<std::uint32_t>(d.meshes.size()));
    w.u16(d.serial).u16(static_cast<std::uint16_t>(d.meshes.size()));
    for (const NativeMeshFields& m : d.meshes) {
        w.u32(m.firstVertex).u32(m.stride).u32(m.vertexCount).u32(static_cast<std::uint32_t>(m.indices.size()));
        w.i32(m.material).u32(m.vertexFormat).u32(m.primitiveType);
        // The buffer pointers mean nothing on disk.
        w.u32(0).u32(0);
        w.u32(m.baseVertex).bytes(m.flags, 3).u8(0);
    }
    // The data starts after the last mesh header and keeps the order of the headers, each mesh's
    // indices directly before its vertices.
    for (const NativeMeshFields& m : d.meshes) {
        for (std::uint16_t i : m.indices)
            w.u16(i);
        w.bytes(m.vertices);
    }
    w.end();
    return Extension{pluginNativeData, w.data()};
}

}  // namespace assetwriter
