/*
 * Builds textured triangle meshes in memory and converts them into the asset writer's clump and
 * world structures or their bytes. The shape builders append vertices, triangles and material
 * indices to the three lists a Mesh holds, and appending one mesh to another rebases all of these
 * indices. A clump takes the whole list as one geometry with 16-bit indices, so its size is
 * checked first. A world deals its triangles out to leaf sectors by z, renumbers the vertices in
 * each leaf, bakes in light if given, then joins the leaves under a binary tree of planes. Both
 * conversions share the material slots, whose order must match the mesh's material indices.
 */
#include "contentgen/mesh.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>

#include "assetwriter/collision_chunks.h"

namespace contentgen {

namespace aw = assetwriter;

namespace {

constexpr std::uint32_t geometryPositions = 0x02;
constexpr std::uint32_t geometryTextured = 0x04;
constexpr std::uint32_t geometryPrelit = 0x08;
constexpr std::uint32_t geometryNormals = 0x10;
constexpr std::uint32_t geometryLit = 0x20;
constexpr std::uint32_t geometryModulate = 0x40;
constexpr std::uint32_t worldSeparateBounds = 0x40000000;
// The flags must agree with the arrays that are filled: lit clumps and worlds both carry
// positions, texture coordinates and normals. Vertex colours are not included here, so a world
// adds geometryPrelit itself when it has lighting.
constexpr std::uint32_t meshFlags = geometryPositions | geometryTextured | geometryNormals | geometryLit | geometryModulate;

// Texture filter 6 samples between mip levels; addressing 1 wraps, 3 clamps.
std::vector<std::uint8_t> textureChunk(const MeshMaterial& m)
{
    aw::TextureFields t;
    t.name = m.texture;
    t.filter = 6;
    // The clamp flag covers both directions; clampV alone leaves U wrapping, so a picture can go
    // round a shape without its top and bottom edges bleeding into each other.
    t.addressU = m.clamp ? 3 : 1;
    t.addressV = m.clamp || m.clampV ? 3 : 1;
    aw::ChunkWriter w;
    w.textureChunk(t);
    return w.data();
}

// Maps -1..1 to -127..127, rounding to nearest: 1.0 gives 127 and 0.5 gives 64. The clamp keeps a
// component slightly over unit length from wrapping to the opposite sign, and its bounds are long
// to match what lround returns.
std::int8_t packComponent(float v)
{
    return static_cast<std::int8_t>(std::clamp(std::lround(v * 127.0f), -127l, 127l));
}

// Rotation about y with the cosine and sine already worked out. A quarter turn (c 0, s 1) takes +z
// to +x and +x to -z.
Vec3 turn(Vec3 v, float c, float s)
{
    return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

}  // namespace

Vec3 operator+(Vec3 a, Vec3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(Vec3 a, Vec3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(Vec3 a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
Vec3 cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 normalised(Vec3 v)
{
    float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector, such as the cross product of a collapsed face, becomes straight up instead of
    // dividing by zero.
    return l > 0.0f ? v * (1.0f / l) : Vec3{0.0f, 1.0f, 0.0f};
}

// Materials are only ever appended, so an index handed out earlier stays valid. All four fields
// take part in the comparison, since each of them ends up in the slot written for the material.
std::uint16_t Mesh::material(const MeshMaterial& m)
{
    for (std::size_t i = 0; i < materials_.size(); ++i) {
        const MeshMaterial& o = materials_[i];
        if (o.texture == m.texture && o.colour == m.colour && o.clamp == m.clamp && o.clampV == m.clampV)
            return static_cast<std::uint16_t>(i);
    }
    materials_.push_back(m);
    return static_cast<std::uint16_t>(materials_.size() - 1);
}

std::uint16_t Mesh::material(const std::string& texture, Rgba colour, bool clamp)
{
    return material(MeshMaterial{texture, colour, clamp});
}

void Mesh::addTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint16_t material)
{
    triangles_.push_back({{a, b, c}, material});
}

// The normal comes from corners a, b and d only, so the four corners are expected to lie in one
// plane. Each quad adds four vertices of its own, which keeps edges between neighbouring faces
// hard. The split runs along the diagonal from a to c.
void Mesh::quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, const float uv[8], std::uint16_t material)
{
    Vec3 n = normalised(cross(b - a, d - a));
    auto base = static_cast<std::uint32_t>(vertices_.size());
    const Vec3 corners[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i)
        vertices_.push_back({corners[i], n, uv[2 * i], uv[2 * i + 1]});
    addTriangle(base, base + 1, base + 2, material);
    addTriangle(base, base + 2, base + 3, material);
}

void Mesh::quadFacing(Vec3 a, Vec3 b, Vec3 c, Vec3 d, const float uv[8], std::uint16_t material, Vec3 facing)
{
    // Only the sign of the dot product matters, so the normal is left unnormalised. A facing at
    // right angles to the quad gives 0 and keeps the corners in the order given.
    Vec3 n = cross(b - a, d - a);
    if (n.x * facing.x + n.y * facing.y + n.z * facing.z >= 0.0f) {
        quad(a, b, c, d, uv, material);
        return;
    }
    // Reversing the order to a, d, c, b turns the face over. The coordinate pairs are reordered
    // the same way (0, 3, 2, 1), so each corner keeps its own part of the texture.
    const float back[8] = {uv[0], uv[1], uv[6], uv[7], uv[4], uv[5], uv[2], uv[3]};
    quad(a, d, c, b, back, material);
}

void Mesh::triangleFacing(Vec3 a, Vec3 b, Vec3 c, const float uv[6], std::uint16_t material, Vec3 facing)
{
    Vec3 n = cross(b - a, c - a);
    bool flip = n.x * facing.x + n.y * facing.y + n.z * facing.z < 0.0f;
    // Swapping b and c reverses the winding, and the normal is negated to match. The coordinates
    // of b and c are swapped below for the same reason.
    if (flip) {
        std::swap(b, c);
        n = n * -1.0f;
    }
    n = normalised(n);
    auto base = static_cast<std::uint32_t>(vertices_.size());
    vertices_.push_back({a, n, uv[0], uv[1]});
    vertices_.push_back({b, n, flip ? uv[4] : uv[2], flip ? uv[5] : uv[3]});
    vertices_.push_back({c, n, flip ? uv[2] : uv[4], flip ? uv[3] : uv[5]});
    addTriangle(base, base + 1, base + 2, material);
}

void Mesh::quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, std::uint16_t material, float repeatU, float repeatV)
{
    // The first two corners are the bottom edge and get the larger v, as v runs down the texture.
    const float uv[8] = {0.0f, repeatV, repeatU, repeatV, repeatU, 0.0f, 0.0f, 0.0f};
    quad(a, b, c, d, uv, material);
}

void Mesh::box(Vec3 l, Vec3 h, std::uint16_t m, float unitsPerRepeat, bool bottom)
{
    // With unitsPerRepeat 2, a side 6 long repeats the texture 3 times; with 0 or less the texture
    // is stretched once over each face.
    auto reps = [&](float length) { return unitsPerRepeat > 0.0f ? length / unitsPerRepeat : 1.0f; };
    float dx = h.x - l.x, dy = h.y - l.y, dz = h.z - l.z;
    // Each face: corners bottom-left, bottom-right, top-right, top-left seen
    // from outside.
    quad({l.x, l.y, h.z}, {h.x, l.y, h.z}, {h.x, h.y, h.z}, {l.x, h.y, h.z}, m, reps(dx), reps(dy));  // +z
    quad({h.x, l.y, l.z}, {l.x, l.y, l.z}, {l.x, h.y, l.z}, {h.x, h.y, l.z}, m, reps(dx), reps(dy));  // -z
    quad({h.x, l.y, h.z}, {h.x, l.y, l.z}, {h.x, h.y, l.z}, {h.x, h.y, h.z}, m, reps(dz), reps(dy));  // +x
    quad({l.x, l.y, l.z}, {l.x, l.y, h.z}, {l.x, h.y, h.z}, {l.x, h.y, l.z}, m, reps(dz), reps(dy));  // -x
    quad({l.x, h.y, h.z}, {h.x, h.y, h.z}, {h.x, h.y, l.z}, {l.x, h.y, l.z}, m, reps(dx), reps(dz));  // top
    if (bottom)
        quad({l.x, l.y, l.z}, {h.x, l.y, l.z}, {h.x, l.y, h.z}, {l.x, l.y, h.z}, m, reps(dx), reps(dz));
}

void Mesh::cylinder(Vec3 centre, float r0, float r1, float height, int sides, std::uint16_t m, float repeatU)
{
    auto base = static_cast<std::uint32_t>(vertices_.size());
    // The normals of a cone lean up by the fall in radius over the height: radii 2 and 1 over a
    // height of 2 give 0.5. Equal radii give 0, a level normal.
    float slope = (r0 - r1) / height;
    // One more column than there are sides: the last lies on the first but carries u = repeatU, so
    // the final side does not run its texture backwards to 0. Eight sides make 18 vertices and 16
    // triangles.
    for (int i = 0; i <= sides; ++i) {
        float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(sides);
        float c = std::cos(a), s = std::sin(a);
        Vec3 n = normalised({c, slope, s});
        float u = repeatU * static_cast<float>(i) / static_cast<float>(sides);
        vertices_.push_back({centre + Vec3{c * r0, 0.0f, s * r0}, n, u, 1.0f});
        vertices_.push_back({centre + Vec3{c * r1, height, s * r1}, n, u, 0.0f});
    }
    for (int i = 0; i < sides; ++i) {
        // Columns are stored as bottom then top, so column i starts at base + 2i and the next one
        // is two further on.
        std::uint32_t b0 = base + 2 * static_cast<std::uint32_t>(i), b1 = b0 + 2;
        // Outward: the bottom edge runs against the angle seen from outside.
        addTriangle(b0, b0 + 1, b1 + 1, m);
        addTriangle(b0, b1 + 1, b1, m);
    }
}

void Mesh::appendRotated(const Mesh& other, Vec3 offset, float degrees)
{
    float a = degrees * std::numbers::pi_v<float> / 180.0f;
    float c = std::cos(a), s = std::sin(a);
    // Snap quarter turns so that they stay exact.
    if (std::fabs(c) < 1e-6f)
        c = 0.0f;
    if (std::fabs(s) < 1e-6f)
        s = 0.0f;
    // The other mesh's material indices mean nothing here, so each material is looked up or added
    // and its new index kept under the old one.
    std::vector<std::uint16_t> remap;
    for (const MeshMaterial& m : other.materials_)
        remap.push_back(material(m));
    auto base = static_cast<std::uint32_t>(vertices_.size());
    for (const MeshVertex& v : other.vertices_)
        vertices_.push_back({turn(v.position, c, s) + offset, turn(v.normal, c, s), v.u, v.v});
    for (const MeshTriangle& t : other.triangles_)
        addTriangle(t.vertex[0] + base, t.vertex[1] + base, t.vertex[2] + base, remap[t.material]);
}

void Mesh::append(const Mesh& other, Vec3 offset, int quarterTurns)
{
    appendRotated(other, offset, 90.0f * static_cast<float>(quarterTurns));
}

void Mesh::bounds(Vec3& low, Vec3& high) const
{
    // The seeds are inverted so that the first vertex replaces both; coordinates are expected to
    // stay well within 1e30. With no vertices the seeds would remain, hence the zero box at the
    // end.
    low = {1e30f, 1e30f, 1e30f};
    high = {-1e30f, -1e30f, -1e30f};
    for (const MeshVertex& v : vertices_) {
        low = {std::min(low.x, v.position.x), std::min(low.y, v.position.y), std::min(low.z, v.position.z)};
        high = {std::max(high.x, v.position.x), std::max(high.y, v.position.y), std::max(high.z, v.position.z)};
    }
    if (vertices_.empty())
        low = high = {};
}

std::vector<aw::MaterialSlot> materialSlots(const Mesh& mesh)
{
    // One slot per material in the same order, because triangles refer to slots by the mesh's
    // material index.
    std::vector<aw::MaterialSlot> slots;
    for (const MeshMaterial& m : mesh.materials()) {
        aw::MaterialSlot s;
        std::copy(m.colour.begin(), m.colour.end(), s.material.colour);
        if (!m.texture.empty())
            s.material.texture = textureChunk(m);
        slots.push_back(s);
    }
    return slots;
}

aw::ClumpFields clumpFromMesh(const Mesh& mesh, bool lit)
{
    const auto& vertices = mesh.vertices();
    // Triangle indices are narrowed to 16 bits below; with at most 65535 vertices the highest
    // index is 65534, so the casts lose nothing.
    if (vertices.empty() || vertices.size() > 0xFFFF)
        throw ContentError("a model holds 1 to 65535 vertices, this one " + std::to_string(vertices.size()));
    aw::GeometryFields g;
    // Unlit: white vertex colours in place of normals and lights.
    g.flags = lit ? meshFlags | (1u << 16) : geometryPositions | geometryTextured | geometryPrelit | geometryModulate | (1u << 16);
    g.vertexCount = static_cast<std::int32_t>(vertices.size());
    if (!lit)
        g.prelit.assign(vertices.size() * 4, 255);
    aw::MorphTargetFields target;
    std::vector<float> uv;
    Vec3 low, high;
    mesh.bounds(low, high);
    // The bounding sphere sits at the middle of the box and reaches the farthest vertex. It
    // encloses everything but need not be the smallest sphere: a cube from 0 to 2 gives centre (1,
    // 1, 1) and radius about 1.73.
    Vec3 centre = (low + high) * 0.5f;
    float radius = 0.0f;
    for (const MeshVertex& v : vertices) {
        target.positions.insert(target.positions.end(), {v.position.x, v.position.y, v.position.z});
        if (lit)
            target.normals.insert(target.normals.end(), {v.normal.x, v.normal.y, v.normal.z});
        uv.insert(uv.end(), {v.u, v.v});
        Vec3 d = v.position - centre;
        radius = std::max(radius, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    }
    target.centre[0] = centre.x;
    target.centre[1] = centre.y;
    target.centre[2] = centre.z;
    target.radius = radius;
    g.texCoords.push_back(uv);
    g.morphTargets.push_back(target);
    for (const MeshTriangle& t : mesh.triangles())
        g.triangles.push_back({{static_cast<std::uint16_t>(t.vertex[0]), static_cast<std::uint16_t>(t.vertex[1]),
                                static_cast<std::uint16_t>(t.vertex[2])},
                               t.material});
    g.materials = materialSlots(mesh);
    aw::ClumpFields c;
    c.frames.resize(1);
    c.geometries.push_back(g);
    c.atomics.push_back(aw::AtomicFields{});
    return c;
}

std::vector<std::uint8_t> clumpBytes(const Mesh& mesh, bool lit)
{
    aw::ChunkWriter w;
    aw::clumpChunk(w, clumpFromMesh(mesh, lit));
    return w.data();
}

namespace {

// A leaf of the triangles whose indices are given, with their vertices.
// What the lights give a vertex with this normal, as a colour byte each.
void shade(const WorldLighting& l, Vec3 normal, std::vector<std::uint8_t>& out)
{
    for (int c = 0; c < 3; ++c) {
        float v = l.ambient[c];
        for (int i = 0; i < 2; ++i) {
            const Vec3 d = l.direction[i];
            // The direction is the way the light travels, so the dot product is negated: an upward
            // normal under a light shining straight down gives 1. Surfaces turned away count as 0
            // and do not darken the ambient.
            const float facing = -(normal.x * d.x + normal.y * d.y + normal.z * d.z);
            v += l.colour[i][c] * std::max(facing, 0.0f);
        }
        // The sum may pass 1, so it is clamped before it becomes a byte. Ambient 0.25 plus a light
        // of 0.5 met head-on gives 0.75, stored as 191.
        out.push_back(static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)));
    }
    out.push_back(255);
}

aw::SectorFields leafSector(const Mesh& mesh, const std::vector<std::size_t>& triangles,
                            const WorldLighting* lighting)
{
    aw::SectorFields s;
    s.leaf = true;
    // Maps a mesh vertex index to its index in this sector. Triangles (10, 11, 12) and (10, 12,
    // 13) become (0, 1, 2) and (0, 2, 3), with four vertices stored.
    std::map<std::uint32_t, std::uint16_t> used;
    std::vector<float> uv;
    Vec3 low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
    for (std::size_t index : triangles) {
        const MeshTriangle& t = mesh.triangles()[index];
        aw::TriangleFields out;
        out.material = t.material;
        for (int k = 0; k < 3; ++k) {
            // The size is read before the insertion, so a new vertex gets the next free index,
            // matching the position at which its data is appended below. A vertex already present
            // keeps its earlier index and adds no data.
            auto [it, added] = used.emplace(t.vertex[k], static_cast<std::uint16_t>(used.size()));
            if (added) {
                if (used.size() > 0xFFFF)
                    throw ContentError("a world sector holds at most 65535 vertices");
                const MeshVertex& v = mesh.vertices()[t.vertex[k]];
                s.positions.insert(s.positions.end(), {v.position.x, v.position.y, v.position.z});
                s.normals.insert(s.normals.end(),
                                 {static_cast<std::uint8_t>(packComponent(v.normal.x)),
                                  static_cast<std::uint8_t>(packComponent(v.normal.y)),
                                  static_cast<std::uint8_t>(packComponent(v.normal.z)), 0});
                uv.insert(uv.end(), {v.u, v.v});
                if (lighting)
                    shade(*lighting, v.normal, s.prelit);
                low = {std::min(low.x, v.position.x), std::min(low.y, v.position.y), std::min(low.z, v.position.z)};
                high = {std::max(high.x, v.position.x), std::max(high.y, v.position.y),
                        std::max(high.z, v.position.z)};
            }
            out.vertex[k] = it->second;
        }
        s.triangles.push_back(out);
    }
    if (triangles.empty())
        low = high = {};
    s.texCoords.push_back(uv);
    s.boxMin[0] = low.x;
    s.boxMin[1] = low.y;
    s.boxMin[2] = low.z;
    s.boxMax[0] = high.x;
    s.boxMax[1] = high.y;
    s.boxMax[2] = high.z;
    s.plugins.push_back(aw::collisionExtension(aw::buildCollisionTree(s.positions, s.triangles)));
    return s;
}

// The tree over leaves [first, last): split in the middle plane.
aw::SectorFields sectorTree(std::vector<aw::SectorFields>& leaves, const std::vector<float>& splits,
                            std::size_t first, std::size_t last)
{
    if (last - first == 1)
        return leaves[first];
    // Plane i separates leaf i from leaf i + 1, so the plane between the halves is middle - 1.
    // With four leaves and three planes the root uses plane 1, and its children use planes 0 and
    // 2.
    std::size_t middle = (first + last) / 2;
    aw::SectorFields plane;
    plane.leaf = false;
    plane.axis = 8;
    plane.split = splits[middle - 1];
    aw::SectorFields left = sectorTree(leaves, splits, first, middle);
    aw::SectorFields right = sectorTree(leaves, splits, middle, last);
    // What lies left of the plane reaches up to leftBound; what lies right
    // starts at rightBound (triangles cross the plane).
    float leftBound = plane.split, rightBound = plane.split;
    // Empty leaves are skipped because their box is all zeros and would drag a bound to z = 0.
    // With the plane at 10 and a left triangle reaching 12, leftBound becomes 12. The leaves are
    // read here after the recursion, which works because it copies them out rather than moving
    // them.
    for (std::size_t i = first; i < middle; ++i)
        if (!leaves[i].triangles.empty())
            leftBound = std::max(leftBound, leaves[i].boxMax[2]);
    for (std::size_t i = middle; i < last; ++i)
        if (!leaves[i].triangles.empty())
            rightBound = std::min(rightBound, leaves[i].boxMin[2]);
    plane.leftBound = leftBound;
    plane.rightBound = rightBound;
    plane.children.push_back(std::move(left));
    plane.children.push_back(std::move(right));
    return plane;
}

}  // namespace

aw::WorldFields worldFromMesh(const Mesh& mesh, const std::vector<float>& zSplits, const WorldLighting* lighting)
{
    // The binary search below needs ascending planes. Equal planes pass and simply leave an empty
    // leaf between them.
    if (!std::is_sorted(zSplits.begin(), zSplits.end()))
        throw ContentError("world sector planes must ascend");
    std::vector<std::vector<std::size_t>> byLeaf(zSplits.size() + 1);
    for (std::size_t i = 0; i < mesh.triangles().size(); ++i) {
        const MeshTriangle& t = mesh.triangles()[i];
        float z = 0.0f;
        for (std::uint32_t v : t.vertex)
            z += mesh.vertices()[v].position.z / 3.0f;
        // Counts the planes at or below the triangle's centre, so a centre exactly on a plane goes
        // to the right. With planes 10 and 20, a centre at 5 goes to leaf 0, 10 to leaf 1 and 25
        // to leaf 2.
        std::size_t leaf = static_cast<std::size_t>(std::upper_bound(zSplits.begin(), zSplits.end(), z) - zSplits.begin());
        byLeaf[leaf].push_back(i);
    }
    std::vector<aw::SectorFields> leaves;
    for (const auto& list : byLeaf)
        leaves.push_back(leafSector(mesh, list, lighting));
    aw::WorldFields w;
    // The prelit flag follows the same pointer that makes leafSector fill in the colours, so the
    // flag and the data stay in step.
    w.flags = meshFlags | worldSeparateBounds | (1u << 16) | (lighting ? geometryPrelit : 0u);
    Vec3 low, high;
    mesh.bounds(low, high);
    w.boxMin[0] = low.x;
    w.boxMin[1] = low.y;
    w.boxMin[2] = low.z;
    w.boxMax[0] = high.x;
    w.boxMax[1] = high.y;
    w.boxMax[2] = high.z;
    w.materials = materialSlots(mesh);
    // Without any planes there is a single leaf, which becomes the root itself.
    w.root = sectorTree(leaves, zSplits, 0, leaves.size());
    return w;
}

std::vector<std::uint8_t> worldBytes(const Mesh& mesh, const std::vector<float>& zSplits,
                                     const WorldLighting* lighting)
{
    aw::ChunkWriter w;
    aw::worldChunk(w, worldFromMesh(mesh, zSplits, lighting));
    return w.data();
}

}  // namespace contentgen
