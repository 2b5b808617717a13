// The object side: the state-machine engine, the life cycle of objects, the
// operation pipeline with its approval and deferral, changes of master, and
// what arrives from stations that ended or that a reply did not go to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/objdup/calls/call_register.h"
#include "net/objdup/calls/do_call_context.h"
#include "net/objdup/classes/classes_table.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/jobs/step_sequence_job.h"
#include "net/objdup/objects/estimates.h"
#include "net/objdup/objects/session.h"
#include "net/objdup/operations/operations.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/log.h"
#include "net/runtime/message.h"
#include "net/runtime/scheduler.h"
#include "objdup_test_support.h"

namespace {

using net::DOHandle;
using net::DuplicatedObject;
using net::StateEvent;
using net::StateHandler;
using net::StateMachine;
using objduptest::Harness;
using objduptest::TestObject;
using Scope = net::DOCore::Scope;

// Top > A > (A1, A2 > A21), Top > B. Every signal a state receives is
// written down.
class Machine : public StateMachine {
public:
    Machine() : StateMachine(&Initial) {}
    std::vector<std::string> log;
    // Runs once, from Init(), and only names the first state; the engine then enters A and sends
    // it the init signal.
    static StateHandler Initial(StateMachine& m, StateEvent&)
    {
        m.SetInitialState(&A);
        return {};
    }
    // The signal indexes the names, so the range check both protects the array and keeps the empty
    // signal and the test's own signals out of the log.
    static void Note(StateMachine& m, const char* state, StateEvent& e)
    {
        static const char* names[] = {"empty", "init", "entry", "exit"};
        if (e.GetSignal() >= 1 && e.GetSignal() <= 3)
            static_cast<Machine&>(m).log.push_back(std::string(names[e.GetSignal()]) + " " + state);
    }
    // A handler answers {} when it has dealt with a signal and its parent state when it has not.
    // The engine learns the nesting from these answers, so each default branch must name the true
    // parent.
    static StateHandler A(StateMachine& m, StateEvent& e)
    {
        switch (e.GetSignal()) {
        case StateEvent::Empty: return &StateMachine::Top;
        // Entering A alone is not the end: its init signal leads on to A1, whichever way A was
        // reached.
        case StateEvent::Init: Note(m, "A", e); m.SetInitialState(&A1); return {};
        case StateEvent::Entry:
        case StateEvent::Exit: Note(m, "A", e); return {};
        case 10: {
            // Static, so that the path worked out on the first pass through this site is still
            // there on the next one.
            static net::TransitionPath toB;
            m.Transition(toB, &B);
            // Read after the transition, when the path has been filled in.
            paths.push_back(toB.code);
            return {};
        }
        default: return &StateMachine::Top;
        }
    }
    static StateHandler A1(StateMachine& m, StateEvent& e)
    {
        switch (e.GetSignal()) {
        case StateEvent::Entry:
        case StateEvent::Exit: Note(m, "A1", e); return {};
        case 11: {
            // From A1 to A21 the common ancestor is A, which is therefore neither left nor
            // entered.
            static net::TransitionPath toA21;
            m.Transition(toA21, &A21);
            return {};
        }
        case 12: return {};  // handled here, goes no further
        default: return &A;
        }
    }
    static StateHandler A2(StateMachine& m, StateEvent& e)
    {
        switch (e.GetSignal()) {
        case StateEvent::Entry:
        case StateEvent::Exit: Note(m, "A2", e); return {};
        default: return &A;
        }
    }
    static StateHandler A21(StateMachine& m, StateEvent& e)
    {
        switch (e.GetSignal()) {
        case StateEvent::Entry:
        case StateEvent::Exit: Note(m, "A21", e); return {};
        default: return &A2;
        }
    }
    static StateHandler B(StateMachine& m, StateEvent& e)
    {
        switch (e.GetSignal()) {
        case StateEvent::Entry:
        case StateEvent::Exit: Note(m, "B", e); return {};
        // Aims at A, not at A1; the init signal of A does the rest.
        case 13: {
            static net::TransitionPath toA;
            m.Transition(toA, &A);
            return {};
        }
        default: return &StateMachine::Top;
        }
    }
    // Shared by every Machine because the handlers are static, so a test clears it before it
    // counts.
    static inline std::vector<std::uint16_t> paths;
};

TEST(StateMachine, EntersInitialStatesAndLeavesUpToTheCommonAncestor)
{
    Machine m;
    m.Init();
    // There is no "init A1", since A1 passes the init signal to its default branch without noting
    // it.
    EXPECT_EQ(m.log, (std::vector<std::string>{"entry A", "init A", "entry A1"}));
    EXPECT_EQ(m.GetCurrentState(), &Machine::A1);

    m.log.clear();
    StateEvent toA21(11);
    m.Dispatch(toA21);
    EXPECT_EQ(m.log, (std::vector<std::string>{"exit A1", "entry A2", "entry A21"}));
    EXPECT_TRUE(m.IsIn(&Machine::A2));

    // Handled by A from below: every state up to A is left, then A itself.
    m.log.clear();
    Machine::paths.clear();
    StateEvent toB(10);
    // Signal 10 climbs from A21 through A2 to A, which is the first to handle it.
    m.Dispatch(toB);
    EXPECT_EQ(m.log, (std::vector<std::string>{"exit A21", "exit A2", "exit A", "entry B"}));

    // Back to A: its initial transition runs again.
    m.log.clear();
    StateEvent toA(13);
    m.Dispatch(toA);
    EXPECT_EQ(m.log, (std::vector<std::string>{"exit B", "entry A", "init A", "entry A1"}));

    // The second time through a site replays the stored path.
    m.log.clear();
    m.Dispatch(toB);
    // This time the machine starts from A1, not A21, so the states below A that are left differ
    // from the first pass.
    EXPECT_EQ(m.log, (std::vector<std::string>{"exit A1", "exit A", "entry B"}));
    ASSERT_EQ(Machine::paths.size(), 2u);
    // Not zero shows that a path was stored at all; otherwise two empty codes would pass as equal.
    EXPECT_NE(Machine::paths[0], 0u);
    // The codes agree although the current states differed, so the stored path does not depend on
    // the state below A.
    EXPECT_EQ(Machine::paths[0], Machine::paths[1]);
}

// Signal 99 climbs from A1 through A to the top without effect, while 12 stops in A1. Since the
// log holds only init, entry and exit, an empty log means that no transition took place.
TEST(StateMachine, AnEventNobodyHandlesEndsAtTheTop)
{
    Machine m;
    m.Init();
    m.log.clear();
    StateEvent unknown(99);
    m.Dispatch(unknown);
    StateEvent handledBelow(12);
    m.Dispatch(handledBelow);
    EXPECT_TRUE(m.log.empty());
    EXPECT_EQ(m.GetCurrentState(), &Machine::A1);
}

TEST(LifeCycle, MastersAreCreatedThenPublished)
{
    Harness h(1);
    Scope scope(&h.Core(0));
    DuplicatedObject* object = DuplicatedObject::CreateMaster(h.TestClassID());
    ASSERT_NE(object, nullptr);
    // Creation alone gives a constructed object that is not yet published; only Publish() moves it
    // to Master and into the store of masters.
    EXPECT_TRUE(object->IsIn(&DuplicatedObject::MasterCreated));
    EXPECT_TRUE(object->HasFlags(DuplicatedObject::FlagCreatedByClass | DuplicatedObject::FlagConstructed));
    EXPECT_FALSE(object->IsPublished());
    EXPECT_TRUE(object->Publish());
    EXPECT_EQ(object->GetCurrentState(), &DuplicatedObject::Master);
    EXPECT_TRUE(object->IsPublished());
    EXPECT_EQ(object->GetMasterStation(), h.StationHandle(0));
    EXPECT_TRUE(h.Core(0).GetStore()->Contains(net::ObjectStore::Masters, object->GetHandle()));

    // Kept apart, because the object may no longer exist once Delete() returns.
    DOHandle handle = object->GetHandle();
    EXPECT_TRUE(object->Delete());
    EXPECT_EQ(h.Find(0, handle), nullptr);
}

TEST(LifeCycle, WithoutASessionOnlyWellKnownObjectsPublish)
{
    // No Harness here, since that would bring a session with it; the classes, the scheduler and
    // the core are set up by hand.
    objduptest::Classes classes;
    nettest::CoreFixture core(nettest::CoreFixture::SingleThread);
    net::DOCore doCore;
    // With no session to join, the local station has to be named directly.
    net::Station::SetLocalStationHandle(net::Station::MakeHandle(1));
    DuplicatedObject* object = DuplicatedObject::CreateMasterWithID(classes.TestClassID(), 9);
    ASSERT_NE(object, nullptr);
    // Old errors are cleared so that the code read below can only come from this Publish().
    net::SystemError::ClearThreadErrors();
    EXPECT_FALSE(object->Publish());
    EXPECT_EQ(net::SystemError::GetLastErrorCode(), net::ResultCode::kClusterNotInitialized);
    // The session is itself a well-known object, so it may be published while there is no session
    // yet.
    DuplicatedObject* session = DuplicatedObject::CreateWellKnown(net::Session::GetWellKnownHandle());
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->Publish());
    // A well-known handle can be created once; the second attempt gives null and its own error
    // code.
    EXPECT_EQ(DuplicatedObject::CreateWellKnown(net::Session::GetWellKnownHandle()), nullptr);
    EXPECT_EQ(net::SystemError::GetLastErrorCode(), net::ResultCode::kWellKnownCreated);
    // The object refused above is still usable, and now that the session is published the same
    // call succeeds.
    EXPECT_TRUE(object->Publish());
}

TEST(LifeCycle, AnObjectIsDestroyedWhenItsLastReferenceGoes)
{
    Harness h(1);
    Scope scope(&h.Core(0));
    // The live count is compared with this start value, so objects made elsewhere do not matter.
    int before = TestObject::s_iLive;
    DuplicatedObject* object = DuplicatedObject::CreateMaster(h.TestClassID());
    ASSERT_TRUE(object && object->Publish());
    EXPECT_EQ(TestObject::s_iLive, before + 1);
    DOHandle handle = object->GetHandle();
    {
        net::CountedRef holder;
        // This reference alone keeps the object in memory after Delete().
        holder.Assign(object);
        EXPECT_TRUE(object->Delete());
        // Deleted, but relevant to someone: it stays until they let go.
        EXPECT_EQ(TestObject::s_iLive, before + 1);
        EXPECT_EQ(h.Find(0, holder.GetHandle()), object);
        // Delete() has already taken the object out of service: the flag is gone and the state is
        // MasterRemoved, although the store still finds it.
        EXPECT_FALSE(object->HasFlags(DuplicatedObject::FlagConstructed));
        EXPECT_EQ(object->GetCurrentState(), &DuplicatedObject::MasterRemoved);
    }
    // The holder's destructor released the last reference, and the object went at once, without a
    // Pump().
    EXPECT_EQ(TestObject::s_iLive, before);
    EXPECT_EQ(h.Find(0, handle), nullptr);
    EXPECT_FALSE(h.Core(0).GetStore()->Contains(net::ObjectStore::Masters, handle));
}

TEST(LifeCycle, ADuplicaMadeFromAHandleFetchesItsData)
{
    Harness h(2);
    TestObject* master = h.Publish(0, false);
    ASSERT_NE(master, nullptr);
    {
        Scope scope(&h.Core(0));
        // Changed after publishing and without Update(), so station 1 can get this text only by
        // fetching it.
        master->m_dsLabel.m_strText = "from the master";
    }
    DOHandle handle = master->GetHandle();
    {
        Scope scope(&h.Core(1));
        // The copy starts with nothing but the handle and the station to ask for the data.
        DuplicatedObject* bare = DuplicatedObject::CreateDuplica(handle, h.StationHandle(0));
        net::AddToStoreOperation add(h.StationHandle(1), bare, false);
        // Storing the copy is what starts the fetch; the data arrives only in the Pump() below.
        EXPECT_TRUE(bare->ProcessOperation(add));
        EXPECT_EQ(bare->GetCurrentState(), &DuplicatedObject::DuplicaFetching);
        EXPECT_TRUE(bare->HasFlags(DuplicatedObject::FlagFetching));
    }
    h.Pump();
    TestObject* copy = h.FindTest(1, handle);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetCurrentState(), &DuplicatedObject::Duplica);
    EXPECT_FALSE(copy->HasFlags(DuplicatedObject::FlagFetching));
    EXPECT_STREQ(copy->m_dsLabel.m_strText.CStr(), "from the master");
    // The fetch also made the master count station 1 among its duplicates, so later updates will
    // reach it.
    EXPECT_TRUE(master->IsInDuplicationSet(h.StationHandle(1)));
}

TEST(LifeCycle, AFetchForAnObjectTheMasterDoesNotHaveFailsAndTheCopyGoes)
{
    Harness h(2);
    // A well-formed handle of the test class under which nothing was published.
    DOHandle handle = net::MakeHandle(h.TestClassID(), 77);
    // Outcomes received earlier are set aside, so the test can ask for exactly one more.
    std::uint32_t outcomesBefore = h.Core(1).GetProtocol()->GetReceivedCount(net::ObjDupProtocol::CallOutcome);
    {
        Scope scope(&h.Core(1));
        DuplicatedObject* bare = DuplicatedObject::CreateDuplica(handle, h.StationHandle(0));
        net::AddToStoreOperation add(h.StationHandle(1), bare, false);
        // Accepted here, because station 1 cannot know yet that the master lacks the object; the
        // failure comes back as a call outcome.
        EXPECT_TRUE(bare->ProcessOperation(add));
    }
    h.Pump();
    EXPECT_EQ(h.Core(1).GetProtocol()->GetReceivedCount(net::ObjDupProtocol::CallOutcome), outcomesBefore + 1);
    EXPECT_EQ(h.Find(1, handle), nullptr);
}

// One change of master: the copy's level before, the level received, whether the change closes a
// migration, and then whether it is applied and the level afterwards.
struct NumberCase {
    std::uint8_t current;
    std::uint8_t received;
    bool closing;
    bool applied;
    std::uint8_t after;
};

class MasterChangeNumbers : public ::testing::TestWithParam<NumberCase> {};

// A change of master whose number is not newer is dropped when it closes a
// migration, and otherwise taken under the next number.
TEST_P(MasterChangeNumbers, AreComparedSerially)
{
    const NumberCase& c = GetParam();
    Harness h(3);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    DuplicatedObject* copy = h.Find(1, master->GetHandle());
    ASSERT_NE(copy, nullptr);
    Scope scope(&h.Core(1));
    // Sets the starting level directly, which spares the test up to 255 real changes of master.
    copy->SetMasterLevel(c.current);
    EXPECT_EQ(copy->ChangeMasterStation(h.StationHandle(0), h.StationHandle(2), {}, c.received, c.closing), c.applied);
    EXPECT_EQ(copy->GetMasterLevel(), c.after);
    // A dropped change leaves the old master in place as well as the old level.
    EXPECT_EQ(copy->GetMasterStation(), c.applied ? h.StationHandle(2) : h.StationHandle(0));
    EXPECT_EQ(copy->GetCurrentState(), c.closing || !c.applied ? &DuplicatedObject::Duplicated
                                                               : &DuplicatedObject::DuplicaFetching);
}

// A number is newer if it lies 1 to 127 steps ahead, counted modulo 256. So 2 follows 250 (8
// steps) and 129 follows 2 (127 steps), but 131 does not follow 2 (129 steps). A change that
// closes no migration and is not newer takes the current level plus one: 5 becomes 6, and 255
// wraps to 0.
INSTANTIATE_TEST_SUITE_P(Serial, MasterChangeNumbers,
                         ::testing::Values(NumberCase{5, 6, true, true, 6}, NumberCase{5, 5, true, false, 5},
                                           NumberCase{5, 4, true, false, 5}, NumberCase{5, 5, false, true, 6},
                                           NumberCase{255, 255, false, true, 0}, NumberCase{250, 2, true, true, 2},
                                           NumberCase{2, 250, true, false, 2}, NumberCase{2, 129, true, true, 129},
                                           NumberCase{2, 131, true, false, 2}));

// Writes its name and the operation into a log it does not own, adding "before" while the
// operation has not started. The log must outlive the recorder.
class Recorder : public net::OperationObserver {
public:
    Recorder(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void OnOperation(net::Operation& operation) override
    {
        m_log.push_back(m_name + " " + operation.GetName() + (operation.IsStarted() ? "" : " before"));
    }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

TEST(Pipeline, CallbacksRunInPriorityBandsAroundTheEffect)
{
    Harness h(1);
    Scope scope(&h.Core(0));
    std::vector<std::string> log;
    std::vector<std::unique_ptr<Recorder>> recorders;
    // Added from high to low, so the rising order in the log must come from the priorities and not
    // from the order of adding.
    for (std::int32_t priority : {1024, 600, 512, 100, 0, -100, -512, -600, -1024}) {
        recorders.push_back(std::make_unique<Recorder>(log, std::to_string(priority)));
        h.Core(0).GetOperationCallbacks().Add(recorders.back().get(), priority);
    }
    DuplicatedObject* object = DuplicatedObject::CreateMaster(h.TestClassID());
    // Drops whatever creating the object may have logged, leaving only the publication.
    log.clear();
    ASSERT_TRUE(object->Publish());
    // Priorities below -512 run before the operation starts, the others after it has. The
    // recorders at -512, 0 and 512 sit on the borders of the bands and are expected not to run at
    // all.
    EXPECT_EQ(log, (std::vector<std::string>{"-1024 AddToStore before", "-600 AddToStore before", "-100 AddToStore",
                                             "100 AddToStore", "600 AddToStore", "1024 AddToStore"}));
    // The core was given raw pointers, and the recorders are destroyed before the harness.
    for (auto& recorder : recorders)
        h.Core(0).GetOperationCallbacks().Remove(recorder.get());
}

// At namespace scope because the denial hook below captures nothing and could not reach a local
// list.
std::vector<std::string> denials;

TEST(Pipeline, ApprovalLetsLocalOperationsPassAndRefusesOthers)
{
    Harness h(2);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    DuplicatedObject* copy = h.Find(1, master->GetHandle());
    net::OperationApproval& approval = h.Core(1).GetApproval();
    // Refuses everything it is asked about, so whatever passes below passed without asking it.
    approval.m_pfnApproval = [](net::Operation&) { return false; };
    approval.m_pfnDenial = [](net::Operation& operation) { denials.push_back(operation.GetName()); };
    denials.clear();
    {
        Scope scope(&h.Core(0));
        master->m_dsCounters.m_uiSeq = 5;
        master->Update();
    }
    h.Pump();
    // The refused updates never reached the copy, which keeps its initial 0.
    EXPECT_EQ(static_cast<TestObject*>(copy)->m_dsCounters.m_uiSeq, 0u);
    // Each of the three datasets came as an update of its own.
    EXPECT_EQ(denials, std::vector<std::string>(3, "UpdateDataSet"));
    {
        // The local station's own operations pass.
        Scope scope(&h.Core(1));
        // Given station 0 as its origin, the operation counts as coming from the station whose
        // scope is open, here station 1.
        net::ChangeDupSetOperation local(0, copy, h.StationHandle(0), false);
        EXPECT_EQ(local.GetStation(), h.StationHandle(1));
        EXPECT_TRUE(local.IsFromLocalStation());
        EXPECT_EQ(local.GetParameterStation(), 0u);
        // Local operations are let through without the hook as long as m_byApproveLocal is set.
        EXPECT_TRUE(approval.Approve(local));
        // With the exemption off, the same local operation is put to the hook and refused.
        approval.m_byApproveLocal = 0;
        net::SystemError::ClearThreadErrors();
        EXPECT_FALSE(copy->ProcessOperation(local));
        EXPECT_EQ(net::SystemError::GetLastErrorCode(), net::ResultCode::kAccessDenied);
        EXPECT_TRUE(local.IsDenied());
    }
    // Takes the hooks off again before the harness shuts down.
    approval.m_pfnApproval = nullptr;
    approval.m_pfnDenial = nullptr;
}

TEST(Pipeline, WhileTheCoreTerminatesNothingNewIsStoredOrRecovered)
{
    Harness h(1);
    Scope scope(&h.Core(0));
    DuplicatedObject* object = DuplicatedObject::CreateMaster(h.TestClassID());
    h.Core(0).SetTerminating();
    net::SystemError::ClearThreadErrors();
    // The object was created before termination began; it is storing it that is refused.
    EXPECT_FALSE(object->Publish());
    EXPECT_EQ(net::SystemError::GetLastErrorCode(), net::ResultCode::kInvalidOperation);
    net::FaultRecoveryOperation recovery(0, object, h.StationHandle(0), 3);
    // Recovery is refused in the same way, through ProcessOperation.
    EXPECT_FALSE(object->ProcessOperation(recovery));
    // Back to Ready: the same object now publishes, so the refusal hung on the state of the core
    // alone.
    h.Core(0).GetStateComponent()->SetState(net::SystemComponent::Ready, true);
    EXPECT_TRUE(object->Publish());
}

// Holds the operations for one station and runs them when told.
class SlowConnections : public net::StationConnections {
public:
    explicit SlowConnections(DOHandle station) : m_uiStation(station) {}
    std::uint32_t ConnectStation(DOHandle station) override
    {
        // Only the chosen station is ever reported as connecting, and only until Complete() is
        // called.
        return station == m_uiStation && connecting ? Connecting : Connected;
    }
    void DeferOperation(DOHandle, net::Operation* operation) override
    {
        // The job is made here but not queued; Complete() has to do that.
        auto* job = new net::JobExecuteDelayedOperation(operation);
        job->SetWaiting();
        jobs.push_back(job);
    }
    // The job belongs to the caller, so it is only remembered until it may go on.
    void DeferJob(DOHandle, net::Job* job) override { waiting.push_back(job); }
    void Complete()
    {
        // Cleared first, so that the operations released below find the station connected and are
        // not deferred again.
        connecting = false;
        for (net::Job* job : jobs) {
            job->SetReady();
            // Jobs made in DeferOperation were never queued, so being ready is not enough for
            // them; those from DeferJob are only marked ready.
            net::Scheduler::GetCurrent()->Queue(job);
        }
        for (net::Job* job : waiting)
            job->SetReady();
        // Forgets the jobs, which may be gone once they have run, so a second call would not touch
        // them.
        jobs.clear();
        waiting.clear();
    }

    bool connecting = true;
    std::vector<net::Job*> jobs;
    std::vector<net::Job*> waiting;

private:
    DOHandle m_uiStation;
};

TEST(Pipeline, AnOperationForAStationBeingConnectedRunsOnceItIsConnected)
{
    Harness h(2);
    // Published without copies, so that the duplication below is the operation that meets the
    // unfinished connection.
    TestObject* master = h.Publish(0, false);
    ASSERT_NE(master, nullptr);
    SlowConnections connections(h.StationHandle(1));
    h.Core(0).SetStationConnections(&connections);
    {
        Scope scope(&h.Core(0));
        // True although nothing has been done yet: a deferred operation is reported as accepted.
        EXPECT_TRUE(h.Duplicate(0, master, 1));
    }
    h.Pump();
    // Neither side has changed: the master does not list station 1, and station 1 has no copy.
    EXPECT_FALSE(master->IsInDuplicationSet(h.StationHandle(1)));
    EXPECT_EQ(h.Find(1, master->GetHandle()), nullptr);
    ASSERT_EQ(connections.jobs.size(), 1u);
    {
        Scope scope(&h.Core(0));
        connections.Complete();
    }
    h.Pump();
    EXPECT_TRUE(master->IsInDuplicationSet(h.StationHandle(1)));
    EXPECT_NE(h.Find(1, master->GetHandle()), nullptr);
    // The core holds a pointer to a local object that is destroyed before the harness, so it is
    // taken back here.
    h.Core(0).SetStationConnections(nullptr);
}

TEST(Pipeline, AMessageFromAStationBeingConnectedWaitsForIt)
{
    Harness h(2);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    TestObject* copy = h.FindTest(1, master->GetHandle());
    SlowConnections connections(h.StationHandle(0));
    // Set on the receiving core this time: station 0 sends freely, and station 1 holds back what
    // arrives.
    h.Core(1).SetStationConnections(&connections);
    {
        Scope scope(&h.Core(0));
        master->m_dsCounters.m_uiSeq = 3;
        master->Update();
    }
    h.Pump();
    EXPECT_EQ(copy->m_dsCounters.m_uiSeq, 0u);
    ASSERT_EQ(connections.waiting.size(), 3u);  // one update per dataset
    // The waiting messages are released, not sent again, and the Pump() applies them.
    connections.Complete();
    h.Pump();
    EXPECT_EQ(copy->m_dsCounters.m_uiSeq, 3u);
    h.Core(1).SetStationConnections(nullptr);
}

// The end of a station's stream is this station's own note: a peer cannot
// send one, and after it nothing more is taken from that station.
TEST(Protocol, EndOfStreamOnlyFromTheLocalPath)
{
    // Station 0 is the master, station 1 the receiver, and station 2 the peer that makes the
    // claim.
    Harness h(3);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    TestObject* copy = h.FindTest(1, master->GetHandle());
    {
        // Station 2 claims that station 0 has ended.
        Scope scope(&h.Core(2));
        net::Message* forged = new net::Message;
        forged->AppendU8(net::ObjDupProtocol::EndOfStream);
        forged->AppendU32(h.StationHandle(0));
        net::Station::Find(h.StationHandle(1))->Send(*forged, 1);
        // Gives up the creator's own reference after sending.
        forged->ReleaseRef();
    }
    h.Pump();
    Scope scope(&h.Core(1));
    // The claim was received and pumped but had no effect on what station 1 holds about station 0.
    EXPECT_FALSE(net::Station::Find(h.StationHandle(0))->IsEndOfStream());
    // The local way to say the same thing; after a Pump() it does take effect.
    h.Core(1).GetProtocol()->PostEOS(h.StationHandle(0));
    h.Pump();
    EXPECT_TRUE(net::Station::Find(h.StationHandle(0))->IsEndOfStream());
    {
        // Opened inside the scope of core 1, because the update has to be made as station 0.
        Scope master0(&h.Core(0));
        master->m_dsCounters.m_uiSeq = 9;
        master->Update();
    }
    h.Pump();
    // Station 0 did send its update, but station 1 had already closed that stream.
    EXPECT_EQ(copy->m_dsCounters.m_uiSeq, 0u);
}

// A reply counts only from the station the call went to.
TEST(Protocol, RepliesFromAnotherStationAreIgnored)
{
    Harness h(3);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    // Holds back what station 0 sends to station 1, so the call arrives and runs but its true
    // reply does not come back yet.
    h.Link(0, 1)->Hold();
    auto* call = new net::RMCContext;
    // The test has to go on while the call is pending, so the call must not wait for its
    // completion.
    call->ClearFlag(net::DOCallContext::FlagWaitForCompletion);
    std::uint32_t sum = 0;
    {
        Scope scope(&h.Core(1));
        net::ddl::Invoke<&TestObject::OnAdd>(*call, master->GetHandle(), 1u, 1u, &sum);
    }
    h.Pump();
    ASSERT_EQ(call->GetState(), net::CallContext::CallInProgress);
    std::uint16_t id = call->GetDOCallID();
    {
        // Station 2 answers with the right call id, twice over.
        Scope scope(&h.Core(2));
        net::Message* response = net::ObjDupProtocol::BuildRMCResponse(id);
        response->AppendU32(0x00060001);
        // A value the real addition cannot give, so it would show up in sum if this reply were
        // taken.
        response->AppendU32(666);
        // Carries the same call id, so each of the two kinds of reply is tried from the wrong
        // station.
        net::Message* outcome = net::ObjDupProtocol::BuildCallOutcome(id, 0x80060004);
        net::Station* one = net::Station::Find(h.StationHandle(1));
        one->Send(*response, 1);
        one->Send(*outcome, 1);
        response->ReleaseRef();
        outcome->ReleaseRef();
    }
    h.Pump();
    // Still pending: the right id was not enough, since the call went to station 0.
    EXPECT_EQ(call->GetState(), net::CallContext::CallInProgress);
    EXPECT_EQ(sum, 0u);
    h.Link(0, 1)->ReleaseHeld();
    h.Pump();
    EXPECT_EQ(call->GetState(), net::CallContext::CallSuccess);
    // 1 + 1 from the true reply, which the ignored ones did not spoil.
    EXPECT_EQ(sum, 2u);
    // The call was made under core 1, and its last use is under that core too.
    Scope scope(&h.Core(1));
    call->ReleaseRef();
}

TEST(Estimates, ThePairAskedAgainWithinASecondIsNotComputedAgain)
{
    Harness h(1);
    Scope scope(&h.Core(0));
    TestObject* a = h.Publish(0);
    TestObject* b = h.Publish(0);
    net::PairEstimate estimate;
    EXPECT_EQ(estimate.Get(a->GetHandle(), b->GetHandle()), 2.5f);
    EXPECT_EQ(estimate.Get(a->GetHandle(), b->GetHandle()), 2.5f);
    // Two questions, one computation: the second answer came from the stored value.
    EXPECT_EQ(estimate.GetComputations(), 1u);
    // One millisecond past the second. The clock is moved directly, as no job has to run.
    nettest::FakeClock::Advance(1001);
    EXPECT_EQ(estimate.Get(a->GetHandle(), b->GetHandle()), 2.5f);
    EXPECT_EQ(estimate.GetComputations(), 2u);
    net::SystemError::ClearThreadErrors();
    // An unknown object gives -1 and a warning code, not an estimate.
    EXPECT_EQ(estimate.Get(a->GetHandle(), net::MakeHandle(h.TestClassID(), 999)), -1.0f);
    EXPECT_EQ(net::SystemError::GetLastErrorCode(), net::ResultCode::kObjectNotFoundWarning);
}

TEST(Estimates, MarksGoWithTheStationAndTheObject)
{
    Harness h(3);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    Scope scope(&h.Core(0));
    net::Station* one = net::Station::Find(h.StationHandle(1));
    net::Station* two = net::Station::Find(h.StationHandle(2));
    one->GetUpdateMarks().Set(master->GetHandle(), 1, 10);
    two->GetUpdateMarks().Set(master->GetHandle(), 1, 20);
    // A mark for a different handle, there to show that the clean-up goes by object and does not
    // empty the whole table.
    two->GetUpdateMarks().Set(master->GetHandle() + 1, 1, 30);
    // The last argument is false, which takes station 1 out of the duplication set.
    net::ChangeDupSetOperation remove(0, master, h.StationHandle(1), false);
    EXPECT_TRUE(master->ProcessOperation(remove));
    // Only the marks of the station that was removed go; station 2 keeps its 20.
    EXPECT_EQ(one->GetUpdateMarks().Get(master->GetHandle(), 1), 0u);
    EXPECT_EQ(two->GetUpdateMarks().Get(master->GetHandle(), 1), 20u);
    EXPECT_TRUE(master->Delete());
    EXPECT_EQ(two->GetUpdateMarks().Get(master->GetHandle(), 1), 0u);
    // Deleting the object removed its mark from station 2, and the one left belongs to the other
    // handle.
    EXPECT_EQ(two->GetUpdateMarks().GetCount(), 1u);
}

}  // namespace

namespace {

TEST(Stations, ALeavingStationHandsItsObjectsToAParticipatingOne)
{
    Harness h(3);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    DOHandle handle = master->GetHandle();
    {
        Scope scope(&h.Core(0));
        // Neither remote station takes objects over while it is not
        // participating, or when its process type is 4.
        net::Station::Find(h.StationHandle(1))->SetStationState(net::Station::Leaving);
        net::Station::Find(h.StationHandle(2))->SetProcessType(4);
        net::SystemError::ClearThreadErrors();
        // With both remote stations ruled out there is no candidate, which is reported as handle 0
        // with an error code.
        EXPECT_EQ(DuplicatedObject::FindEmigrationStation(), 0u);
        EXPECT_EQ(net::SystemError::GetLastErrorCode(), net::ResultCode::kCannotEmigrate);
        net::Station::Find(h.StationHandle(2))->SetProcessType(0);
        EXPECT_EQ(DuplicatedObject::FindEmigrationStation(), h.StationHandle(2));
        // The test class refuses to emigrate by default, and EmigrateOrDelete() would then delete
        // the object.
        master->m_bCanEmigrate = true;
        master->EmigrateOrDelete();
        // The removal is only marked here; the hand-over itself is completed by the Pump() below.
        EXPECT_TRUE(master->HasFlags(DuplicatedObject::FlagRemovalPending));
    }
    h.Pump();
    // Station 2 masters it now; the copy that was the master has gone.
    EXPECT_EQ(h.Find(0, handle), nullptr);
    EXPECT_EQ(h.Find(2, handle)->GetMasterStation(), h.StationHandle(2));
    EXPECT_EQ(h.Find(1, handle)->GetMasterStation(), h.StationHandle(2));
}

// A refused hand-over ends its call inside the attempt, and the call lets
// itself go as it ends: the attempt must not read it afterwards (the
// sanitized build sees that read), and a hand-over already under way goes on.
TEST(Stations, ARefusedHandOverLeavesTheObjectWhereItWas)
{
    struct Case {
        const char* name;
        int from;                   // the station whose copy is asked
        int to;                     // the station it is asked to go to
        bool anotherUnderWay;       // a hand-over to station 2 was asked first
    };
    const Case cases[] = {
        {"to the station that masters it", 0, 0, false},
        {"asked of a duplica", 1, 2, false},
        {"while another hand-over is under way", 0, 1, true},
    };
    // Each case gets a fresh harness, so a hand-over from one cannot affect the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(3);
        TestObject* master = h.Publish(0);
        ASSERT_NE(master, nullptr);
        DOHandle handle = master->GetHandle();
        {
            Scope scope(&h.Core(0));
            // Started but not pumped, so it is still waiting for its reply when the second request
            // is made.
            if (c.anotherUnderWay)
                ASSERT_TRUE(master->EmigrateTo(h.StationHandle(2)));
        }
        {
            Scope scope(&h.Core(c.from));
            // Asked on the copy of station c.from, under its own core, since the second case needs
            // a copy that is not the master.
            EXPECT_FALSE(h.Find(c.from, handle)->EmigrateTo(h.StationHandle(c.to)));
            // Only the hand-over under way waits for a reply.
            EXPECT_EQ(h.Core(c.from).GetProtocol()->GetCallRegister().GetCount(), c.anotherUnderWay ? 1u : 0u);
        }
        h.Pump();
        // The refused request changes nothing: the master is station 2 if a hand-over was already
        // running, and otherwise still station 0.
        DOHandle expected = h.StationHandle(c.anotherUnderWay ? 2 : 0);
        for (int station = 0; station < 3; ++station)
            EXPECT_EQ(h.Find(station, handle)->GetMasterStation(), expected) << "seen from station " << station;
        // Once pumped, the hand-over that was under way has had its reply and left the register
        // too.
        EXPECT_EQ(h.Core(0).GetProtocol()->GetCallRegister().GetCount(), 0u);
    }
}

TEST(Stations, AnObjectThatCannotEmigrateIsDeleted)
{
    Harness h(2);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    DOHandle handle = master->GetHandle();
    {
        Scope scope(&h.Core(0));
        // m_bCanEmigrate is still false, so this takes the deleting branch although station 1
        // could be a target.
        master->EmigrateOrDelete();
    }
    h.Pump();
    EXPECT_EQ(h.Find(0, handle), nullptr);
    // The deletion reaches the copies as well, after the Pump().
    EXPECT_EQ(h.Find(1, handle), nullptr);
}

TEST(Stations, AForgottenStationLeavesEveryDuplicationSet)
{
    Harness h(3);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    TestObject* copy = h.FindTest(1, master->GetHandle());
    // Put in by hand, so that the copy's cached set has something to lose.
    copy->GetCachedDuplicationSet().Insert(h.StationHandle(2));
    {
        Scope scope(&h.Core(0));
        DuplicatedObject::ForgetStation(h.StationHandle(2));
    }
    {
        // Forgetting works on the core whose scope is open, so each station has to do it for
        // itself.
        Scope scope(&h.Core(1));
        DuplicatedObject::ForgetStation(h.StationHandle(2));
    }
    EXPECT_FALSE(master->IsInDuplicationSet(h.StationHandle(2)));
    // Only the forgotten station was dropped; the other duplicate stays listed.
    EXPECT_TRUE(master->IsInDuplicationSet(h.StationHandle(1)));
    EXPECT_FALSE(copy->GetCachedDuplicationSet().Contains(h.StationHandle(2)));
}

class Noticed : public net::ChangeDupSetOperation {
public:
    using net::ChangeDupSetOperation::ChangeDupSetOperation;
    // Packs both numbers into one: code 2 with value 16 is kept as 216.
    void OnNotice(std::uint32_t code, std::uint32_t value) override { notices.push_back(code * 100 + value); }
    std::vector<std::uint32_t> notices;
};

TEST(Pipeline, OperationEventsAreTracedOnlyWithTheirFlag)
{
    Harness h(2);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    Scope scope(&h.Core(0));
    Noticed quiet(0, master, h.StationHandle(1), false);
    // Takes station 1 out of the set with tracing off; the traced operation below then has a real
    // change to make by putting it back.
    master->ProcessOperation(quiet);
    EXPECT_TRUE(quiet.notices.empty());
    // 0x10 is 16, the value that comes with each notice below.
    net::TraceLog::GetInstance().SetFlags(0x10);
    Noticed traced(0, master, h.StationHandle(1), true);
    master->ProcessOperation(traced);
    // The trace log is one instance for the whole process, so its flags are cleared for the tests
    // that follow.
    net::TraceLog::GetInstance().SetFlags(0);
    // Approved, begun, ended: each with the value 16.
    EXPECT_EQ(traced.notices, (std::vector<std::uint32_t>{216, 16, 116}));
}

}  // namespace
