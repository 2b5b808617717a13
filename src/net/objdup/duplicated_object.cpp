/*
 * Decides mastership by comparing an object's master station with one process-wide local station
 * handle, and lets fault recovery run only on objects flagged as taking part.
 */
#include "net/objdup/duplicated_object.h"

namespace net {

namespace {
// 0 means none known. A reader that loads a new handle also sees what was written before it was
// stored.
std::atomic<DOHandle> localStation{0};
}  // namespace

bool DuplicatedObject::IsADuplicationMaster() const
{
    DOHandle master = GetMasterStation();
    if (master == 0)
        return false;
    DOHandle local = 0;
    if (!Station::GetLocalStationHandle(&local))
        return true;
    return master == local;
}

void DuplicatedObject::Trace(std::uint32_t) {}

bool DuplicatedObject::RecoverFromFault(DOHandle newMaster, std::uint8_t level)
{
    if (!(GetFlagByte() & kFlagTakesPart))
        return false;
    return ExecuteFaultRecovery(newMaster, level);
}

bool Station::GetLocalStationHandle(DOHandle* handle)
{
    DOHandle local = localStation.load(std::memory_order_acquire);
    if (handle)
        *handle = local;
    return local != 0;
}

void Station::SetLocalStationHandle(DOHandle handle)
{
    localStation.store(handle, std::memory_order_release);
}

bool Station::IsConnectionFaulty()
{
    return false;
}

}  // namespace net
