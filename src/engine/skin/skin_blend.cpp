/*
 * Skins vertices on the processor in two steps. skinComputePalette combines a skin's inverse bone
 * matrices with the hierarchy's current node matrices into one blend matrix per bone;
 * skinBlendVertices then picks from that palette by the bone numbers of a vertex and sums the
 * weighted results. The caller owns the palette and fills it for the current pose before blending,
 * and the bone numbers in use must name filled entries.
 */
#include "engine/skin/skin_blend.h"

#include <cstring>

#include "engine/anim/hanim.h"
#include "engine/core/frame.h"
#include "engine/skin/skin.h"

namespace {

Matrix inverseBoneMatrix(const SkinRecord* skin, std::int32_t bone)
{
    Matrix m;
    std::memcpy(&m, skin->inverseBoneMatrices + 16 * bone, sizeof m);
    // The fourth float of each row is no element; zero keeps the flags clear.
    m.flags = m.pad1 = m.pad2 = m.pad3 = 0;
    return m;
}

// Adds to out instead of setting it, so the caller starts from zero and sums over the bones. The
// translation is weighted too: weights that sum to 1 keep it whole.
void transformPoint(Vector3* out, const Matrix& m, const Vector3& p, float weight)
{
    out->x += weight * (p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.position.x);
    out->y += weight * (p.x * m.right.y + p.y * m.up.y + p.z * m.at.y + m.position.y);
    out->z += weight * (p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.position.z);
}

void transformVector(Vector3* out, const Matrix& m, const Vector3& v, float weight)
{
    out->x += weight * (v.x * m.right.x + v.y * m.up.x + v.z * m.at.x);
    out->y += weight * (v.x * m.right.y + v.y * m.up.y + v.z * m.at.y);
    out->z += weight * (v.x * m.right.z + v.y * m.up.z + v.z * m.at.z);
}

}  // namespace

std::int32_t skinComputePalette(const SkinRecord* skin, HanimHierarchy* hierarchy, const Matrix* atomicInverse,
                                Matrix* palette)
{
    if (!skin || !hierarchy || !palette || !skin->inverseBoneMatrices)
        return 0;
    // A hierarchy with more nodes than the skin has bones, or the palette
    // entries, would read or write past them.
    std::int32_t count = hierarchy->numNodes;
    if (count > static_cast<std::int32_t>(skin->boneCount))
        count = static_cast<std::int32_t>(skin->boneCount);
    if (count > static_cast<std::int32_t>(skinPaletteEntries))
        count = static_cast<std::int32_t>(skinPaletteEntries);
    for (std::int32_t i = 0; i < count; ++i) {
        Matrix inverse = inverseBoneMatrix(skin, i);
        const Matrix* node = nullptr;
        if (hierarchy->flags & hanimNoMatrices) {
            TransformFrame* frame = hierarchy->nodes ? hierarchy->nodes[i].frame : nullptr;
            node = frame ? frameGetWorldMatrix(frame) : nullptr;
        } else if (hierarchy->matrices) {
            node = &hierarchy->matrices[i];
        }
        // A bone without a node matrix gets its inverse bone matrix alone, so its entry is defined
        // and still counted.
        if (!node) {
            palette[i] = inverse;
            continue;
        }
        Matrix product;
        matrixMultiply(&product, &inverse, node);
        // A local-space hierarchy already gives matrices in the atomic's space; multiplying by
        // atomicInverse there would take the atomic's transform out twice.
        if (atomicInverse && !(hierarchy->flags & hanimLocalSpace))
            matrixMultiply(&palette[i], &product, atomicInverse);
        else
            palette[i] = product;
        palette[i].pad1 = palette[i].pad2 = palette[i].pad3 = 0;
    }
    return count;
}

void skinBlendVertices(const SkinRecord* skin, const Matrix* palette, const Vector3* positions,
                       const Vector3* normals, std::int32_t first, std::int32_t count, std::uint8_t* out,
                       std::uint32_t stride)
{
    if (!skin || !palette || !positions || !out || !skin->vertexBoneIndices || !skin->vertexBoneWeights || first < 0)
        return;
    // Held to 1 to 4, the slots a vertex has room for: 0 becomes 1 and 7 becomes 4.
    std::uint32_t slots = skin->maxWeightsPerVertex < 1 ? 1 : skin->maxWeightsPerVertex > 4 ? 4 : skin->maxWeightsPerVertex;
    bool oneMatrix = slots == 1 && skin->usedBoneCount == 1;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t v = first + i;
        std::uint32_t bones = skin->vertexBoneIndices[v];
        const float* w = skin->vertexBoneWeights + 4 * v;
        Vector3 p{0.0f, 0.0f, 0.0f}, n{0.0f, 0.0f, 0.0f};
        auto add = [&](std::uint32_t slot, float weight) {
            // Slot j is byte j from the low end: 0x00030201 gives bone 1 for slot 0, bone 2 for
            // slot 1 and bone 3 for slot 2.
            const Matrix& m = palette[static_cast<std::uint8_t>(bones >> (8 * slot))];
            transformPoint(&p, m, positions[v], weight);
            if (normals)
                transformVector(&n, m, normals[v], weight);
        };
        if (oneMatrix) {
            const Matrix& m = palette[skin->usedBones[0]];
            transformPoint(&p, m, positions[v], 1.0f);
            if (normals)
                transformVector(&n, m, normals[v], 1.0f);
        } else if (slots == 1 || w[0] >= 1.0f) {
            // One weight a vertex counts as whole, as does a full first weight.
            add(0, 1.0f);
        } else {
            // Weights 0.5, 0.3, 0.2, 0 with four slots blend three matrices: the last slot is
            // skipped.
            add(0, w[0]);
            add(1, w[1]);
            for (std::uint32_t j = 2; j < slots; ++j)
                if (w[j] > 0.0f)
                    add(j, w[j]);
        }
        // The source is indexed from first but the output from 0, so vertex first lands at the
        // start of out.
        std::uint8_t* vertex = out + static_cast<std::size_t>(i) * stride;
        std::memcpy(vertex, &p, sizeof p);
        if (normals)
            std::memcpy(vertex + sizeof p, &n, sizeof n);
    }
}
