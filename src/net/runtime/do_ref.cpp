/*
 * Keeps duplicated objects alive through counted references and walks selections of them. A DORef
 * takes its counts in Take and gives them back in Release; when that leaves no references, the
 * object goes to the current store for deletion. The store must be set before handles can resolve
 * or selections can be created by kind. A SelectionIterator steps a position through a selection,
 * and Settle keeps the first object that Accepts lets through in a DORef, so the object stays
 * referenced while the iterator stands on it.
 */
#include "net/runtime/do_ref.h"

#include <atomic>

#include "net/runtime/do_filter.h"
#include "net/runtime/globals.h"
#include "net/runtime/result.h"
#include "net/runtime/scheduler.h"

namespace net {

namespace {
// Borrowed: SetCurrent swaps the pointer and deletes no store.
std::atomic<DOStore*> currentStore{nullptr};

CriticalSection& relevanceLock()
{
    return RuntimeGlobals().relevanceLock;
}
}  // namespace

std::uint32_t DORefTarget::GetReferenceCount() const
{
    ScopedCS guard(relevanceLock());
    return m_uiReferences;
}

std::uint32_t DORefTarget::GetRelevanceCount() const
{
    ScopedCS guard(relevanceLock());
    return m_uiRelevance;
}

void DORefTarget::AddReference(bool relevant)
{
    ScopedCS guard(relevanceLock());
    ++m_uiReferences;
    if (relevant)
        ++m_uiRelevance;
}

// The counts are copied out under the same lock as the drop, so they are the values right after
// it; a separate getter call could already see another thread's change. Either pointer may be
// null, and a count already at 0 stays there.
void DORefTarget::DropReference(bool relevant, std::uint32_t* references, std::uint32_t* relevance)
{
    ScopedCS guard(relevanceLock());
    if (relevant && m_uiRelevance > 0)
        --m_uiRelevance;
    if (m_uiReferences > 0)
        --m_uiReferences;
    if (references)
        *references = m_uiReferences;
    if (relevance)
        *relevance = m_uiRelevance;
}

void DOStore::SetCurrent(DOStore* store)
{
    currentStore.store(store);
}

DOStore* DOStore::GetCurrent()
{
    return currentStore.load();
}

DORef::DORef(DOHandle handle)
{
    AssignHandle(handle);
}

DORef::DORef(const DORef& other)
{
    Assign(other);
}

DORef& DORef::operator=(const DORef& other)
{
    if (this != &other)
        Assign(other);
    return *this;
}

DORef::~DORef()
{
    Release();
}

// Overwrites m_pObject without releasing it, so callers must hold no object at this point.
void DORef::Take(DORefTarget* object)
{
    if (!object)
        return;
    ScopedCS guard(relevanceLock());
    ++object->m_uiReferences;
    if (m_byRelevant)
        ++object->m_uiRelevance;
    m_pObject = object;
}

// Keeps m_uiHandle, so a later Resolve can look the object up again. The pointer is cleared first,
// which makes a second call do nothing.
void DORef::Release()
{
    DORefTarget* object = m_pObject;
    if (!object)
        return;
    m_pObject = nullptr;
    bool last;
    {
        ScopedCS guard(relevanceLock());
        if (m_byRelevant && object->m_uiRelevance > 0)
            --object->m_uiRelevance;
        if (object->m_uiReferences > 0)
            --object->m_uiReferences;
        last = object->m_uiReferences == 0;
    }
    // Decided under the relevance lock but acted on after the guard is gone, so this call does not
    // hold that lock while the store deletes the object.
    if (last) {
        if (DOStore* store = DOStore::GetCurrent())
            store->DeleteObject(object);
    }
}

void DORef::AssignHandle(DOHandle handle)
{
    Release();
    m_uiHandle = handle;
    if (handle)
        Resolve();
}

// Does nothing when an object is already held. If the store does not find the handle, the
// reference stays empty but keeps the handle for another try.
void DORef::Resolve()
{
    DOStore* store = DOStore::GetCurrent();
    if (!m_uiHandle || !store || m_pObject)
        return;
    // Spans the lookup and Take, because the object found is not yet counted for this reference.
    CoreLock lock;
    Take(store->FindObject(m_uiHandle));
}

void DORef::AssignObject(DORefTarget* object)
{
    Release();
    m_uiHandle = object ? object->GetHandle() : 0;
    // The low 22 bits are the object id: 0x00400000 has id 0 and is refused, 0x00400001 has id 1
    // and is kept. After a refusal the handle is 0, but the object itself is still taken below.
    if (object && (m_uiHandle & kObjectIDMask) == 0) {
        SystemError::SignalError(ResultCode::kInvalidOperation);
        m_uiHandle = 0;
    }
    Take(object);
}

// The relevance flag is not copied: Take counts by this reference's own flag. When the other
// reference has a handle but no object, the store is asked again.
void DORef::Assign(const DORef& other)
{
    DORefTarget* object = other.m_pObject;
    DOHandle handle = other.m_uiHandle;
    Release();
    m_uiHandle = handle;
    if (object)
        Take(object);
    else if (handle)
        Resolve();
}

// The flag changes even with no object held, so that the next Take counts by it. Flag and count
// must move together, or Release would give back a relevance count that was not taken.
void DORef::ReleaseRelevance()
{
    if (!m_byRelevant)
        return;
    m_byRelevant = 0;
    if (!m_pObject)
        return;
    ScopedCS guard(relevanceLock());
    if (m_pObject->m_uiRelevance > 0)
        --m_pObject->m_uiRelevance;
}

void DORef::AcquireRelevance()
{
    if (m_byRelevant)
        return;
    m_byRelevant = 1;
    if (!m_pObject)
        return;
    ScopedCS guard(relevanceLock());
    ++m_pObject->m_uiRelevance;
}

// Starting too early is fine, since Accepts skips handles below the range.
std::uint32_t DOSelection::GetPositionAtOrAbove(DOHandle)
{
    return GetFirstPosition();
}

SelectionIterator::~SelectionIterator()
{
    m_refCurrent.Release();
    if (m_pSelection)
        m_pSelection->ReleaseRef();
    if (m_pPredicate)
        m_pPredicate->ReleaseRef();
    if (m_pDOFilter)
        m_pDOFilter->ReleaseRef();
}

void SelectionIterator::SetSelection(DOSelection* selection)
{
    // Acquired before the old one is released, so passing the selection already held cannot free
    // it.
    if (selection)
        selection->AcquireRef();
    if (m_pSelection)
        m_pSelection->ReleaseRef();
    m_pSelection = selection;
    Restart();
}

bool SelectionIterator::SelectFromStore(std::uint32_t kind)
{
    DOStore* store = DOStore::GetCurrent();
    DOSelection* selection = store ? store->CreateSelection(kind) : nullptr;
    if (!selection)
        return false;
    SetSelection(selection);
    // Gives back the reference that came with the new selection; SetSelection took the iterator's
    // own.
    selection->ReleaseRef();
    return true;
}

void SelectionIterator::SetPredicate(DOSelectionPredicate* predicate)
{
    if (predicate)
        predicate->AcquireRef();
    if (m_pPredicate)
        m_pPredicate->ReleaseRef();
    m_pPredicate = predicate;
}

// Does not move the iterator: call Restart to walk the new range from its start. Null widens the
// bounds to the whole handle space again.
void SelectionIterator::SetDOFilter(DOFilter* filter)
{
    if (filter)
        filter->AcquireRef();
    if (m_pDOFilter)
        m_pDOFilter->ReleaseRef();
    m_pDOFilter = filter;
    // Walking a class's kinds means a walk over the class table: once per
    // filter, not once per object.
    m_uiFirstHandle = filter ? filter->GetFirstHandle() : 0;
    m_uiLastHandle = filter ? filter->GetLastHandle() : 0xFFFFFFFFu;
}

// The predicate runs last, on objects that passed the other tests.
bool SelectionIterator::Accepts(DORefTarget* object) const
{
    if (!object)
        return false;
    if (m_pDOFilter) {
        DOHandle handle = object->GetHandle();
        if (handle < m_uiFirstHandle || handle > m_uiLastHandle || !m_pDOFilter->AcceptObject(object))
            return false;
    }
    if (m_bFilter && (!(object->GetFlagByte() & DORefTarget::kFlagTakesPart) || !object->IsADuplicationMaster()))
        return false;
    return !m_pPredicate || m_pPredicate->Accept(object);
}

// Tests the current position before moving on, so Next has to step first. When nothing more
// passes, m_refCurrent stays empty and the position equals m_uiEnd.
void SelectionIterator::Settle()
{
    m_refCurrent.Release();
    while (m_pSelection && m_uiPosition != m_uiEnd) {
        DORefTarget* object = m_pSelection->GetAt(m_uiPosition);
        // Selections run in handle order: past the last handle nothing more
        // can pass.
        if (object && m_pDOFilter && object->GetHandle() > m_uiLastHandle) {
            m_uiPosition = m_uiEnd;
            break;
        }
        if (Accepts(object)) {
            m_refCurrent.AssignObject(object);
            return;
        }
        m_uiPosition = m_pSelection->GetNextPosition(m_uiPosition);
    }
}

void SelectionIterator::Restart()
{
    if (!m_pSelection) {
        m_refCurrent.Release();
        m_uiPosition = 0;
        m_uiEnd = 0xFFFFFFFFu;
        return;
    }
    m_uiEnd = m_pSelection->GetEndPosition();
    if (!m_pDOFilter)
        m_uiPosition = m_pSelection->GetFirstPosition();
    else if (m_uiFirstHandle > m_uiLastHandle)
        m_uiPosition = m_uiEnd;  // bounds that admit no handle
    else
        m_uiPosition = m_pSelection->GetPositionAtOrAbove(m_uiFirstHandle);
    Settle();
}

void SelectionIterator::Next()
{
    if (!m_pSelection || m_uiPosition == m_uiEnd)
        return;
    m_uiPosition = m_pSelection->GetNextPosition(m_uiPosition);
    Settle();
}

// Repeats the tests on the held object, so the answer turns false if the object has stopped
// passing since the iterator reached it.
bool SelectionIterator::IsValid() const
{
    DORefTarget* object = m_refCurrent.GetObject();
    return object && Accepts(object);
}

// Moves the iterator, so its earlier position is lost; call Restart before walking again.
std::uint32_t SelectionIterator::Count()
{
    std::uint32_t count = 0;
    for (Restart(); IsValid(); Next())
        ++count;
    return count;
}

}  // namespace net
