// The engine's three-float vector and its table-driven square roots. The two
// 4096-entry tables are the vector module's data (module 0x401), made when
// the engine starts and freed when it stops.
#pragma once

#include <cstdint>

struct Vector3 {
    float x, y, z;
};

// Square root and reciprocal square root by table, accurate to about one part
// in 4096; 0 gives 0. Negative inputs are not supported. Before the engine
// starts the same entries are computed on the spot.
float mathTableSqrt(float x);
float mathTableInvSqrt(float x);

constexpr int mathTableEntries = 4096;

struct VectorModuleData {
    std::uint32_t* sqrtTable;
    std::uint32_t* invSqrtTable;
};
void* vectorModuleOpen(void* instance, std::int32_t offset, std::int32_t size);
void* vectorModuleClose(void* instance, std::int32_t offset, std::int32_t size);
std::int32_t vectorModuleOpenCount();
