/*
 * Caches the latest estimate between an ordered pair of objects and keeps per-station marks by
 * object and key. PairEstimate goes back to the object store when the pair changes, the value has
 * aged or the last attempt gave -1. The observer erases marks on the stations in an object's
 * duplication set, so it relies on that set still being filled when it runs.
 */
#include "net/objdup/objects/estimates.h"

#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/duplicated_object.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/operations/operations.h"
#include "net/runtime/result.h"

namespace net {

float PairEstimate::Get(DOHandle a, DOHandle b)
{
    TimeValue now = Time::GetTime();
    // Only one ordered pair is held: asking for (b, a) after (a, b) computes anew. A value exactly
    // 1000 ms old still counts, while a stored -1 is never served from the cache, so a failed
    // lookup is retried on the next call.
    if (a == m_uiA && b == m_uiB && m_fValue != kInvalid && now - m_tComputed <= kLifetimeMs)
        return m_fValue;
    m_uiA = a;
    m_uiB = b;
    m_tComputed = now;
    m_fValue = kInvalid;
    DOCore* core = DOCore::GetInstance();
    ObjectStore* store = core ? core->GetStore() : nullptr;
    DuplicatedObject* first = store ? store->Find(a) : nullptr;
    DuplicatedObject* second = store ? store->Find(b) : nullptr;
    if (!first || !second) {
        SystemError::SignalError(ResultCode::kObjectNotFoundWarning);
        return m_fValue;
    }
    if (!first->GetDOClass() || !second->GetDOClass()) {
        SystemError::SignalError(ResultCode::kMismatchedTypes);
        return m_fValue;
    }
    ++m_uiComputations;
    m_fValue = first->EstimateTo(second);
    return m_fValue;
}

std::uint32_t StationUpdateMarks::Get(DOHandle object, std::uint32_t key) const
{
    auto found = m_map.find({object, key});
    return found == m_map.end() ? 0 : found->second;
}

void StationUpdateMarks::EraseObject(DOHandle object)
{
    // The map sorts by object and then key, so the object's marks are adjacent and begin at key 0
    // or above.
    for (auto it = m_map.lower_bound({object, 0}); it != m_map.end() && it->first.first == object;)
        it = m_map.erase(it);
}

void StationUpdateMarksObserver::OnOperation(Operation& operation)
{
    DuplicatedObject* object = operation.GetTarget();
    if (!object)
        return;
    switch (operation.GetType()) {
    case Operation::ChangeDupSet: {
        auto& change = static_cast<ChangeDupSetOperation&>(operation);
        if (!change.IsAdd())
            if (Station* station = Station::Find(change.GetDupStation()))
                station->GetUpdateMarks().EraseObject(object->GetHandle());
        break;
    }
    case Operation::ChangeMasterStation:
        if (!operation.IsFromLocalStation())
            break;
        // A change of master issued here drops the marks of the whole set, just as a removal does.
        [[fallthrough]];
    case Operation::RemoveFromStore:
        for (DOHandle handle : object->GetDuplicationSet().GetHandles())
            if (Station* station = Station::Find(handle))
                station->GetUpdateMarks().EraseObject(object->GetHandle());
        break;
    default: break;
    }
}

}  // namespace net
