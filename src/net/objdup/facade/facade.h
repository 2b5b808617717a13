// The one object through which an application switches the object layer on
// and off. Constructing the facade brings up the Core, the class
// registrations, the Network, the "DOCore" and "Session" groups, the
// DOCore, the extensions, the expiry check of calls, the local session
// description and LAN discovery; Terminate (or the destructor, which waits
// for it) runs the teardown jobs.
//
//   SetApplicationRegistrationHook(&registerGame);  // names the product, links modules
//   MPCore* mp = new MPCore;                         // start-up
//   Session::CreateSession("race", true);            // or Session::Join(urls)
//   ...
//   delete mp;                                       // teardown, waited for
#pragma once

#include <cstdint>

#include "net/objdup/jobs/step_sequence_job.h"
#include "net/objdup/calls/do_call_context.h"
#include "net/runtime/call_context.h"
#include "net/runtime/time_value.h"

namespace net {

class CallContext;
class CallRegister;
class DOCore;
class DOFilter;
class DuplicatedObject;
class LANSessionDiscovery;

// Called once per process by the first facade: names the product
// (SetApplicationName) and links the application's class modules.
using ApplicationRegistrationHook = void (*)();
void SetApplicationRegistrationHook(ApplicationRegistrationHook hook);

class ProductDefinition {
public:
    virtual ~ProductDefinition() = default;
    // The product's own class module (the session clock).
    virtual bool RegisterModules();
    // Global discovery, then the session clock.
    virtual bool RegisterExtensions();
};

class ProductFacade {
public:
    // Ms a teardown may stand still; the station time-out (both settable).
    static std::uint32_t GetTerminationTimeout();
    static void SetTerminationTimeout(std::uint32_t ms);
    static std::uint32_t GetStationTimeout();
    static void SetStationTimeout(std::uint32_t ms);
    // The longest the destructor waits for the teardown (bounded, so that a
    // teardown that cannot end does not hang the caller).
    static constexpr std::int32_t kDestructorWaitMs = 60000;

    explicit ProductFacade(ProductDefinition* product);
    virtual ~ProductFacade();
    ProductFacade(const ProductFacade&) = delete;
    ProductFacade& operator=(const ProductFacade&) = delete;

    // Starts the teardown; false when one was started already.
    bool Terminate(CallContext* call);
    bool IsValid() const { return m_byValid != 0; }
    bool IsTerminating() const { return m_byTerminating != 0; }
    DOCore* GetDOCore() const { return m_pDOCore; }
    LANSessionDiscovery* GetDiscovery() const { return m_pDiscovery; }

    // The process-wide count of registrations of the class modules.
    static std::uint32_t GetRegistrationUsers();

private:
    friend class JobTerminateFacade;
    bool m_bRegistered = false;
    ProductDefinition* m_pProduct;
    std::uint8_t m_byValid = 0;
    std::uint8_t m_byTerminating = 0;
    LANSessionDiscovery* m_pDiscovery = nullptr;
    DOCore* m_pDOCore = nullptr;
};

class Vurn : public ProductFacade {
public:
    Vurn();
    ~Vurn() override;
};

// The game-facing holder of the facade.
class MPCore {
public:
    MPCore();
    ~MPCore();
    MPCore(const MPCore&) = delete;
    MPCore& operator=(const MPCore&) = delete;
    ProductFacade* GetFacade() const { return m_pFacade; }

private:
    ProductFacade* m_pFacade;
};

class JobTerminateDOCore : public StepSequenceJob {
public:
    static constexpr std::uint32_t kPollMs = 50;
    static constexpr std::uint32_t kStationLeakMs = 120000;
    // Far more than the job's own delays: a gap this long between two runs
    // is not counted as time without progress.
    static constexpr std::uint32_t kNotRunMs = 1000;
    // How long before its limit a group gives up a hand-over.
    static constexpr std::uint32_t kHandOverMarginMs = 1000;

    JobTerminateDOCore();
    ~JobTerminateDOCore() override;
    void ExecuteInCore() override;
    void ReleaseCoreResources() override;

    void WaitUntilReadyToTerminate();
    void SyncTermination();
    void SetTerminatingState();
    void ClearUserDOs();
    void SetStationLeavingFlag();
    void ClearNonWellKnownCoreDOs();
    void GenericExecutionStep();
    void ReportDOCoreCorruption();

    std::uint32_t GetGroup() const { return m_uiGroup; }

private:
    // The time a step may go without progress (0: no limit).
    static std::uint32_t GetLimit();
    bool TimedOut() const;
    // One pass over the group; true when it is done.
    bool ClearGroup(std::uint32_t group);
    bool ClearGroupOf(DOCore& core, std::uint32_t group, DOFilter& filter, DOHandle local);
    bool WithdrawSession(DOCore& core);
    void Progress() { m_tProgress = Time::GetTime(); }
    // A hand-over (of an object or of the session) that no station has taken
    // a second before the step's limit is given up, and nothing more is handed
    // over: a stalled or lost station would hold the group until the limit
    // and a report of corruption. The pending one ends and the object goes.
    bool HandOversGivenUp();
    void EndHandOver(CallRegister* calls, DuplicatedObject& object);

    RMCContext* m_pCall = nullptr;
    std::uint32_t m_uiGroup = 1;
    TimeValue m_tProgress;
    bool m_bResult = false;
    bool m_bHandOversGivenUp = false;
    TimeValue m_tLastRun = 0;
};

class JobTerminateFacade : public StepSequenceJob {
public:
    static constexpr std::uint32_t kJobsWaitMs = 10000;

    JobTerminateFacade(ProductFacade* facade, std::uint32_t callID);
    ~JobTerminateFacade() override;

    void InitiateTeardown();
    void TerminateSessionGroup();
    void TerminateDOCoreGroup();
    void ClearTheStore();
    void StopToListen();
    void CompleteAllJobs();
    void WaitForJobsTermination();
    void TerminateStationConnectionManager();
    void DeleteDOCore();
    void CompleteTeardown();

private:
    ProductFacade* m_pFacade;
    std::uint32_t m_uiCallID;
    JobTerminateDOCore* m_pDOCoreJob = nullptr;
    TimeValue m_tJobsDeadline = 0;
};

}  // namespace net
