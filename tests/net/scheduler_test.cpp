#include "net/runtime/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "net/runtime/result.h"
#include "net_test_support.h"

namespace {

using net::Job;
using net::Scheduler;
using nettest::CoreFixture;
using nettest::FakeClock;
using nettest::Journal;
using Strings = std::vector<std::string>;

class RecordingJob : public Job {
public:
    using Step = std::function<void(RecordingJob&)>;

    RecordingJob(Journal& journal, std::string name, Step step = {}, int* destroyed = nullptr)
        : m_journal(journal), m_name(std::move(name)), m_step(std::move(step)), m_destroyed(destroyed)
    {
    }
    ~RecordingJob() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }
    void Execute() override
    {
        m_journal.Add(m_name);
        if (m_step)
            m_step(*this);
    }

private:
    Journal& m_journal;
    std::string m_name;
    Step m_step;
    int* m_destroyed;
};

// A job that completes only after it has run a number of times, yielding in
// between.
RecordingJob::Step yieldTimes(int times)
{
    auto left = std::make_shared<int>(times);
    return [left](RecordingJob& job) {
        if ((*left)-- > 0)
            job.SetReady();
    };
}

class SingleThreadScheduler : public ::testing::Test {
protected:
    FakeClock m_clock;
    CoreFixture m_core{CoreFixture::SingleThread};
    Scheduler& scheduler() { return m_core.scheduler(); }
    Journal m_journal;
};

TEST_F(SingleThreadScheduler, ReadyJobsRunInQueueOrderAndToFrontGoesFirst)
{
    EXPECT_FALSE(scheduler().HasWorkerThread());
    RecordingJob* a = new RecordingJob(m_journal, "a");
    RecordingJob* b = new RecordingJob(m_journal, "b");
    RecordingJob* c = new RecordingJob(m_journal, "c");
    scheduler().Queue(a);
    EXPECT_EQ(a->GetState(), Job::StateReady);  // a new job is made ready
    b->SetReady();
    scheduler().Queue(b);
    c->SetReady();
    scheduler().Queue(c, true);
    EXPECT_EQ(scheduler().GetTotalQueueSize(), 3u);
    scheduler().Dispatch(-1, 0);
    EXPECT_EQ(m_journal.Entries(), (Strings{"c", "a", "b"}));
    EXPECT_EQ(scheduler().GetTotalQueueSize(), 0u);
}

TEST_F(SingleThreadScheduler, AZeroBudgetRunsOneJob)
{
    scheduler().Queue(new RecordingJob(m_journal, "first"));
    scheduler().Queue(new RecordingJob(m_journal, "second"));
    scheduler().Dispatch(0, 0);
    EXPECT_EQ(m_journal.Entries(), Strings{"first"});
    scheduler().Dispatch(0, 0);
    EXPECT_EQ(m_journal.Entries(), (Strings{"first", "second"}));
}

TEST_F(SingleThreadScheduler, DelayedJobsRunWhenDueInTheOrderQueued)
{
    for (const char* name : {"late", "early-1", "early-2"}) {
        RecordingJob* job = new RecordingJob(m_journal, name);
        job->SetDelayed(std::string(name) == "late" ? 100 : 50);
        scheduler().Queue(job);
    }
    scheduler().Queue(new RecordingJob(m_journal, "ready"));
    scheduler().Dispatch(-1, 0);
    EXPECT_EQ(m_journal.Entries(), Strings{"ready"});
    FakeClock::Advance(50);
    scheduler().Dispatch(-1, 0);
    EXPECT_EQ(m_journal.Entries(), (Strings{"ready", "early-1", "early-2"}));
    FakeClock::Advance(50);
    scheduler().Dispatch(-1, 0);
    EXPECT_EQ(m_journal.Entries(), (Strings{"ready", "early-1", "early-2", "late"}));
}

TEST_F(SingleThreadScheduler, ADelayedJobCompletedBeforeItsTimeIsReleasedWithoutRunning)
{
    int destroyed = 0;
    RecordingJob* job = new RecordingJob(m_journal, "never", {}, &destroyed);
    job->SetDelayed(1000);
    scheduler().Queue(job);
    job->Complete();
    scheduler().Dispatch(-1, 0);
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(m_journal.Entries().empty());
}

TEST_F(SingleThreadScheduler, PeriodicJobsRunAtTheStartAndEndOfADispatch)
{
    RecordingJob* periodic = new RecordingJob(m_journal, "P");
    scheduler().AddPeriodicJob(periodic);
    scheduler().Queue(new RecordingJob(m_journal, "a"));
    scheduler().Queue(new RecordingJob(m_journal, "b"));
    scheduler().Dispatch(-1, 0);
    EXPECT_EQ(m_journal.Entries(), (Strings{"P", "a", "b", "P"}));
    EXPECT_EQ(periodic->GetState(), Job::StateNew);
    EXPECT_EQ(periodic->GetExecutionCount(), 2u);

    scheduler().Queue(new RecordingJob(m_journal, "c"));
    scheduler().Dispatch(-1, Scheduler::PeriodicOnly);
    EXPECT_EQ(m_journal.Entries(), (Strings{"P", "a", "b", "P", "P", "P"}));
    Scheduler::RunPeriodicJobsNow();
    EXPECT_EQ(m_journal.Entries().size(), 7u);
    EXPECT_TRUE(scheduler().RemovePeriodicJob(periodic));
    EXPECT_FALSE(scheduler().RemovePeriodicJob(periodic));
    scheduler().Dispatch(-1, 0);
    EXPECT_EQ(m_journal.Entries().back(), "c");
}

TEST_F(SingleThreadScheduler, APeriodicJobMayRemoveItselfWhileItRuns)
{
    int destroyed = 0;
    RecordingJob* job = new RecordingJob(
        m_journal, "once", [this](RecordingJob& self) { scheduler().RemovePeriodicJob(&self); }, &destroyed);
    scheduler().AddPeriodicJob(job);
    scheduler().Dispatch(-1, 0);
    EXPECT_EQ(m_journal.Entries(), Strings{"once"});
    EXPECT_EQ(destroyed, 1);
}

TEST_F(SingleThreadScheduler, AJobThatYieldsLetsOthersRunBetween)
{
    scheduler().Queue(new RecordingJob(m_journal, "y", yieldTimes(2)));
    scheduler().Queue(new RecordingJob(m_journal, "o"));
    scheduler().Dispatch(-1, 0);
    EXPECT_EQ(m_journal.Entries(), (Strings{"y", "o", "y", "y"}));
}

TEST_F(SingleThreadScheduler, WaitingJobsArePolledEveryPass)
{
    int destroyed = 0;
    bool release = false;
    class Waiter : public RecordingJob {
    public:
        Waiter(Journal& journal, bool& release, int* destroyed)
            : RecordingJob(journal, "w", {}, destroyed), m_release(release)
        {
        }
        void OnWaitingPass() override
        {
            ++m_passes;
            if (m_release)
                SetReady();
        }
        int m_passes = 0;

    private:
        bool& m_release;
    };
    Waiter* waiter = new Waiter(m_journal, release, &destroyed);
    waiter->AcquireRef();
    waiter->SetWaiting();
    scheduler().Queue(waiter);
    scheduler().Dispatch(-1, 0);
    EXPECT_TRUE(m_journal.Entries().empty());
    EXPECT_GE(waiter->m_passes, 1);
    release = true;
    scheduler().Dispatch(-1, 0);
    EXPECT_EQ(m_journal.Entries(), Strings{"w"});
    EXPECT_EQ(waiter->GetState(), Job::StateComplete);
    waiter->ReleaseRef();
    EXPECT_EQ(destroyed, 1);

    // A waiting job completed from outside is released at the next pass.
    RecordingJob* other = new RecordingJob(m_journal, "x", {}, &destroyed);
    other->SetWaiting();
    scheduler().Queue(other);
    other->Complete();
    scheduler().Dispatch(-1, 0);
    EXPECT_EQ(destroyed, 2);
}

TEST_F(SingleThreadScheduler, RemovedJobsAreReleased)
{
    int destroyed = 0;
    RecordingJob* delayed = new RecordingJob(m_journal, "d", {}, &destroyed);
    delayed->SetDelayed(10);
    scheduler().Queue(delayed);
    RecordingJob* ready = new RecordingJob(m_journal, "r", {}, &destroyed);
    scheduler().Queue(ready);
    RecordingJob* waiting = new RecordingJob(m_journal, "w", {}, &destroyed);
    waiting->SetWaiting();
    scheduler().Queue(waiting);
    EXPECT_TRUE(scheduler().RemoveJob(delayed));
    EXPECT_TRUE(scheduler().RemoveJob(ready));
    EXPECT_TRUE(scheduler().RemoveJob(waiting));
    EXPECT_EQ(destroyed, 3);
    RecordingJob* stranger = new RecordingJob(m_journal, "s");
    EXPECT_FALSE(scheduler().RemoveJob(stranger));
    stranger->ReleaseRef();
    EXPECT_EQ(scheduler().GetTotalQueueSize(), 0u);
}

TEST_F(SingleThreadScheduler, JobRunBookkeepingAndTheCompletionCallback)
{
    static int calls = 0;
    calls = 0;
    RecordingJob* job = new RecordingJob(m_journal, "j");
    job->AcquireRef();
    int context = 5;
    job->SetCompletionCallback(
        [](Job*, void** ctx) {
            ++calls;
            EXPECT_EQ(*static_cast<int*>(*ctx), 5);
        },
        &context);
    scheduler().Queue(job);
    net::TimeValue before = net::Time::GetTime();
    scheduler().Dispatch(-1, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(job->GetExecutionCount(), 1u);
    EXPECT_GE(job->GetLastExecutionTime(), before);
    job->ReleaseRef();
}

TEST_F(SingleThreadScheduler, WaitForCompletionRunsTheSchedulerInTheWaitingThread)
{
    RecordingJob* job = new RecordingJob(m_journal, "slow");
    job->AcquireRef();
    job->SetDelayed(200);
    scheduler().Queue(job);
    EXPECT_FALSE(job->WaitForCompletion(0));
    EXPECT_TRUE(job->WaitForCompletion(1000));
    EXPECT_EQ(m_journal.Entries(), Strings{"slow"});
    EXPECT_TRUE(job->WaitForCompletion(0));
    job->ReleaseRef();

    RecordingJob* never = new RecordingJob(m_journal, "never");
    never->AcquireRef();
    never->SetDelayed(100000);
    scheduler().Queue(never);
    net::SystemError::ClearThreadErrors();
    EXPECT_FALSE(never->WaitForCompletion(100));
    EXPECT_EQ(net::SystemError::GetLastErrorCode(), 0xE000000Cu);
    scheduler().RemoveJob(never);
    never->ReleaseRef();
}

class WorkerScheduler : public ::testing::Test {
protected:
    CoreFixture m_core{CoreFixture::WorkerThread};
    Scheduler& scheduler() { return m_core.scheduler(); }
    Journal m_journal;
};

TEST_F(WorkerScheduler, TheWorkerRunsReadyThenDelayedJobsInOrder)
{
    ASSERT_TRUE(scheduler().HasWorkerThread());
    EXPECT_FALSE(net::IsSingleThreadMode());
    RecordingJob* last = new RecordingJob(m_journal, "delayed");
    last->AcquireRef();
    last->SetDelayed(30);
    {
        // Queue everything at once, so the worker sees the order given.
        net::ScopedCS hold(scheduler().GetSystemLock());
        scheduler().Queue(last);
        scheduler().Queue(new RecordingJob(m_journal, "a"));
        scheduler().Queue(new RecordingJob(m_journal, "b", yieldTimes(1)));
        scheduler().Queue(new RecordingJob(m_journal, "c"));
    }
    EXPECT_TRUE(last->WaitForCompletion(10000));
    EXPECT_EQ(m_journal.Entries(), (Strings{"a", "b", "c", "b", "delayed"}));
    last->ReleaseRef();
}

TEST_F(WorkerScheduler, WaitingForAJobEndsAtItsTimeOut)
{
    RecordingJob* job = new RecordingJob(m_journal, "far");
    job->AcquireRef();
    job->SetDelayed(600000);
    scheduler().Queue(job);
    EXPECT_FALSE(job->WaitForCompletion(30));
    EXPECT_FALSE(job->WaitForCompletion(0));
    EXPECT_TRUE(scheduler().RemoveJob(job));
    job->ReleaseRef();
}

TEST_F(WorkerScheduler, PeriodicJobsRunOnTheWorker)
{
    HANDLE ran = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    scheduler().AddPeriodicJob(new RecordingJob(m_journal, "P", [ran](RecordingJob&) { SetEvent(ran); }));
    EXPECT_EQ(WaitForSingleObject(ran, 10000), WAIT_OBJECT_0);
    CloseHandle(ran);
    EXPECT_EQ(m_journal.Entries().front(), "P");
}

TEST_F(WorkerScheduler, AJobCanAskForTheProcessCoreLock)
{
    bool otherCouldTake = true;
    RecordingJob* job = new RecordingJob(m_journal, "locked", [&](RecordingJob&) {
        std::thread([&] {
            otherCouldTake = net::Core::GetProcessCoreLock().GetPrimitive().TryEnterImpl();
            if (otherCouldTake)
                net::Core::GetProcessCoreLock().GetPrimitive().LeaveImpl();
        }).join();
    });
    job->AcquireRef();
    job->SetNeedsInstanceLock(true);
    scheduler().Queue(job);
    EXPECT_TRUE(job->WaitForCompletion(10000));
    EXPECT_FALSE(otherCouldTake);
    job->ReleaseRef();
}

TEST_F(WorkerScheduler, ThePoolStartsAndStopsOnlyFromTheRightState)
{
    net::WorkerThreads& pool = scheduler().GetWorkerThreads();
    EXPECT_EQ(pool.GetState(), net::WorkerThreads::Running);
    EXPECT_FALSE(pool.StartThreads(1));
    EXPECT_EQ(pool.GetThreadCount(), 1u);
    EXPECT_TRUE(pool.StopThreads());
    EXPECT_EQ(pool.GetState(), net::WorkerThreads::Stopped);
    EXPECT_FALSE(pool.StopThreads());
    EXPECT_FALSE(scheduler().HasWorkerThread());

    // Without the worker the calling thread runs the scheduler.
    scheduler().Queue(new RecordingJob(m_journal, "here"));
    Scheduler::DispatchInCallingThread(-1);
    EXPECT_EQ(m_journal.Entries(), Strings{"here"});

    EXPECT_TRUE(scheduler().StartWorkerThread());
    EXPECT_TRUE(scheduler().HasWorkerThread());
    EXPECT_TRUE(scheduler().CanBlock());
}

TEST_F(WorkerScheduler, DispatchInCallingThreadLeavesTheWorkToTheWorker)
{
    DWORD ranOn = 0;
    RecordingJob* job = new RecordingJob(m_journal, "j", [&](RecordingJob&) { ranOn = GetCurrentThreadId(); });
    job->AcquireRef();
    job->SetDelayed(20);
    scheduler().Queue(job);
    Scheduler::DispatchInCallingThread(-1);
    EXPECT_TRUE(job->WaitForCompletion(10000));
    EXPECT_NE(ranOn, GetCurrentThreadId());
    job->ReleaseRef();
}

}  // namespace

namespace {

// A process whose clock stands still between its frames (virtual time) still
// stops its worker: the dispatch pass ends when the pool stops, not only when
// its budget has run out on the clock.
TEST(WorkerPool, StopsWhileTheClockStandsStill)
{
    nettest::FakeClock clock;
    CoreFixture core{CoreFixture::WorkerThread};
    ASSERT_TRUE(core.scheduler().HasWorkerThread());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(core.scheduler().GetWorkerThreads().StopThreads());
    EXPECT_FALSE(core.scheduler().HasWorkerThread());
}

}  // namespace

namespace {

using namespace std::chrono_literals;

// Runs work on a thread of its own: false when it has not ended within the
// limit. A deadlock then fails the test instead of hanging it (the thread
// is left behind).
bool endsWithin(std::chrono::milliseconds limit, std::function<void()> work)
{
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> done = ended->get_future();
    std::thread([work = std::move(work), ended] {
        work();
        ended->set_value();
    }).detach();
    return done.wait_for(limit) == std::future_status::ready;
}

class CoreTeardown : public ::testing::Test {
protected:
    CoreTeardown()
    {
        net::ClearSingleThreadMode();
        net::ProcessSettings().useThreads.store(true);
        net::ProcessSettings().threadSafe.store(true);
    }
    ~CoreTeardown() override
    {
        net::ProcessSettings().useThreads.store(false);
        net::ProcessSettings().threadSafe.store(false);
        net::ClearSingleThreadMode();
    }

    // The core the last reference left behind is the next user's; that
    // user's release, on a thread that holds nothing of the core, ends it.
    void ExpectTheNextUserToTakeItOverAndEndIt(net::Core* core)
    {
        EXPECT_EQ(net::Core::GetInstance(), core);
        ASSERT_EQ(net::Core::AcquireInstance(), core);
        EXPECT_EQ(core->GetRefCount(), 1u);
        EXPECT_TRUE(endsWithin(10s, [] { net::Core::ReleaseInstance(); })) << "the core's end hangs";
        EXPECT_EQ(net::Core::GetInstance(), nullptr);
    }

    Journal m_journal;
};

// A job on the worker that lets the last reference go (a logout that ends
// after its services went drops the last stream manager, and with it the
// network and the core) cannot end the core there: the core's end waits for
// the worker, which would wait for itself while it holds the core lock that
// every other thread then waits for.
TEST_F(CoreTeardown, TheLastReferenceDroppedOnTheWorkerLeavesTheCoreToItsNextUser)
{
    net::Core* core = net::Core::AcquireInstance();
    ASSERT_TRUE(core->GetScheduler().HasWorkerThread());
    net::Core::AcquireInstance();  // the job's
    Scheduler& scheduler = core->GetScheduler();
    net::Core::ReleaseInstance();  // the job's is the last one now
    auto dropped = std::make_shared<std::promise<void>>();
    std::future<void> droppedDone = dropped->get_future();
    scheduler.Queue(new RecordingJob(m_journal, "last", [dropped](RecordingJob&) {
        net::Core::ReleaseInstance();
        dropped->set_value();
    }));
    ASSERT_EQ(droppedDone.wait_for(10s), std::future_status::ready) << "the worker waits for itself to end";
    EXPECT_TRUE(endsWithin(10s, [] { net::CoreLock lock; })) << "the core lock stays taken";
    ExpectTheNextUserToTakeItOverAndEndIt(core);
}

// The same from a thread that holds the core lock while the worker waits
// for it: the worker could never end, and the lock would go while held.
TEST_F(CoreTeardown, TheLastReferenceDroppedUnderTheCoreLockDoesNotWaitForTheWorker)
{
    net::Core* core = net::Core::AcquireInstance();
    ASSERT_TRUE(core->GetScheduler().HasWorkerThread());
    Scheduler& scheduler = core->GetScheduler();
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> ranDone = ran->get_future();
    bool dropped = endsWithin(10s, [&] {
        net::CoreLock lock;
        scheduler.Queue(new RecordingJob(m_journal, "after", [ran](RecordingJob&) { ran->set_value(); }));
        // Long enough for the worker to wake and wait for the lock.
        std::this_thread::sleep_for(50ms);
        net::Core::ReleaseInstance();
    });
    ASSERT_TRUE(dropped) << "the core's end waits for a worker that waits for the lock";
    // The worker goes on with what waited for the lock.
    EXPECT_EQ(ranDone.wait_for(10s), std::future_status::ready);
    ExpectTheNextUserToTakeItOverAndEndIt(core);
}

// With no next user (the program ends after online play was lost), the
// exit waits for the core's own work to let it go, then ends it from a
// thread that holds nothing of it. A core someone holds is not the exit's to
// end, and a worker cannot end its own core.
TEST_F(CoreTeardown, TheExitEndsTheCoreOnceItsOwnWorkLetsItGo)
{
    net::Core* core = net::Core::AcquireInstance();
    Scheduler& scheduler = core->GetScheduler();
    ASSERT_TRUE(scheduler.HasWorkerThread());
    EXPECT_FALSE(net::Core::EndUnownedInstance(50));
    EXPECT_EQ(net::Core::GetInstance(), core);
    EXPECT_EQ(core->GetRefCount(), 1u);

    // The job's reference is the last one; the job lets it go when told.
    net::Core::AcquireInstance();
    net::Core::ReleaseInstance();
    auto letGo = std::make_shared<std::promise<void>>();
    auto onWorker = std::make_shared<std::promise<bool>>();
    std::future<bool> onWorkerDone = onWorker->get_future();
    scheduler.Queue(new RecordingJob(m_journal, "last", [letGo, onWorker](RecordingJob&) {
        letGo->get_future().wait();
        net::Core::ReleaseInstance();
        onWorker->set_value(net::Core::EndUnownedInstance(0));
    }));
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto exit = std::make_shared<std::promise<void>>();
    std::future<void> exitDone = exit->get_future();
    std::thread([ended, exit] {
        ended->store(net::Core::EndUnownedInstance(10000));
        exit->set_value();
    }).detach();
    std::this_thread::sleep_for(50ms);
    letGo->set_value();
    ASSERT_EQ(onWorkerDone.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(onWorkerDone.get()) << "the worker ended its own core";
    ASSERT_EQ(exitDone.wait_for(20s), std::future_status::ready) << "the end hangs";
    EXPECT_TRUE(ended->load());
    EXPECT_EQ(net::Core::GetInstance(), nullptr);
    EXPECT_EQ(net::Core::GetInstanceCount(), 0u);
    EXPECT_FALSE(net::Core::EndUnownedInstance(0));
}

}  // namespace
