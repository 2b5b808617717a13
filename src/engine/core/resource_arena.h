// The resource arena: device data cached per frame inside one block of
// memory, evicting the least recently used entries when full (previous
// frames first, then the current one). A first-fit heap with 32-byte
// granularity manages the block.
#pragma once

#include <cstddef>
#include <cstdint>

struct ResourceLink {
    ResourceLink* next;
    ResourceLink* prev;
};

// The header in front of an entry's data.
struct ResourceEntry {
    ResourceLink link;  // next is null for an entry made outside the arena
    std::size_t size;
    void* owner;
    ResourceEntry** ownerReference;  // points at this entry while it lives
    void (*destroy)(ResourceEntry* entry);
};

inline void* resourceEntryData(ResourceEntry* entry)
{
    return entry + 1;
}

struct ArenaHeap;

// A heap block: 32-byte header at a 32-byte boundary, then its data.
struct ArenaHeapBlock {
    ArenaHeap* heap;
    ArenaHeapBlock* next;
    ArenaHeapBlock* prev;
    std::uint32_t size;   // data bytes, a multiple of 32
    std::uint32_t inUse;  // bit 0
};
static_assert(sizeof(ArenaHeapBlock) == 32);

// At the start of the arena's memory.
struct ArenaHeap {
    ArenaHeapBlock* first;
    ArenaHeapBlock* firstFree;
};

// Null when the memory cannot hold one block of 32 data bytes.
ArenaHeap* arenaHeapFormat(void* memory, std::size_t bytes);
void* arenaHeapAlloc(ArenaHeap* heap, std::size_t size);
void arenaHeapFree(void* data);

// Module 0x40B: the arena in the instance.
struct ResourceArena {
    std::size_t size;
    std::size_t inUse;
    std::size_t evictedThisFrame;
    ArenaHeap* heap;  // null for an arena of size 0
    ResourceLink lists[2];
    ResourceLink* previousFrames;  // newest at the head, oldest at the tail
    ResourceLink* currentFrame;
};
void* resourceArenaModuleOpen(void* instance, std::int32_t offset, std::int32_t size);
void* resourceArenaModuleClose(void* instance, std::int32_t offset, std::int32_t size);
// The arena while the engine is started, else null.
ResourceArena* resourceArenaGet();

// The entry (its data follows the header), stored in the owner's reference;
// null with {1, 12} when nothing more can be evicted.
ResourceEntry* resourceArenaAllocate(void* owner, ResourceEntry** ownerReference, std::size_t size,
                                     void (*destroy)(ResourceEntry* entry));
// Calls the destroy callback, clears the owner's reference, gives the memory back.
bool resourceArenaFree(ResourceEntry* entry);
// Each use moves an entry to the head of the current frame's list.
void resourceArenaMoveToFront(ResourceEntry* entry);
// Ages the current frame's entries.
void resourceArenaNewFrame();
bool resourceArenaEmpty();

// Other callers' names.
inline ResourceEntry* resourceArenaAlloc(void* owner, ResourceEntry** ownerReference, std::size_t size,
                                         void (*destroy)(ResourceEntry* entry))
{
    return resourceArenaAllocate(owner, ownerReference, size, destroy);
}
inline bool resourceEntryRelease(ResourceEntry* entry)
{
    return resourceArenaFree(entry);
}
