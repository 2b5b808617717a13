/*
 * Builds the life-cycle operations, each a snapshot of the parameters that its executor reads back
 * through getters. Where the master matters, it is read from the target at construction, because
 * the operation itself may lead to a different one. The two changes that can name a station to be
 * connected first also provide a clone, so they can wait for it. The other classes here inherit
 * the null clone.
 */
#include "net/objdup/operations/operations.h"

#include "net/objdup/objects/duplicated_object.h"
#include "net/objdup/objects/station.h"

namespace net {

// The failed station is fixed here, so later changes of the target's master do not alter it. A
// null target gives 0.
FaultRecoveryOperation::FaultRecoveryOperation(DOHandle station, DuplicatedObject* target, DOHandle newMaster,
                                               std::uint8_t level)
    : Operation(station, target),
      m_uiNewMaster(newMaster),
      m_byLevel(level),
      m_uiFailedStation(target ? target->GetMasterStation() : 0)
{
    m_refNewMaster.AssignHandle(newMaster);
}

// The creation message is held as a bare pointer without a reference, so the caller must keep it
// alive while the operation may still read it.
AddToStoreOperation::AddToStoreOperation(DOHandle station, DuplicatedObject* target, bool localPublishing,
                                         Message* creation)
    : Operation(station, target), m_byLocalPublishing(localPublishing ? 1 : 0), m_pCreation(creation)
{
}

// With allDataSets set, the operation concerns every index and the given one no longer narrows it.
// The message pointer is borrowed.
UpdateDataSetOperation::UpdateDataSetOperation(DOHandle station, DuplicatedObject* target, bool allDataSets,
                                               std::uint8_t index, Message* message)
    : Operation(station, target), m_byAll(allDataSets ? 1 : 0), m_byIndex(index), m_pMessage(message)
{
}

RemoveFromStoreOperation::RemoveFromStoreOperation(DOHandle station, DuplicatedObject* target, bool notifyDuplicas,
                                                   bool second)
    : Operation(station, target), m_byNotify(notifyDuplicas ? 1 : 0), m_bySecond(second ? 1 : 0)
{
}

// The station list is taken by value and moved in, so the operation owns its list and a clone gets
// a separate one.
ChangeMasterStationOperation::ChangeMasterStationOperation(DOHandle station, DuplicatedObject* target,
                                                           DOHandle newMaster, std::vector<DOHandle> stations,
                                                           std::uint8_t changeNumber, bool closing)
    : Operation(station, target),
      m_uiNewMaster(newMaster),
      m_uiOldMaster(target ? target->GetMasterStation() : 0),
      m_vStations(std::move(stations)),
      m_uiChangeNumber(changeNumber),
      m_uiClosing(closing ? 1 : 0)
{
    m_refNewMaster.AssignHandle(newMaster);
}

DOHandle ChangeMasterStationOperation::GetParameterStation() const
{
    // A target mastered here needs no connection first. Otherwise the new master is named, unless
    // that is this station, which has no need to connect to itself.
    DuplicatedObject* target = GetTarget();
    if (target && target->IsADuplicationMaster())
        return 0;
    return m_uiNewMaster != Station::GetLocalStationHandle() ? m_uiNewMaster : 0;
}

Operation* ChangeMasterStationOperation::Clone() const
{
    auto* copy = new ChangeMasterStationOperation(GetStation(), GetTarget(), m_uiNewMaster, m_vStations,
                                                  static_cast<std::uint8_t>(m_uiChangeNumber), m_uiClosing != 0);
    // The constructor has just read the target's present master, which may have changed since this
    // operation was made, so the recorded one is put back.
    copy->m_uiOldMaster = m_uiOldMaster;
    copy->CopyBaseFrom(*this);
    return copy;
}

ChangeDupSetOperation::ChangeDupSetOperation(DOHandle station, DuplicatedObject* target, DOHandle dupStation,
                                             bool add, std::uint32_t value)
    : Operation(station, target), m_uiDupStation(dupStation), m_byAdd(add ? 1 : 0), m_uiValue(value)
{
    m_refStation.AssignHandle(dupStation);
}

DOHandle ChangeDupSetOperation::GetParameterStation() const
{
    // An added station must be reachable, whereas a removal can go ahead when the station is
    // already gone.
    return m_byAdd ? m_uiDupStation : 0;
}

Operation* ChangeDupSetOperation::Clone() const
{
    auto* copy = new ChangeDupSetOperation(GetStation(), GetTarget(), m_uiDupStation, m_byAdd != 0, m_uiValue);
    copy->m_uiReserved = m_uiReserved;
    // The constructor leaves this at 1. Without the copy, a removal set not to notify the duplicas
    // would notify them after its wait.
    copy->m_byNotify = m_byNotify;
    copy->CopyBaseFrom(*this);
    return copy;
}

// The null pointer selects the object overload of the base constructor, giving an operation
// without a target. Station 0 becomes the local station there, so the leaving station is read back
// already resolved.
LeaveSessionOperation::LeaveSessionOperation(DOHandle leavingStation) : Operation(leavingStation, nullptr) {}

CreateMasterOperation::CreateMasterOperation(DOHandle station, DuplicatedObject* target, std::uint32_t objectID)
    : Operation(station, target), m_uiObjectID(objectID)
{
}

}  // namespace net
