/*
 * Selects the objects of the store that a filter accepts and clears them out when the component
 * terminates. Select is the common way into the store, and without a filter it yields nothing.
 * BeginTermination fixes a deadline and makes the first pass, and EndTermination makes one pass
 * per call until no selected master is left: masters are moved or deleted first, duplicas go in a
 * pass that starts without masters, and leftovers are removed by force after the deadline.
 */
#include "net/objdup/session/do_subset.h"

#include "net/objdup/calls/call_register.h"
#include "net/objdup/classes/classes_table.h"
#include "net/objdup/classes/registration.h"
#include "net/objdup/core/do_handle.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/duplicated_object.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/operations/operations.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/do_filter.h"
#include "net/runtime/log.h"
#include "net/runtime/scheduler.h"

namespace net {

const ClassRecord DOSubset::s_class = {"DOSubset", &SystemComponent::s_class};

namespace {

// Bounded below by the first user class, so a walk skips the core objects.
class UserObjectsFilter : public DOFilter {
public:
    bool AcceptHandle(DOHandle handle) override { return DOClassesTable::IsUserClassHandle(handle); }
    bool AcceptObject(DORefTarget* object) override
    {
        return object && DOClassesTable::IsUserClassHandle(object->GetHandle());
    }
    DOHandle GetFirstHandle() override
    {
        std::uint32_t first = DDLRegistration::GetFirstUserClassID();
        // The upper check keeps the shift from running past the class id bits. With no user class
        // registered, the first handle is 0xFFFFFFFF and the last is 0, which makes the range
        // empty.
        return first == 0 || first > kMaxClassID ? 0xFFFFFFFFu : first << kClassIDShift;
    }
    DOHandle GetLastHandle() override
    {
        return DDLRegistration::GetFirstUserClassID() == 0 ? 0 : 0xFFFFFFFFu;
    }
};

}  // namespace

// The filter's reference is taken over, not added to: the destructor releases it, so the caller
// must not.
DOSubset::DOSubset(const char* name, DOFilter* filter) : SystemComponent(name), m_pFilter(filter)
{
    Initialize();
}

DOSubset::~DOSubset()
{
    if (m_pFilter)
        m_pFilter->ReleaseRef();
}

DOFilter* DOSubset::CreateUserObjectsFilter()
{
    return new UserObjectsFilter;
}

bool DOSubset::IsAKindOf(const ClassRecord* record) const
{
    return record == &s_class || SystemComponent::IsAKindOf(record);
}

bool DOSubset::Admits(const DuplicatedObject& object) const
{
    return m_pFilter && m_pFilter->AcceptObject(const_cast<DuplicatedObject*>(&object));
}

std::vector<DuplicatedObject*> DOSubset::Select(std::uint32_t set) const
{
    DOCore* core = DOCore::GetInstance();
    if (!m_pFilter || !core || !core->GetStore())
        return {};
    return core->GetStore()->Snapshot(set, *m_pFilter);
}

// The purge starts at once; the component stays Terminating until it is
// done.
bool DOSubset::BeginTermination()
{
    m_tGraceEnd = Time::GetTime() + m_uiGracePeriod;
    return EndTermination();
}

bool DOSubset::EndTermination()
{
    CoreLock lock;
    DOCore* core = DOCore::GetInstance();
    if (!core || !core->GetStore())
        return true;
    // This snapshot also decides about the duplicas below, so a pass that began with a master
    // leaves them in place.
    std::vector<DuplicatedObject*> masters = Select(ObjectStore::Masters);
    for (DuplicatedObject* object : masters) {
        if (core->GetProtocol())
            core->GetProtocol()->GetCallRegister().RetryCallsOnObject(object->GetHandle(),
                                                                     Result(ResultCode::kLocalStationLeaving));
        // An object whose removal is already under way is not asked again on later passes.
        if (!object->HasFlags(DuplicatedObject::FlagRemovalPending))
            object->EmigrateOrDelete();
    }
    if (masters.empty()) {
        for (DuplicatedObject* object : Select(ObjectStore::Duplicas)) {
            RemoveFromStoreOperation remove(Station::GetLocalStationHandle(), object, true, false);
            object->ProcessOperation(remove);
        }
    }
    // A grace period of 0 means no deadline. With a period of 5000 begun at time 20000, passes
    // from 25000 on trace and remove whatever is left, masters and duplicas alike.
    if (m_uiGracePeriod && Time::GetTime() >= m_tGraceEnd) {
        TraceLog& trace = TraceLog::GetInstance();
        for (DuplicatedObject* object : Select(ObjectStore::AllObjects)) {
            if (trace.GetThreshold() < 6)
                trace.Trace(LogError, "A UserDO (%s %x) is remaining in the store.  It will be ignored",
                            object->GetClassNameString(), object->GetHandle());
            object->Trace(1);
            core->GetStore()->RemoveEverywhere(object);
        }
    }
    // Selected afresh, since the steps above may have emptied the store. Remaining duplicas do not
    // hold up termination.
    return Select(ObjectStore::Masters).empty();
}

}  // namespace net
