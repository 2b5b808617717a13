// The Core's table of pending calls and its per-thread stacks of callers.
#include <gtest/gtest.h>

#include <thread>

#include "net/runtime/call_context.h"
#include "net/runtime/core.h"
#include "net/runtime/log.h"
#include "net/runtime/pending_call_table.h"
#include "net/runtime/perf_counter.h"
#include "net/transport/end_point.h"
#include "net_test_support.h"

namespace {

// An end point with no more than a null first argument and a default URL, enough to serve as the
// target of a call.
class Peer : public net::EndPoint {
public:
    Peer() : net::EndPoint(nullptr, net::StationURL()) {}
};

// Start enters a call in the core's table and gives it the next id. Finishing it takes the entry
// out, while the object lives on through the test's reference.
TEST(PendingCallTable, IdsCountFromOne)
{
    nettest::CoreFixture core(nettest::CoreFixture::SingleThread);
    auto* first = new net::CallContext;
    auto* second = new net::CallContext;
    ASSERT_TRUE(first->Start());
    ASSERT_TRUE(second->Start());
    EXPECT_EQ(first->GetCallID(), 1u);
    EXPECT_EQ(second->GetCallID(), 2u);
    EXPECT_EQ(core.core().FindCall(2), second);
    first->SignalSuccess();
    EXPECT_EQ(core.core().FindCall(1), nullptr);
    EXPECT_EQ(core.core().GetPendingCallCount(), 1u);
    first->ReleaseRef();
    second->ReleaseRef();
}

// EndCallsTo matches a call by its target end point or by the connection id stored with it. Of the
// five calls, 0 matches by end point, 1 only by id 77 and 2 by neither; 3 and 4 have already
// ended, and a result once given must not be overwritten.
TEST(PendingCallTable, EndsOnlyCallsInProgressToThePeer)
{
    nettest::CoreFixture core(nettest::CoreFixture::SingleThread);
    auto* peer = new Peer;
    auto* other = new Peer;
    net::CallContext* calls[5];
    for (auto*& call : calls) {
        call = new net::CallContext;
        call->Start();
    }
    calls[0]->SetTargetEndPoint(peer, 0);
    calls[1]->SetTargetEndPoint(other, 77);  // the peer's connection id
    calls[2]->SetTargetEndPoint(other, 0);
    calls[3]->SetTargetEndPoint(peer, 0);
    calls[3]->SignalSuccess();
    calls[4]->SetTargetEndPoint(peer, 0);
    calls[4]->Cancel();
    core.core().EndCallsTo(peer, 77);
    EXPECT_EQ(calls[0]->GetState(), net::CallContext::CallFailure);
    EXPECT_EQ(calls[0]->GetOutcome().GetReturnCode(), 0x80010004u);
    EXPECT_EQ(calls[1]->GetState(), net::CallContext::CallFailure);
    EXPECT_EQ(calls[2]->GetState(), net::CallContext::CallInProgress);
    EXPECT_EQ(calls[3]->GetState(), net::CallContext::CallSuccess);
    // Only call 2 is left: two were failed just now, and two had left the table when they ended.
    EXPECT_EQ(core.core().GetPendingCallCount(), 1u);
    for (auto* call : calls)
        call->ReleaseRef();
    peer->ReleaseRef();
    other->ReleaseRef();
}

TEST(PendingCallTable, TeardownCancelsWhatIsLeftAndSaysSo)
{
    // Declared before the core, so it still records while the core is torn down. The call is
    // created outside the block as well, because its state is read after the core is gone.
    nettest::TraceCapture lines;
    auto* left = new net::CallContext;
    {
        nettest::CoreFixture core(nettest::CoreFixture::SingleThread);
        left->Start();
    }
    EXPECT_EQ(left->GetState(), net::CallContext::CallCancelled);
    std::size_t said = lines.Lines().size();
    EXPECT_TRUE(lines.Contains("Canceling pending calls on teardown."));
    {
        // Nothing left: nothing said.
        nettest::CoreFixture core(nettest::CoreFixture::SingleThread);
    }
    // Comparing the number of lines, not searching for the text, since the earlier message is
    // still in the capture.
    EXPECT_EQ(lines.Lines().size(), said);
    left->ReleaseRef();
}

TEST(CallerContextStack, EachThreadHasItsOwnStack)
{
    net::CallerContextStack stack;
    EXPECT_EQ(stack.TopPID(), 0u);
    stack.Push(1, 2);
    stack.Push(3, 4);
    EXPECT_EQ(stack.TopPID(), 3u);
    EXPECT_EQ(stack.TopCID(), 4u);
    // A value no stack here holds, so reading 0 later proves that the other thread ran and found
    // its own stack empty.
    std::uint32_t seenThere = 99;
    std::thread other([&] { seenThere = stack.TopPID(); });
    // Joining before the check makes the thread's write visible here and avoids a data race.
    other.join();
    EXPECT_EQ(seenThere, 0u);
    stack.Pop();
    EXPECT_EQ(stack.TopPID(), 1u);
    stack.Pop();
    stack.Pop();  // nothing left: nothing happens
    EXPECT_EQ(stack.TopCID(), 0u);
    stack.SetDefault({{5, 6}});
    // The default is used only when a thread's list is created. This thread already has one,
    // though empty, so it has to be dropped before the default can show.
    stack.ClearCurrentThread();
    EXPECT_EQ(stack.TopPID(), 5u);  // a fresh list starts from the default
    stack.ClearAll();
}

// A new value moves the average by the share of the period that has passed, at most shown here as
// one whole period. After 50 of 100 the share is 0.5, so 10 becomes 10 + 0.5 * (20 - 10) = 15, and
// the weights add up to 1 + 0.5 = 1.5.
TEST(Counters, WaterMarksAverageOverTheirPeriod)
{
    nettest::FakeClock clock;
    net::WaterMark mark("Averaged", 100);
    nettest::FakeClock::Advance(100);
    EXPECT_EQ(mark.Set(10), 10);
    EXPECT_DOUBLE_EQ(mark.GetAverage(), 10.0);  // a whole period: all of it
    nettest::FakeClock::Advance(50);
    EXPECT_EQ(mark.Increment(10), 20);
    EXPECT_DOUBLE_EQ(mark.GetAverage(), 15.0);  // half a period: half of it
    EXPECT_DOUBLE_EQ(mark.GetAccumulatedWeight(), 1.5);
    EXPECT_EQ(mark.Decrement(25), -5);
    EXPECT_DOUBLE_EQ(mark.GetAverage(), 15.0);  // no time passed
    EXPECT_EQ(mark.GetLowMark(), -5);
    EXPECT_EQ(mark.GetHighMark(), 20);
}

TEST(Counters, PerfCountersSumAWindowOfTenBuckets)
{
    nettest::FakeClock clock;
    // Counters register themselves for as long as they live. Others may exist in the process, so
    // the test compares with the count at its start.
    std::size_t before = net::PerfCounter::CountAll();
    {
        net::PerfCounter counter("Samples", 0);
        EXPECT_EQ(net::PerfCounter::Find("Samples"), &counter);
        EXPECT_EQ(net::PerfCounter::CountAll(), before + 1);
        net::TimeValue t = 10000;
        counter.AddSampleAt(5, t);
        counter.AddSampleAt(3, t + 450);
        EXPECT_EQ(counter.GetCurrentSum(), 8u);
        counter.AddSampleAt(1, t + 1050);  // the first bucket has left the window
        // The 5 has dropped out, while the 3 from 600 earlier still counts: 3 + 1 = 4.
        EXPECT_EQ(counter.GetCurrentSum(), 4u);
        counter.AddSampleAt(2, t + 3000);  // more than a window later: empty buckets
        EXPECT_EQ(counter.GetCurrentSum(), 2u);
        // The total ignores the window: 5 + 3 + 1 + 2 = 11.
        EXPECT_EQ(counter.GetTotal(), 11u);
        EXPECT_EQ(counter.GetHighestSum(), 8u);
        // The lowest sum is 2 and not 0, so neither the empty start nor the empty buckets of the
        // gap count as a low.
        EXPECT_EQ(counter.GetLowestSum(), 2u);
    }
    EXPECT_EQ(net::PerfCounter::CountAll(), before);
}

}  // namespace
