/*
 * Checks the recursive lock, its stop-aware form and the single-thread mode in which locks are
 * skipped. Whether a lock is free is asked from a second thread, because the owner could simply
 * enter it again. The mode is process-wide, so the fixture clears it after each test.
 */
#include "net/runtime/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net/runtime/core.h"
#include "net/runtime/globals.h"
#include "net_test_support.h"

namespace {

using net::CriticalSection;
using net::ScopedCS;

// Goes to the primitive directly, so the answer stays true to the real lock even in single-thread
// mode, where Enter takes nothing. The join makes the result ready before it is read.
bool otherThreadCanTake(CriticalSection& section)
{
    bool taken = false;
    std::thread([&] {
        taken = section.GetPrimitive().TryEnterImpl();
        if (taken)
            section.GetPrimitive().LeaveImpl();
    }).join();
    return taken;
}

class LockTest : public ::testing::Test {
protected:
    void TearDown() override { net::ClearSingleThreadMode(); }
};

TEST_F(LockTest, ASectionIsRecursiveAndExcludesOtherThreads)
{
    CriticalSection section(net::kLockLevelSystem);
    EXPECT_EQ(section.GetLevel(), net::kLockLevelSystem);
    EXPECT_TRUE(section.Enter());
    EXPECT_TRUE(section.Enter());
    EXPECT_FALSE(otherThreadCanTake(section));
    section.Leave();
    // Two enters need two leaves; after one the lock is still held.
    EXPECT_FALSE(otherThreadCanTake(section));
    section.Leave();
    EXPECT_TRUE(otherThreadCanTake(section));
}

// A thread whose stopper holds the lock while waiting for it: it takes the
// lock once it is left, gives up once asked to stop, and never holds it then.
TEST_F(LockTest, AStopAwareEnterTakesALeftLockOrGivesUpWhenStopped)
{
    for (bool stopWhileHeld : {false, true}) {
        SCOPED_TRACE(stopWhileHeld);
        CriticalSection section;
        std::atomic<bool> stop{false};
        std::atomic<bool> waiting{false};
        ASSERT_TRUE(section.Enter());
        // Starts as the opposite of the expected result, so the check passes only if the waiter
        // really stored its answer.
        bool taken = !stopWhileHeld;
        std::thread waiter([&] {
            waiting = true;
            taken = section.EnterUnlessStopped(stop);
            if (taken)
                section.Leave();
        });
        while (!waiting.load())
            std::this_thread::yield();
        // The flag only shows that the thread has started; the pause gives it time to reach the
        // lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the waiter is asleep on it
        if (stopWhileHeld) {
            stop = true;
            waiter.join();  // a stopper still holding the lock
            EXPECT_FALSE(taken);
            EXPECT_FALSE(otherThreadCanTake(section));
            section.Leave();
        } else {
            // The lock must be left before the join here, or both threads would wait for each
            // other.
            section.Leave();
            waiter.join();
            EXPECT_TRUE(taken);
        }
        EXPECT_TRUE(otherThreadCanTake(section));
    }
}

TEST_F(LockTest, SingleThreadModeSkipsEveryLock)
{
    CriticalSection section;
    net::SwitchToSingleThreadMode();
    // False means that no lock was taken, not that the caller may not go on.
    EXPECT_FALSE(section.Enter());
    EXPECT_TRUE(otherThreadCanTake(section));
    {
        ScopedCS guard(section);
        EXPECT_FALSE(guard.Entered());
        EXPECT_TRUE(otherThreadCanTake(section));
    }
    section.Leave();  // leaving an untaken lock does nothing
    EXPECT_TRUE(otherThreadCanTake(section));
}

TEST_F(LockTest, ALockTakenBeforeTheSwitchIsStillLeft)
{
    CriticalSection section;
    {
        ScopedCS outer(section);
        EXPECT_TRUE(outer.Entered());
        net::SwitchToSingleThreadMode();
        ScopedCS inner(section);
        // The inner guard took nothing and so leaves nothing; the outer one must still leave
        // although the mode changed in between.
        EXPECT_FALSE(inner.Entered());
    }
    EXPECT_TRUE(otherThreadCanTake(section));

    net::ClearSingleThreadMode();
    section.Enter();
    net::SwitchToSingleThreadMode();
    section.Leave();  // a plain Leave too
    EXPECT_TRUE(otherThreadCanTake(section));
}

TEST_F(LockTest, TheFirstCoreSwitchesToSingleThreadModeAndReleasesTheProcessLock)
{
    net::ClearSingleThreadMode();
    // Both settings must be off before the first core is acquired, since that is when the mode is
    // chosen.
    net::ProcessSettings().useThreads.store(false);
    net::ProcessSettings().threadSafe.store(false);
    net::Core* core = net::Core::AcquireInstance();
    ASSERT_NE(core, nullptr);
    EXPECT_TRUE(net::IsSingleThreadMode());
    EXPECT_TRUE(otherThreadCanTake(net::Core::GetProcessCoreLock()));
    net::Core::ReleaseInstance();
}

}  // namespace
