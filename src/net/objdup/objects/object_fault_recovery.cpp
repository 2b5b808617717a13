/*
 * Moves a recovery forward one state at a time, with a single call context reused for the
 * election, its confirmation or its refusal. Start either settles the outcome at once or leaves a
 * call pending whose results land directly in the new master and level fields. The owner then
 * calls Step repeatedly until the state is FaultProcessingComplete. A failed election or
 * confirmation goes back through Restart, which needs the referee handle and target that Start
 * stored.
 */
#include "net/objdup/objects/object_fault_recovery.h"

#include "net/objdup/objects/promotion_referee.h"
#include "net/runtime/scheduler.h"

namespace net {

ObjectFaultRecovery::ObjectFaultRecovery() : m_pCall(new RMCContext) {}

ObjectFaultRecovery::~ObjectFaultRecovery()
{
    if (m_pCall) {
        {
            // A response that still arrives must not write into this object.
            CoreLock lock;
            m_pCall->ClearReturnValues();
        }
        m_pCall->ReleaseRef();
    }
}

DuplicatedObject* ObjectFaultRecovery::GetTarget() const
{
    return dynamic_cast<DuplicatedObject*>(m_refTarget.GetObject());
}

PromotionReferee* ObjectFaultRecovery::Referee(DORef& ref) const
{
    ref.AssignHandle(m_uiRefereeHandle);
    return PromotionReferee::CheckRef(ref);
}

void ObjectFaultRecovery::Start(DuplicatedObject* object)
{
    if (!object)
        return;
    // Declared before the pointer taken from it, so the reference stays in scope for as long as
    // the referee is used below.
    DORef ref(PromotionReferee::GetRefereeHandle());
    PromotionReferee* referee = PromotionReferee::CheckRef(ref);
    if (!referee) {
        // Nobody arbitrates: this station takes the object over.
        Station::GetLocalStationHandle(&m_uiNewMaster);
        m_byMasterLevel = kUnelectedLevel;
        m_refTarget.AssignObject(object);
        m_uiState = ElectionComplete;
        return;
    }
    if (!m_pCall) {
        m_uiState = FaultProcessingComplete;  // no memory for the call
        return;
    }
    if (!(object->GetFlagByte() & DORefTarget::kFlagTakesPart)) {
        m_uiState = ElectionComplete;
        return;
    }
    // Kept across restarts because the referee files an election under the object and failed
    // station pair; a retry must ask about the same pair even if the object names another master
    // by then.
    if (m_uiFaultedStation == 0)
        m_uiFaultedStation = object->GetMasterStation();
    object->Trace(kTraceFlags);
    m_uiRefereeHandle = PublishedHandleOrZero(referee->GetHandle());
    m_refTarget.AssignObject(object);
    bool decided = referee->RequestElection(*m_pCall, &m_uiNewMaster, &m_byMasterLevel, object->GetHandle(),
                                            m_uiFaultedStation, object->GetMasterLevel());
    // A decided election has already filled both fields, so no call is pending and the next Step
    // can apply the result.
    m_uiState = decided ? ElectionComplete : ElectionInProgress;
}

bool ObjectFaultRecovery::Step()
{
    std::uint32_t before = m_uiState;
    switch (m_uiState) {
    case ElectionInProgress: StepElectionInProgress(); break;
    case ElectionComplete: StepElectionComplete(); break;
    case ConfirmingElection: StepConfirmingElection(); break;
    // The reply to the refusal is not examined; one further step ends the recovery.
    case PromotionDeclined: m_uiState = FaultProcessingComplete; break;
    default: break;
    }
    // A failed election that is restarted can go from ElectionInProgress back to
    // ElectionInProgress, which reports false although a new call was issued.
    return m_uiState != before;
}

void ObjectFaultRecovery::Restart()
{
    DORef ref;
    if (!Referee(ref)) {
        m_uiState = FaultProcessingComplete;
        return;
    }
    m_pCall->Reset();
    // Ready lasts only until Start runs, since Start leaves another state on each of its paths for
    // a non-null object.
    m_uiState = Ready;
    if (DuplicatedObject* target = GetTarget())
        Start(target);
    else
        m_uiState = FaultProcessingComplete;
}

void ObjectFaultRecovery::StepElectionInProgress()
{
    switch (m_pCall->GetState()) {
    case CallContext::CallSuccess:
        m_uiState = ElectionComplete;
        break;
    case CallContext::CallFailure:
    case CallContext::Available:  // nothing was issued: as good as failed
        Restart();
        break;
    default:
        break;
    }
}

void ObjectFaultRecovery::StepElectionComplete()
{
    DuplicatedObject* target = GetTarget();
    if (!target) {
        // Only an object that refuses every master change gets here without
        // a target; there is nothing to apply and nothing to tell.
        m_uiState = FaultProcessingComplete;
        return;
    }
    DORef ref;
    if (!target->RecoverFromFault(m_uiNewMaster, m_byMasterLevel)) {
        PromotionReferee* referee = Referee(ref);
        if (!referee || !m_pCall) {
            m_uiState = FaultProcessingComplete;
            return;
        }
        referee->DeclinePromotion(*m_pCall, PublishedHandleOrZero(target->GetHandle()), m_uiFaultedStation);
        m_uiState = PromotionDeclined;
        return;
    }
    DOHandle local = 0;
    Station::GetLocalStationHandle(&local);
    // Only the station that became master confirms; on the others the recovery ends here once the
    // object has taken the change.
    PromotionReferee* referee = m_uiNewMaster == local ? Referee(ref) : nullptr;
    if (!referee || !m_pCall) {
        m_uiState = FaultProcessingComplete;
        return;
    }
    {
        CoreLock lock;
        // An election settled inside RequestElection returned before the call was prepared, so its
        // target and flags are set here.
        PromotionReferee::PrepareCall(*m_pCall);
    }
    referee->ConfirmElection(*m_pCall, PublishedHandleOrZero(target->GetHandle()), m_uiFaultedStation,
                             m_uiNewMaster);
    m_uiState = ConfirmingElection;
}

void ObjectFaultRecovery::StepConfirmingElection()
{
    switch (m_pCall->GetState()) {
    case CallContext::CallSuccess:
        m_uiState = FaultProcessingComplete;
        break;
    case CallContext::CallFailure:
    case CallContext::CallCancelled:
    case CallContext::Available:
        // Left in Ready the recovery would never move again; elect anew, as
        // after a failed election call.
        Restart();
        break;
    default:
        break;
    }
}

}  // namespace net
