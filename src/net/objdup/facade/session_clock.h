// One time for the whole session: the clock object is mastered by the
// session master, whose local clock is the reference; every duplica learns
// its offset from SyncRequest calls answered with SyncResponse, and counts
// as synchronised after ten answers.
#pragma once

#include <cstdint>
#include <tuple>

#include "net/objdup/classes/registration.h"
#include "net/objdup/objects/root_do.h"
#include "net/runtime/session_time.h"

namespace net {

class Job;

class SessionClock : public ddl::DDLObject<SessionClock, RootDO> {
public:
    static constexpr const char* kClassName = "SessionClock";
    static constexpr std::uint32_t kSynchronisedAfter = SessionTime::kSampleCount;
    static constexpr std::uint32_t kFastPulseMs = SessionTime::kFastPulseMs;
    static constexpr std::uint32_t kSlowPulseMs = SessionTime::kSlowPulseMs;

    SessionClock();
    ~SessionClock() override;

    bool HasFirstClassFlag() const override { return true; }
    bool IsAcceptedWhileJoining() const override { return true; }
    void OnOperationEnd(Operation& operation) override;

    // The clock of the current core, or null.
    static SessionClock* GetInstance();
    static DOHandle GetWellKnownHandle();
    static void SetWellKnownHandle(DOHandle handle);
    // Session time of the current core's clock (0 without one); never 0 with
    // one.
    static TimeValue GetSessionTime();
    static bool IsClockSynchronised();
    // The creator a new session runs: the clock, synchronised, published.
    static bool CreateForSession();

    TimeValue GetTime();
    bool SetRate(float rate);
    void SetTime(TimeValue target);
    bool IsSynchronised() const { return m_bSynchronised; }
    std::uint32_t GetSampleCount() const { return m_uiSampleCount; }

    // One SyncRequest to the master (from the pulse job).
    void SendPulse();

    // The remote methods. Requests and answers are one-way and unreliable:
    // a lost one is replaced by the next pulse.
    void OnAdjustTime(CallMethodOperation& call, std::uint64_t delta);
    void OnSyncRequest(CallMethodOperation& call, std::uint64_t requestTime);
    void OnSyncResponse(CallMethodOperation& call, std::uint64_t requestTime, std::uint64_t masterTime,
                        std::uint32_t delay);
    // The answer to a request, once its delays are known: dl is the time the
    // answer waited here, d the time the request waited on the master.
    void ProcessSyncResponse(TimeValue now, std::uint64_t requestTime, std::uint64_t masterTime, std::uint32_t d,
                             std::uint32_t dl);

    // Process-wide, off unless set: the stations' latency figures are added
    // to the measured delays.
    static void SetLatencyCompensation(bool on);
    static bool IsLatencyCompensated();

    static constexpr std::uint32_t kRequestFlags = 0x41C;
    static constexpr std::uint32_t kResponseFlags = 0x1C;

    static constexpr auto Methods()
    {
        return std::make_tuple(ddl::Call<&SessionClock::OnAdjustTime>{"AdjustTime"},
                               ddl::Call<&SessionClock::OnSyncRequest>{"SyncRequest"},
                               ddl::Call<&SessionClock::OnSyncResponse>{"SyncResponse"});
    }
    static constexpr auto DataSets() { return std::tuple<>(); }

private:
    void StartPulse();
    void StopPulse();

    SessionTime m_time;
    bool m_bSynchronised = false;
    bool m_bRequestInProgress = false;
    TimeValue m_tRequestTime = 0;
    std::uint32_t m_uiSampleCount = 0;
    // The best round trip of the answers taken, and the best of the run of
    // answers left out since; -1 for none.
    std::int64_t m_i64BestRtt = -1;
    std::int64_t m_i64BestRejectedRtt = -1;
    std::uint32_t m_uiRejectedInARow = 0;
    Job* m_pPulseJob = nullptr;
};

using SessionClockDOClass = ddl::DDLClass<SessionClock, RootDOClass>;

// The product's own module: the session clock class and its well-known
// handle.
class SessionClockModule : public DDLRegistration {
public:
    SessionClockModule() : DDLRegistration(false) {}
    void RegisterClasses() override;
};

}  // namespace net
