// Engine memory: the four memory functions every engine allocation goes
// through, and free lists of fixed-size entries for engine objects.
#pragma once

#include <cstddef>
#include <cstdint>

// Hints: bits 0-15 the owning module or chunk type, bits 16-23 the lifetime
// class, bit 24 set for a resize. They are advisory.
constexpr std::uint32_t memoryHintScratch = 0x10000;   // freed before the call returns
constexpr std::uint32_t memoryHintObject = 0x30000;    // objects the application makes and destroys
constexpr std::uint32_t memoryHintGlobal = 0x40000;    // held from initialise, open or start
constexpr std::uint32_t memoryHintResize = 0x1000000;
constexpr std::uint32_t memoryHintLifetimeMask = 0xFF0000;

struct RenderMemoryFuncs {
    void* (*allocate)(std::size_t size, std::uint32_t hint);
    void (*free)(void* block);
    void* (*reallocate)(void* block, std::size_t size, std::uint32_t hint);
    void* (*allocateZeroed)(std::size_t count, std::size_t size);
};

// The C runtime's malloc, free, realloc and calloc; hints ignored.
extern const RenderMemoryFuncs renderDefaultMemoryFuncs;

// Through the instance's memory functions.
void* engineAlloc(std::size_t size, std::uint32_t hint);
void engineFree(void* block);
void* engineRealloc(void* block, std::size_t size, std::uint32_t hint);
void* engineCalloc(std::size_t count, std::size_t size);

struct FreeListLink {
    FreeListLink* next;
    FreeListLink* prev;
};

constexpr std::uint32_t freeListStatic = 1;           // the record belongs to the caller
constexpr std::uint32_t freeListFreeEmptyBlocks = 2;  // a block goes as soon as it is empty

struct FreeList {
    std::uint32_t entrySize;  // aligned up to the alignment
    std::uint32_t entriesPerBlock;
    std::uint32_t bitmapLength;
    std::uint32_t alignment;
    FreeListLink blocks;  // circular, newest block first
    std::uint32_t flags;
    FreeListLink link;    // in the list of all free lists
};

// A block: its link, the bitmap (bit 7 of byte 0 is entry 0; set = in use),
// padding up to the alignment, then the entries.
FreeList* freeListCreate(std::uint32_t entrySize, std::uint32_t entriesPerBlock, std::uint32_t alignment,
                         std::uint32_t preallocateBlocks, FreeList* staticRecord, std::uint32_t hint);
// The same without a static record.
FreeList* freeListCreate(std::uint32_t entrySize, std::uint32_t entriesPerBlock, std::uint32_t alignment,
                         std::uint32_t preallocateBlocks, std::uint32_t hint);
// One block preallocated, no static record.
FreeList* freeListCreateDefault(std::uint32_t entrySize, std::uint32_t entriesPerBlock, std::uint32_t alignment,
                                std::uint32_t hint);
bool freeListDestroy(FreeList* list);

// An entry (not zeroed) or null. Callers go through the instance's free-list
// slots, which are these two unless every entry is allocated singly.
void* freeListAlloc(FreeList* list, std::uint32_t hint);
// The list, or null for a pointer that is no entry in use of this list.
FreeList* freeListFree(FreeList* list, void* entry);

// Frees every empty block; returns entry size times blocks freed.
std::size_t freeListPurge(FreeList* list);
std::size_t freeListPurgeAll();

// Calls back for every entry in use; the callback may free its entry.
FreeList* freeListForAllUsed(FreeList* list, void (*callback)(void* entry, void* data), void* data);

// Engine initialise and terminate: the free list of free lists, and whether
// real free lists are in use (single allocation preallocates nothing).
bool freeListSystemOpen(bool realFreeLists);
void freeListSystemClose();
