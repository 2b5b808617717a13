/*
 * Finds a new master for an object whose master station failed. An election for any other object
 * is sent as a remote call to the referee's master, with this station as candidate. If the referee
 * itself is the orphan, there is no arbiter, so a station is picked from the local store and the
 * result is written at once. The return value tells the caller which path was taken, and so
 * whether the outputs are already filled.
 */
#include "net/objdup/promotion_referee.h"

#include "net/runtime/result.h"
#include "net/runtime/scheduler.h"

namespace net {

namespace {

// Stored with release and loaded with acquire: a thread that sees a new handle also sees what its
// setter wrote before.
std::atomic<DOHandle> refereeHandle{0};

class IsStation : public DOSelectionPredicate {
public:
    bool Accept(DORefTarget* object) override { return dynamic_cast<Station*>(object) != nullptr; }
};

}  // namespace

DOHandle PublishedHandleOrZero(DOHandle handle)
{
    // Just the object id bits count, so a handle with other bits set is still refused when these
    // are 0.
    if ((handle & kObjectIDMask) == 0) {
        SystemError::SignalError(ResultCode::kInvalidOperation);
        return 0;
    }
    return handle;
}

DOHandle PromotionReferee::GetRefereeHandle()
{
    return refereeHandle.load(std::memory_order_acquire);
}

void PromotionReferee::SetRefereeHandle(DOHandle handle)
{
    refereeHandle.store(handle, std::memory_order_release);
}

PromotionReferee* PromotionReferee::CheckRef(const DORef& ref)
{
    return dynamic_cast<PromotionReferee*>(ref.GetObject());
}

void PromotionReferee::PrepareCall(DOCallContext& call)
{
    using F = DOCallContext;
    // The context may carry an earlier destination. All five destination flags are cleared before
    // the master flag is set again, so that one alone remains.
    call.ClearFlag(F::FlagToDuplicationSet | F::FlagToMasterStation | F::FlagToTargetStation | F::FlagToAllStations |
                   F::FlagToLocalStation);
    call.SetTargetStation(0);
    call.SetFlag(F::FlagToMasterStation | F::FlagNeedsAuthority);
    call.ClearFlag(F::FlagWaitForCompletion);
}

DOHandle PromotionReferee::ChooseStation(DOHandle failedStation)
{
    SelectionIterator stations;
    if (stations.SelectFromStore(DOStore::AllObjects)) {
        IsStation* predicate = new IsStation;
        stations.SetPredicate(predicate);
        if (predicate)
            predicate->ReleaseRef();
        for (stations.Restart(); stations.IsValid(); stations.Next()) {
            // The static cast relies on the predicate, which lets nothing but stations through.
            Station* station = static_cast<Station*>(stations.GetObject());
            if (station->GetHandle() != failedStation && !station->IsConnectionFaulty())
                return station->GetHandle();
        }
    }
    // Reached when no store is selected or no station qualifies; this station then takes over.
    DOHandle local = 0;
    Station::GetLocalStationHandle(&local);
    return local;
}

bool PromotionReferee::RequestElection(RMCContext& call, DOHandle* master, std::uint8_t* level, DOHandle object,
                                       DOHandle failedStation, std::uint8_t objectLevel)
{
    if (object == GetHandle()) {
        // The referee lost its own master: no one is left to ask.
        DOHandle chosen = ChooseStation(failedStation);
        // Level 7 becomes 8, while 255 stays 255.
        std::uint8_t own = GetMasterLevel();
        if (master)
            *master = chosen;
        // A level that wrapped to 0 would rank the new master below the old.
        if (level)
            *level = own == 255 ? own : static_cast<std::uint8_t>(own + 1);
        return true;
    }
    CoreLock lock;
    PrepareCall(call);
    bool masterHere = IsADuplicationMaster();
    // With the referee's master here, the candidacy goes out with priority 100 and no delay; from
    // elsewhere it carries priority 0 and 15000 ms.
    std::uint8_t priority = masterHere ? kMasterPriority : kCandidatePriority;
    std::uint16_t delay = masterHere ? kMasterDelayMs : kCandidateDelayMs;
    DOHandle local = 0;
    Station::GetLocalStationHandle(&local);
    ElectNewMaster(call, master, level, PublishedHandleOrZero(object), failedStation, objectLevel, local, priority,
                   delay);
    return false;
}

}  // namespace net
