// A reference to a duplicated object that counts in the object's relevance
// count (flag 1), its holder count (flag 2), or neither.
#pragma once

#include <cstdint>

#include "net/runtime/do_ref.h"

namespace net {

class DuplicatedObject;

class CountedRef {
public:
    enum Counting : std::uint8_t { CountsRelevance = 1, CountsHolders = 2 };

    explicit CountedRef(std::uint8_t counting = CountsRelevance, std::uint8_t access = 0);
    CountedRef(const CountedRef& other);
    CountedRef& operator=(const CountedRef& other);
    ~CountedRef();

    void Assign(DuplicatedObject* object);
    // Looks the handle up in the store (nothing when it is not there).
    void AssignHandle(DOHandle handle);
    void Reset();

    DuplicatedObject* Get() const { return m_pObject; }
    DOHandle GetHandle() const { return m_uiHandle; }
    std::uint8_t GetAccessMode() const { return m_byAccess; }
    std::uint8_t GetCounting() const { return m_byCounting; }

    // Apply the counting flags to an object: one more, one less (under the
    // core lock). A release of the last relevance count destroys the object.
    static void Acquire(DuplicatedObject* object, std::uint8_t counting);
    static void Release(DuplicatedObject* object, std::uint8_t counting);

private:
    DuplicatedObject* m_pObject = nullptr;
    DOHandle m_uiHandle = 0;
    std::uint8_t m_byAccess;
    std::uint8_t m_byCounting;
};

}  // namespace net
