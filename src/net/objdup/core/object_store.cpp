/*
 * Finds objects through one map from handle to object, while two sets of bare handles record which
 * are mastered here and which are duplicas. Walks over the sets look each handle up in the map, so
 * a handle without an object is skipped. An object leaves all three containers before it is
 * destroyed, so that no lookup finds it half gone. Waiting calls sit in a multimap that owns one
 * reference for each entry, returned when the entry goes. DeleteObject and DestroyAll take the
 * core lock; the other store methods take no lock of their own.
 */
#include "net/objdup/core/object_store.h"

#include <algorithm>

#include "net/objdup/classes/classes_table.h"
#include "net/objdup/classes/do_class.h"
#include "net/objdup/objects/do_filters.h"
#include "net/objdup/objects/duplicated_object.h"
#include "net/runtime/call_context.h"
#include "net/runtime/scheduler.h"

namespace net {

namespace {

// A snapshot of handles, resolved again at every step: objects may leave the
// store while a walk goes on.
class HandleSelection : public DOSelection {
public:
    // The handles must be in ascending order, because GetPositionAtOrAbove searches them by
    // halves; GetHandles delivers them so from its ordered containers.
    HandleSelection(ObjectStore* store, std::vector<DOHandle> handles) : m_pStore(store), m_vHandles(std::move(handles))
    {
    }
    std::uint32_t GetFirstPosition() override { return 0; }
    std::uint32_t GetEndPosition() override { return static_cast<std::uint32_t>(m_vHandles.size()); }
    std::uint32_t GetNextPosition(std::uint32_t position) override { return position + 1; }
    // Null in the middle of a walk means that the object has left the store since the snapshot,
    // not that the walk is over. GetEndPosition marks the end.
    DORefTarget* GetAt(std::uint32_t position) override
    {
        return position < m_vHandles.size() ? m_pStore->Find(m_vHandles[position]) : nullptr;
    }
    std::uint32_t GetPositionAtOrAbove(DOHandle handle) override
    {
        // With handles 3, 7 and 9, asking for 5 gives position 1, and asking for 10 gives 3, the
        // end position.
        return static_cast<std::uint32_t>(std::lower_bound(m_vHandles.begin(), m_vHandles.end(), handle) -
                                          m_vHandles.begin());
    }

private:
    ObjectStore* m_pStore;
    std::vector<DOHandle> m_vHandles;
};

// The class is looked up from the object's handle, so the handle must still be set here. An object
// whose handle leads to no class is deleted directly.
void destroy(DuplicatedObject* object)
{
    if (DOClass* doClass = DOClassesTable::FindDOClass(object->GetHandle()))
        doClass->DestroyObject(object);
    else
        delete object;
}

}  // namespace

ObjectStore::ObjectStore() = default;

ObjectStore::~ObjectStore()
{
    DestroyAll();
}

DORefTarget* ObjectStore::FindObject(DOHandle handle)
{
    return Find(handle);
}

DuplicatedObject* ObjectStore::Find(DOHandle handle) const
{
    auto found = m_mapAll.find(handle);
    return found == m_mapAll.end() ? nullptr : found->second;
}

void ObjectStore::DeleteObject(DORefTarget* target)
{
    auto* object = dynamic_cast<DuplicatedObject*>(target);
    // During DestroyAll, dropping held references can bring objects here. They are already on its
    // list, so destroying them now would destroy them twice.
    if (!object || m_bTearingDown)
        return;
    CoreLock lock;
    RemoveEverywhere(object);
    object->SetFlags(DuplicatedObject::FlagBeingDestroyed);
    destroy(object);
}

DOSelection* ObjectStore::CreateSelection(std::uint32_t kind)
{
    // The selection keeps a plain pointer to this store, so the store must outlive it.
    return new HandleSelection(this, GetHandles(kind));
}

bool ObjectStore::Insert(std::uint32_t set, DuplicatedObject* object)
{
    if (!object || object->GetHandle() == 0)
        return false;
    DOHandle handle = object->GetHandle();
    switch (set) {
    case AllObjects: {
        auto found = m_mapAll.find(handle);
        // The object already stored stays; replacing it takes a Remove first.
        if (found != m_mapAll.end())
            return false;
        m_mapAll.emplace(handle, object);
        return true;
    }
    // The role sets take the handle without checking that the object is in AllObjects.
    case Masters: return m_setMasters.insert(handle).second;
    case Duplicas: return m_setDuplicas.insert(handle).second;
    default: return false;
    }
}

bool ObjectStore::Remove(std::uint32_t set, DuplicatedObject* object)
{
    if (!object)
        return false;
    DOHandle handle = object->GetHandle();
    switch (set) {
    case AllObjects: {
        auto found = m_mapAll.find(handle);
        // Another object under the same handle stays.
        if (found == m_mapAll.end() || found->second != object)
            return false;
        m_mapAll.erase(found);
        return true;
    }
    // Here the handle alone decides, whichever object is passed in. RemoveEverywhere therefore
    // checks first that the stored object is the same one.
    case Masters: return m_setMasters.erase(handle) != 0;
    case Duplicas: return m_setDuplicas.erase(handle) != 0;
    default: return false;
    }
}

bool ObjectStore::Contains(std::uint32_t set, DOHandle handle) const
{
    switch (set) {
    case AllObjects: return m_mapAll.count(handle) != 0;
    case Masters: return m_setMasters.count(handle) != 0;
    case Duplicas: return m_setDuplicas.count(handle) != 0;
    default: return false;
    }
}

void ObjectStore::RemoveEverywhere(DuplicatedObject* object)
{
    // If another object sits under this handle, the role entries belong to that one and must stay.
    if (!object || Find(object->GetHandle()) != object)
        return;
    Remove(AllObjects, object);
    Remove(Masters, object);
    Remove(Duplicas, object);
}

std::size_t ObjectStore::GetCount(std::uint32_t set) const
{
    switch (set) {
    case AllObjects: return m_mapAll.size();
    case Masters: return m_setMasters.size();
    case Duplicas: return m_setDuplicas.size();
    default: return 0;
    }
}

std::vector<DOHandle> ObjectStore::GetHandles(std::uint32_t set) const
{
    std::vector<DOHandle> handles;
    switch (set) {
    case AllObjects:
        for (auto& entry : m_mapAll)
            handles.push_back(entry.first);
        break;
    case Masters: handles.assign(m_setMasters.begin(), m_setMasters.end()); break;
    case Duplicas: handles.assign(m_setDuplicas.begin(), m_setDuplicas.end()); break;
    default: break;
    }
    return handles;
}

std::vector<DuplicatedObject*> ObjectStore::Snapshot(std::uint32_t set) const
{
    // The list holds plain pointers without references: changes to the store do not disturb a walk
    // over it, but it keeps no object alive.
    std::vector<DuplicatedObject*> objects;
    for (DOHandle handle : GetHandles(set))
        if (DuplicatedObject* object = Find(handle))
            objects.push_back(object);
    return objects;
}

std::vector<DuplicatedObject*> ObjectStore::Snapshot(std::uint32_t set, DOFilter& filter) const
{
    std::vector<DuplicatedObject*> objects;
    DOHandle first = filter.GetFirstHandle();
    DOHandle last = filter.GetLastHandle();
    if (first > last)
        return objects;
    // The filter runs while an iterator into the store is live, so AcceptObject must not insert or
    // remove objects.
    auto take = [&](DOHandle handle) {
        DuplicatedObject* object = Find(handle);
        if (object && filter.AcceptObject(object))
            objects.push_back(object);
    };
    switch (set) {
    case AllObjects:
        // With a range of 100 to 200 and handles 50, 120, 180 and 300, the walk starts at 120 and
        // stops at 300, so only 120 and 180 reach the filter.
        for (auto it = m_mapAll.lower_bound(first); it != m_mapAll.end() && it->first <= last; ++it)
            take(it->first);
        break;
    case Masters:
    case Duplicas: {
        const std::set<DOHandle>& handles = set == Masters ? m_setMasters : m_setDuplicas;
        for (auto it = handles.lower_bound(first); it != handles.end() && *it <= last; ++it)
            take(*it);
        break;
    }
    default: break;
    }
    return objects;
}

std::vector<DuplicatedObject*> ObjectStore::StationsSnapshot(std::uint32_t set) const
{
    // The handle range of the station classes; the whole store while the
    // class table is not there to say.
    class StationFilter : public DOFilter {
    public:
        StationFilter()
        {
            DOFilterByKind kinds(CoreClassIDs::Station());
            m_uiFirst = kinds.GetFirstHandle();
            m_uiLast = kinds.GetLastHandle();
            // An inverted range would make Snapshot return nothing. Widened to all handles, it
            // leaves IsAStation alone to pick the stations.
            if (m_uiFirst > m_uiLast) {
                m_uiFirst = 0;
                m_uiLast = 0xFFFFFFFFu;
            }
        }
        bool AcceptHandle(DOHandle handle) override { return handle >= m_uiFirst && handle <= m_uiLast; }
        bool AcceptObject(DORefTarget* object) override
        {
            return object && static_cast<DuplicatedObject*>(object)->IsAStation();
        }
        DOHandle GetFirstHandle() override { return m_uiFirst; }
        DOHandle GetLastHandle() override { return m_uiLast; }

    private:
        DOHandle m_uiFirst;
        DOHandle m_uiLast;
    };
    StationFilter stations;
    return Snapshot(set, stations);
}

void ObjectStore::AddWaiter(DOHandle handle, CallContext* call)
{
    if (!call)
        return;
    // One reference for each entry: a call added twice has to be removed or notified twice.
    call->AcquireRef();
    m_mapWaiters.emplace(handle, call);
}

void ObjectStore::RemoveWaiter(DOHandle handle, CallContext* call)
{
    auto range = m_mapWaiters.equal_range(handle);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == call) {
            // The erase invalidates the iterator, so the loop ends here and a second entry for the
            // same call stays.
            m_mapWaiters.erase(it);
            call->ReleaseRef();
            return;
        }
    }
}

void ObjectStore::NotifyWaiters(DOHandle handle, const Result& outcome)
{
    // The entries are taken out of the map before a call is completed, so a completion that adds
    // or removes waiters cannot disturb the loop. A waiter added meanwhile waits for the next
    // notification.
    std::vector<CallContext*> waiters;
    auto range = m_mapWaiters.equal_range(handle);
    for (auto it = range.first; it != range.second; ++it)
        waiters.push_back(it->second);
    m_mapWaiters.erase(handle);
    for (CallContext* call : waiters) {
        // A call that has already ended keeps its outcome and only loses the store's reference.
        if (call->GetState() == CallContext::CallInProgress) {
            if (outcome.IsSuccess())
                call->SetStateToCallSuccess(outcome);
            else
                call->SetStateToCallFailure(outcome);
        }
        call->ReleaseRef();
    }
}

void ObjectStore::ClearOnFault(std::uint32_t)
{
    std::vector<DOHandle> handles;
    // Equal handles are neighbours in a multimap, so comparing with the last one drops repeats: 4,
    // 4, 9 becomes 4, 9. They are collected first because NotifyWaiters erases from the map.
    for (auto& entry : m_mapWaiters)
        if (handles.empty() || handles.back() != entry.first)
            handles.push_back(entry.first);
    for (DOHandle handle : handles)
        NotifyWaiters(handle, Result(ResultCode::kUnknownOutcome));
}

void ObjectStore::DestroyAll()
{
    CoreLock lock;
    m_bTearingDown = true;
    for (auto& entry : m_mapWaiters)
        entry.second->ReleaseRef();
    m_mapWaiters.clear();
    std::vector<DuplicatedObject*> objects;
    for (auto& entry : m_mapAll)
        objects.push_back(entry.second);
    // First everything lets go of everything else, while all of it is alive;
    // then the objects go.
    for (DuplicatedObject* object : objects)
        object->DropHeldReferences();
    // Emptied before the objects are destroyed, so a lookup made from a destructor finds nothing.
    m_mapAll.clear();
    m_setMasters.clear();
    m_setDuplicas.clear();
    for (DuplicatedObject* object : objects)
        destroy(object);
    m_bTearingDown = false;
}

}  // namespace net
