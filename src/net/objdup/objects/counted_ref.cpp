/*
 * Refers to a duplicated object by handle and pointer, and keeps the object's relevance and holder
 * counts in step as chosen by the bits of m_byCounting. Copying, assigning and resetting all pass
 * through Acquire and Release, which take the core lock and ignore null.
 */
#include "net/objdup/objects/counted_ref.h"

#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/duplicated_object.h"
#include "net/runtime/scheduler.h"

namespace net {

CountedRef::CountedRef(std::uint8_t counting, std::uint8_t access) : m_byAccess(access), m_byCounting(counting) {}

CountedRef::CountedRef(const CountedRef& other) : m_byAccess(other.m_byAccess), m_byCounting(other.m_byCounting)
{
    m_uiHandle = other.m_uiHandle;
    m_pObject = other.m_pObject;
    Acquire(m_pObject, m_byCounting);
}

CountedRef& CountedRef::operator=(const CountedRef& other)
{
    if (this == &other)
        return *this;
    DuplicatedObject* previous = m_pObject;
    m_pObject = other.m_pObject;
    m_uiHandle = other.m_uiHandle;
    // Counted in this reference's own mode, which assignment leaves unchanged, so the later
    // release matches it.
    Acquire(m_pObject, m_byCounting);
    Release(previous, m_byCounting);
    return *this;
}

CountedRef::~CountedRef()
{
    Reset();
}

void CountedRef::Assign(DuplicatedObject* object)
{
    DuplicatedObject* previous = m_pObject;
    m_pObject = object;
    m_uiHandle = object ? object->GetHandle() : 0;
    // The new object is acquired before the old one is released. Assigning the same object again
    // takes its count from 1 to 2 and back, never through 0.
    Acquire(object, m_byCounting);
    Release(previous, m_byCounting);
}

void CountedRef::AssignHandle(DOHandle handle)
{
    DuplicatedObject* object = nullptr;
    if (handle) {
        CoreLock lock;
        DOCore* core = DOCore::GetInstance();
        if (core && core->GetStore())
            object = core->GetStore()->Find(handle);
    }
    Assign(object);
    // Assign stores 0 when no object was found; the handle is put back so that it is kept even
    // without a pointer.
    m_uiHandle = handle;
}

void CountedRef::Reset()
{
    DuplicatedObject* previous = m_pObject;
    m_pObject = nullptr;
    m_uiHandle = 0;
    Release(previous, m_byCounting);
}

void CountedRef::Acquire(DuplicatedObject* object, std::uint8_t counting)
{
    if (!object)
        return;
    CoreLock lock;
    if (counting & CountsRelevance)
        object->AcquireRelevance();
    if (counting & CountsHolders)
        object->AddHolder();
}

void CountedRef::Release(DuplicatedObject* object, std::uint8_t counting)
{
    if (!object)
        return;
    CoreLock lock;
    // Undone in the reverse order of Acquire, and the object is not touched after its Release.
    if (counting & CountsHolders)
        object->RemoveHolder();
    if (counting & CountsRelevance)
        object->Release();
}

}  // namespace net
