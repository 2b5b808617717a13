/*
 * Sends requests about an object's duplication set as actions and carries them out where they
 * arrive. The stubs at the end call ddl::SendAction, and the On... handlers run at the receiver,
 * where a constructed master turns the request into a ChangeDupSetOperation.
 */
#include "net/objdup/objects/root_do.h"

#include "net/objdup/objects/station.h"
#include "net/objdup/operations/operations.h"

namespace net {

RootDO::RootDO()
{
    DOHandle handle = GetHandle();
    SetHandleClassID(handle, ddl::ClassIDOf<RootDO>::value);
    SetHandle(handle);
}

void RootDO::OnAddDuplicaLocation(std::uint32_t first, std::uint32_t station, bool refresh, std::uint32_t last)
{
    if (IsADuplica()) {
        // The master has moved: the request goes on to it.
        AddDuplicaLocation(first, station, refresh, last);
        return;
    }
    // The master's own station is refused, so it never enters its own duplication set through
    // here.
    if (!IsADuplicationMaster() || !HasFlags(FlagConstructed) || station == Station::GetLocalStationHandle())
        return;
    // A station already in the set would fail the next test and no operation would run. With
    // refresh it is taken out first, so it is added anew.
    if (refresh && GetDuplicationSet().Contains(station))
        GetDuplicationSet().Remove(station);
    if (!GetDuplicationSet().Contains(station)) {
        ChangeDupSetOperation operation(Station::GetLocalStationHandle(), this, station, true);
        ProcessOperation(operation);
    }
}

void RootDO::OnDeleteDuplica(std::uint32_t station)
{
    if (!IsADuplicationMaster() || !HasFlags(FlagConstructed))
        return;
    ChangeDupSetOperation operation(Station::GetLocalStationHandle(), this, station, false);
    ProcessOperation(operation);
}

void RootDO::OnRemoveFromCachedDuplicationSet(std::uint32_t station)
{
    RemoveFromCachedDuplicationSet(station);
}

bool RootDO::AddDuplicaLocation(std::uint32_t first, DOHandle station, bool refresh, std::uint32_t last)
{
    // The second argument is false for the two requests meant for the master and true for the one
    // sent to the duplication set.
    return ddl::SendAction<&RootDO::OnAddDuplicaLocation>(*this, false, first, station, refresh, last);
}

bool RootDO::DeleteDuplica(DOHandle station)
{
    return ddl::SendAction<&RootDO::OnDeleteDuplica>(*this, false, station);
}

bool RootDO::SendRemoveFromCachedDuplicationSet(DOHandle station)
{
    return ddl::SendAction<&RootDO::OnRemoveFromCachedDuplicationSet>(*this, true, station);
}

}  // namespace net
