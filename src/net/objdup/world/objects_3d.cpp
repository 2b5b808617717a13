/*
 * Measures distances between 3D objects, passes items from one owner to another, and registers the
 * 3D classes. An owner change enters at OnChangeOwner, and ChangeOwner checks and stores it. If a
 * station is named, the item moves there too: the call is postponed, and once taken up again
 * OnChangeOwner reports how the move ended.
 */
#include "net/objdup/world/objects_3d.h"

#include <cmath>

#include "net/objdup/calls/call_register.h"
#include "net/objdup/calls/do_call_context.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/scheduler.h"

namespace net {

namespace {

Object3DModule objectModule;
Object3DKindsModule kindsModule;

DuplicatedObject* findObject(DOHandle handle)
{
    DOCore* core = DOCore::GetInstance();
    return core && core->GetStore() && handle ? core->GetStore()->Find(handle) : nullptr;
}

bool isMigrating(DOHandle object)
{
    DOCore* core = DOCore::GetInstance();
    if (!core || !core->GetProtocol())
        return false;
    DOCallContext* call = core->GetProtocol()->GetCallRegister().FindCallInProgress(DOCallContext::KindSystemCall,
                                                                                    object, 0);
    // The search hands out a reference to give back; afterwards the pointer is only compared with
    // null.
    if (call)
        call->ReleaseRef();
    return call != nullptr;
}

}  // namespace

float Duplicated3DObject::EstimateTo(DuplicatedObject* other)
{
    auto* object = dynamic_cast<Duplicated3DObject*>(other);
    if (!object)
        return -1.0f;
    float dx = m_dsPosition.m_f0 - object->m_dsPosition.m_f0;
    float dy = m_dsPosition.m_f1 - object->m_dsPosition.m_f1;
    float dz = m_dsPosition.m_f2 - object->m_dsPosition.m_f2;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void Item::OnChangeOwner(CallMethodOperation& op, std::uint32_t expectedOwner, std::uint32_t newOwner,
                         std::uint32_t station, bool* changed)
{
    // Taken up again while the item moves: the answer waits for the move.
    if (station && m_dsOwner.m_hOwner == newOwner && expectedOwner != newOwner) {
        // The owner is already the new one here, so ChangeOwner would refuse the call over its
        // outdated expected owner; this branch answers instead.
        if (isMigrating(GetHandle())) {
            op.Postpone(kMigrationWaitMs);
            return;
        }
        *changed = GetMasterStation() == station;
        return;
    }
    *changed = ChangeOwner(expectedOwner, newOwner, station, op);
}

bool Item::ChangeOwner(DOHandle expectedOwner, DOHandle newOwner, DOHandle station, CallMethodOperation& op)
{
    CoreLock lock;
    // When two calls expect the same owner, the first to replace it wins and the other is refused
    // here.
    if (expectedOwner != m_dsOwner.m_hOwner)
        return false;
    // When the present owner's object is found, the call must come from its master station.
    if (DuplicatedObject* owner = findObject(m_dsOwner.m_hOwner))
        if (owner->GetMasterStation() != op.GetStation())
            return false;
    DOHandle previous = m_dsOwner.m_hOwner;
    m_dsOwner.m_hOwner = newOwner;
    Update(&m_dsOwner);
    if (!station)
        return true;
    if (!EmigrateTo(station)) {
        // The move did not start, so the old owner is put back and updated again; otherwise the
        // item would show a new owner without having moved.
        m_dsOwner.m_hOwner = previous;
        Update(&m_dsOwner);
        return false;
    }
    op.Postpone(kMigrationWaitMs);
    return true;
}

void Object3DModule::RegisterClasses()
{
    Duplicated3DObjectDOClass::RegisterClass(DDLRegistration::TakeClassID());
}

void Object3DKindsModule::RegisterClasses()
{
    // With 10 as the next ID, the classes take 11, 12 and 13, and advancing by 4 leaves 14 for the
    // next registration.
    std::uint32_t base = DDLRegistration::GetNextClassID();
    CharacterDOClass::RegisterClass(base + 1);
    ItemDOClass::RegisterClass(base + 2);
    LandscapeElementDOClass::RegisterClass(base + 3);
    DDLRegistration::AdvanceClassIDs(4);
}

void Register3DObjectModules()
{
    // The kinds register after their base: modules register newest first.
    if (!kindsModule.IsLinked())
        kindsModule.Register();
    // The link checks keep a repeated call from registering a module twice.
    if (!objectModule.IsLinked())
        objectModule.Register();
}

}  // namespace net
