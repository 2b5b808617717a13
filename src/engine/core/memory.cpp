/*
 * Sends every engine allocation through the function table held by the running engine, and builds
 * free lists of equal-sized entries on top of it. A free list owns a circular chain of blocks, and
 * a bitmap in each block marks the entries in use: allocation scans for a clear bit, and freeing
 * looks for the block whose entry area holds the pointer. Created lists sit on one global chain
 * that purging and closing walk, except the list that supplies the FreeList records. The table is
 * read at each call, so renderEngine must be set first, and chains and bitmaps change without a
 * lock, so calls must not overlap.
 */
#include "engine/core/memory.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/engine.h"

namespace {

void* defaultAllocate(std::size_t size, std::uint32_t)
{
    return std::malloc(size);
}

void defaultFree(void* block)
{
    std::free(block);
}

void* defaultReallocate(void* block, std::size_t size, std::uint32_t)
{
    return std::realloc(block, size);
}

void* defaultAllocateZeroed(std::size_t count, std::size_t size)
{
    return std::calloc(count, size);
}

// Set when the record came from the free list of free lists.
constexpr std::uint32_t freeListFromListOfLists = 4;

// An empty chain is a head that points at itself, which lets linkAfter and unlink work without
// null tests.
FreeListLink allFreeLists{&allFreeLists, &allFreeLists};
// Static storage, because the list that hands out FreeList records cannot take its own record from
// itself.
FreeList listOfListsRecord;
FreeList* listOfLists = nullptr;
bool realFreeListsInUse = true;

const RenderMemoryFuncs& memory()
{
    return renderEngine->memoryFuncs;
}

void linkAfter(FreeListLink* head, FreeListLink* node)
{
    // head->next must still name the old first node while that node's prev is redirected, so
    // head->next is written last.
    node->next = head->next;
    node->prev = head;
    head->next->prev = node;
    head->next = node;
}

void unlink(FreeListLink* node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
    // Left pointing at itself, the node can be unlinked again without touching its former
    // neighbours.
    node->next = node->prev = node;
}

FreeList* fromLink(FreeListLink* link)
{
    return reinterpret_cast<FreeList*>(reinterpret_cast<char*>(link) - offsetof(FreeList, link));
}

std::uint8_t* bitmapOf(FreeListLink* block)
{
    return reinterpret_cast<std::uint8_t*>(block + 1);
}

// Rounds the end of the bitmap up to the alignment. With 64-bit pointers, a block at 0x1000 and a
// 2-byte bitmap, the bitmap ends at 0x1012 and entries aligned to 4 start at 0x1014. The mask
// works only for powers of two, which freeListCreate enforces.
std::uintptr_t entriesOf(const FreeList* list, FreeListLink* block)
{
    auto start = reinterpret_cast<std::uintptr_t>(bitmapOf(block)) + list->bitmapLength;
    std::uintptr_t mask = list->alignment - 1;
    return (start + mask) & ~mask;
}

// The extra alignment - 1 bytes cover the worst padding entriesOf can insert. With 64-bit
// pointers, 16 entries of 36 bytes need 576 + 16 + 2 + 3 = 597 bytes.
std::size_t blockBytes(const FreeList* list)
{
    return static_cast<std::size_t>(list->entriesPerBlock) * list->entrySize + sizeof(FreeListLink) +
           list->bitmapLength + list->alignment - 1;
}

FreeListLink* newBlock(FreeList* list, std::uint32_t hint)
{
    auto* block = static_cast<FreeListLink*>(memory().allocate(blockBytes(list), hint));
    if (!block)
        return nullptr;
    // Only the bitmap is cleared; the entries keep whatever the allocator returned.
    std::memset(bitmapOf(block), 0, list->bitmapLength);
    linkAfter(&list->blocks, block);
    return block;
}

void freeBlocks(FreeList* list)
{
    while (list->blocks.next != &list->blocks) {
        FreeListLink* block = list->blocks.next;
        unlink(block);
        memory().free(block);
    }
}

// Whole bytes can be tested because freeListAlloc never sets the spare bits behind the last entry.
bool bitmapEmpty(const FreeList* list, FreeListLink* block)
{
    const std::uint8_t* bits = bitmapOf(block);
    for (std::uint32_t i = 0; i < list->bitmapLength; ++i)
        if (bits[i])
            return false;
    return true;
}

void releaseRecord(FreeList* list)
{
    if (list->flags & freeListStatic)
        return;
    if ((list->flags & freeListFromListOfLists) && listOfLists)
        freeListFree(listOfLists, list);
    else
        memory().free(list);
}

}  // namespace

const RenderMemoryFuncs renderDefaultMemoryFuncs{defaultAllocate, defaultFree, defaultReallocate,
                                                 defaultAllocateZeroed};

void* engineAlloc(std::size_t size, std::uint32_t hint)
{
    return memory().allocate(size, hint);
}

void engineFree(void* block)
{
    memory().free(block);
}

void* engineRealloc(void* block, std::size_t size, std::uint32_t hint)
{
    return memory().reallocate(block, size, hint);
}

void* engineCalloc(std::size_t count, std::size_t size)
{
    return memory().allocateZeroed(count, size);
}

FreeList* freeListCreate(std::uint32_t entrySize, std::uint32_t entriesPerBlock, std::uint32_t alignment,
                         std::uint32_t preallocateBlocks, FreeList* staticRecord, std::uint32_t hint)
{
    // When entries are allocated singly, a block made ahead of time would go unused.
    if (!realFreeListsInUse)
        preallocateBlocks = 0;
    if (alignment == 0)
        alignment = 4;
    // Sizes that cannot make a block are refused rather than wrapped.
    if ((alignment & (alignment - 1)) != 0 || entrySize == 0 || entriesPerBlock == 0 ||
        entrySize > 0x10000000u || entriesPerBlock > 0x10000000u / ((entrySize + alignment - 1) & ~(alignment - 1)))
        return nullptr;

    FreeList* list;
    std::uint32_t flags;
    if (staticRecord) {
        list = staticRecord;
        flags = freeListStatic | freeListFreeEmptyBlocks;
    } else if (listOfLists) {
        // The record itself keeps only the lifetime class of the hint; the full hint goes to the
        // blocks.
        list = static_cast<FreeList*>(freeListAlloc(listOfLists, hint & memoryHintLifetimeMask));
        flags = freeListFreeEmptyBlocks | freeListFromListOfLists;
    } else {
        list = static_cast<FreeList*>(memory().allocate(sizeof(FreeList), hint & memoryHintLifetimeMask));
        flags = freeListFreeEmptyBlocks;
    }
    if (!list)
        return nullptr;

    list->alignment = alignment;
    // Entry sizes are padded so that each following entry stays aligned: 33 bytes at alignment 4
    // become 36.
    list->entrySize = (entrySize + alignment - 1) & ~(alignment - 1);
    list->entriesPerBlock = entriesPerBlock;
    // One bit per entry, rounded up to bytes: 16 entries take 2 bytes, 17 take 3.
    list->bitmapLength = (entriesPerBlock + 7) / 8;
    list->blocks.next = list->blocks.prev = &list->blocks;
    list->flags = flags;

    for (std::uint32_t i = 0; i < preallocateBlocks; ++i) {
        if (!newBlock(list, hint)) {
            freeBlocks(list);
            releaseRecord(list);
            return nullptr;
        }
    }
    // Joined to the global chain only after every block was made, so the failure path above has no
    // link to undo.
    linkAfter(&allFreeLists, &list->link);
    return list;
}

FreeList* freeListCreate(std::uint32_t entrySize, std::uint32_t entriesPerBlock, std::uint32_t alignment,
                         std::uint32_t preallocateBlocks, std::uint32_t hint)
{
    return freeListCreate(entrySize, entriesPerBlock, alignment, preallocateBlocks, nullptr, hint);
}

FreeList* freeListCreateDefault(std::uint32_t entrySize, std::uint32_t entriesPerBlock, std::uint32_t alignment,
                                std::uint32_t hint)
{
    return freeListCreate(entrySize, entriesPerBlock, alignment, 1, nullptr, hint);
}

bool freeListDestroy(FreeList* list)
{
    if (!list)
        return false;
    freeBlocks(list);
    unlink(&list->link);
    releaseRecord(list);
    return true;
}

// First fit: blocks from the newest on, bytes from low to high, the top bit of each byte first.
// Index 10 is therefore byte 1, mask 0x20. A new block is made only when no block has a clear bit.
void* freeListAlloc(FreeList* list, std::uint32_t hint)
{
    if (!list)
        return nullptr;
    for (FreeListLink* block = list->blocks.next; block != &list->blocks; block = block->next) {
        std::uint8_t* bits = bitmapOf(block);
        for (std::uint32_t byte = 0; byte < list->bitmapLength; ++byte) {
            if (bits[byte] == 0xFF)
                continue;
            for (std::uint32_t bit = 0; bit < 8; ++bit) {
                std::uint32_t index = byte * 8 + bit;
                // The last bitmap byte can have more bits than there are entries left; these are
                // never given out.
                if (index >= list->entriesPerBlock)
                    break;
                std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> bit);
                if (!(bits[byte] & mask)) {
                    bits[byte] |= mask;
                    return reinterpret_cast<void*>(entriesOf(list, block) +
                                                   static_cast<std::uintptr_t>(index) * list->entrySize);
                }
            }
        }
    }
    FreeListLink* block = newBlock(list, hint);
    if (!block)
        return nullptr;
    // The new block's bitmap is all zero, so entry 0 is taken without a search.
    bitmapOf(block)[0] = 0x80;
    return reinterpret_cast<void*>(entriesOf(list, block));
}

FreeList* freeListFree(FreeList* list, void* entry)
{
    if (!list || !entry)
        return nullptr;
    auto p = reinterpret_cast<std::uintptr_t>(entry);
    std::uintptr_t areaBytes = static_cast<std::uintptr_t>(list->entriesPerBlock) * list->entrySize;
    for (FreeListLink* block = list->blocks.next; block != &list->blocks; block = block->next) {
        std::uintptr_t start = entriesOf(list, block);
        if (p < start || p >= start + areaBytes)
            continue;
        // Only the start of an entry in use can be freed.
        if ((p - start) % list->entrySize != 0)
            return nullptr;
        std::uint32_t index = static_cast<std::uint32_t>((p - start) / list->entrySize);
        std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (index & 7));
        std::uint8_t& byte = bitmapOf(block)[index >> 3];
        // A clear bit means the entry is already free, so a second free of the same pointer is
        // refused.
        if (!(byte & mask))
            return nullptr;
        byte &= static_cast<std::uint8_t>(~mask);
        // A block goes with its last entry, including one that was preallocated, so the next
        // allocation may have to make a block again.
        if ((list->flags & freeListFreeEmptyBlocks) && bitmapEmpty(list, block)) {
            unlink(block);
            memory().free(block);
        }
        return list;
    }
    return nullptr;
}

std::size_t freeListPurge(FreeList* list)
{
    if (!list)
        return 0;
    // Blocks in use wait on a local chain. Each move between chains reverses the order, and two
    // moves restore it, so the newest block stays first.
    FreeListLink kept{&kept, &kept};
    std::size_t freed = 0;
    while (list->blocks.next != &list->blocks) {
        FreeListLink* block = list->blocks.next;
        unlink(block);
        if (bitmapEmpty(list, block)) {
            memory().free(block);
            ++freed;
        } else {
            linkAfter(&kept, block);
        }
    }
    while (kept.next != &kept) {
        FreeListLink* block = kept.next;
        unlink(block);
        linkAfter(&list->blocks, block);
    }
    return freed * list->entrySize;
}

std::size_t freeListPurgeAll()
{
    std::size_t total = 0;
    for (FreeListLink* l = allFreeLists.next; l != &allFreeLists; l = l->next)
        total += freeListPurge(fromLink(l));
    return total;
}

FreeList* freeListForAllUsed(FreeList* list, void (*callback)(void* entry, void* data), void* data)
{
    if (!list || !callback)
        return nullptr;
    FreeListLink* block = list->blocks.next;
    while (block != &list->blocks) {
        // Walks a copy of the bitmap, since the callback may clear bits or free the block that
        // holds them. Entries added to this block during the walk are not visited. A failed copy
        // ends the walk with null, after earlier blocks were already called back.
        auto* copy = static_cast<std::uint8_t*>(memory().allocate(list->bitmapLength, memoryHintScratch));
        if (!copy)
            return nullptr;
        std::memcpy(copy, bitmapOf(block), list->bitmapLength);
        std::uintptr_t entries = entriesOf(list, block);
        // Step on first: the callback may free the last entry and so the block.
        block = block->next;
        for (std::uint32_t i = 0; i < list->entriesPerBlock; ++i)
            if (copy[i >> 3] & (0x80u >> (i & 7)))
                callback(reinterpret_cast<void*>(entries + static_cast<std::uintptr_t>(i) * list->entrySize), data);
        memory().free(copy);
    }
    return list;
}

bool freeListSystemOpen(bool realFreeLists)
{
    // The mode is taken over on every call, even when the list of lists already exists.
    realFreeListsInUse = realFreeLists;
    if (listOfLists)
        return true;
    listOfLists = freeListCreate(sizeof(FreeList), 16, alignof(FreeList), 0, &listOfListsRecord, memoryHintGlobal);
    if (!listOfLists)
        return false;
    // Purging and closing never treat it as an ordinary free list.
    unlink(&listOfLists->link);
    return true;
}

void freeListSystemClose()
{
    // Ordinary lists go first, because their records return to the list of lists, which must still
    // exist then. Blocks are freed whether or not their entries are in use, so pointers into them
    // end here.
    while (allFreeLists.next != &allFreeLists) {
        FreeList* list = fromLink(allFreeLists.next);
        freeBlocks(list);
        unlink(&list->link);
        releaseRecord(list);
    }
    if (listOfLists) {
        FreeList* lists = listOfLists;
        // Cleared before its blocks go, so a later freeListCreate takes its record from the memory
        // functions instead.
        listOfLists = nullptr;
        freeBlocks(lists);
        releaseRecord(lists);
    }
}
