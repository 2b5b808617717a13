// The engine core's modules: their ids, and the table registered on the
// engine registry at initialise.
#pragma once

#include <cstdint>

#include "engine/core/memory.h"

constexpr std::uint32_t vectorModuleId = 0x401;
constexpr std::uint32_t matrixModuleId = 0x402;
constexpr std::uint32_t frameModuleId = 0x403;
constexpr std::uint32_t streamModuleId = 0x404;
constexpr std::uint32_t cameraModuleId = 0x405;
constexpr std::uint32_t imageModuleId = 0x406;
constexpr std::uint32_t rasterModuleId = 0x407;
constexpr std::uint32_t textureModuleId = 0x408;
constexpr std::uint32_t pipelineModuleId = 0x409;
constexpr std::uint32_t im3dModuleId = 0x40A;
constexpr std::uint32_t resourceArenaModuleId = 0x40B;
constexpr std::uint32_t countingModuleId = 0x40D;
constexpr std::uint32_t errorModuleId = 0x40F;
constexpr std::uint32_t smallFreeListModuleId = 0x412;

constexpr int coreModuleCount = 14;

// Registers every core module in its fixed order; false when any failed.
bool coreModulesRegister();

// Module 0x40D only counts its opens.
std::int32_t countingModuleOpenCount();

// Module 0x412 keeps a free list of 33-byte entries from start to stop.
struct SmallFreeListModuleData {
    FreeList* list;
};
std::int32_t smallFreeListModuleOpenCount();
