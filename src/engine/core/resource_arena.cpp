/*
 * Caches entries inside one block of engine memory and evicts old ones to make room. An entry
 * occupies one heap block and is also linked into one of two circular lists, for the current frame
 * or for earlier ones. Allocation takes heap memory and links the entry at the head of the current
 * list; when nothing fits, an entry at a list's tail is freed and the heap is tried again. A new
 * frame joins the lists and swaps their roles. The module must be opened first, because the other
 * functions find the arena through arenaOffset.
 */
#include "engine/core/resource_arena.h"

#include <cstdint>

#include "engine/core/engine.h"
#include "engine/core/error.h"

namespace {

constexpr std::uint32_t hintArena = 0x4040B;
constexpr std::uintptr_t unit = 32;

std::int32_t arenaOffset = -1;

// Masking works because the unit is a power of two: 33 gives 64, and 64 stays 64.
std::uintptr_t alignUp(std::uintptr_t v)
{
    return (v + unit - 1) & ~(unit - 1);
}

bool listEmpty(const ResourceLink* head)
{
    return head->next == head;
}

// A list is a ring with its head as sentinel, so an empty one points at itself and linking or
// unlinking needs no null checks.
void listInit(ResourceLink* head)
{
    head->next = head->prev = head;
}

void linkAtHead(ResourceLink* head, ResourceLink* node)
{
    node->next = head->next;
    node->prev = head;
    head->next->prev = node;
    head->next = node;
}

void unlink(ResourceLink* node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
}

// The cast relies on link being the first member of ResourceEntry.
ResourceEntry* entryOf(ResourceLink* link)
{
    return reinterpret_cast<ResourceEntry*>(link);
}

// Moves every entry of `from` behind those of `to`.
void appendList(ResourceLink* to, ResourceLink* from)
{
    if (listEmpty(from))
        return;
    ResourceLink* first = from->next;
    ResourceLink* last = from->prev;
    first->prev = to->prev;
    to->prev->next = first;
    last->next = to;
    to->prev = last;
    // The moved nodes no longer lead back to `from`, so its head has to be made an empty ring
    // again.
    listInit(from);
}

void fail(std::uint32_t code)
{
    errorPostCode(engineCoreModuleId, code);
}

}  // namespace

ArenaHeap* arenaHeapFormat(void* memory, std::size_t bytes)
{
    if (!memory || bytes < sizeof(ArenaHeap))
        return nullptr;
    auto start = reinterpret_cast<std::uintptr_t>(memory);
    std::uintptr_t blockAt = alignUp(start + sizeof(ArenaHeap));
    std::uintptr_t end = (start + bytes) & ~(unit - 1);
    // There must be room for one header and 32 data bytes, and the data size must fit the block's
    // 32-bit field. The first test also keeps the subtraction in the second from wrapping.
    if (end < blockAt + 2 * unit || end - blockAt - unit > 0xFFFFFFE0u)
        return nullptr;
    auto* heap = static_cast<ArenaHeap*>(memory);
    auto* block = reinterpret_cast<ArenaHeapBlock*>(blockAt);
    *block = ArenaHeapBlock{heap, nullptr, nullptr, static_cast<std::uint32_t>(end - blockAt - unit), 0};
    heap->first = block;
    heap->firstFree = block;
    return heap;
}

void* arenaHeapAlloc(ArenaHeap* heap, std::size_t size)
{
    if (!heap || size > 0xFFFFFFE0u)
        return nullptr;
    auto need = static_cast<std::uint32_t>(alignUp(size));
    ArenaHeapBlock* block = heap->firstFree;
    while (block && (block->inUse || block->size < need))
        block = block->next;
    if (!block)
        return nullptr;
    // Splits only when more than 64 bytes would be left over. A request for 100 bytes needs 128;
    // from a block of 256 it leaves 128, which become a new header and 96 data bytes. From a block
    // of 192 it leaves 64, so the whole block is handed out.
    if (block->size > need + 2 * unit) {
        auto* rest = reinterpret_cast<ArenaHeapBlock*>(reinterpret_cast<char*>(block) + unit + need);
        ArenaHeapBlock* following = block->next;
        rest->heap = heap;
        rest->inUse = 0;
        if (following && !following->inUse) {
            // The following block's header is swallowed and makes up for the new one, so no unit
            // is subtracted as it is in the other branch.
            rest->size = following->size + block->size - need;
            rest->next = following->next;
        } else {
            rest->size = block->size - need - static_cast<std::uint32_t>(unit);
            rest->next = following;
        }
        rest->prev = block;
        if (rest->next)
            rest->next->prev = rest;
        block->next = rest;
        block->size = need;
    }
    // Blocks before firstFree are all in use, so the search for its successor can start right
    // after this block. After a split that is the remainder.
    if (block == heap->firstFree) {
        ArenaHeapBlock* f = block->next;
        while (f && f->inUse)
            f = f->next;
        heap->firstFree = f;
    }
    block->inUse = 1;
    return block + 1;
}

void arenaHeapFree(void* data)
{
    if (!data)
        return;
    ArenaHeapBlock* block = static_cast<ArenaHeapBlock*>(data) - 1;
    ArenaHeap* heap = block->heap;
    block->inUse = 0;
    if (!heap->firstFree || block < heap->firstFree)
        heap->firstFree = block;
    // The backward merge comes first and lets block stand for the result, so the forward merge can
    // join all three. Each merge also gains the absorbed header: 64 and 96 data bytes become 192.
    if (block->prev && !block->prev->inUse) {
        ArenaHeapBlock* prev = block->prev;
        prev->size += block->size + static_cast<std::uint32_t>(unit);
        prev->next = block->next;
        if (block->next)
            block->next->prev = prev;
        if (heap->firstFree == block)
            heap->firstFree = prev;
        block = prev;
    }
    if (block->next && !block->next->inUse) {
        ArenaHeapBlock* next = block->next;
        block->size += next->size + static_cast<std::uint32_t>(unit);
        block->next = next->next;
        if (next->next)
            next->next->prev = block;
        if (heap->firstFree == next)
            heap->firstFree = block;
    }
}

ResourceArena* resourceArenaGet()
{
    return static_cast<ResourceArena*>(renderEnginePluginData(arenaOffset));
}

void* resourceArenaModuleOpen(void* instance, std::int32_t offset, std::int32_t)
{
    auto* arena = static_cast<ResourceArena*>(renderEnginePluginData(offset));
    *arena = ResourceArena{};
    arena->size = renderEngine->resourceArenaSize;
    listInit(&arena->lists[0]);
    listInit(&arena->lists[1]);
    arena->previousFrames = &arena->lists[0];
    arena->currentFrame = &arena->lists[1];
    if (arena->size != 0) {
        void* memory = engineAlloc(arena->size, hintArena);
        if (!memory) {
            fail(errorOutOfMemory);
            return nullptr;
        }
        arena->heap = arenaHeapFormat(memory, arena->size);
        if (!arena->heap) {
            engineFree(memory);
            fail(errorArenaFull);
            return nullptr;
        }
    }
    // Published last, when the lists and the heap are ready for use.
    arenaOffset = offset;
    return instance;
}

void* resourceArenaModuleClose(void* instance, std::int32_t, std::int32_t)
{
    ResourceArena* arena = resourceArenaGet();
    if (arena) {
        // The entries must go while their heap still exists. The heap header lies at the start of
        // the allocation, so its address is the one to give to engineFree.
        resourceArenaEmpty();
        engineFree(arena->heap);
        arena->heap = nullptr;
    }
    arenaOffset = -1;
    return instance;
}

ResourceEntry* resourceArenaAllocate(void* owner, ResourceEntry** ownerReference, std::size_t size,
                                     void (*destroy)(ResourceEntry* entry))
{
    ResourceArena* arena = resourceArenaGet();
    // Each pass either returns or frees one entry, so the loop ends at the latest when both lists
    // are empty. One eviction may not be enough, since the request needs a single free block that
    // is large enough.
    for (;;) {
        void* memory = arena && size <= SIZE_MAX - sizeof(ResourceEntry)
                           ? arenaHeapAlloc(arena->heap, size + sizeof(ResourceEntry))
                           : nullptr;
        if (memory) {
            auto* entry = static_cast<ResourceEntry*>(memory);
            linkAtHead(arena->currentFrame, &entry->link);
            entry->size = size;
            entry->owner = owner;
            entry->ownerReference = ownerReference;
            entry->destroy = destroy;
            arena->inUse += size;
            if (ownerReference)
                *ownerReference = entry;
            return entry;
        }
        ResourceEntry* oldest = nullptr;
        if (arena && !listEmpty(arena->previousFrames)) {
            oldest = entryOf(arena->previousFrames->prev);
        } else if (arena && !listEmpty(arena->currentFrame)) {
            // Only evictions from the current frame are counted, as those entries were allocated
            // or used since the last resourceArenaNewFrame.
            oldest = entryOf(arena->currentFrame->prev);
            arena->evictedThisFrame += oldest->size;
        }
        if (!oldest) {
            if (ownerReference)
                *ownerReference = nullptr;
            fail(errorArenaFull);
            return nullptr;
        }
        resourceArenaFree(oldest);
    }
}

bool resourceArenaFree(ResourceEntry* entry)
{
    if (!entry)
        return false;
    // The callback runs first, while the entry's data, its links and the owner's reference are
    // still intact.
    if (entry->destroy)
        entry->destroy(entry);
    if (entry->ownerReference)
        *entry->ownerReference = nullptr;
    if (!entry->link.next) {
        engineFree(entry);
        return true;
    }
    unlink(&entry->link);
    entry->link.next = entry->link.prev = nullptr;
    if (ResourceArena* arena = resourceArenaGet())
        arena->inUse -= entry->size;
    arenaHeapFree(entry);
    return true;
}

void resourceArenaMoveToFront(ResourceEntry* entry)
{
    ResourceArena* arena = resourceArenaGet();
    if (!arena || !entry || !entry->link.next)
        return;
    unlink(&entry->link);
    linkAtHead(arena->currentFrame, &entry->link);
}

void resourceArenaNewFrame()
{
    ResourceArena* arena = resourceArenaGet();
    if (!arena)
        return;
    // Older entries go behind the current ones, so the tail stays the least recently used. The
    // emptied ring then becomes the current list. Only the two pointers are swapped, because the
    // nodes hold the addresses of their ring's head.
    appendList(arena->currentFrame, arena->previousFrames);
    ResourceLink* joined = arena->currentFrame;
    arena->currentFrame = arena->previousFrames;
    arena->previousFrames = joined;
    arena->evictedThisFrame = 0;
}

bool resourceArenaEmpty()
{
    ResourceArena* arena = resourceArenaGet();
    if (!arena)
        return true;
    appendList(arena->currentFrame, arena->previousFrames);
    while (!listEmpty(arena->currentFrame))
        resourceArenaFree(entryOf(arena->currentFrame->prev));
    arena->evictedThisFrame = 0;
    return true;
}
