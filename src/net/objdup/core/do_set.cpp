/*
 * Keeps handles in ascending order, each with the object pointer found when it was inserted. The
 * kind bits choose what membership does to that object: hold its relevance, count a holder, both
 * or nothing. Insert pairs with Remove, and Clear, which the destructor also runs, lets go of
 * whatever is left.
 */
#include "net/objdup/core/do_set.h"

#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/duplicated_object.h"
#include "net/runtime/result.h"

namespace net {

DOSet::DOSet(std::uint8_t kind) : m_byKind(kind) {}

DOSet::~DOSet()
{
    Clear();
}

void DOSet::Hold(DuplicatedObject* object)
{
    if (!object)
        return;
    if (m_byKind & HoldsRelevance)
        object->AcquireRelevance();
    if (m_byKind & CountsHolders)
        object->AddHolder();
}

void DOSet::Unhold(DuplicatedObject* object)
{
    if (!object)
        return;
    // The reverse of Hold: Release comes last because the object may be gone after it.
    if (m_byKind & CountsHolders)
        object->RemoveHolder();
    if (m_byKind & HoldsRelevance)
        object->Release();
}

bool DOSet::Insert(DOHandle handle)
{
    if (m_map.count(handle)) {
        SystemError::SignalError(kDuplicateKey);
        return false;
    }
    DuplicatedObject* object = nullptr;
    // Kind 0 skips the lookup, so GetObject gives null for its entries. A handle the store does
    // not know is kept with null too.
    if (m_byKind != 0) {
        DOCore* core = DOCore::GetInstance();
        if (core && core->GetStore())
            object = core->GetStore()->Find(handle);
    }
    m_map.emplace(handle, object);
    Hold(object);
    return true;
}

bool DOSet::Remove(DOHandle handle)
{
    auto found = m_map.find(handle);
    if (found == m_map.end()) {
        SystemError::SignalError(kNotFound);
        return false;
    }
    DuplicatedObject* object = found->second;
    // Erased before Unhold, so that a release coming back to this set no longer finds the entry.
    m_map.erase(found);
    Unhold(object);
    return true;
}

void DOSet::Clear()
{
    // Taken out first: releasing an object may come back to this set.
    std::map<DOHandle, DuplicatedObject*> entries;
    entries.swap(m_map);
    for (auto& entry : entries)
        Unhold(entry.second);
}

std::vector<DOHandle> DOSet::GetHandles() const
{
    std::vector<DOHandle> handles;
    handles.reserve(m_map.size());
    for (auto& entry : m_map)
        handles.push_back(entry.first);
    return handles;
}

DuplicatedObject* DOSet::GetObject(DOHandle handle) const
{
    auto found = m_map.find(handle);
    return found == m_map.end() ? nullptr : found->second;
}

}  // namespace net
