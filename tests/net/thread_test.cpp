/*
 * Tests the threading helpers: a thread object that is launched and waited for, a table of events
 * keyed by handler, a polling timeout, and a value held per thread. Failed calls leave a code in
 * SystemError, so the tests clear the thread's errors first, or a stale code could satisfy the
 * check. The timeout tests run under a fake clock that also totals the time slept.
 */
#include "net/runtime/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "net/runtime/event_handler.h"
#include "net/runtime/per_thread_value.h"
#include "net/runtime/result.h"
#include "net/runtime/timed_wait.h"
#include "net_test_support.h"

namespace {

using net::EventHandler;
using net::ObjectThreadRoot;
using net::SystemError;

// Run records who and where it is, then blocks until Open, so the test can examine a thread that
// is certain to be still running.
class GateThread : public ObjectThreadRoot {
public:
    // The event is manual-reset and starts unset: once opened, the gate stays open, so opening it
    // early or twice does no harm.
    GateThread() : ObjectThreadRoot("Gate"), m_gate(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~GateThread() override
    {
        // The order matters: the gate opens so that Run can return, the wait sees the thread out,
        // and only then is the handle closed that Run was waiting on.
        Open();
        WaitForEnd(-1);
        CloseHandle(m_gate);
    }
    void Run() override
    {
        m_self.store(GetCurrentThreadObject());
        m_ranOn.store(GetCurrentThreadId());
        WaitForSingleObject(m_gate, INFINITE);
    }
    void Open() { SetEvent(m_gate); }

    // Written by the launched thread and read by the test's thread, hence atomic.
    std::atomic<ObjectThreadRoot*> m_self{nullptr};
    std::atomic<DWORD> m_ranOn{0};

private:
    HANDLE m_gate;
};

TEST(ObjectThreadRoot, LaunchReturnsOnceStartedAndOnlyOnce)
{
    GateThread* thread = new GateThread;
    EXPECT_TRUE(thread->WaitForEnd(0));  // not launched
    ASSERT_TRUE(thread->Launch());
    EXPECT_TRUE(thread->HasStarted());
    EXPECT_TRUE(thread->IsLaunched());
    EXPECT_STREQ(thread->GetName().CStr(), "Gate");
    SystemError::ClearThreadErrors();
    // A second launch is refused while the thread runs, with a code of its own; the zero wait
    // below fails with the time-out code instead.
    EXPECT_FALSE(thread->Launch());
    EXPECT_EQ(SystemError::GetLastErrorCode(), 0xE000000Eu);
    EXPECT_FALSE(thread->WaitForEnd(0));
    EXPECT_EQ(SystemError::GetLastErrorCode(), 0xE000000Cu);
    // The test's own thread was not started through a thread object, so it has none.
    EXPECT_EQ(ObjectThreadRoot::GetCurrentThreadObject(), nullptr);
    thread->Open();
    EXPECT_TRUE(thread->WaitForEnd(-1));
    EXPECT_FALSE(thread->IsLaunched());
    EXPECT_EQ(thread->m_self.load(), thread);
    EXPECT_EQ(thread->m_ranOn.load(), thread->GetThreadID());
    thread->ReleaseRef();
}

struct Handler {
    int id;
};

TEST(EventHandler, AWaitReturnsTheLowestSignalledHandlerAndConsumesOnlyIt)
{
    EventHandler* events = new EventHandler(3);
    Handler a{0}, b{1}, c{2}, d{3};
    EXPECT_EQ(events->AllocateEvent(&a), 0);
    EXPECT_EQ(events->AllocateEvent(&b), 1);
    EXPECT_EQ(events->AllocateEvent(&c), 2);
    EXPECT_EQ(events->AllocateEvent(&d), -1);  // full
    // The handlers are signalled in the order c, b, but the wait picks the lowest slot, so b in
    // slot 1 comes back first. Its signal is used up while c's stays pending for the second wait,
    // and the third finds nothing.
    events->SetEvent(&c);
    events->SetEvent(&b);
    void* woken = nullptr;
    EXPECT_TRUE(events->Wait(0, &woken));
    EXPECT_EQ(woken, &b);
    EXPECT_TRUE(events->Wait(0, &woken));
    EXPECT_EQ(woken, &c);
    SystemError::ClearThreadErrors();
    EXPECT_FALSE(events->Wait(0, &woken));
    EXPECT_EQ(SystemError::GetLastErrorCode(), 0xE000000Cu);

    events->SetEvent(&a);
    events->ResetEvent(&a);
    EXPECT_FALSE(events->Wait(0, &woken));
    events->SetEvent(&a);
    events->Unregister(&a);  // the slot goes, and its signal with it
    EXPECT_FALSE(events->Wait(0, &woken));
    // The freed slot 0 is handed out again.
    EXPECT_EQ(events->AllocateEvent(&d), 0);
    events->ReleaseRef();
}

TEST(EventHandler, AnUnregisteredHandlerWakesNobody)
{
    EventHandler* events = new EventHandler(2);
    Handler waiter{0}, stranger{1};
    events->AllocateEvent(&waiter);
    EXPECT_FALSE(events->SetEvent(&stranger));
    EXPECT_FALSE(events->SetEvent(nullptr));
    void* woken = nullptr;
    EXPECT_FALSE(events->Wait(0, &woken));
    EXPECT_EQ(woken, nullptr);
    events->ReleaseRef();
}

TEST(EventHandler, AnotherThreadWakesAWaiter)
{
    EventHandler* events = new EventHandler(1);
    Handler handler{0};
    events->AllocateEvent(&handler);
    // Either order works, since a signal set before the wait begins stays pending. The join comes
    // before the release so that the signaller cannot touch a freed object.
    std::thread signaller([&] { events->SetEvent(&handler); });
    void* woken = nullptr;
    EXPECT_TRUE(events->Wait(-1, &woken));
    EXPECT_EQ(woken, &handler);
    signaller.join();
    events->ReleaseRef();
}

TEST(TimedWait, TimeOutsAfterPollsOfTheClock)
{
    nettest::FakeClock clock;
    // With a limit of 0, the single check still sleeps one interval of 10 ms before it reports the
    // time-out.
    net::TimedWait immediate(10, 0);
    // In this mode a time-out makes CheckTimeout return false and set an error; without it, the
    // check logs and returns true.
    immediate.SetSignalOnTimeout();
    SystemError::ClearThreadErrors();
    EXPECT_FALSE(immediate.CheckTimeout("f", 1, "c"));
    EXPECT_TRUE(immediate.HasTimedOut());
    EXPECT_EQ(SystemError::GetLastErrorCode(), 0xE000000Cu);
    EXPECT_EQ(nettest::FakeClock::TotalSlept(), 10u);

    net::TimedWait bounded(10, 35);
    bounded.SetSignalOnTimeout();
    int polls = 0;
    while (bounded.CheckTimeout("f", 1, "c"))
        ++polls;
    EXPECT_EQ(polls, 3);  // 10, 20, 30 ms go on; 40 ms is past 35
    EXPECT_EQ(bounded.GetRemainingTime(), 0);

    // A limit of -1 means no limit, and the remaining time reads -1 as well.
    net::TimedWait forever(10, -1);
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(forever.CheckTimeout("f", 1, "c"));
    EXPECT_EQ(forever.GetRemainingTime(), -1);
    EXPECT_FALSE(forever.HasTimedOut());
}

TEST(TimedWait, TheLoggingModeReportsAndGoesOn)
{
    nettest::FakeClock clock;
    nettest::CaptureDevice* device = new nettest::CaptureDevice;
    // This extra reference keeps the capture device alive after the trace log has been given
    // another device, so its lines can still be read.
    device->AcquireRef();
    net::TraceLog& trace = net::TraceLog::GetInstance();
    trace.SetDevice(device);
    net::TimedWait wait(10, 5);
    EXPECT_TRUE(wait.CheckTimeout("Unit.cpp", 12, "x==y"));
    EXPECT_TRUE(wait.HasTimedOut());
    trace.SetDevice(new net::ConsoleLogDevice);
    EXPECT_EQ(device->Lines(),
              std::vector<std::string>{"(Fatal) Timeout occured waiting to satisfy x==y, at <Unit.cpp,12>"});
    device->ReleaseRef();
}

TEST(PerThreadValue, EachThreadStartsFromTheDefault)
{
    net::PerThreadValue value(7);
    // The creating thread is counted from the start, before any Get.
    EXPECT_EQ(value.GetThreadCount(), 1u);
    EXPECT_EQ(value.Get(), 7u);
    value.Set(9);
    std::uint32_t other = 0;
    // The new thread sees the default 7 and not the 9 set here, and its own 3 does not reach this
    // thread. Its entry is still counted after it has ended.
    std::thread([&] {
        other = value.Get();
        value.Set(3);
    }).join();
    EXPECT_EQ(other, 7u);
    EXPECT_EQ(value.Get(), 9u);
    EXPECT_EQ(value.GetThreadCount(), 2u);
    value.EraseCurrentThread();
    EXPECT_EQ(value.GetThreadCount(), 1u);
    EXPECT_EQ(value.Get(), 7u);
    value.Clear();
    EXPECT_EQ(value.GetThreadCount(), 0u);
}

}  // namespace
