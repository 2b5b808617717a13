/*
 * Builds one shared set of lookup data when the first engine instance opens and frees it when the
 * last one closes. The block holds the cubic B-spline basis functions with their first and second
 * derivatives, sampled in steps of 1/256; beside it stand zeroed square matrices of rising order.
 * lookupTablesGet hands out the set only while an instance is open.
 */
#include "engine/anim/spline_tables.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/memory.h"

namespace {

constexpr std::uint32_t hintBlock = 0x40102;
constexpr std::uint32_t hintMatrix = 0x30102;

LookupTables tables{};
int openCount = 0;

// Copes with a half-built set and with repeated calls, since each pointer is tested and then
// nulled.
void freeAll()
{
    for (float*& m : tables.matrices) {
        if (m)
            engineFree(m);
        m = nullptr;
    }
    if (tables.block)
        engineFree(tables.block);
    tables.block = nullptr;
}

void fill(float* block)
{
    for (int i = 0; i < lookupTableEntries; ++i) {
        const float u = static_cast<float>(i) / 256.0f;
        const float u2 = u * u, u3 = u2 * u, v = 1.0f - u;
        // Four basis values, then their first and second derivatives in the same order. At i =
        // 128, u is 0.5 and the basis values are about 0.0208, 0.4792, 0.4792 and 0.0208, which
        // sum to 1.
        const float values[lookupTableCount] = {
            u3 / 6.0f,
            (-3.0f * u3 + 3.0f * u2 + 3.0f * u + 1.0f) / 6.0f,
            (3.0f * u3 - 6.0f * u2 + 4.0f) / 6.0f,
            v * v * v / 6.0f,
            u2 / 2.0f,
            (-3.0f * u2 + 2.0f * u + 1.0f) / 2.0f,
            (3.0f * u2 - 4.0f * u) / 2.0f,
            -(v * v) / 2.0f,
            u,
            1.0f - 3.0f * u,
            3.0f * u - 2.0f,
            1.0f - u,
        };
        for (int t = 0; t < lookupTableCount; ++t)
            block[t * lookupTableEntries + i] = values[t];
    }
}

bool allocationFailed()
{
    errorPostCode(lookupTablePluginId, errorOutOfMemory);
    errorPostCode(lookupTablePluginId, lookupTableErrorOpen);
    freeAll();
    return false;
}

bool build()
{
    tables.block = static_cast<float*>(
        engineAlloc(sizeof(float) * lookupTableCount * lookupTableEntries, hintBlock));
    if (!tables.block)
        return allocationFailed();
    fill(tables.block);
    for (int k = 0; k < lookupTableMatrixCount; ++k) {
        const int order = lookupTableSmallestOrder + k;
        const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(order * order);
        tables.matrices[k] = static_cast<float*>(engineAlloc(bytes, hintMatrix));
        if (!tables.matrices[k])
            return allocationFailed();
        std::memset(tables.matrices[k], 0, bytes);
    }
    return true;
}

}  // namespace

bool lookupTablePluginAttach()
{
    return renderEngineRegisterPlugin(0, lookupTablePluginId, lookupTablePluginOpen, lookupTablePluginClose) >= 0;
}

void* lookupTablePluginOpen(void* instance, std::int32_t, std::int32_t)
{
    // A failed build leaves the count at 0 and everything freed, so a later open tries again.
    if (openCount == 0 && !build())
        return nullptr;
    ++openCount;
    return instance;
}

void* lookupTablePluginClose(void* instance, std::int32_t, std::int32_t)
{
    if (openCount > 0 && --openCount == 0)
        freeAll();
    return instance;
}

const LookupTables* lookupTablesGet()
{
    return openCount > 0 ? &tables : nullptr;
}
