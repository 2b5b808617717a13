/*
 * Decides which duplicated objects a walk over the store picks out and how much of the handle
 * range it must cover. A filter can judge a bare handle or an object already in hand; the class
 * filters need just the class id bits, while the master test has to look the object up. Because a
 * class owns one unbroken run of handles, combined filters can intersect their runs. The
 * selections pair a store list with a kind filter, and the trace walk asks its filter by handle.
 */
#include "net/objdup/objects/do_filters.h"

#include "net/objdup/classes/classes_table.h"
#include "net/objdup/classes/do_class.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/duplicated_object.h"
#include "net/runtime/result.h"
#include "net/runtime/scheduler.h"

namespace net {

namespace {

DuplicatedObject* asObject(DORefTarget* target)
{
    return dynamic_cast<DuplicatedObject*>(target);
}

DuplicatedObject* resolve(DOHandle handle)
{
    DOCore* core = DOCore::GetInstance();
    return core && core->GetStore() ? core->GetStore()->Find(handle) : nullptr;
}

constexpr DOHandle firstOf(std::uint32_t classID)
{
    return classID << kClassIDShift;
}

constexpr DOHandle lastOf(std::uint32_t classID)
{
    // The run ends one below the next class's first handle: for class 5 that is (6 <<
    // kClassIDShift) - 1. From kMaxClassID on there is no next class to subtract from, so the
    // largest handle closes the run.
    return classID >= kMaxClassID ? 0xFFFFFFFFu : ((classID + 1) << kClassIDShift) - 1;
}

}  // namespace

bool DOFilterByClassID::AcceptHandle(DOHandle handle)
{
    return HandleClassID(handle) == m_uiClassID;
}

bool DOFilterByClassID::AcceptObject(DORefTarget* object)
{
    return object && HandleClassID(object->GetHandle()) == m_uiClassID;
}

DOHandle DOFilterByClassID::GetFirstHandle()
{
    return firstOf(m_uiClassID);
}

DOHandle DOFilterByClassID::GetLastHandle()
{
    return lastOf(m_uiClassID);
}

bool DOFilterByKind::IsKind(std::uint32_t classID)
{
    // The starting value 0xFFFFFFFF is no class id a handle can carry, so the first question
    // reaches the table. Asking for 7, 7, 9, 7 costs three lookups, as a single answer is kept.
    if (classID == m_uiLastAsked)
        return m_bLastAnswer;
    ++m_uiLookups;
    m_uiLastAsked = classID;
    m_bLastAnswer = DOClassesTable::IsAKindOf(MakeHandle(classID, 0), m_uiClassID);
    return m_bLastAnswer;
}

bool DOFilterByKind::AcceptHandle(DOHandle handle)
{
    return IsKind(HandleClassID(handle));
}

bool DOFilterByKind::AcceptObject(DORefTarget* target)
{
    DuplicatedObject* object = asObject(target);
    return object && object->IsAKindOf(m_uiClassID);
}

DOHandle DOFilterByKind::GetFirstHandle()
{
    // Starts at the top so that a matching class lowers it. With no match it stays above the 0
    // from GetLastHandle, which makes the range empty.
    DOHandle first = 0xFFFFFFFFu;
    for (std::uint32_t id = 0; id < DOClassesTable::GetSize(); ++id) {
        DOClass* doClass = DOClassesTable::GetDOClass(id);
        if (doClass && doClass->IsAKindOf(m_uiClassID) && firstOf(id) < first)
            first = firstOf(id);
    }
    return first;
}

DOHandle DOFilterByKind::GetLastHandle()
{
    DOHandle last = 0;
    bool any = false;
    for (std::uint32_t id = 0; id < DOClassesTable::GetSize(); ++id) {
        DOClass* doClass = DOClassesTable::GetDOClass(id);
        if (doClass && doClass->IsAKindOf(m_uiClassID) && (!any || lastOf(id) > last)) {
            last = lastOf(id);
            any = true;
        }
    }
    return last;
}

DOFilterAnd::~DOFilterAnd()
{
    if (m_pA)
        m_pA->ReleaseRef();
    if (m_pB)
        m_pB->ReleaseRef();
}

bool DOFilterAnd::AcceptHandle(DOHandle handle)
{
    // A missing operand refuses everything, although the range methods below treat it as no bound.
    return m_pA && m_pB && m_pA->AcceptHandle(handle) && m_pB->AcceptHandle(handle);
}

bool DOFilterAnd::AcceptObject(DORefTarget* object)
{
    return m_pA && m_pB && m_pA->AcceptObject(object) && m_pB->AcceptObject(object);
}

DOHandle DOFilterAnd::GetFirstHandle()
{
    DOHandle a = m_pA ? m_pA->GetFirstHandle() : 0;
    DOHandle b = m_pB ? m_pB->GetFirstHandle() : 0;
    // The overlap begins at the later of the two starts. Runs that do not meet give a first handle
    // above the last, again an empty range.
    return a > b ? a : b;
}

DOHandle DOFilterAnd::GetLastHandle()
{
    DOHandle a = m_pA ? m_pA->GetLastHandle() : 0xFFFFFFFFu;
    DOHandle b = m_pB ? m_pB->GetLastHandle() : 0xFFFFFFFFu;
    return a < b ? a : b;
}

DOFilterNot::~DOFilterNot()
{
    if (m_pA)
        m_pA->ReleaseRef();
}

bool DOFilterNot::AcceptHandle(DOHandle handle)
{
    // Without an operand nothing is refused.
    return !(m_pA && m_pA->AcceptHandle(handle));
}

bool DOFilterNot::AcceptObject(DORefTarget* object)
{
    return !(m_pA && m_pA->AcceptObject(object));
}

bool DOFilterMasters::AcceptHandle(DOHandle handle)
{
    DuplicatedObject* object = resolve(handle);
    if (!object) {
        SystemError::SignalError(ResultCode::kObjectNotFoundWarning);
        return false;
    }
    if (!object->IsAKindOf(CoreClassIDs::RootDO())) {
        SystemError::SignalError(ResultCode::kMismatchedTypes);
        return false;
    }
    return object->IsADuplicationMaster();
}

bool DOFilterMasters::AcceptObject(DORefTarget* object)
{
    return object && object->IsADuplicationMaster();
}

bool DOFilterWellKnown::AcceptHandle(DOHandle handle)
{
    // Comparing with the flag lets one class select either the well-known handles or all the
    // others.
    return IsWellKnownHandle(handle) == m_bWellKnown;
}

bool DOFilterWellKnown::AcceptObject(DORefTarget* target)
{
    DuplicatedObject* object = asObject(target);
    return object && object->IsWellKnown() == m_bWellKnown;
}

namespace Selections {

void OfAllDOs(SelectionIterator& iterator)
{
    iterator.SelectFromStore(ObjectStore::AllObjects);
    DOFilter* filter = new DOFilterByKind(CoreClassIDs::RootDO());
    iterator.SetDOFilter(filter);
    // Our reference goes after the hand-over; releasing it earlier could destroy the filter before
    // the iterator has it.
    filter->ReleaseRef();
    iterator.Restart();
}

void OfStations(SelectionIterator& iterator, std::uint32_t which)
{
    iterator.SelectFromStore(which == 1 ? ObjectStore::Duplicas : ObjectStore::Masters);
    DOFilter* filter = new DOFilterByKind(CoreClassIDs::Station());
    iterator.SetDOFilter(filter);
    filter->ReleaseRef();
    iterator.Restart();
}

}  // namespace Selections

void TraceDOs(std::uint32_t flags, DOFilter* filter)
{
    CoreLock lock;
    DOCore* core = DOCore::GetInstance();
    if (!core || !core->GetStore())
        return;
    for (DuplicatedObject* object : core->GetStore()->Snapshot(ObjectStore::AllObjects))
        if (!filter || filter->AcceptHandle(object->GetHandle()))
            object->Trace(flags);
}

}  // namespace net
