// Joining a session: JobJoinSession on the joining station (connect to the
// master, send the JOIN_REQUEST, wait for the welcome and for the session's
// objects), and on the master the job that admits the station (check,
// authenticate, create its Station object, welcome it, hand the object over,
// wait until it participates). Both have a deadline.
#pragma once

#include <cstdint>

#include "net/objdup/core/do_core.h"
#include "net/objdup/jobs/join_success.h"
#include "net/objdup/jobs/step_sequence_job.h"
#include "net/objdup/operations/operation.h"
#include "net/objdup/protocol/join_authentication.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/call_context.h"
#include "net/runtime/do_ref.h"
#include "net/runtime/station_url.h"

namespace net {

class EndPoint;

class JobJoinSession : public StepSequenceJob, public JoinResponseListener {
public:
    static constexpr std::uint32_t kConnectTimeoutMs = 30000;
    // The whole join, whatever its step.
    static constexpr std::uint32_t kDeadlineMs = 30000;
    static constexpr std::uint32_t kPollMs = 50;
    // How long the master's answer to the join request is waited for: this
    // long, or twice the connection's silence limit on a slower line (a join
    // over a slow, lossy line takes several of its round trips).
    static constexpr std::uint32_t kResponseWaitMs = 10000;
    // How long a join may take at most, on both sides (process-wide).
    static std::uint32_t GetDeadline();
    static void SetDeadline(std::uint32_t ms);
    // How long the master's URLs are dialled for (process-wide).
    static std::uint32_t GetConnectTimeout();
    static void SetConnectTimeout(std::uint32_t ms);

    JobJoinSession(const StationURLList& urls, std::uint32_t callID);
    ~JobJoinSession() override;
    void ExecuteInCore() override;
    void ReleaseCoreResources() override;
    void PreStep() override;

    // The record this station sends (tests change the version words).
    static JoinAuthenticationInfo& GetAuthentication();

    void OnJoinResponse(std::uint8_t response, DOHandle station, DOHandle master,
                        const std::vector<std::pair<DOHandle, StationURLList>>& urls, Message& message) override;
    void OnParticipantsResponse(Message& message, std::uint8_t accepted) override;

    void InitiateConnection();
    void ProcessConnectionResult();
    void SendJoinRequest();
    void WaitForResponse();
    std::uint32_t ResponseWaitMs() const;
    void ProcessWelcome();
    void WaitForJoinTermination();
    void JoinSuccess();
    void JoinFailed();
    // Fails the join, saying in the trace what it waited for.
    void FailBecause(const char* reason);
    void JoinDenied();
    void InitiateDisconnect();
    void CompleteDisconnect();
    void CompleteJob();

    std::uint32_t GetOutcome() const { return m_uiOutcome; }
    // 0 no answer yet, 1 welcomed, 2 or 3 denied, 4 and 5 the participants.
    std::uint8_t GetResponse() const { return m_byResponse; }
    const StationURLList& GetURLs() const { return m_urls; }

private:
    StationURLList m_urls;
    EndPoint* m_pEndPoint = nullptr;
    std::uint8_t m_byResponse = 0;
    DOHandle m_uiOwnStation = 0;
    DOHandle m_uiMasterStation = 0;
    std::uint32_t m_uiCallID;
    CallContext* m_pConnectCall;
    CallContext* m_pDisconnectCall;
    std::uint32_t m_uiOutcome = 0;
    TimeValue m_tStarted;
    TimeValue m_tDeadline;
    TimeValue m_tRequestSent = 0;
    const char* m_szFailure = nullptr;
    bool m_bRegistered = false;
};

// What the master does with a JOIN_REQUEST: one admission job per request.
class JoinRequestHandler : public JoinRequestProcessor {
public:
    void ProcessJoinRequest(DOHandle source, EndPoint* endPoint, const JoinAuthenticationInfo& info,
                            const StationIdentificationRecord& identification) override;
    // The handler every protocol of the process uses.
    static JoinRequestHandler& Instance();
    // Application approval of a join (null approves); may set the decision.
    using ApprovalCallback = void (*)(class JoinSessionOperation& operation);
    static void SetApprovalCallback(ApprovalCallback callback);
    static ApprovalCallback GetApprovalCallback();
};

class JoinSessionOperation : public Operation, public JoinOperation {
public:
    enum Decision : std::uint32_t { Undecided = 0, Deferred = 1, Approved = 2, Denied = 3 };
    JoinSessionOperation(DOHandle station, DuplicatedObject* joining);
    std::uint32_t GetType() const override { return JoinSession; }
    const char* GetName() const override { return "JoinSession"; }
    void End(std::uint32_t value) override;

    std::uint32_t m_uiDecision = Undecided;
    std::uint32_t m_uiDelayMs = 0;
};

// The master's side of one join; its job and step names are those of the
// join request processing.
class JoinRequestJob : public StepSequenceJob {
public:
    static constexpr std::uint32_t kDeadlineMs = 30000;
    static constexpr std::uint32_t kPollMs = 50;

    JoinRequestJob(EndPoint* endPoint, const JoinAuthenticationInfo& info,
                   const StationIdentificationRecord& identification);
    ~JoinRequestJob() override;
    void ExecuteInCore() override;
    void ReleaseCoreResources() override;
    void PreStep() override;

    void ReceivedRequest();
    void CheckStationState();
    void AuthenticateRequest();
    void CreateStation();
    void ApproveJoinOperation();
    void InitiateConnection();
    void CompleteConnection();
    void WelcomeStation();
    void MigrateStation();
    void WaitForParticipating();
    void AddStationToSession();
    void JoinSuccess();
    void JoinDenied();
    void JoinFailed();

    DOHandle GetNewStation() const { return m_uiStation; }

private:
    void DropStation();
    static void OnConnectionAccepted(const Result& outcome, void* argument);

    EndPoint* m_pEndPoint;
    JoinAuthenticationInfo m_info;
    StationIdentificationRecord m_identification;
    DOHandle m_uiStation = 0;
    JoinSessionOperation* m_pOperation = nullptr;
    SystemComponent::UseLock* m_pUse = nullptr;
    bool m_bParticipating = false;
    TimeValue m_tStarted;
    TimeValue m_tDeadline;
    // The last step before a failure, which the failure's trace names.
    const char* m_szLastStep = nullptr;
};

}  // namespace net
