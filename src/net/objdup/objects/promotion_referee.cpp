/*
 * Holds both sides of a master election. On the asking station, RequestElection nominates the
 * local station and sends the call, unless the referee itself is the object that lost its master,
 * in which case a station is picked locally. On the receiving side, the On... methods work on one
 * election table keyed by object and failed station: a request looks up or waits for a winner, a
 * confirmation marks the entry and a refusal removes it. The handlers take the core lock before
 * touching that table. The referee handle and the decision callback are shared by the whole
 * process.
 */
#include "net/objdup/objects/promotion_referee.h"

#include <atomic>

#include "net/objdup/classes/classes_table.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/station.h"
#include "net/runtime/result.h"
#include "net/runtime/scheduler.h"

namespace net {

namespace {

// While this is null, every candidate is accepted.
std::atomic<PromotionReferee::DecisionCallback> decisionCallback{nullptr};

// Stored with release and loaded with acquire, so a thread that reads a new handle also sees what
// the setting thread wrote before publishing it.
std::atomic<DOHandle> refereeHandle{0};

// Lets only stations through the selection, which is what makes the static_cast in ChooseStation
// valid.
class IsStation : public DOSelectionPredicate {
public:
    bool Accept(DORefTarget* object) override { return dynamic_cast<Station*>(object) != nullptr; }
};

}  // namespace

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

PromotionReferee* PromotionReferee::Cast(DuplicatedObject* object)
{
    std::uint32_t classID = ddl::ClassIDOf<PromotionReferee>::value;
    // A null object and a class id of 0 take the error path as well; the static_cast is reached
    // only after the class check has passed.
    if (object && classID && object->IsAKindOf(classID))
        return static_cast<PromotionReferee*>(object);
    SystemError::SignalError(ResultCode::kInvalidConstruction);
    return nullptr;
}

void PromotionReferee::PrepareCall(DOCallContext& call)
{
    using F = DOCallContext;
    // The same context carries several calls in turn, so the old destination flags and target
    // station are cleared before the new destination is set; otherwise a leftover one would remain
    // beside it.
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
        // Gives up the reference that came with new. The loop below still filters through the
        // predicate, so from here on it lives by the iterator's hold on it.
        if (predicate)
            predicate->ReleaseRef();
        for (stations.Restart(); stations.IsValid(); stations.Next()) {
            Station* station = static_cast<Station*>(stations.GetObject());
            if (station->GetHandle() != failedStation && !station->IsConnectionFaulty())
                return station->GetHandle();
        }
    }
    // Reached when the selection fails or no station qualifies, so the caller still gets a
    // candidate to work with.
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
        // The referee is the object being recovered here, so the level comes from the referee
        // itself and objectLevel is not used. A level of 3 gives 4, while 255 stays 255.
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
    // The station that masters the referee bids with priority 100 and no delay; any other bids
    // with priority 0 and a delay of 15000 ms, which leaves time for a better candidate to ask.
    bool masterHere = IsADuplicationMaster();
    std::uint8_t priority = masterHere ? kMasterPriority : kCandidatePriority;
    std::uint16_t delay = masterHere ? kMasterDelayMs : kCandidateDelayMs;
    DOHandle local = 0;
    Station::GetLocalStationHandle(&local);
    // Each station proposes itself as the candidate. The result of the stub is not passed on: a
    // caller learns of a call that was never issued from the state of its context, as fault
    // recovery does when it finds the call Available.
    ElectNewMaster(call, master, level, PublishedHandleOrZero(object), failedStation, objectLevel, local, priority,
                   delay);
    return false;
}

bool PromotionReferee::ElectNewMaster(RMCContext& call, DOHandle* electedStation, std::uint8_t* masterLevel,
                                      DOHandle object, DOHandle failedStation, std::uint8_t objectLevel,
                                      DOHandle candidate, std::uint8_t priority, std::uint16_t delayMs)
{
    // The two output pointers go last, after the inputs, in the order of the parameters of
    // OnElectNewMaster.
    return ddl::Invoke<&PromotionReferee::OnElectNewMaster>(call, PublishedHandleOrZero(GetHandle()), object,
                                                            failedStation, objectLevel, candidate, priority, delayMs,
                                                            electedStation, masterLevel);
}

bool PromotionReferee::ConfirmElection(RMCContext& call, DOHandle object, DOHandle failedStation,
                                       DOHandle newMaster)
{
    return ddl::Invoke<&PromotionReferee::OnConfirmElection>(call, PublishedHandleOrZero(GetHandle()), object,
                                                             failedStation, newMaster);
}

bool PromotionReferee::DeclinePromotion(RMCContext& call, DOHandle object, DOHandle failedStation)
{
    return ddl::Invoke<&PromotionReferee::OnDeclinePromotion>(call, PublishedHandleOrZero(GetHandle()), object,
                                                              failedStation);
}

void PromotionReferee::SetDecisionCallback(DecisionCallback callback)
{
    decisionCallback.store(callback);
}

void PromotionReferee::OnConfirmElection(CallMethodOperation&, std::uint32_t object, std::uint32_t failed,
                                         std::uint32_t)
{
    CoreLock lock;
    // The entry is found by object and failed station alone; the new master sent along is not
    // looked at.
    m_oElections.Mark(object, failed);
}

void PromotionReferee::OnDeclinePromotion(CallMethodOperation&, std::uint32_t object, std::uint32_t failed)
{
    CoreLock lock;
    // Uses the same pair as the lookup in OnElectNewMaster, so the refusal removes the election
    // that the request created.
    m_oElections.Remove(object, failed);
}

void PromotionReferee::OnElectNewMaster(CallMethodOperation& op, std::uint32_t object, std::uint32_t failed,
                                        std::uint8_t objectLevel, std::uint32_t candidate, std::uint8_t priority,
                                        std::uint16_t delayMs, std::uint32_t* elected, std::uint8_t* level)
{
    // Held to the end of the method, so the decision callback also runs under the core lock.
    CoreLock lock;
    // Acceptance is the default: it stands when no callback is set or when the candidate is not in
    // this station's store, since the callback needs the station object.
    std::uint8_t accepted = 1;
    DecisionCallback decide = decisionCallback.load();
    DOCore* core = DOCore::GetInstance();
    DuplicatedObject* station = core && core->GetStore() ? core->GetStore()->Find(candidate) : nullptr;
    if (station && decide)
        accepted = decide(station, candidate, priority);
    // A refused candidate still enters the table, but with the lowest priority and a delay of
    // 65535 ms against the usual 15000, so others have longer to get ahead of it.
    if (!accepted) {
        priority = 0;
        delayMs = kRefusedDelayMs;
    }
    std::uint32_t progress = 0;
    std::uint8_t electedLevel = 0;
    // The new master must rank above the old one, so level 7 becomes 8; 255 is kept because adding
    // one would wrap it to 0.
    std::uint8_t nextLevel = objectLevel == 255 ? objectLevel : static_cast<std::uint8_t>(objectLevel + 1);
    std::uint32_t value = m_oElections.Lookup(object, failed, candidate, nextLevel, delayMs, priority, &progress,
                                              &electedLevel);
    // Zero means that there is no winner yet. The call is postponed instead of answered, and
    // neither output is written.
    if (value == 0) {
        op.Postpone(progress < kMaxPostponeMs ? progress + kPostponeExtraMs : kMaxPostponeMs);
        return;
    }
    *elected = value;
    *level = electedLevel;
}

}  // namespace net
