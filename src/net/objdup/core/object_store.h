// The object store of a core: every object by handle, the objects mastered
// here and the duplicas held here, and the callers waiting for an object to
// arrive.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "net/runtime/do_ref.h"
#include "net/runtime/result.h"

namespace net {

class CallContext;
class DOFilter;
class DuplicatedObject;

class ObjectStore : public DOStore {
public:
    enum SetKind : std::uint32_t { AllObjects = 0, Masters = 1, Duplicas = 2 };

    ObjectStore();
    ~ObjectStore() override;
    ObjectStore(const ObjectStore&) = delete;
    ObjectStore& operator=(const ObjectStore&) = delete;

    DORefTarget* FindObject(DOHandle handle) override;
    // The last reference has gone: out of the store, destroyed.
    void DeleteObject(DORefTarget* object) override;
    // A snapshot of one set, walked in handle order.
    DOSelection* CreateSelection(std::uint32_t kind) override;

    DuplicatedObject* Find(DOHandle handle) const;
    // Into a set; false when the handle is there already (or is 0).
    bool Insert(std::uint32_t set, DuplicatedObject* object);
    bool Remove(std::uint32_t set, DuplicatedObject* object);
    bool Contains(std::uint32_t set, DOHandle handle) const;
    // Out of every set.
    void RemoveEverywhere(DuplicatedObject* object);
    std::size_t GetCount(std::uint32_t set) const;
    std::vector<DOHandle> GetHandles(std::uint32_t set) const;
    // Objects of a set (ascending handles), for walks that change the store.
    std::vector<DuplicatedObject*> Snapshot(std::uint32_t set) const;
    // Only the handle range the filter bounds (asked once) is visited, and
    // only objects it accepts are taken.
    std::vector<DuplicatedObject*> Snapshot(std::uint32_t set, DOFilter& filter) const;
    // The stations of a set.
    std::vector<DuplicatedObject*> StationsSnapshot(std::uint32_t set = AllObjects) const;

    // Completes the call when the object arrives (or fails to); takes a
    // reference on it.
    void AddWaiter(DOHandle handle, CallContext* call);
    void RemoveWaiter(DOHandle handle, CallContext* call);
    void NotifyWaiters(DOHandle handle, const Result& outcome);
    // After a fault: every call waiting for an object fails now rather
    // than waits for an object that will not come.
    void ClearOnFault(std::uint32_t flag);

    // Destroys every object left, whatever holds it: the end of a core.
    void DestroyAll();
    bool IsTearingDown() const { return m_bTearingDown; }

private:
    std::map<DOHandle, DuplicatedObject*> m_mapAll;
    std::set<DOHandle> m_setMasters;
    std::set<DOHandle> m_setDuplicas;
    std::multimap<DOHandle, CallContext*> m_mapWaiters;
    bool m_bTearingDown = false;
};

}  // namespace net
