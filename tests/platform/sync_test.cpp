/*
 * Exercises the platform layer's critical sections, events, waits and threads through the Win32
 * calls themselves. A second thread comes in where ownership or wake-up is the point; otherwise
 * most waits use a timeout of 0, which reports the state at once and still consumes an auto-reset
 * signal. The order of the waits in a test therefore matters, since one wait can change what the
 * next one sees.
 */
#include "platform/win32/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    BOOL otherGotIt = TRUE;
    // The try has to come from another thread, because the owner's own try would succeed by
    // recursion. Joining before the check makes the result visible here without a race.
    std::thread([&] { otherGotIt = TryEnterCriticalSection(&section); }).join();
    EXPECT_FALSE(otherGotIt);
    LeaveCriticalSection(&section);
    std::thread([&] { otherGotIt = TryEnterCriticalSection(&section); }).join();
    EXPECT_FALSE(otherGotIt);  // still held once
    LeaveCriticalSection(&section);
    // This try is expected to succeed, and only the owning thread may leave a section, so the same
    // lambda leaves it again before the section is deleted.
    std::thread([&] {
        otherGotIt = TryEnterCriticalSection(&section);
        if (otherGotIt)
            LeaveCriticalSection(&section);
    }).join();
    EXPECT_TRUE(otherGotIt);
    DeleteCriticalSection(&section);
}

TEST(Events, AutoResetIsConsumedByOneWaitManualResetStays)
{
    // The second argument chooses manual reset and the third the initial state: autoEvent starts
    // unsignalled, manualEvent signalled.
    HANDLE autoEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE manualEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);
    SetEvent(autoEvent);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);
    ResetEvent(manualEvent);
    // A timeout above 0 makes the wait run its time out instead of only polling.
    EXPECT_EQ(WaitForSingleObject(manualEvent, 5), WAIT_TIMEOUT);
    CloseHandle(autoEvent);
    CloseHandle(manualEvent);
}

TEST(Events, WaitOnSeveralReturnsTheLowestSignalledAndConsumesOnlyIt)
{
    HANDLE events[3];
    for (HANDLE& e : events)
        e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Signalled in the order 2, 1, so that the results 1 and then 2 show that the index decides,
    // not the time of signalling.
    SetEvent(events[2]);
    SetEvent(events[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);

    SetEvent(events[0]);
    SetEvent(events[2]);
    // Event 1 is missing, so the wait for all times out. It must leave 0 and 2 signalled, or
    // setting only event 1 below would not complete the set.
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(events[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
    for (HANDLE e : events)
        CloseHandle(e);
}

TEST(Events, AWaitWakesWhenAnotherThreadSignals)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Either thread may get there first: an auto-reset event stays signalled until a wait takes
    // it, so an early SetEvent is not lost.
    std::thread signaller([&] { SetEvent(event); });
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    signaller.join();
    CloseHandle(event);
}

TEST(Waits, BadArgumentsFail)
{
    HANDLE none[2] = {nullptr, nullptr};
    EXPECT_EQ(WaitForMultipleObjects(0, none, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(2, none, FALSE, 0), WAIT_FAILED);
    // The array has two entries, so the count must be refused before the handles are read.
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, none, FALSE, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_FALSE(CloseHandle(nullptr));
}

// Added to on the created thread and read by the test. It is not reset, so the expected total of 5
// stands for a single run of threadBody with 5.
std::atomic<int> ran{0};

// The parameter points at an int of the caller, which must outlive the thread. The 7 differs from
// the 0 the caller's variable starts with, so an exit code that was not filled in shows up.
DWORD threadBody(LPVOID parameter)
{
    ran += *static_cast<int*>(parameter);
    return 7;
}

TEST(Threads, RunReportTheirExitCodeAndSignalTheirHandle)
{
    int add = 5;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, threadBody, &add, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    // The wait comes before the exit code is read, since a running thread reports STILL_ACTIVE. It
    // also keeps the local `add` alive while the thread uses it.
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(ran.load(), 5);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(Threads, AHandleClosedWhileRunningLetsTheThreadFinish)
{
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Carries both handles through the single thread parameter. It lives on the test's stack, and
    // the thread last reads it just before signalling `finished`, which the test waits for.
    struct Pair {
        HANDLE release, finished;
    } pair{release, finished};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* events = static_cast<Pair*>(p);
            WaitForSingleObject(events->release, INFINITE);
            SetEvent(events->finished);
            return 0;
        },
        &pair, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    DWORD code = 0;
    // The thread cannot have ended yet: it waits for `release`, which is set only after the handle
    // is closed.
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_TRUE(CloseHandle(thread));
    SetEvent(release);
    // A limit of 5000 ms turns a thread that died with its handle into a failed check instead of a
    // hang.
    EXPECT_EQ(WaitForSingleObject(finished, 5000), WAIT_OBJECT_0);
    CloseHandle(release);
    CloseHandle(finished);
}

}  // namespace
