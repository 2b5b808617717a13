/*
 * Takes square roots and reciprocal square roots from 4096-entry tables and carries points and
 * directions through a matrix by way of four replaceable function slots. Both live in the module
 * data that vectorData points at from a successful open until the close. While it is null, the
 * roots compute the one entry they need with the helpers that also fill the tables, and the
 * transforms go straight to the default routines.
 */
#include "engine/core/vector.h"

#include <bit>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/matrix.h"

namespace {

constexpr std::uint32_t hintTables = 0x40401;

// Goes up when an open succeeds and down when a close finds a square root table to free, so a
// failed open or a repeated close does not unbalance it.
std::int32_t vectorModuleOpens = 0;
// The module's data while it is open; the instance does not move between
// start and stop.
VectorModuleData* vectorData = nullptr;

// Entries 2048.. cover [1, 2), entries 0.. cover [2, 4), each times an even
// power of two; the exponent is added back at lookup.
std::uint32_t sqrtEntry(std::uint32_t index)
{
    // An index is the lowest exponent bit followed by the top 11 mantissa bits, so the upper half
    // stands for odd biased exponents, such as the 127 of 1.0. The constant taken off is what the
    // lookup's halved exponent comes to in this range.
    if (index >= 2048) {
        float x = std::bit_cast<float>(0x3F800000u + (index - 2048) * 0x1000u);
        return std::bit_cast<std::uint32_t>(std::sqrt(x)) - 0x1FC00000u;
    }
    float x = std::bit_cast<float>(0x40000000u + index * 0x1000u);
    return std::bit_cast<std::uint32_t>(std::sqrt(x)) - 0x20000000u;
}

std::uint32_t invSqrtEntry(std::uint32_t index)
{
    // The two constants change places against sqrtEntry because this lookup halves the inverted
    // exponent: 1.0 gives 0x20000000 there and 2.0 gives 0x1FC00000.
    if (index >= 2048) {
        float x = std::bit_cast<float>(0x3F800000u + (index - 2048) * 0x1000u);
        return std::bit_cast<std::uint32_t>(1.0f / std::sqrt(x)) - 0x20000000u;
    }
    float x = std::bit_cast<float>(0x40000000u + index * 0x1000u);
    return std::bit_cast<std::uint32_t>(1.0f / std::sqrt(x)) - 0x1FC00000u;
}

const VectorModuleData* tables()
{
    return vectorData && vectorData->sqrtTable ? vectorData : nullptr;
}

}  // namespace

float mathTableSqrt(float x)
{
    std::uint32_t b = std::bit_cast<std::uint32_t>(x);
    if (b == 0)
        return 0.0f;
    // Adding half an index step picks the nearest entry, and taking index and exponent from the
    // same rounded value lets a mantissa carry move on to the next power of two. For 25.0
    // (0x41C80000) the index is 3200, whose entry stands for the root of 1.5625, which is 1.25;
    // the exponent part 0x20C00000 scales that by 4 to 5.0.
    std::uint32_t c = b + 0x800u;
    std::uint32_t index = (c >> 12) & 0xFFFu;
    const VectorModuleData* t = tables();
    std::uint32_t entry = t ? t->sqrtTable[index] : sqrtEntry(index);
    return std::bit_cast<float>(entry + ((c >> 1) & 0x3FC00000u));
}

float mathTableInvSqrt(float x)
{
    std::uint32_t b = std::bit_cast<std::uint32_t>(x);
    // Without this test zero would get the largest exponent part and come back as a huge factor.
    if (b == 0)
        return 0.0f;
    std::uint32_t c = b + 0x800u;
    std::uint32_t index = (c >> 12) & 0xFFFu;
    const VectorModuleData* t = tables();
    std::uint32_t entry = t ? t->invSqrtTable[index] : invSqrtEntry(index);
    // Inverting before halving makes the result shrink as x grows: 4.0 shares the entry of 1.0,
    // and its exponent part 0x1F800000 brings the result to 0.5.
    return std::bit_cast<float>(entry + ((~c >> 1) & 0x3FC00000u));
}

void* vectorModuleOpen(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<VectorModuleData*>(renderEnginePluginData(offset));
    data->transformPoint = vectorTransformPointDefault;
    data->transformPoints = vectorTransformPointsDefault;
    data->transformVector = vectorTransformVectorDefault;
    data->transformVectors = vectorTransformVectorsDefault;
    const std::size_t bytes = mathTableEntries * sizeof(std::uint32_t);
    data->sqrtTable = static_cast<std::uint32_t*>(engineAlloc(bytes, hintTables));
    data->invSqrtTable = data->sqrtTable ? static_cast<std::uint32_t*>(engineAlloc(bytes, hintTables)) : nullptr;
    // One test covers both allocations, since the second is not tried when the first fails. A
    // failed open leaves both table pointers null and vectorData untouched.
    if (!data->invSqrtTable) {
        engineFree(data->sqrtTable);
        data->sqrtTable = nullptr;
        errorPostCode(engineCoreModuleId, errorOutOfMemory);
        return nullptr;
    }
    for (std::uint32_t i = 0; i < mathTableEntries; ++i) {
        data->sqrtTable[i] = sqrtEntry(i);
        data->invSqrtTable[i] = invSqrtEntry(i);
    }
    // Set last, so a lookup that goes through vectorData finds both tables filled.
    vectorData = data;
    ++vectorModuleOpens;
    return instance;
}

void* vectorModuleClose(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<VectorModuleData*>(renderEnginePluginData(offset));
    if (data) {
        if (data->invSqrtTable) {
            engineFree(data->invSqrtTable);
            data->invSqrtTable = nullptr;
        }
        if (data->sqrtTable) {
            engineFree(data->sqrtTable);
            data->sqrtTable = nullptr;
            --vectorModuleOpens;
        }
    }
    vectorData = nullptr;
    return instance;
}

std::int32_t vectorModuleOpenCount()
{
    return vectorModuleOpens;
}

float vectorLength(const Vector3* v)
{
    return mathTableSqrt(v->x * v->x + v->y * v->y + v->z * v->z);
}

float vectorNormalize(Vector3* out, const Vector3* in)
{
    float scale = mathTableInvSqrt(in->x * in->x + in->y * in->y + in->z * in->z);
    out->x = in->x * scale;
    out->y = in->y * scale;
    out->z = in->z * scale;
    return scale;
}

// The sums run right, up, at, position, as the replacement routines add them.
Vector3* vectorTransformPointDefault(Vector3* out, const Vector3* in, const Matrix* m)
{
    // All three inputs are read before the first store; otherwise an in-place transform would
    // compute y from the new x.
    float x = in->x, y = in->y, z = in->z;
    out->x = x * m->right.x + y * m->up.x + z * m->at.x + m->position.x;
    out->y = x * m->right.y + y * m->up.y + z * m->at.y + m->position.y;
    out->z = x * m->right.z + y * m->up.z + z * m->at.z + m->position.z;
    return out;
}

Vector3* vectorTransformPointsDefault(Vector3* out, const Vector3* in, std::int32_t count, const Matrix* m)
{
    const Matrix k = *m;  // a copy: stores through out cannot change the rows, so none is reloaded
    // Each element is read whole before it is written, so in-place arrays work, but an out that
    // starts partway into in would overwrite elements not yet read.
    for (std::int32_t i = 0; i < count; ++i) {
        float x = in[i].x, y = in[i].y, z = in[i].z;
        out[i].x = x * k.right.x + y * k.up.x + z * k.at.x + k.position.x;
        out[i].y = x * k.right.y + y * k.up.y + z * k.at.y + k.position.y;
        out[i].z = x * k.right.z + y * k.up.z + z * k.at.z + k.position.z;
    }
    return out;
}

Vector3* vectorTransformVectorDefault(Vector3* out, const Vector3* in, const Matrix* m)
{
    float x = in->x, y = in->y, z = in->z;
    out->x = x * m->right.x + y * m->up.x + z * m->at.x;
    out->y = x * m->right.y + y * m->up.y + z * m->at.y;
    out->z = x * m->right.z + y * m->up.z + z * m->at.z;
    return out;
}

Vector3* vectorTransformVectorsDefault(Vector3* out, const Vector3* in, std::int32_t count, const Matrix* m)
{
    const Matrix k = *m;
    for (std::int32_t i = 0; i < count; ++i) {
        float x = in[i].x, y = in[i].y, z = in[i].z;
        out[i].x = x * k.right.x + y * k.up.x + z * k.at.x;
        out[i].y = x * k.right.y + y * k.up.y + z * k.at.y;
        out[i].z = x * k.right.z + y * k.up.z + z * k.at.z;
    }
    return out;
}

Vector3* vectorTransformPoint(Vector3* out, const Vector3* in, const Matrix* matrix)
{
    return vectorData ? vectorData->transformPoint(out, in, matrix) : vectorTransformPointDefault(out, in, matrix);
}

Vector3* vectorTransformPoints(Vector3* out, const Vector3* in, std::int32_t count, const Matrix* matrix)
{
    if (count <= 0)
        return out;
    return vectorData ? vectorData->transformPoints(out, in, count, matrix)
                      : vectorTransformPointsDefault(out, in, count, matrix);
}

Vector3* vectorTransformVector(Vector3* out, const Vector3* in, const Matrix* matrix)
{
    return vectorData ? vectorData->transformVector(out, in, matrix) : vectorTransformVectorDefault(out, in, matrix);
}

Vector3* vectorTransformVectors(Vector3* out, const Vector3* in, std::int32_t count, const Matrix* matrix)
{
    if (count <= 0)
        return out;
    return vectorData ? vectorData->transformVectors(out, in, count, matrix)
                      : vectorTransformVectorsDefault(out, in, count, matrix);
}

// Every successful call rewrites all four slots, so changing one means passing the other three
// again. The next vectorModuleOpen puts the defaults back.
bool vectorSetTransformFunctions(VectorTransformPointFunc point, VectorTransformPointsFunc points,
                                 VectorTransformPointFunc direction, VectorTransformPointsFunc directions)
{
    if (!vectorData)
        return false;
    vectorData->transformPoint = point ? point : vectorTransformPointDefault;
    vectorData->transformPoints = points ? points : vectorTransformPointsDefault;
    vectorData->transformVector = direction ? direction : vectorTransformVectorDefault;
    vectorData->transformVectors = directions ? directions : vectorTransformVectorsDefault;
    return true;
}
