// The call register and its sweeps, calls whose parameters cannot be
// written, and the jobs made of steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/objdup/calls/call_register.h"
#include "net/objdup/calls/do_call_context.h"
#include "net/objdup/jobs/step_sequence_job.h"
#include "net/objdup/operations/operations.h"
#include "net/objdup/connections/connection_manager.h"
#include "net/objdup/protocol/loopback_end_point.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/buffer.h"
#include "net/runtime/scheduler.h"
#include "objdup_test_support.h"

namespace {

using net::CallContext;
using net::DOCallContext;
using objduptest::Harness;
using objduptest::TestObject;
using Scope = net::DOCore::Scope;

// Returns a call in progress that the register knows; the caller owns the reference and must
// release it. A timeout of 0 means that the call does not expire, and a station of 0 leaves the
// target unset.
DOCallContext* startedCall(net::CallRegister& reg, net::DOHandle station = 0, std::uint32_t timeoutMs = 0)
{
    auto* call = new DOCallContext(false);
    call->Start();
    call->SetTimeout(timeoutMs);
    if (station)
        call->SetTargetStation(station);
    reg.AssignAndRegister(call);
    return call;
}

TEST(CallRegister, IdsCountFromOneAndSkipZeroAndIdsInUse)
{
    Harness h(1);
    Scope scope(&h.Core(0));
    net::CallRegister reg;
    DOCallContext* one = startedCall(reg);
    DOCallContext* two = startedCall(reg);
    EXPECT_EQ(one->GetDOCallID(), 1u);
    EXPECT_EQ(two->GetDOCallID(), 2u);
    EXPECT_EQ(reg.GetCount(), 2u);
    std::uint16_t id = 0;
    // Draws ids without registering calls for them, just to bring the counter to the end of its 16
    // bits. Ids drawn this way stay free, which is why 3 can be given out again.
    while (id != 65535)
        id = reg.NewCallID();
    // After 65535: not 0, not 1 or 2 (still registered).
    EXPECT_EQ(reg.NewCallID(), 3u);
    // Find hands out a reference of its own, released below in addition to the one from
    // startedCall. An id that is not registered gives null.
    DOCallContext* found = reg.Find(2);
    EXPECT_EQ(found, two);
    found->ReleaseRef();
    EXPECT_EQ(reg.Find(9), nullptr);
    one->SetStateToCallSuccess(net::Result(net::ResultCode::kSuccess));
    EXPECT_EQ(one->GetDOCallID(), 0u);  // a finished call leaves the register
    EXPECT_EQ(reg.GetCount(), 1u);
    // Ends the call that is still registered before the test drops its reference and the register
    // goes out of scope.
    reg.CancelAll();
    one->ReleaseRef();
    two->ReleaseRef();
}

TEST(CallRegister, SweepsEndOnlyTheCallsTheyConcern)
{
    Harness h(1);
    Scope scope(&h.Core(0));
    net::CallRegister reg;
    // One call for each fate: one that times out, one without a limit, one that has finished
    // before its limit, and one bound for a particular station.
    DOCallContext* expiring = startedCall(reg, 0, 100);
    DOCallContext* patient = startedCall(reg, 0, 0);
    DOCallContext* done = startedCall(reg, 0, 100);
    DOCallContext* toStation = startedCall(reg, h.StationHandle(0) + 5, 0);
    done->SetStateToCallSuccess(net::Result(net::ResultCode::kSuccess));
    // Exactly the timeout of 100 ms; reaching the limit already counts as expired.
    nettest::FakeClock::Advance(100);
    reg.CheckExpiredCalls();
    EXPECT_EQ(expiring->GetState(), CallContext::CallFailure);
    EXPECT_EQ(expiring->GetOutcome().GetReturnCode(), net::ResultCode::kCallTimeout);
    EXPECT_EQ(patient->GetState(), CallContext::CallInProgress);
    EXPECT_EQ(done->GetState(), CallContext::CallSuccess);

    // Ends only the call aimed at this handle. The patient call has no target and stays in
    // progress until CancelAll.
    reg.CancelCallToStation(h.StationHandle(0) + 5);
    EXPECT_EQ(toStation->GetState(), CallContext::CallFailure);
    EXPECT_EQ(toStation->GetOutcome().GetReturnCode(), net::ResultCode::kTargetStationDisconnect);
    EXPECT_EQ(patient->GetState(), CallContext::CallInProgress);

    reg.CancelAll();
    EXPECT_EQ(patient->GetOutcome().GetReturnCode(), net::ResultCode::kLocalStationLeaving);
    EXPECT_EQ(reg.GetCount(), 0u);
    for (DOCallContext* call : {expiring, patient, done, toStation})
        call->ReleaseRef();

    // Only a call in progress takes an outcome.
    auto* idle = new DOCallContext(false);
    // Clears older errors so that the code read below can only come from the refused change of
    // state.
    net::SystemError::ClearThreadErrors();
    EXPECT_FALSE(idle->SetStateWithOutcome(CallContext::CallSuccess, net::Result(net::ResultCode::kSuccess)));
    EXPECT_EQ(net::SystemError::GetLastErrorCode(), net::ResultCode::kInvalidOperation);
    idle->ReleaseRef();
}

TEST(CallRegister, TheExpiryJobSweepsEveryHundredMilliseconds)
{
    Harness h(2);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    h.Core(1).StartCallExpiryCheck();
    // Holds station 0's side of the link: the request still arrives there, but its answer stays
    // put.
    h.Link(0, 1)->Hold();  // the answer never comes
    auto* call = new net::RMCContext;
    // Invoke has to return while the call is still open; otherwise the test could not move the
    // clock itself.
    call->ClearFlag(DOCallContext::FlagWaitForCompletion);
    call->SetTimeout(150);
    std::uint32_t sum = 0;
    {
        Scope scope(&h.Core(1));
        net::ddl::Invoke<&TestObject::OnAdd>(*call, master->GetHandle(), 1u, 2u, &sum);
    }
    // The timeout is noticed only by a sweep, so a call may outlive it by up to 100 ms. At 140 ms
    // the 150 ms are not over; at 140 + 110 = 250 ms a sweep has come after them.
    h.Advance(140);
    EXPECT_EQ(call->GetState(), CallContext::CallInProgress);
    h.Advance(110);
    EXPECT_EQ(call->GetState(), CallContext::CallFailure);
    EXPECT_EQ(call->GetOutcome().GetReturnCode(), net::ResultCode::kCallTimeout);
    h.Link(0, 1)->ReleaseHeld();
    h.Pump();
    // The master's answer would be 1 + 2 = 3. The call has already failed, so its return pointer
    // must not be written any more.
    EXPECT_EQ(sum, 0u);  // the late answer writes nothing
    h.Core(1).StopCallExpiryCheck();
    Scope scope(&h.Core(1));
    call->ReleaseRef();
}

TEST(Calls, ACallWhoseParametersCannotBeWrittenIsNeverSent)
{
    Harness h(2);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    // More than a string parameter can carry, so writing the parameters fails; the 1000 characters
    // used further down do fit.
    std::string tooLong(70000, 'x');
    std::uint32_t sentBefore = h.Link(1, 0)->GetSentCount();
    auto* call = new net::RMCContext;
    std::uint32_t length = 0;
    {
        Scope scope(&h.Core(1));
        EXPECT_FALSE(net::ddl::Invoke<&TestObject::OnMeasure>(*call, master->GetHandle(), net::String(tooLong.c_str()),
                                                              &length));
    }
    EXPECT_EQ(call->GetState(), CallContext::CallFailure);
    EXPECT_EQ(call->GetOutcome().GetReturnCode(), net::ResultCode::kInvalidParameters);
    // An unchanged count shows that the failure was found on the calling side, before anything
    // reached the link.
    EXPECT_EQ(h.Link(1, 0)->GetSentCount(), sentBefore);

    // A string that fits travels whole.
    std::string fits(1000, 'y');
    {
        Scope scope(&h.Core(1));
        // The same context serves again after its failure. Its wait flag is still set, unlike in
        // the test above, so the length is there when Invoke returns and no Pump is needed.
        EXPECT_TRUE(net::ddl::Invoke<&TestObject::OnMeasure>(*call, master->GetHandle(), net::String(fits.c_str()),
                                                             &length));
        call->ReleaseRef();
    }
    EXPECT_EQ(length, 1000u);
}

// A call whose arguments arrive cut short answers that they are invalid.
TEST(Calls, ArgumentsThatCannotBeReadAnswerInvalidParameters)
{
    Harness h(2);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    auto* call = new net::RMCContext;
    call->ClearFlag(DOCallContext::FlagWaitForCompletion);
    call->SetFlag(DOCallContext::FlagToMasterStation);
    Scope scope(&h.Core(1));
    // Prepare and Call are used directly instead of Invoke, because Invoke would write a complete
    // set of arguments.
    ASSERT_TRUE(call->Prepare(master->GetHandle(), net::MethodIDGenerator::GetID("Add")));
    call->GetMessage()->AppendU32(1);  // one argument of two
    // True means only that the request went out. The failure comes back with the answer, during
    // the pump.
    EXPECT_TRUE(call->Call());
    h.Pump();
    EXPECT_EQ(call->GetState(), CallContext::CallFailure);
    EXPECT_EQ(call->GetOutcome().GetReturnCode(), net::ResultCode::kInvalidParameters);
    // The method's body was never entered: the arguments are checked before the object is called.
    EXPECT_EQ(master->m_uiCalls, 0u);
    // An unknown method fails its dispatch.
    ASSERT_TRUE(call->Prepare(master->GetHandle(), 999));
    EXPECT_TRUE(call->Call());
    h.Pump();
    EXPECT_EQ(call->GetOutcome().GetReturnCode(), net::ResultCode::kRMCDispatchFailed);
    call->ReleaseRef();
}

// Steps: First hands over to Second at once; Second waits 50 ms for Third;
// Third waits for a call; Last completes.
class Steps : public net::StepSequenceJob {
public:
    // Sets the first step before the job is queued, so the scheduler has something to run.
    Steps() : StepSequenceJob("Steps") { SetStep(Step(&Steps::First, "Steps::First")); }
    void First()
    {
        log.push_back("First");
        SetStep(Step(&Steps::Second, "Steps::Second"));
    }
    // Names the next step first and then delays the job, so Third is what runs when the 50 ms are
    // over.
    void Second()
    {
        log.push_back("Second");
        SetStep(Step(&Steps::Third, "Steps::Third"));
        SetDelayed(50);
    }
    void Third()
    {
        log.push_back("Third at " + std::to_string(net::Time::GetTime() - start));
        // The job is put into waiting before it is tied to the call. The call's completion makes
        // it ready, and a SetWaiting after that could undo the wake-up.
        SetWaiting();
        ContinueOnCallCompletion(call, Step(&Steps::Last, "Steps::Last"));
    }
    // Runs only after the call has ended, so the state it logs is the final one. Complete ends the
    // sequence; no further step is set.
    void Last()
    {
        log.push_back(std::string("Last after ") + CallContext::GetStateName(call->GetState()));
        Complete();
    }

    std::vector<std::string> log;
    // Borrowed from the test, which must set it before the job runs and keep its own reference
    // until the job is done.
    CallContext* call = nullptr;
    net::TimeValue start = 0;
};

TEST(Jobs, StepsRunInTurnDelaysAndWaitsForCalls)
{
    Harness h(1);
    Scope scope(&h.Core(0));
    auto* call = new CallContext;
    call->Start();
    auto* job = new Steps;
    // A second reference for the test, which goes on reading the log and the state after the
    // scheduler has finished with the job.
    job->AcquireRef();
    job->call = call;
    job->start = net::Time::GetTime();
    net::Scheduler::GetCurrent()->Queue(job);
    h.Pump();
    // One pump runs both steps, since First sets no delay; Second's delay then ends the turn.
    EXPECT_EQ(job->log, (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(job->GetStepCount(), 2u);
    h.Advance(49);
    EXPECT_EQ(job->log.size(), 2u);
    h.Advance(1);
    EXPECT_EQ(job->log, (std::vector<std::string>{"First", "Second", "Third at 50"}));
    EXPECT_EQ(job->GetState(), net::Job::StateWaiting);
    EXPECT_STREQ(job->GetStepName(), "Steps::Third");
    call->SetStateToCallSuccess(net::Result(net::ResultCode::kSuccess));
    // The completion alone makes the job ready and sets its next step. Last itself runs only with
    // the next pump.
    EXPECT_EQ(job->GetState(), net::Job::StateReady);
    EXPECT_STREQ(job->GetStepName(), "Steps::Last");
    h.Pump();
    EXPECT_EQ(job->log.back(), "Last after CallSuccess");
    EXPECT_EQ(job->GetState(), net::Job::StateComplete);
    // A wait of 0 succeeds because the job is already complete.
    EXPECT_TRUE(job->WaitForCompletion(0));
    job->ReleaseRef();
    call->ReleaseRef();
}

class Counted : public net::Operation {
public:
    // Counts living instances in the test's variable, so the test can see when a job destroys its
    // operation. That variable must outlive the operation.
    explicit Counted(int& alive) : net::Operation(net::DOHandle{0}, nullptr), m_alive(alive) { ++m_alive; }
    ~Counted() override { --m_alive; }
    std::uint32_t GetType() const override { return 99; }
    const char* GetName() const override { return "Counted"; }
    // Packs both numbers into one: code 4 with value 7 is kept as 407. This stays readable while
    // values are below 100.
    void OnNotice(std::uint32_t code, std::uint32_t value) override { notices.push_back(code * 100 + value); }
    std::vector<std::uint32_t> notices;

private:
    int& m_alive;
};

TEST(Jobs, ADelayedOperationRunsOnceOrGoesWithItsJob)
{
    Harness h(1);
    Scope scope(&h.Core(0));
    int alive = 0;
    auto* unqueued = new net::JobExecuteDelayedOperation(new Counted(alive));
    EXPECT_EQ(alive, 1);
    unqueued->ForwardValue(7);
    EXPECT_EQ(static_cast<Counted*>(unqueued->GetOperation())->notices, std::vector<std::uint32_t>{407});
    // The job was never queued, so this drops its last reference, and the operation it owns goes
    // with it.
    unqueued->ReleaseRef();
    EXPECT_EQ(alive, 0);

    // On an object: run through its pipeline once, then gone.
    // A removal: an addition for a station that is not there does not stay.
    TestObject* object = h.Publish(0, false);
    // The station must be in the set first, or its absence at the end would prove nothing about
    // the removal.
    object->GetDuplicationSet().Insert(h.StationHandle(0) + 9);
    auto* operation = new net::ChangeDupSetOperation(0, object, h.StationHandle(0) + 9, false);
    auto* job = new net::JobExecuteDelayedOperation(operation);
    job->AcquireRef();
    net::Scheduler::GetCurrent()->Queue(job);
    h.Pump();
    EXPECT_EQ(job->GetState(), net::Job::StateComplete);
    // The job lets go of its operation once it has run, so it cannot run it a second time.
    EXPECT_EQ(job->GetOperation(), nullptr);
    EXPECT_FALSE(object->IsInDuplicationSet(h.StationHandle(0) + 9));
    job->ReleaseRef();
}

// The checks of an incoming station connection: the request must name the
// caller and, when it names one, the station it expects to reach here.
TEST(StationConnections, RequestsThatCannotBeReadOrExpectAnotherStationAreRefused)
{
    Harness h(2);
    Scope scope(&h.Core(0));
    net::CoreLock lock;
    auto* manager = dynamic_cast<net::StationConnectionManager*>(h.Core(0).GetConnectionManager());
    ASSERT_NE(manager, nullptr);
    net::DOHandle local = h.StationHandle(0);
    net::DOHandle caller = h.StationHandle(1);
    // One request and what must come of it. Refused and closed are separate results: a request
    // naming another station is refused but leaves the end point connected, while an unreadable
    // one also sends it away.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;  // used when build is false
        bool build;
        net::DOHandle expected;
        bool accepted;
        bool closed;  // the end point was told to go away
    };
    const Case cases[] = {
        {"a caller that expects this station", {}, true, local, true, false},
        {"a caller that expects no one in particular", {}, true, 0, true, false},
        {"a caller that expects another station", {}, true, h.StationHandle(1) + 0x10, false, false},
        {"an empty request", {}, false, 0, false, true},
        {"a request cut short", {1, 0, 0xC0, 0, 0}, false, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net::Buffer* request = nullptr;
        if (c.build) {
            request = net::MakeConnectionRequest(caller, c.expected);
        } else {
            // With no bytes to write, the buffer stays without content, which is the empty
            // request.
            request = new net::Buffer(16);
            if (!c.bytes.empty())
                request->Write(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), 0);
        }
        net::LoopbackEndPoint* endPoint = h.Link(0, 1);
        // All cases share this end point. Clearing its station first makes sure that a name found
        // afterwards was put there by ValidateRequest.
        endPoint->AttachStation(0);
        EXPECT_EQ(manager->ValidateRequest(request, endPoint), c.accepted);
        // An accepted request names the station at the end point.
        EXPECT_EQ(endPoint->GetStation(), c.accepted ? caller : 0u);
        EXPECT_EQ(endPoint->GetState(), c.closed ? net::LoopbackEndPoint::kGoingAway : net::LoopbackEndPoint::kConnected);
        // Undoes what the case did to the link, so the next case and the harness find it connected
        // and naming the caller again.
        endPoint->SetState(net::LoopbackEndPoint::kConnected);
        endPoint->AttachStation(caller);
        request->ReleaseRef();
    }
    // A missing request is refused like an unreadable one, without a crash.
    EXPECT_FALSE(manager->ValidateRequest(nullptr, h.Link(0, 1)));
}

}  // namespace
