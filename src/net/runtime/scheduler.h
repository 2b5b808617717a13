// The scheduler of one instance context: ready, waiting and delayed queues of
// jobs, periodic jobs, and the pool of worker threads that runs it (or the
// waiting thread, when there is no worker).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "net/runtime/critical_section.h"
#include "net/runtime/event_handler.h"
#include "net/runtime/job.h"
#include "net/runtime/thread.h"
#include "net/runtime/time_value.h"

namespace net {

class Scheduler;

class WorkerThreads {
public:
    enum State : std::uint32_t { Running = 0, Stopping = 1, Stopped = 2 };

    explicit WorkerThreads(Scheduler* scheduler);
    virtual ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Only from the stopped state; threads are named "WorkerThread ID %d"
    // from 1.
    bool StartThreads(std::uint32_t count);
    // Only from the running state; waits for every thread to end.
    bool StopThreads();

    std::uint32_t GetState() const { return m_uiState.load(std::memory_order_acquire); }
    std::size_t GetThreadCount();
    bool IsWorkerThread();

    // A worker thread's body.
    void ThreadBody();

protected:
    virtual void OnThreadExit();

private:
    CriticalSection m_cs;
    std::atomic<std::uint32_t> m_uiState{Stopped};
    std::vector<ObjectThreadRoot*> m_vThreads;
    Scheduler* m_pScheduler;
};

class Scheduler {
public:
    enum DispatchFlags : std::uint32_t {
        KeepLooping = 1,
        PeriodicOnly = 2,
    };

    explicit Scheduler(std::uint32_t lockLevel, WorkerThreads* pool = nullptr);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Files the job by its state; the scheduler takes over the caller's
    // reference for a filed job.
    void Queue(Job* job, bool toFront = false);
    // Makes a dispatching thread that waits look at its jobs again.
    void Wake();
    bool RemoveJob(Job* job);
    void AddPeriodicJob(Job* job);
    bool RemovePeriodicJob(Job* job);
    std::uint32_t GetTotalQueueSize();

    // budgetMs -1: no deadline.
    void Dispatch(std::int32_t budgetMs, std::uint32_t flags);

    bool StartWorkerThread();
    bool HasWorkerThread();
    // A worker serves the scheduler and the caller is not the thread now
    // dispatching.
    bool CanBlock();
    bool IsDispatchingThread() const;
    bool IsWorkerThread() { return m_pPool->IsWorkerThread(); }
    WorkerThreads& GetWorkerThreads() { return *m_pPool; }

    // The core lock that protocol code takes around work on shared objects.
    CriticalSection& GetSystemLock() { return m_csSystem; }
    void SetEarlyWake(bool on) { m_bEarlyWake.store(on); }
    void SetBusyRatioSwitch(bool on) { m_bBusyRatio = on; }

    // The scheduler of the current instance context's Core, or null.
    static Scheduler* GetCurrent();
    // Runs the current context's scheduler here when no worker serves it.
    static void DispatchInCallingThread(std::int32_t budgetMs);
    static void RunPeriodicJobsNow();

private:
    void EnterMarker();
    void LeaveMarker();
    void File(Job* job, bool toFront);
    void RunPeriodicJobs();
    void RunUntilDeadline(bool hasDeadline, TimeValue deadline);
    bool Promote();
    void ExecuteJob(Job* job);
    std::int64_t TimeUntilNextDue();

    WorkerThreads* m_pPool;
    bool m_bOwnsPool;
    EventHandler* m_pEvents;
    int m_iEventIndex;
    CriticalSection m_csSystem;
    CriticalSection m_csQueue;
    std::list<Job*> m_lReady;
    std::list<Job*> m_lWaiting;
    std::multimap<TimeValue, Job*> m_mapDelayed;
    std::atomic<bool> m_bEarlyWake{false};
    std::vector<Job*> m_vPeriodic;
    WaterMark m_wmJobs;
    WaterMark m_wmBusyRatio;
    TimeValue m_tPassStart = 0;
    TimeValue m_tPassEnd = 0;
    std::uint32_t m_uiContext = 0;
    std::atomic<DWORD> m_uiMarkerThread{0};
    std::uint32_t m_uiMarkerDepth = 0;
    std::mutex m_markerLock;
    bool m_bBusyRatio = false;
};

// Holds the current context's core lock (the scheduler's system lock) while
// it exists; nothing when there is no Core or in single-thread mode.
class CoreLock {
public:
    CoreLock();
    ~CoreLock() { Leave(); }
    CoreLock(const CoreLock&) = delete;
    CoreLock& operator=(const CoreLock&) = delete;
    void Leave();

private:
    CriticalSection* m_pLock = nullptr;
    bool m_bEntered = false;
};

}  // namespace net
