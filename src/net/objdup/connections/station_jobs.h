// The jobs that connect the core to another station and take a station out
// again. The station manager runs at most one of them per station.
#pragma once

#include <cstdint>
#include <vector>

#include "net/objdup/calls/do_call_context.h"
#include "net/objdup/jobs/context_job.h"
#include "net/objdup/jobs/step_sequence_job.h"
#include "net/runtime/call_context.h"
#include "net/runtime/do_ref.h"
#include "net/runtime/station_url.h"

namespace net {

class EndPoint;
class Operation;
class Station;

class StationJob : public StepSequenceJob {
public:
    enum Kind : std::uint32_t { KindConnect = 1, KindDisconnect = 2 };
    StationJob(const char* name, DOHandle station);
    ~StationJob() override;
    void ExecuteInCore() override;

    DOHandle GetStationHandle() const { return m_uiStation; }
    virtual Kind GetKind() const = 0;
    void Cancel() { m_bCancel = true; }
    bool IsCancelled() const { return m_bCancel; }
    // Tells the station manager once.
    void Done();

protected:
    DOHandle m_uiStation;
    bool m_bCancel = false;
    bool m_bDone = false;
};

class JobConnectStation : public StationJob {
public:
    // Tries of the incoming end point while waiting for the other side to
    // dial (100 ms apart).
    static constexpr std::uint32_t kWaitTries = 50;
    static constexpr std::uint32_t kConnectTimeoutMs = 30000;

    explicit JobConnectStation(DOHandle station);
    ~JobConnectStation() override;
    Kind GetKind() const override { return KindConnect; }
    void ReleaseCoreResources() override;
    void PreStep() override;

    // Runs once the connection is made (or has failed).
    void QueueDelayedConnect(Operation* operation);
    void AddWaitingJob(Job* job);

    void SelectConnectionTechnique();
    void TryConnectViaUndelete();
    void TryConnectViaInitialEndPoint();
    void TryConnectViaIncomingEndPoint();
    void TryWaitingForIncomingEndPoint();
    void TryConnectViaIncomingEndPointImpl();
    void TryConnectViaURLs();
    void RetrieveURLs();
    void WaitForURLs();
    void PrepareURLs();
    void DirectConnectViaURLs();
    void ProcessConnectionResult();
    void CompleteConnection();
    void ConnectOrphanStation();
    void ProcessConnectOrphanResult();
    void ConnectionSucceeded();
    void ConnectionFailed();
    void ConnectionCancelled();

private:
    void ReleaseWaiting();
    void DropOrphanCall();

    std::vector<Job*> m_vWaiting;
    std::vector<StepRecord> m_vTechniques;
    EndPoint* m_pEndPoint = nullptr;
    bool m_bCompleted = false;
    StationURLList m_urls;
    std::uint32_t m_uiTries = 0;
    CallContext* m_pConnectCall;
    RMCContext* m_pURLCall = nullptr;
    // The call the station's own object waits on (its datasets), held while
    // the job waits for it.
    CallContext* m_pOrphanCall = nullptr;
    bool m_bWaitingForPendingCall = false;
    std::uint32_t m_uiURLCount = 0;
    String m_astrURLs[5];
};

// After a station has gone, the station with the lowest handle listens on
// the well-known port too, so that stations that dial it still find the
// session.
class JobListenOnWellKnown : public ContextJob {
public:
    static constexpr std::uint32_t kRetries = 10;
    static constexpr std::uint32_t kDelayMs = 500;
    static void Start();
    void ExecuteInCore() override;

private:
    JobListenOnWellKnown() : ContextJob("JobListenOnWellKnown") {}
    std::uint32_t m_uiRetries = kRetries;
};

class JobDisconnectStation : public StationJob {
public:
    static constexpr std::uint32_t kPollMs = 100;
    // How long the end of the station's stream is waited for.
    static constexpr std::uint32_t kEOSWaitMs = 5000;
    // How long others may go on holding the station: a reference that is
    // never let go must not hold the disconnection for ever.
    static constexpr std::uint32_t kLastReferenceWaitMs = 10000;

    explicit JobDisconnectStation(Station* station);
    ~JobDisconnectStation() override;
    Kind GetKind() const override { return KindDisconnect; }
    void ReleaseCoreResources() override;
    void PreStep() override;

    void Init();
    void DeleteMainReference();
    void ReleaseSystemReferences();
    void WaitForLastReference();
    void QueueEOS();
    void WaitForEOS();
    void InitiateDisconnection();
    void CompleteDisconnection();
    void WaitForCancellationComplete();
    void CompleteCancellation();

    // The station's relevance count (1: only this job holds it), 0 when the
    // job holds no station.
    std::uint32_t GetStationRelevance() const;

private:
    static void OnDisconnected(const Result& outcome, void* argument);

    EndPoint* m_pEndPoint = nullptr;
    TimeValue m_tEOSStart = 0;
    TimeValue m_tReferenceWaitStart = 0;
    // Keeps the station object until the job is done with it.
    DORef m_refStation;
};

}  // namespace net
