/*
 * Exercises the life of an asynchronous call: started, entered in the core's table under an id,
 * finished by a job or a cancel, and waited for by the caller. Jobs wrap a lambda and are queued
 * with a delay on the current scheduler. One fixture keeps everything on the calling thread with a
 * fake clock, so waiting is what runs the jobs; the other has a worker thread that completes calls
 * while the caller blocks. Jobs hold the call as a raw pointer, so a call has to live until its
 * job has run. One case also checks the bytes of the request and response headers.
 */
#include "net/runtime/call_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "net/runtime/message.h"
#include "net/runtime/protocol.h"
#include "net/runtime/scheduler.h"
#include "net_test_support.h"

namespace {

using net::CallContext;
using net::Job;
using net::Result;
using nettest::CoreFixture;
using nettest::FakeClock;

// A job that runs a function once.
class FunctionJob : public Job {
public:
    explicit FunctionJob(std::function<void()> work) : m_work(std::move(work)) {}
    void Execute() override { m_work(); }

private:
    std::function<void()> m_work;
};

void queueDelayed(std::function<void()> work, std::uint32_t delayMs)
{
    FunctionJob* job = new FunctionJob(std::move(work));
    job->SetDelayed(delayMs);
    // The pointer is not kept or released here, so the job belongs to the scheduler from this
    // point on.
    net::Scheduler::GetCurrent()->Queue(job);
}

// Passed to the callbacks as an untyped pointer, so it must outlive the call's completion. The
// order of the strings is the order in which the callbacks ran.
struct Calls {
    std::vector<std::string> order;
};

void recordFirst(CallContext*, void* user)
{
    static_cast<Calls*>(user)->order.push_back("first");
}
void recordSecond(CallContext*, void* user)
{
    static_cast<Calls*>(user)->order.push_back("second");
}

// Counts how often a cancel is reported. The counter belongs to the test and must outlive this
// object.
class Completion : public net::CallCompletion {
public:
    explicit Completion(int* told) : m_told(told) {}
    void OnCallCancelled(CallContext*) override { ++*m_told; }

private:
    int* m_told;
};

class Counted : public CallContext {
public:
    explicit Counted(int* destroyed) : m_destroyed(destroyed) {}
    // Lets a test see when, and how many times, a context is really destroyed.
    ~Counted() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

class SingleThreadCalls : public ::testing::Test {
protected:
    // Declared before the core so that it is constructed first and destroyed last; the core then
    // runs on fake time from its start to its end.
    FakeClock m_clock;
    CoreFixture m_core{CoreFixture::SingleThread};
};

TEST_F(SingleThreadCalls, ACallCompletesWhileTheCallerWaits)
{
    CallContext* call = new CallContext;
    Calls calls;
    call->RegisterCallback(recordSecond, &calls);
    // Passing false puts the callback ahead of those already registered, so it runs first although
    // it was registered second.
    call->RegisterCallback(recordFirst, &calls, false);
    ASSERT_TRUE(call->Start());
    EXPECT_EQ(call->GetState(), CallContext::CallInProgress);
    EXPECT_NE(call->GetCallID(), 0u);
    EXPECT_EQ(m_core.core().FindCall(call->GetCallID()), call);
    // The call's own id goes back to 0 when it finishes, so it is saved here to look up the old
    // table entry afterwards.
    std::uint32_t id = call->GetCallID();
    queueDelayed([call] { call->SetStateToCallSuccess(Result(0x00060001)); }, 50);
    // With a single thread nobody else can run the queued job, so the wait itself has to dispatch
    // the scheduler until the call finishes.
    EXPECT_TRUE(call->Wait(5000));
    EXPECT_EQ(call->GetState(), CallContext::CallSuccess);
    EXPECT_EQ(call->GetOutcome().GetReturnCode(), 0x00060001u);
    EXPECT_EQ(calls.order, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(call->GetCallID(), 0u);
    EXPECT_EQ(m_core.core().FindCall(id), nullptr);
    call->ReleaseRef();
}

TEST_F(SingleThreadCalls, ACallFailsWithItsOutcome)
{
    net::ProtocolCallContext* call = new net::ProtocolCallContext;
    // Starts as true, and the result starts as a success code, so that the values found after the
    // failure can only have been written by the call.
    bool callerFlag = true;
    Result callerResult(0x00010001);
    call->SetCallerFlag(&callerFlag);
    call->SetCallerResult(&callerResult);
    std::uint32_t value = 0;
    call->AddReturnValuePointer(&value);
    EXPECT_EQ(call->GetReturnValuePointer(0), &value);
    // One pointer was added, so index 1 is past the end and gives null instead of reading beyond
    // the list.
    EXPECT_EQ(call->GetReturnValuePointer(1), nullptr);
    call->Start();
    queueDelayed([call] { call->SetStateToCallFailure(Result(0x80060006)); }, 10);
    EXPECT_TRUE(call->Wait(-1));
    EXPECT_EQ(call->GetState(), CallContext::CallFailure);
    EXPECT_EQ(call->GetOutcome().GetReturnCode(), 0x80060006u);
    EXPECT_FALSE(callerFlag);
    EXPECT_EQ(callerResult.GetReturnCode(), 0x80060006u);
    // A finished call may be reset, which also forgets the return value pointers; they point at
    // locals of the caller.
    EXPECT_TRUE(call->Reset());
    EXPECT_EQ(call->GetReturnValueCount(), 0u);
    call->ReleaseRef();
}

TEST_F(SingleThreadCalls, ACallIsCancelledOnlyThroughItsCompletionObject)
{
    CallContext* call = new CallContext;
    Calls calls;
    call->RegisterCallback(recordFirst, &calls);
    call->Start();
    // Without a completion object there is nobody to tell, so the cancel is refused and the call
    // stays in progress.
    EXPECT_FALSE(call->Cancel());
    EXPECT_EQ(call->GetState(), CallContext::CallInProgress);
    int told = 0;
    // The test never releases this object, so the call takes it over.
    call->SetCompletionObject(new Completion(&told));
    EXPECT_TRUE(call->Cancel());
    EXPECT_EQ(call->GetState(), CallContext::CallCancelled);
    EXPECT_EQ(call->GetOutcome().GetReturnCode(), 0x80010001u);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(calls.order, std::vector<std::string>{"first"});
    // Cancelling a finished call reports success but must not notify again, which is why the count
    // stays at 1.
    EXPECT_TRUE(call->Cancel());  // finished already
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(call->Wait(0));
    call->ReleaseRef();
}

TEST_F(SingleThreadCalls, AWaitTimesOutAndTheCallGoesOn)
{
    CallContext* call = new CallContext;
    call->Start();
    // The delay is far beyond the 100 ms wait below, so the wait has to give up while the job is
    // still queued.
    queueDelayed([call] { call->SignalSuccess(); }, 60000);
    net::SystemError::ClearThreadErrors();
    EXPECT_FALSE(call->Wait(100));
    EXPECT_EQ(net::SystemError::GetLastErrorCode(), 0xE000000Cu);
    EXPECT_EQ(call->GetState(), CallContext::CallInProgress);
    // A limit of zero only polls: the call is unfinished, so the answer is false at once.
    EXPECT_FALSE(call->Wait(0));
    // Moves fake time up to the job's due time. The job still runs only when the next wait
    // dispatches it.
    FakeClock::Advance(60000);
    EXPECT_TRUE(call->Wait(100));
    EXPECT_EQ(call->GetState(), CallContext::CallSuccess);
    EXPECT_EQ(call->GetOutcome().GetReturnCode(), 0x00010001u);
    call->ReleaseRef();
}

TEST_F(SingleThreadCalls, StatesAndTheirRules)
{
    CallContext* call = new CallContext;
    net::SystemError::ClearThreadErrors();
    EXPECT_FALSE(call->Wait(1000));  // available: at once, nothing signalled
    EXPECT_EQ(net::SystemError::GetLastErrorCode(), 0u);
    EXPECT_TRUE(call->Reset());
    EXPECT_TRUE(call->Start());
    EXPECT_FALSE(call->Start());
    EXPECT_FALSE(call->Reset());
    // Both the second start and the reset were refused because the call is in progress; the
    // thread's last error tells this apart from a timeout.
    EXPECT_EQ(net::SystemError::GetLastErrorCode(), 0xE000000Eu);
    Calls calls;
    call->RegisterCallback(recordFirst, &calls);
    EXPECT_TRUE(call->SignalSuccess());
    // A finished call is not finished again: its callbacks ran once.
    EXPECT_FALSE(call->SetStateToCallFailure(Result(0x80060001)));
    EXPECT_EQ(call->GetState(), CallContext::CallSuccess);
    EXPECT_EQ(calls.order.size(), 1u);
    EXPECT_TRUE(call->Start());  // a finished call is reset by a new start
    // The earlier success code is gone. A running call carries the same code that a cancelled one
    // reports, until a real outcome replaces it.
    EXPECT_EQ(call->GetOutcome().GetReturnCode(), 0x80010001u);
    call->SignalSuccess();
    EXPECT_EQ(calls.order.size(), 1u);  // the reset dropped the callbacks

    struct Transition {
        std::uint32_t from, to;
        bool allowed;
    };
    // States are given by number: 0 is not started, 1 in progress, 2 to 4 finished, and 7 is no
    // state. A finished state leads back to 0 but not straight to 1, so starting a finished call
    // has to pass through 0.
    const Transition table[] = {
        {0, 1, true},  {0, 2, false}, {1, 2, true},  {1, 3, true},  {1, 4, true}, {1, 0, false},
        {2, 0, true},  {3, 0, true},  {4, 0, true},  {2, 3, false}, {4, 1, false}, {7, 0, false},
    };
    for (const Transition& t : table)
        EXPECT_EQ(CallContext::CanTransition(t.from, t.to), t.allowed) << t.from << "->" << t.to;
    EXPECT_STREQ(CallContext::GetStateName(4), "CallCancelled");
    EXPECT_STREQ(CallContext::GetStateName(9), "InvalidState");

    // Index 3 is the last parameter slot. Unset slots read as 0, and index 4 gives null.
    call->SetParameter(3, 42);
    EXPECT_EQ(*call->GetParameterSlot(3), 42u);
    EXPECT_EQ(*call->GetParameterSlot(0), 0u);
    EXPECT_EQ(call->GetParameterSlot(4), nullptr);
    call->ReleaseRef();
}

TEST_F(SingleThreadCalls, AContextThatReleasesItselfGoesExactlyOnceAfterItsCallbacks)
{
    int destroyed = 0;
    Counted* call = new Counted(&destroyed);
    static int* seen;
    // The callback is a plain function pointer, so its lambda cannot capture and reaches the
    // counter through a static. The assignment stands apart from the declaration because a
    // static's initializer runs only once, and a repeated run would otherwise keep the address of
    // a dead local.
    seen = &destroyed;
    call->RegisterCallback([](CallContext*, void*) { EXPECT_EQ(*seen, 0); }, nullptr);
    // The completion now gives up the reference that the test would have released, so there is no
    // ReleaseRef below.
    call->SetFlag(CallContext::ReleaseOnCompletion);
    call->Start();
    queueDelayed([call] { call->SignalSuccess(); }, 5);
    net::Scheduler::DispatchInCallingThread(-1);
    // The job is due 5 ms after queueing, so the clock moves that far before the second dispatch.
    // After it the call no longer exists and only the counter may be read.
    FakeClock::Advance(5);
    net::Scheduler::DispatchInCallingThread(-1);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(SingleThreadCalls, AContextDestroyedInProgressIsCancelledAndLeavesTheTable)
{
    CallContext* call = new CallContext;
    Calls calls;
    call->RegisterCallback(recordFirst, &calls);
    call->SetFlag(CallContext::ReleaseOnCompletion);
    call->Start();
    std::uint32_t id = call->GetCallID();
    // Destroying the call cancels it, and that counts as a completion. With the release flag set,
    // this must not lead to a second release of an object already being destroyed. The id was read
    // beforehand because the pointer is dead after this line.
    call->ReleaseRef();
    EXPECT_EQ(calls.order, std::vector<std::string>{"first"});
    EXPECT_EQ(m_core.core().FindCall(id), nullptr);
}

TEST_F(SingleThreadCalls, AWaitFromInsideAJobIsRefused)
{
    CallContext* call = new CallContext;
    call->Start();
    // Starts as true so that false afterwards proves that the inner wait ran and was refused.
    bool waited = true;
    std::uint32_t error = 0;
    // Capturing locals by reference works because the outer wait below runs the job before this
    // function returns.
    queueDelayed(
        [&] {
            waited = call->Wait(1000);
            // Copied inside the job, since the outer wait continues on the same thread and could
            // change the last error.
            error = net::SystemError::GetLastErrorCode();
            call->SignalSuccess();
        },
        0);
    EXPECT_TRUE(call->Wait(1000));
    EXPECT_FALSE(waited);
    EXPECT_EQ(error, 0xE000001Au);
    call->ReleaseRef();
}

TEST_F(SingleThreadCalls, CallEnvelope)
{
    net::Message* request = new net::Message;
    CallContext* call = new CallContext;
    // Adding the id also starts the call, which is why the second attempt fails: a call in
    // progress cannot start again.
    ASSERT_TRUE(net::Protocol::AddCallID(*request, call));
    EXPECT_FALSE(net::Protocol::AddCallID(*request, call));  // already started
    net::Protocol::AddMethodID(*request, 0x8003);
    // Extraction goes back to the beginning so that the header values just appended are read in
    // order: first the call id, which leads to the context through the core's table, then the
    // method id.
    request->RewindExtraction();
    EXPECT_EQ(net::Protocol::FindCallContext(*request), call);
    EXPECT_EQ(net::Protocol::ExtractMethodID(*request), 0x8003u);
    EXPECT_EQ(net::Protocol::ExtractMethodID(*request), 0u);  // absent

    net::Message* body = new net::Message;
    body->AppendU16(0xABCD);
    net::Message* ok = new net::Message;
    net::Protocol::AddResponseHeader(*ok, Result(0x00010001), 7, body);
    // The leading 7 is the length of what follows: 1 outcome byte, 4 for the call id and 2 for the
    // body. The second 7 is the call id itself, and the body's 0xABCD appears low byte first.
    const std::uint8_t okBytes[] = {7, 0, 0, 0, 1, 7, 0, 0, 0, 0xCD, 0xAB};
    ASSERT_EQ(ok->GetBuffer()->GetContentSize(), sizeof okBytes);
    EXPECT_EQ(std::memcmp(ok->GetBuffer()->GetContentPtr(), okBytes, sizeof okBytes), 0);
    net::Message* failed = new net::Message;
    net::Protocol::AddResponseHeader(*failed, Result(0x80060004), 7, body);
    // A failure carries its code in place of the body: 1 outcome byte, 4 for the code and 4 for
    // the call id make the length 9. The code 0x80060004 is stored as 04 00 06 80.
    const std::uint8_t failedBytes[] = {9, 0, 0, 0, 0, 4, 0, 6, 0x80, 7, 0, 0, 0};
    ASSERT_EQ(failed->GetBuffer()->GetContentSize(), sizeof failedBytes);
    EXPECT_EQ(std::memcmp(failed->GetBuffer()->GetContentPtr(), failedBytes, sizeof failedBytes), 0);
    Result outcome;
    EXPECT_TRUE(net::Protocol::ExtractResponseOutcome(*ok, &outcome));
    // A successful response has no room for a code, so extraction supplies the general success
    // code.
    EXPECT_EQ(outcome.GetReturnCode(), 0x00010001u);
    EXPECT_TRUE(net::Protocol::ExtractResponseOutcome(*failed, &outcome));
    EXPECT_EQ(outcome.GetReturnCode(), 0x80060004u);
    for (net::Message* m : {request, body, ok, failed})
        m->ReleaseRef();
    call->ReleaseRef();
}

class WorkerCalls : public ::testing::Test {
protected:
    // There is no fake clock here, so delays and wait limits below are real time.
    CoreFixture m_core{CoreFixture::WorkerThread};
};

TEST_F(WorkerCalls, AWaitWithoutLimitReturnsWhenTheWorkerCompletesTheCall)
{
    CallContext* call = new CallContext;
    call->Start();
    queueDelayed([call] { call->SetStateToCallSuccess(Result(0x00010001)); }, 20);
    EXPECT_TRUE(call->Wait(-1));
    EXPECT_EQ(call->GetState(), CallContext::CallSuccess);
    call->ReleaseRef();
}

TEST_F(WorkerCalls, AWaitTimesOutWhileTheWorkerIsIdle)
{
    CallContext* call = new CallContext;
    call->Start();
    // No job is queued yet, so nothing can finish the call and the full 30 ms pass.
    EXPECT_FALSE(call->Wait(30));
    EXPECT_EQ(call->GetState(), CallContext::CallInProgress);
    queueDelayed([call] { call->SetStateToCallFailure(Result(0x80060001)); }, 0);
    EXPECT_TRUE(call->Wait(10000));
    EXPECT_EQ(call->GetOutcome().GetReturnCode(), 0x80060001u);
    call->ReleaseRef();
}

TEST_F(WorkerCalls, ManyCallsCompletedByTheWorker)
{
    constexpr int count = 50;
    std::vector<CallContext*> calls;
    for (int i = 0; i < count; ++i) {
        CallContext* call = new CallContext;
        call->Start();
        calls.push_back(call);
        // Delays cycle through 0 to 4 ms, so calls finish in a different order from the one they
        // started in, some perhaps before their wait begins. Waiting on a finished call must still
        // return true.
        queueDelayed([call] { call->SignalSuccess(); }, static_cast<std::uint32_t>(i % 5));
    }
    for (CallContext* call : calls) {
        EXPECT_TRUE(call->Wait(10000));
        EXPECT_EQ(call->GetState(), CallContext::CallSuccess);
        call->ReleaseRef();
    }
    // Checked after the last wait: each finished call must have left the core's table.
    EXPECT_EQ(m_core.core().GetPendingCallCount(), 0u);
}

}  // namespace
