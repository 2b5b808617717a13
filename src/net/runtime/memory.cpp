/*
 * Hands out memory blocks that remember how they must be released, and counts references for
 * objects living in them. New and Delete pass through one process-wide manager, made on demand, to
 * Allocate and Free, which hold that manager's lock around the underlying call. The two hooks at
 * the top are shared by all managers. RefCountedObject sends its operator new and delete the same
 * way, so the final ReleaseRef ends in Free.
 */
#include "net/runtime/memory.h"

#include <cstdlib>
#include <mutex>
#include <new>

namespace net {

namespace {

std::atomic<MemoryManager::AllocationFunction> allocationFunction{nullptr};
std::atomic<MemoryManager::ReleaseFunction> releaseFunction{nullptr};

struct BlockHeader {
    MemoryManager::ReleaseFunction release;
};
static_assert(sizeof(BlockHeader) <= MemoryManager::kHeaderSize);

}  // namespace

MemoryManager::MemoryManager(const char* name) : m_wmMemory(name, 60000), m_szName(name) {}

MemoryManager::~MemoryManager() = default;

void MemoryManager::BeginCriticalSection()
{
    if (!IsSingleThreadMode())
        m_mutex.EnterImpl();
}

void MemoryManager::EndCriticalSection()
{
    if (!IsSingleThreadMode())
        m_mutex.LeaveImpl();
}

MemoryManager* MemoryManager::GetDefaultMemoryManager()
{
    static std::atomic<MemoryManager*> instance{nullptr};
    // Recursive because building the manager can allocate and so come back here on the same
    // thread; a plain mutex would deadlock.
    static std::recursive_mutex creation;
    static bool creating = false;

    if (MemoryManager* manager = instance.load(std::memory_order_acquire))
        return manager;
    std::lock_guard<std::recursive_mutex> guard(creation);
    if (creating)
        return nullptr;  // asked again from inside its own construction
    if (MemoryManager* manager = instance.load(std::memory_order_relaxed))
        return manager;
    creating = true;
    // Never destroyed: static objects free their blocks through it at exit.
    void* place = std::malloc(sizeof(MemoryManager));
    MemoryManager* manager = place ? new (place) MemoryManager("Default memory manager") : nullptr;
    creating = false;
    // The release store pairs with the acquire load at the top, so a thread that sees the pointer
    // also sees the finished object. After a failed malloc null is stored, and the next call tries
    // again.
    instance.store(manager, std::memory_order_release);
    return manager;
}

void* MemoryManager::Allocate(MemoryManager* manager, std::size_t size)
{
    // Keeps the sum below from wrapping round to a small block.
    if (size > SIZE_MAX - kHeaderSize - 3)
        return nullptr;
    // The data size is rounded up to a multiple of 4: with a 16-byte header, 5 bytes take 16 + 8 =
    // 24.
    std::size_t total = kHeaderSize + ((size + 3) & ~std::size_t{3});
    if (manager)
        manager->BeginCriticalSection();
    AllocationFunction allocate = allocationFunction.load();
    void* block = allocate ? allocate(total) : std::malloc(total);
    if (block)
        static_cast<BlockHeader*>(block)->release = releaseFunction.load();
    if (manager)
        manager->EndCriticalSection();
    return block ? static_cast<char*>(block) + kHeaderSize : nullptr;
}

void MemoryManager::Free(MemoryManager* manager, void* data)
{
    if (!data)
        return;
    void* block = static_cast<char*>(data) - kHeaderSize;
    // Taken from the block, not from releaseFunction, so a later SetReleaseFunction does not
    // change how existing blocks are released.
    ReleaseFunction release = static_cast<BlockHeader*>(block)->release;
    if (manager)
        manager->BeginCriticalSection();
    if (release)
        release(block);
    else
        std::free(block);
    if (manager)
        manager->EndCriticalSection();
}

void* MemoryManager::New(std::size_t size, const char*, int)
{
    return Allocate(GetDefaultMemoryManager(), size);
}

void MemoryManager::Delete(void* data)
{
    Free(GetDefaultMemoryManager(), data);
}

void MemoryManager::SetAllocationFunction(AllocationFunction function)
{
    allocationFunction.store(function);
}

void MemoryManager::SetReleaseFunction(ReleaseFunction function)
{
    releaseFunction.store(function);
}

RefCountedObject::~RefCountedObject()
{
    m_uiRefCount.store(0, std::memory_order_relaxed);
}

void RefCountedObject::AcquireRef()
{
    m_uiRefCount.fetch_add(1, std::memory_order_relaxed);
}

void RefCountedObject::ReleaseRef()
{
    std::uint32_t count = m_uiRefCount.load(std::memory_order_acquire);
    // A failed exchange reloads count. When two holders release at 2, one brings it to 1; the
    // other then sees 1 and deletes.
    while (count > 1) {
        if (m_uiRefCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
            return;
    }
    // The last reference: the count stays 1 while the object goes, so a
    // reference taken and dropped again during destruction does no harm.
    if (count == 1)
        delete this;
}

// Being noexcept, a null result makes the new expression skip the constructor and yield null.
void* RefCountedObject::operator new(std::size_t size) noexcept
{
    return MemoryManager::New(size, "Unknown", 0);
}

void* RefCountedObject::operator new(std::size_t size, const char* file, int line) noexcept
{
    return MemoryManager::New(size, file, line);
}

void RefCountedObject::operator delete(void* data)
{
    MemoryManager::Delete(data);
}

void RefCountedObject::operator delete(void* data, const char*, int)
{
    MemoryManager::Delete(data);
}

}  // namespace net
