// The pipeline heap: per-execution data of the render pipelines, carved from
// super blocks, with a table of the free blocks.
#pragma once

#include <cstddef>
#include <cstdint>

struct PipelineHeapFreeEntry;

// 32 bytes in front of every block; sentinels close each super block.
struct PipelineHeapBlock {
    PipelineHeapBlock* prev;
    PipelineHeapBlock* next;
    std::size_t size;
    PipelineHeapFreeEntry* entry;  // null while in use (and for sentinels)
};
static_assert(sizeof(PipelineHeapBlock) == 32);

struct PipelineHeapFreeEntry {
    std::size_t size;
    PipelineHeapBlock* block;
};

struct PipelineSuperBlock {
    std::uint8_t* dataStart;  // at a 128-byte boundary
    std::size_t size;
    PipelineSuperBlock* next;
};

struct PipelineHeap {
    std::size_t superBlockSize;
    PipelineSuperBlock* firstSuperBlock;
    PipelineHeapBlock* firstBlock;
    PipelineHeapFreeEntry* freeTable;
    std::uint32_t tableCapacity;
    std::uint32_t tableCount;
    std::uint32_t resetNeeded;
};

// Sizes below 1024 become 1024.
PipelineHeap* pipelineHeapCreate(std::size_t size);
void pipelineHeapDestroy(PipelineHeap* heap);
bool pipelineHeapReset(PipelineHeap* heap);
void pipelineHeapFree(PipelineHeap* heap, void* data);
// Takes the smallest free block that fits and splits off the rest; null when
// nothing fits.
void* pipelineHeapAlloc(PipelineHeap* heap, std::size_t size);
