// An allocator for the nodes of the transport's ordered maps (the sliding
// window, the dispatch queue, the timeout queue): every reliable packet puts
// a node into two of them and takes it out again, so nodes are kept for the
// next packet instead of going back to the heap.
#pragma once

#include <cstddef>
#include <mutex>
#include <new>

#include "net/runtime/memory.h"

namespace net {

// Blocks of one size from the memory manager, kept up to a bound. Never
// destroyed: maps of static objects release their nodes at exit too.
template <std::size_t Size, std::size_t Align>
class NodePool {
public:
    static NodePool& Get()
    {
        static NodePool* pool = new NodePool;
        return *pool;
    }

    void* Take()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (Free* block = m_pFree) {
                m_pFree = block->next;
                --m_count;
                return block;
            }
        }
        void* block = MemoryManager::Allocate(MemoryManager::GetDefaultMemoryManager(), kBlock);
        if (!block)
            throw std::bad_alloc();
        return block;
    }

    void Give(void* data)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_count < kMaxKept) {
                Free* block = static_cast<Free*>(data);
                block->next = m_pFree;
                m_pFree = block;
                ++m_count;
                return;
            }
        }
        MemoryManager::Free(MemoryManager::GetDefaultMemoryManager(), data);
    }

private:
    struct Free {
        Free* next;
    };
    // The manager's blocks suit any alignment.
    static_assert(Align <= MemoryManager::kHeaderSize);
    static constexpr std::size_t kBlock = Size < sizeof(Free) ? sizeof(Free) : Size;
    static constexpr std::size_t kMaxKept = 16384;

    std::mutex m_lock;
    Free* m_pFree = nullptr;
    std::size_t m_count = 0;
};

template <typename T>
class NodeAllocator {
public:
    using value_type = T;

    NodeAllocator() = default;
    template <typename U>
    NodeAllocator(const NodeAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n == 1)
            return static_cast<T*>(NodePool<sizeof(T), alignof(T)>::Get().Take());
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{alignof(T)}));
    }

    void deallocate(T* data, std::size_t n) noexcept
    {
        if (n == 1)
            NodePool<sizeof(T), alignof(T)>::Get().Give(data);
        else
            ::operator delete(data, std::align_val_t{alignof(T)});
    }

    template <typename U>
    bool operator==(const NodeAllocator<U>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const NodeAllocator<U>&) const noexcept
    {
        return false;
    }
};

}  // namespace net
