#include "engine/core/vector.h"

#include <bit>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/error.h"

namespace {

constexpr std::uint32_t hintTables = 0x40401;

std::int32_t vectorModuleOffset = -1;
std::int32_t vectorModuleOpens = 0;

// Entries 2048.. cover [1, 2), entries 0.. cover [2, 4), each times an even
// power of two; the exponent is added back at lookup.
std::uint32_t sqrtEntry(std::uint32_t index)
{
    if (index >= 2048) {
        float x = std::bit_cast<float>(0x3F800000u + (index - 2048) * 0x1000u);
        return std::bit_cast<std::uint32_t>(std::sqrt(x)) - 0x1FC00000u;
    }
    float x = std::bit_cast<float>(0x40000000u + index * 0x1000u);
    return std::bit_cast<std::uint32_t>(std::sqrt(x)) - 0x20000000u;
}

std::uint32_t invSqrtEntry(std::uint32_t index)
{
    if (index >= 2048) {
        float x = std::bit_cast<float>(0x3F800000u + (index - 2048) * 0x1000u);
        return std::bit_cast<std::uint32_t>(1.0f / std::sqrt(x)) - 0x20000000u;
    }
    float x = std::bit_cast<float>(0x40000000u + index * 0x1000u);
    return std::bit_cast<std::uint32_t>(1.0f / std::sqrt(x)) - 0x1FC00000u;
}

const VectorModuleData* tables()
{
    auto* data = static_cast<const VectorModuleData*>(renderEnginePluginData(vectorModuleOffset));
    return data && data->sqrtTable ? data : nullptr;
}

}  // namespace

float mathTableSqrt(float x)
{
    std::uint32_t b = std::bit_cast<std::uint32_t>(x);
    if (b == 0)
        return 0.0f;
    std::uint32_t c = b + 0x800u;
    std::uint32_t index = (c >> 12) & 0xFFFu;
    const VectorModuleData* t = tables();
    std::uint32_t entry = t ? t->sqrtTable[index] : sqrtEntry(index);
    return std::bit_cast<float>(entry + ((c >> 1) & 0x3FC00000u));
}

float mathTableInvSqrt(float x)
{
    std::uint32_t b = std::bit_cast<std::uint32_t>(x);
    if (b == 0)
        return 0.0f;
    std::uint32_t c = b + 0x800u;
    std::uint32_t index = (c >> 12) & 0xFFFu;
    const VectorModuleData* t = tables();
    std::uint32_t entry = t ? t->invSqrtTable[index] : invSqrtEntry(index);
    return std::bit_cast<float>(entry + ((~c >> 1) & 0x3FC00000u));
}

void* vectorModuleOpen(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<VectorModuleData*>(renderEnginePluginData(offset));
    const std::size_t bytes = mathTableEntries * sizeof(std::uint32_t);
    data->sqrtTable = static_cast<std::uint32_t*>(engineAlloc(bytes, hintTables));
    data->invSqrtTable = data->sqrtTable ? static_cast<std::uint32_t*>(engineAlloc(bytes, hintTables)) : nullptr;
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
    vectorModuleOffset = offset;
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
    vectorModuleOffset = -1;
    return instance;
}

std::int32_t vectorModuleOpenCount()
{
    return vectorModuleOpens;
}
