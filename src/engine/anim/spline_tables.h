// Spline lookup tables, engine-level plug-in 0x102: the uniform cubic
// B-spline weights and their first and second derivatives at 257 points of
// [0, 1], and seven square scratch matrices of orders 4 to 10. Opened and
// closed with a reference count.
#pragma once

#include <cstdint>

constexpr std::uint32_t lookupTablePluginId = 0x102;
constexpr std::uint32_t lookupTableErrorOpen = 3;
constexpr int lookupTableCount = 12;
constexpr int lookupTableEntries = 257;
constexpr int lookupTableMatrixCount = 7;
constexpr int lookupTableSmallestOrder = 4;

struct LookupTables {
    float* block;  // 12 tables of 257 floats
    float* matrices[lookupTableMatrixCount];
};

bool lookupTablePluginAttach();
void* lookupTablePluginOpen(void* instance, std::int32_t offset, std::int32_t size);
void* lookupTablePluginClose(void* instance, std::int32_t offset, std::int32_t size);
// Null while closed.
const LookupTables* lookupTablesGet();
