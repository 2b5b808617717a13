/*
 * Runs reference-counted jobs on worker threads or on a thread that calls Dispatch itself. Queue
 * files a job by its state into the ready, waiting or delayed container and sets an event;
 * Dispatch runs the periodic jobs, drains the ready list, lets Promote move due or changed jobs
 * into it, and may then wait for the event or the next due time. ExecuteJob runs a job under the
 * system lock and releases it or files it again. Where locks nest, the order is process core lock,
 * system lock, queue lock.
 */
#include "net/runtime/scheduler.h"

#include <algorithm>
#include <cstdio>

#include "net/runtime/core.h"
#include "net/runtime/instance_table.h"

namespace net {

namespace {

// Thread object that lends its thread to the pool's ThreadBody. The pool pointer is not owned:
// StopThreads waits for the thread to end before the pool goes away.
class WorkerThread : public ObjectThreadRoot {
public:
    WorkerThread(const char* name, WorkerThreads* pool) : ObjectThreadRoot(name), m_pPool(pool) {}
    void Run() override
    {
        SetStarted();
        m_pPool->ThreadBody();
    }

private:
    WorkerThreads* m_pPool;
};

}  // namespace

WorkerThreads::WorkerThreads(Scheduler* scheduler) : m_cs(kLockLevelInner), m_pScheduler(scheduler) {}

WorkerThreads::~WorkerThreads()
{
    StopThreads();
}

bool WorkerThreads::StartThreads(std::uint32_t count)
{
    ScopedCS guard(m_cs);
    if (m_uiState.load() != Stopped)
        return false;
    // Set before the first launch, because ThreadBody leaves its loop as soon as it sees a state
    // other than Running.
    m_uiState.store(Running, std::memory_order_release);
    for (std::uint32_t i = 1; i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "WorkerThread ID %u", i);
        WorkerThread* thread = new WorkerThread(name, this);
        if (!thread)
            continue;
        m_vThreads.push_back(thread);
        // A thread that fails to launch leaves the list and loses its reference, so GetThreadCount
        // counts only launched threads and may end up below count.
        if (!thread->Launch()) {
            m_vThreads.pop_back();
            thread->ReleaseRef();
        }
    }
    return true;
}

bool WorkerThreads::StopThreads()
{
    std::vector<ObjectThreadRoot*> threads;
    {
        ScopedCS guard(m_cs);
        if (m_uiState.load() != Running)
            return false;
        m_uiState.store(Stopping, std::memory_order_release);
        // The waiting below is done on a copy, without m_cs: a job on a worker may call
        // IsWorkerThread or GetThreadCount, which take m_cs, and could then never finish.
        threads = m_vThreads;
    }
    for (ObjectThreadRoot* thread : threads) {
        thread->WaitForEnd(-1);
        thread->ReleaseRef();
    }
    ScopedCS guard(m_cs);
    m_vThreads.clear();
    m_uiState.store(Stopped, std::memory_order_release);
    return true;
}

std::size_t WorkerThreads::GetThreadCount()
{
    ScopedCS guard(m_cs);
    return m_vThreads.size();
}

bool WorkerThreads::IsWorkerThread()
{
    ObjectThreadRoot* current = ObjectThreadRoot::GetCurrentThreadObject();
    if (!current)
        return false;
    ScopedCS guard(m_cs);
    return std::find(m_vThreads.begin(), m_vThreads.end(), current) != m_vThreads.end();
}

// The 100 ms budget bounds how long an idle worker stays in Dispatch before it looks at the pool's
// state again; a running job is not interrupted.
void WorkerThreads::ThreadBody()
{
    while (m_uiState.load(std::memory_order_acquire) == Running)
        m_pScheduler->Dispatch(100, Scheduler::KeepLooping);
    OnThreadExit();
}

void WorkerThreads::OnThreadExit() {}

// A pool passed in stays the caller's, and only one created here is deleted. No thread is started
// yet; that takes StartWorkerThread or a start of the pool.
Scheduler::Scheduler(std::uint32_t lockLevel, WorkerThreads* pool)
    : m_pPool(pool ? pool : new WorkerThreads(this)),
      m_bOwnsPool(pool == nullptr),
      m_pEvents(new EventHandler(1)),
      m_csSystem(lockLevel),
      m_csQueue(kLockLevelQueue),
      m_wmJobs("Scheduler Jobs", 60000),
      m_wmBusyRatio("Scheduler Busy Ratio", 2000)
{
    m_iEventIndex = m_pEvents->AllocateEvent(this);
    m_uiContext = InstanceTable::GetCurrentContext();
}

Scheduler::~Scheduler()
{
    // Workers must have ended before the queues are emptied, since they would otherwise still be
    // taking jobs from them.
    m_pPool->StopThreads();
    if (m_bOwnsPool)
        delete m_pPool;
    ScopedCS system(m_csSystem);
    ScopedCS queue(m_csQueue);
    for (Job* job : m_lReady)
        job->ReleaseRef();
    for (Job* job : m_lWaiting)
        job->ReleaseRef();
    for (auto& entry : m_mapDelayed)
        entry.second->ReleaseRef();
    for (Job* job : m_vPeriodic)
        job->ReleaseRef();
    m_lReady.clear();
    m_lWaiting.clear();
    m_mapDelayed.clear();
    m_vPeriodic.clear();
    m_pEvents->Unregister(this);
    m_pEvents->ReleaseRef();
}

// Needs m_csQueue held. The container takes over the caller's reference, except for a running or
// complete job, which is not filed. A delayed job is keyed by its due time: at time 1000 with a
// delay of 250 it gets 1250, and toFront has no effect on it.
void Scheduler::File(Job* job, bool toFront)
{
    switch (job->GetState()) {
    case Job::StateNew:
        job->SetReady();
        [[fallthrough]];
    case Job::StateReady:
        if (toFront)
            m_lReady.push_front(job);
        else
            m_lReady.push_back(job);
        break;
    case Job::StateDelayed:
        // After existing entries with the same due time.
        m_mapDelayed.emplace(Time::GetTime() + job->GetDelay(), job);
        break;
    case Job::StateWaiting:
        if (toFront)
            m_lWaiting.push_front(job);
        else
            m_lWaiting.push_back(job);
        break;
    default:
        return;  // running or complete: not filed
    }
    m_wmJobs.Increment();
}

void Scheduler::Queue(Job* job, bool toFront)
{
    if (!job)
        return;
    {
        ScopedCS guard(m_csQueue);
        File(job, toFront);
    }
    // Signalled after the queue lock is released, so the woken thread does not run straight into
    // it.
    m_pEvents->SetEvent(this);
}

void Scheduler::Wake()
{
    m_pEvents->SetEvent(this);
}

// Takes the system lock as well, which is held while a job runs, so a removal from another thread
// waits for the current run. A job already taken off the ready list for running is not found. The
// queue's reference is dropped, so a caller that still uses the job needs its own.
bool Scheduler::RemoveJob(Job* job)
{
    bool found = false;
    bool wasDelayed = false;
    {
        ScopedCS system(m_csSystem);
        ScopedCS queue(m_csQueue);
        for (auto it = m_mapDelayed.begin(); it != m_mapDelayed.end(); ++it) {
            if (it->second == job) {
                m_mapDelayed.erase(it);
                found = wasDelayed = true;
                break;
            }
        }
        if (!found) {
            auto it = std::find(m_lReady.begin(), m_lReady.end(), job);
            if (it != m_lReady.end()) {
                m_lReady.erase(it);
                found = true;
            }
        }
        if (!found) {
            auto it = std::find(m_lWaiting.begin(), m_lWaiting.end(), job);
            if (it != m_lWaiting.end()) {
                m_lWaiting.erase(it);
                found = true;
            }
        }
        if (found) {
            m_wmJobs.Decrement();
            job->ReleaseRef();
        }
    }
    // A dispatching thread may be sleeping until this job's due time; waking it makes it work out
    // a new wait.
    if (wasDelayed)
        m_pEvents->SetEvent(this);
    return found;
}

// Takes over the caller's reference. Periodic jobs stay outside the queue count and set no event,
// so a new one first runs when a later periodic round begins.
void Scheduler::AddPeriodicJob(Job* job)
{
    if (!job)
        return;
    ScopedCS guard(m_csQueue);
    m_vPeriodic.push_back(job);
}

bool Scheduler::RemovePeriodicJob(Job* job)
{
    {
        ScopedCS guard(m_csQueue);
        auto it = std::find(m_vPeriodic.begin(), m_vPeriodic.end(), job);
        if (it == m_vPeriodic.end())
            return false;
        m_vPeriodic.erase(it);
    }
    job->ReleaseRef();
    return true;
}

std::uint32_t Scheduler::GetTotalQueueSize()
{
    ScopedCS guard(m_csQueue);
    return static_cast<std::uint32_t>(m_lReady.size() + m_lWaiting.size() + m_mapDelayed.size());
}

// Dispatch can nest when a job dispatches again, so only the outermost entry records the thread.
// On the way out the depth goes from 2 to 1 and the thread stays recorded until the last
// LeaveMarker clears it.
void Scheduler::EnterMarker()
{
    std::lock_guard<std::mutex> guard(m_markerLock);
    if (m_uiMarkerDepth++ == 0)
        m_uiMarkerThread.store(GetCurrentThreadId(), std::memory_order_release);
}

void Scheduler::LeaveMarker()
{
    std::lock_guard<std::mutex> guard(m_markerLock);
    if (m_uiMarkerDepth > 0 && --m_uiMarkerDepth == 0)
        m_uiMarkerThread.store(0, std::memory_order_release);
}

bool Scheduler::IsDispatchingThread() const
{
    return m_uiMarkerThread.load(std::memory_order_acquire) == GetCurrentThreadId();
}

// A negative budget means no deadline. With a budget of 0 the deadline is already reached: the
// periodic jobs run, at most one ready job follows, and the pass ends. The deadline is checked
// between jobs, so a long job can overrun it.
void Scheduler::Dispatch(std::int32_t budgetMs, std::uint32_t flags)
{
    EnterMarker();
    bool hasDeadline = budgetMs >= 0;
    TimeValue deadline = hasDeadline ? Time::GetTime() + static_cast<TimeValue>(budgetMs) : 0;
    auto passed = [&] { return hasDeadline && Time::GetTime() >= deadline; };

    RunPeriodicJobs();
    if (!(flags & PeriodicOnly)) {
        for (;;) {
            if (m_bBusyRatio) {
                TimeValue now = Time::GetTime();
                // Measures the previous pass: with a start at 1000, an end at 1030 and the next
                // start at 1100, busy is 30 of 100, so the ratio is 30. Zero times mean that no
                // pass has been measured yet.
                if (m_tPassStart && m_tPassEnd) {
                    TimeValue busy = m_tPassEnd - m_tPassStart;
                    TimeValue total = busy + (now - m_tPassEnd);
                    if (total > 0)
                        m_wmBusyRatio.Set(static_cast<std::int64_t>(busy * 100 / total));
                }
                m_tPassStart = now;
            }
            RunUntilDeadline(hasDeadline, deadline);
            if (m_bBusyRatio)
                m_tPassEnd = Time::GetTime();
            if (!(flags & KeepLooping) || passed())
                break;
            // Sleeps until the budget ends or the next delayed job is due, whichever is sooner: 80
            // ms left and a job due in 30 give 30. With neither, -1 remains and only the event
            // ends the wait.
            std::int64_t wait = hasDeadline ? static_cast<std::int64_t>(deadline - Time::GetTime()) : -1;
            std::int64_t due = TimeUntilNextDue();
            if (due >= 0 && (wait < 0 || due < wait))
                wait = due;
            void* handler = nullptr;
            m_pEvents->Wait(static_cast<std::int32_t>(std::min<std::int64_t>(wait, 0x7FFFFFFF)), &handler);
            // A pool being stopped ends the pass: the clock may stand still
            // meanwhile (a process on virtual time), so the budget alone would
            // never run out.
            if (passed() || m_pPool->GetState() == WorkerThreads::Stopping)
                break;
        }
    }
    if (!passed())
        RunPeriodicJobs();
    LeaveMarker();
}

// Gives -1 when nothing is delayed and 0 when the earliest job is overdue. The map is sorted by
// due time, so its first entry is enough.
std::int64_t Scheduler::TimeUntilNextDue()
{
    ScopedCS guard(m_csQueue);
    if (m_mapDelayed.empty())
        return -1;
    TimeValue due = m_mapDelayed.begin()->first;
    TimeValue now = Time::GetTime();
    return due <= now ? 0 : static_cast<std::int64_t>(due - now);
}

void Scheduler::RunPeriodicJobs()
{
    std::vector<Job*> jobs;
    {
        // Held through the pass: a job may leave the list while it runs.
        ScopedCS guard(m_csQueue);
        // Working on a copy lets the jobs run without m_csQueue, so a job can add or remove
        // periodic jobs, itself included, without upsetting the loop.
        jobs = m_vPeriodic;
        for (Job* job : jobs)
            job->AcquireRef();
    }
    for (Job* job : jobs) {
        job->AcquireRef();  // the run's own reference, dropped when it completes
        job->SetReady();
        ExecuteJob(job);
        job->ResetState();
        job->ReleaseRef();
    }
}

// Promotes once at the start and after that only when the ready list is empty, so jobs that fall
// due meanwhile wait until the list has been drained.
void Scheduler::RunUntilDeadline(bool hasDeadline, TimeValue deadline)
{
    Promote();
    for (;;) {
        Job* job = nullptr;
        {
            ScopedCS guard(m_csQueue);
            if (!m_lReady.empty()) {
                job = m_lReady.front();
                // Taken off under the lock, so two workers cannot get the same job; the list's
                // reference passes to ExecuteJob.
                m_lReady.pop_front();
                m_wmJobs.Decrement();
            }
        }
        if (job)
            ExecuteJob(job);
        else if (!Promote())
            break;
        if (hasDeadline && Time::GetTime() >= deadline)
            break;
    }
}

// Returns true only when a job became ready, which is what keeps RunUntilDeadline looping.
// Counting jobs that still wait would make that loop spin.
bool Scheduler::Promote()
{
    bool promoted = false;
    ScopedCS system(m_csSystem);
    ScopedCS queue(m_csQueue);
    TimeValue now = Time::GetTime();
    while (!m_mapDelayed.empty()) {
        auto head = m_mapDelayed.begin();
        Job* job = head->second;
        bool early = m_bEarlyWake.load() && job->CanReleaseEarly();
        // The first entry that must stay ends the scan. With jobs due at 1200 and 1500 and the
        // time at 1300, the first is moved and the second stops the loop. Completed jobs and those
        // that may be released early leave before their time.
        if (!early && job->GetState() != Job::StateComplete && head->first > now)
            break;
        m_mapDelayed.erase(head);
        m_wmJobs.Decrement();
        if (job->GetState() == Job::StateDelayed) {
            job->SetReady();
            File(job, false);
            promoted = true;
        } else {
            job->ReleaseRef();
        }
    }
    for (auto it = m_lWaiting.begin(); it != m_lWaiting.end();) {
        Job* job = *it;
        // The hook may change the job's state, so the switch below reads it afresh.
        if (job->GetState() == Job::StateWaiting)
            job->OnWaitingPass();
        switch (job->GetState()) {
        case Job::StateWaiting:
        case Job::StateRunning:
            ++it;
            break;
        case Job::StateComplete:
            it = m_lWaiting.erase(it);
            m_wmJobs.Decrement();
            job->ReleaseRef();
            break;
        default:
            // Ready, or set back to New or Delayed: filed again by its state.
            it = m_lWaiting.erase(it);
            m_wmJobs.Decrement();
            File(job, false);
            // Checked after File, which turns New into Ready. A job filed as delayed does not
            // count, as it cannot run yet.
            promoted = promoted || job->GetState() == Job::StateReady;
            break;
        }
    }
    return promoted;
}

void Scheduler::ExecuteJob(Job* job)
{
    // The process lock is entered before the system lock; taking them the other way round could
    // deadlock with a thread that already holds the process lock.
    CriticalSection* processLock = job->NeedsInstanceLock() ? &Core::GetProcessCoreLock() : nullptr;
    bool processEntered = processLock && processLock->Enter();
    {
        ScopedCS system(m_csSystem);
        // The state may have changed between leaving the ready list and getting the system lock,
        // so a job that is no longer ready is not run.
        if (job->GetState() == Job::StateReady) {
            job->SetRunning();
            job->Run(Time::GetTime());
        }
        if (job->GetState() == Job::StateComplete) {
            job->ReleaseRef();
        } else {
            ScopedCS queue(m_csQueue);
            File(job, false);
        }
    }
    if (processEntered)
        processLock->Leave();
}

bool Scheduler::StartWorkerThread()
{
    return m_pPool->StartThreads(1);
}

bool Scheduler::HasWorkerThread()
{
    return m_pPool->GetThreadCount() == 1;
}

// The dispatching thread must not block, because the job it would wait for may need that same
// thread to run.
bool Scheduler::CanBlock()
{
    return m_pPool->GetThreadCount() >= 1 && !IsDispatchingThread();
}

Scheduler* Scheduler::GetCurrent()
{
    Core* core = Core::GetInstance();
    return core ? &core->GetScheduler() : nullptr;
}

void Scheduler::DispatchInCallingThread(std::int32_t budgetMs)
{
    Core* core = nullptr;
    {
        ScopedCS guard(Core::GetProcessCoreLock());
        core = Core::GetInstance();
        if (!core || core->GetScheduler().HasWorkerThread())
            return;
        // Acquired under the process lock, so the Core stays alive during the dispatch, which runs
        // without that lock.
        core->AcquireRef();
    }
    core->GetScheduler().Dispatch(budgetMs, 0);
    core->ReleaseRef();
}

void Scheduler::RunPeriodicJobsNow()
{
    Core* core = nullptr;
    {
        ScopedCS guard(Core::GetProcessCoreLock());
        core = Core::GetInstance();
        if (!core || core->GetScheduler().HasWorkerThread())
            return;
        core->AcquireRef();
    }
    Scheduler& scheduler = core->GetScheduler();
    // This path bypasses Dispatch, so it sets the marker itself; jobs in the round then see
    // IsDispatchingThread as true and CanBlock refuses.
    scheduler.EnterMarker();
    scheduler.RunPeriodicJobs();
    scheduler.LeaveMarker();
    core->ReleaseRef();
}

CoreLock::CoreLock()
{
    if (Scheduler* scheduler = Scheduler::GetCurrent()) {
        m_pLock = &scheduler->GetSystemLock();
        m_bEntered = m_pLock->Enter();
    }
}

// May be called early: clearing m_bEntered makes the destructor's call do nothing, and the flag
// also guards the null lock when there is no scheduler.
void CoreLock::Leave()
{
    if (m_bEntered)
        m_pLock->Leave();
    m_bEntered = false;
}

}  // namespace net
