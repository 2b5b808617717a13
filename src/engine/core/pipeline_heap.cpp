/*
 * Manages a heap whose blocks sit back to back in a super block, each behind a header that links
 * it to its neighbours in address order. Free blocks also have an entry in an unordered table, and
 * block and entry point at each other; both links must change together. Allocation searches the
 * table and splits a block, and freeing merges a block with free neighbours, so two free blocks
 * are not left side by side. A reset rebuilds headers and table in one pass, which ends the life
 * of every block handed out before.
 */
#include "engine/core/pipeline_heap.h"

#include "engine/core/engine.h"
#include "engine/core/error.h"

namespace {

constexpr std::uint32_t hintRecord = 0x40409;
constexpr std::uint32_t hintSuperBlock = 0x1040409;
constexpr std::uint32_t hintTable = 0x1030409;
constexpr std::size_t header = sizeof(PipelineHeapBlock);

// Rounds up to a multiple of `to`, which must be a power of two for the mask to work: 100 to 32
// gives 128.
std::size_t alignUp(std::size_t v, std::size_t to)
{
    return (v + to - 1) & ~(to - 1);
}

PipelineHeapFreeEntry* addEntry(PipelineHeap* heap, PipelineHeapBlock* block)
{
    if (heap->tableCount == heap->tableCapacity) {
        std::uint32_t capacity = heap->tableCapacity + 8;
        auto* table = static_cast<PipelineHeapFreeEntry*>(
            engineRealloc(heap->freeTable, capacity * sizeof(PipelineHeapFreeEntry), hintTable));
        if (!table) {
            errorPostCode(engineCoreModuleId, errorOutOfMemory);
            return nullptr;
        }
        heap->freeTable = table;
        heap->tableCapacity = capacity;
        // The table may have moved, so each listed block must be pointed at its entry's new place.
        // Entry pointers held from before this call are stale for the same reason.
        for (std::uint32_t i = 0; i < heap->tableCount; ++i)
            table[i].block->entry = &table[i];
    }
    PipelineHeapFreeEntry* entry = &heap->freeTable[heap->tableCount++];
    entry->size = block->size;
    entry->block = block;
    block->entry = entry;
    return entry;
}

// Fills the hole with the last entry, which keeps the table dense without shifting. The block of
// the moved entry must learn its new address.
void removeEntry(PipelineHeap* heap, PipelineHeapFreeEntry* entry)
{
    PipelineHeapFreeEntry* last = &heap->freeTable[heap->tableCount - 1];
    if (entry != last) {
        *entry = *last;
        entry->block->entry = entry;
    }
    --heap->tableCount;
}

// Lays out each super block as lead sentinel, one free block, trail sentinel. The sentinels have
// no entry, so they count as in use and merging stops at them. With 1024 bytes the free block gets
// 1024 - 3 * 32 = 928. The table's storage is kept and only its count restarts.
bool format(PipelineHeap* heap)
{
    heap->tableCount = 0;
    PipelineHeapBlock* previousTrail = nullptr;
    heap->firstBlock = nullptr;
    for (PipelineSuperBlock* sb = heap->firstSuperBlock; sb; sb = sb->next) {
        auto* lead = reinterpret_cast<PipelineHeapBlock*>(sb->dataStart);
        auto* free = lead + 1;
        auto* trail = reinterpret_cast<PipelineHeapBlock*>(sb->dataStart + sb->size - header);
        *lead = PipelineHeapBlock{previousTrail, free, 0, nullptr};
        *free = PipelineHeapBlock{lead, trail, sb->size - 3 * header, nullptr};
        *trail = PipelineHeapBlock{free, nullptr, 0, nullptr};
        if (previousTrail)
            previousTrail->next = lead;
        else
            heap->firstBlock = lead;
        previousTrail = trail;
        if (!addEntry(heap, free))
            return false;
    }
    return true;
}

}  // namespace

PipelineHeap* pipelineHeapCreate(std::size_t size)
{
    if (size < 1024)
        size = 1024;
    // The upper bound keeps the rounding and the additions below from wrapping.
    if (size > (std::size_t{1} << 40))
        return nullptr;
    std::size_t superBlockSize = alignUp(size, 32);
    if (superBlockSize < 128)
        superBlockSize = 128;
    auto* heap = static_cast<PipelineHeap*>(engineAlloc(sizeof(PipelineHeap), hintRecord));
    if (!heap)
        return nullptr;
    *heap = PipelineHeap{};
    heap->superBlockSize = superBlockSize;
    auto* sb = static_cast<PipelineSuperBlock*>(
        engineAlloc(superBlockSize + sizeof(PipelineSuperBlock) + 127, hintSuperBlock));
    if (!sb) {
        engineFree(heap);
        return nullptr;
    }
    // The 127 spare bytes requested above leave room for this shift to the boundary.
    sb->dataStart = reinterpret_cast<std::uint8_t*>(alignUp(reinterpret_cast<std::uintptr_t>(sb + 1), 128));
    sb->size = superBlockSize;
    sb->next = nullptr;
    heap->firstSuperBlock = sb;
    if (!format(heap)) {
        pipelineHeapDestroy(heap);
        return nullptr;
    }
    return heap;
}

void pipelineHeapDestroy(PipelineHeap* heap)
{
    if (!heap)
        return;
    engineFree(heap->freeTable);
    for (PipelineSuperBlock* sb = heap->firstSuperBlock; sb;) {
        PipelineSuperBlock* next = sb->next;
        engineFree(sb);
        sb = next;
    }
    engineFree(heap);
}

bool pipelineHeapReset(PipelineHeap* heap)
{
    if (!heap || !format(heap))
        return false;
    heap->resetNeeded = 0;
    return true;
}

void* pipelineHeapAlloc(PipelineHeap* heap, std::size_t size)
{
    // Refusing oversized requests first also keeps the rounding below from wrapping.
    if (!heap || size > heap->superBlockSize)
        return nullptr;
    // Sizes stay multiples of 32, as the header is, so data stays on 32-byte boundaries. A request
    // for 0 bytes still takes 32.
    std::size_t need = alignUp(size == 0 ? 1 : size, 32);
    PipelineHeapFreeEntry* best = nullptr;
    for (std::uint32_t i = 0; i < heap->tableCount; ++i)
        if (heap->freeTable[i].size >= need && (!best || heap->freeTable[i].size < best->size))
            best = &heap->freeTable[i];
    if (!best)
        return nullptr;
    PipelineHeapBlock* block = best->block;
    // A split must leave room for a header and at least 32 bytes. For 100 bytes, need is 128: a
    // block of 928 leaves 928 - 128 - 32 = 768 free, while one of 160 is below 192 and is handed
    // out whole.
    if (block->size >= need + header + 32) {
        // The rest stays free and keeps the table entry.
        auto* rest = reinterpret_cast<PipelineHeapBlock*>(reinterpret_cast<std::uint8_t*>(block + 1) + need);
        *rest = PipelineHeapBlock{block, block->next, block->size - need - header, best};
        // A free block is followed at least by the trail sentinel, so next is not null here.
        block->next->prev = rest;
        block->next = rest;
        block->size = need;
        best->block = rest;
        best->size = rest->size;
    } else {
        removeEntry(heap, best);
    }
    block->entry = nullptr;
    return block + 1;
}

void pipelineHeapFree(PipelineHeap* heap, void* data)
{
    if (!heap || !data)
        return;
    PipelineHeapBlock* block = static_cast<PipelineHeapBlock*>(data) - 1;
    if (block->entry)
        return;  // already free
    PipelineHeapBlock* prev = block->prev;
    PipelineHeapBlock* next = block->next;
    bool prevFree = prev && prev->entry;
    bool nextFree = next && next->entry;
    if (!prevFree && !nextFree) {
        addEntry(heap, block);
    } else if (!prevFree) {
        // The block takes over its neighbour's table entry, and the neighbour's header becomes
        // data space: 128 + 768 + 32 gives 928 again.
        PipelineHeapFreeEntry* entry = next->entry;
        block->size += next->size + header;
        block->next = next->next;
        if (next->next)
            next->next->prev = block;
        entry->block = block;
        entry->size = block->size;
        block->entry = entry;
    } else if (!nextFree) {
        prev->size += block->size + header;
        prev->next = next;
        if (next)
            next->prev = prev;
        prev->entry->size = prev->size;
    } else {
        // Three blocks become one and two headers are regained. The previous block's entry stays,
        // so the next block's entry has to go.
        prev->size += block->size + next->size + 2 * header;
        prev->next = next->next;
        if (next->next)
            next->next->prev = prev;
        prev->entry->size = prev->size;
        removeEntry(heap, next->entry);
    }
}
