// A set of duplicated objects ordered by handle. Its kind says whether it
// holds a relevance reference on each object (bit 0) and whether it counts in
// the objects' holder counts (bit 1). A handle whose object is not in the
// store is kept by handle alone.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "net/runtime/do_ref.h"

namespace net {

class DuplicatedObject;

class DOSet {
public:
    enum Kind : std::uint8_t { HoldsRelevance = 1, CountsHolders = 2 };
    static constexpr std::uint32_t kDuplicateKey = 0xA0000004;
    static constexpr std::uint32_t kNotFound = 0xA0000006;

    explicit DOSet(std::uint8_t kind);
    ~DOSet();
    DOSet(const DOSet&) = delete;
    DOSet& operator=(const DOSet&) = delete;

    // Already present: warning 0xA0000004, false.
    bool Insert(DOHandle handle);
    // Absent: warning 0xA0000006, false.
    bool Remove(DOHandle handle);
    bool Contains(DOHandle handle) const { return m_map.count(handle) != 0; }
    void Clear();

    std::size_t GetSize() const { return m_map.size(); }
    bool IsEmpty() const { return m_map.empty(); }
    std::vector<DOHandle> GetHandles() const;
    // The object kept for the handle, when it was in the store at insertion.
    DuplicatedObject* GetObject(DOHandle handle) const;
    std::uint8_t GetKind() const { return m_byKind; }

private:
    void Hold(DuplicatedObject* object);
    void Unhold(DuplicatedObject* object);

    std::map<DOHandle, DuplicatedObject*> m_map;
    std::uint8_t m_byKind;
};

}  // namespace net
