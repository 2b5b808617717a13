// Recovery of one duplicated object whose master station failed: ask the
// promotion referee to elect a new master, apply it to the object, then
// confirm the election when this station became the master, or decline it
// when the object refused the change.
#pragma once

#include <cstdint>

#include "net/objdup/calls/do_call_context.h"
#include "net/objdup/objects/station.h"
#include "net/runtime/do_ref.h"

namespace net {

class PromotionReferee;

class ObjectFaultRecovery {
public:
    enum State : std::uint32_t {
        Ready = 0,
        ElectionInProgress = 1,
        ElectionComplete = 2,
        ConfirmingElection = 3,
        FaultProcessingComplete = 4,
        PromotionDeclined = 5,
    };
    // The level of a master taken without an election.
    static constexpr std::uint8_t kUnelectedLevel = 255;
    // The object is logged with these trace flags when its election starts.
    static constexpr std::uint32_t kTraceFlags = 32;

    ObjectFaultRecovery();
    virtual ~ObjectFaultRecovery();
    ObjectFaultRecovery(const ObjectFaultRecovery&) = delete;
    ObjectFaultRecovery& operator=(const ObjectFaultRecovery&) = delete;

    // Begins, or begins again, the election for the object. The failed
    // station is taken from the object's master at the first start only.
    void Start(DuplicatedObject* object);
    // Runs the step of the current state; true when the state changed.
    bool Step();
    bool IsComplete() const { return m_uiState == FaultProcessingComplete; }

    std::uint32_t GetState() const { return m_uiState; }
    DuplicatedObject* GetTarget() const;
    DOHandle GetFaultedStation() const { return m_uiFaultedStation; }
    DOHandle GetNewMaster() const { return m_uiNewMaster; }
    std::uint8_t GetMasterLevel() const { return m_byMasterLevel; }
    DOHandle GetRefereeHandle() const { return m_uiRefereeHandle; }
    RMCContext* GetCall() const { return m_pCall; }

private:
    void StepElectionInProgress();
    void StepElectionComplete();
    void StepConfirmingElection();
    // After a failed call: start again while the referee is known, else
    // finish.
    void Restart();
    PromotionReferee* Referee(DORef& ref) const;

    std::uint32_t m_uiState = Ready;
    DORef m_refTarget;
    DOHandle m_uiFaultedStation = 0;
    DOHandle m_uiNewMaster = 0;
    std::uint8_t m_byMasterLevel = 0;
    RMCContext* m_pCall;
    DOHandle m_uiRefereeHandle = 0;
};

}  // namespace net
