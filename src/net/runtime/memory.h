// The memory manager every allocation of the layer goes through, and the
// reference-counted root of the layer's classes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "net/runtime/critical_section.h"
#include "net/runtime/time_value.h"

namespace net {

class MemoryManager {
public:
    using AllocationFunction = void* (*)(std::size_t size);
    using ReleaseFunction = void (*)(void* block);

    // Each block starts with the release function in force when it was made.
    // The header is as large as the strictest alignment, so the data after it
    // suits any type.
    static constexpr std::size_t kHeaderSize = alignof(std::max_align_t);

    explicit MemoryManager(const char* name);
    virtual ~MemoryManager();
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    virtual void BeginCriticalSection();
    virtual void EndCriticalSection();

    const char* GetName() const { return m_szName; }

    // Made on first use; null while it is being made (its own lock's block
    // then comes straight from the C runtime).
    static MemoryManager* GetDefaultMemoryManager();

    // Null when the memory is exhausted.
    static void* Allocate(MemoryManager* manager, std::size_t size);
    static void Free(MemoryManager* manager, void* data);

    // Through the default manager; the file and line name the caller.
    static void* New(std::size_t size, const char* file, int line);
    static void Delete(void* data);

    // Process-wide: null restores malloc and free.
    static void SetAllocationFunction(AllocationFunction function);
    static void SetReleaseFunction(ReleaseFunction function);

private:
    WaterMark m_wmMemory;
    const char* m_szName;
    MutexPrimitive m_mutex;
};

// The root of the layer's classes. The creator holds the first reference; the
// last ReleaseRef deletes the object. Instances live in the memory manager's
// blocks; operator new returns null when memory is exhausted.
class RefCountedObject {
public:
    RefCountedObject() = default;
    virtual ~RefCountedObject();
    RefCountedObject(const RefCountedObject&) = delete;
    RefCountedObject& operator=(const RefCountedObject&) = delete;

    virtual void AcquireRef();
    virtual void ReleaseRef();
    std::uint32_t GetRefCount() const { return m_uiRefCount.load(std::memory_order_acquire); }

    static void* operator new(std::size_t size) noexcept;
    static void* operator new(std::size_t size, const char* file, int line) noexcept;
    static void operator delete(void* data);
    static void operator delete(void* data, const char* file, int line);

private:
    // 32 bits: a count that wraps would free an object still in use.
    std::atomic<std::uint32_t> m_uiRefCount{1};
};

}  // namespace net
