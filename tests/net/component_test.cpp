/*
 * Tests the state machine behind system components, groups that combine the states of their
 * members, protocols that register with a broker, and the core that owns the groups. Manual stands
 * in for a slow component: its steps report done or not done from two flags, so a test can hold it
 * halfway and let it go on later. Initialize, Terminate and a group's TestState act as polls, each
 * moving the component as far as its steps allow. Core cases check what happens when the fixture
 * is destroyed, so their last checks sit after the inner scope. Objects are reference counted and
 * held by Ptr, which releases instead of deleting.
 */
#include "net/runtime/system_component.h"

#include <gtest/gtest.h>

#include <functional>

#include "net/runtime/component_group.h"
#include "net/runtime/core.h"
#include "net/runtime/instance_table.h"
#include "net/runtime/protocol.h"
#include "net_test_support.h"

namespace {

using net::ComponentGroup;
using net::SystemComponent;
using S = SystemComponent;

// A component whose steps finish only when told to.
class Manual : public SystemComponent {
public:
    explicit Manual(const char* name = "manual") : SystemComponent(name) {}
    // A false answer leaves the component in its intermediate state, and a later poll asks again.
    // Begin and End read the same flag, so clearing it holds up either step.
    bool BeginInitialization() override { return m_bInitDone; }
    bool EndInitialization() override { return m_bInitDone; }
    bool BeginTermination() override { return m_bTermDone; }
    bool EndTermination() override { return m_bTermDone; }
    bool m_bInitDone = true;
    bool m_bTermDone = true;
};

// Gives up one reference, so a component that a group or the core also holds outlives the test's
// pointer.
template <typename T>
struct Releaser {
    void operator()(T* p) const { p->ReleaseRef(); }
};
template <typename T>
using Ptr = std::unique_ptr<T, Releaser<T>>;

TEST(SystemComponent, TransitionTable)
{
    const std::uint32_t states[] = {1, 2, 4, 8, 16, 32, 64, 128, 256};
    struct Row {
        std::uint32_t from;
        std::uint32_t allowed;  // bit set of targets, besides 128 and 256
    };
    // States are single bits, so a row's targets can be joined with OR. State 8, ready and in use,
    // may go to 4 when the last user leaves or to 32 when it is told to terminate, but not
    // straight to 16.
    const Row rows[] = {
        {1, 2 | 16 | 64}, {2, 4}, {4, 8 | 16}, {8, 4 | 32}, {16, 64}, {32, 16}, {64, 1 | 2},
        {128, 1 | 2 | 4 | 8 | 16 | 32 | 64}, {256, 1 | 2 | 4 | 8 | 16 | 32 | 64},
    };
    for (const Row& row : rows) {
        Ptr<Manual> component(new Manual);
        // Forcing skips the transition rules, which is the only way to put a new component
        // directly into each starting state.
        component->SetState(row.from, true);
        for (std::uint32_t to : states) {
            // Faulty (128) and unknown (256) can be entered from anywhere, themselves included.
            // The other states do not allow a move to themselves.
            bool expected = to == 128 || to == 256 || (row.allowed & to);
            EXPECT_EQ(component->CanTransitionTo(to), expected) << row.from << " -> " << to;
        }
    }
}

TEST(SystemComponent, TerminatingInUseWaitsForItsLastUser)
{
    Ptr<Manual> component(new Manual);
    component->SetState(S::ReadyInUse, true);
    {
        S::UseLock user(*component);
        EXPECT_TRUE(user.IsAcquired());
        // The component is marked as ending while the lock still counts as a user. The move to
        // Terminating is barred until the lock goes out of scope, and its destructor then makes
        // that move.
        component->SetState(S::TerminatingInUse);
        EXPECT_FALSE(component->CanTransitionTo(S::Terminating));
    }
    EXPECT_EQ(component->GetState(), S::Terminating);
}

TEST(SystemComponent, InitializeAndTerminate)
{
    Ptr<Manual> component(new Manual);
    EXPECT_EQ(component->GetState(), S::Uninitialized);
    // A component may not skip Initializing, so an unforced jump to Ready is refused.
    EXPECT_FALSE(component->SetState(S::Ready));
    EXPECT_EQ(component->Initialize(), S::Ready);
    // Initializing a component that is already ready just reports the state, so callers may repeat
    // it.
    EXPECT_EQ(component->Initialize(), S::Ready);
    EXPECT_TRUE(component->IsReady());
    EXPECT_EQ(component->Terminate(), S::Terminated);
    EXPECT_EQ(component->Terminate(), S::Terminated);
    EXPECT_EQ(component->Initialize(), S::Ready);  // terminated components start again

    Ptr<Manual> slow(new Manual("slow"));
    slow->m_bInitDone = false;
    EXPECT_EQ(slow->Initialize(), S::Initializing);
    // Calling again is the way to poll: while the flag is false the state stays put, and once it
    // is true the same call finishes the job.
    EXPECT_EQ(slow->Initialize(), S::Initializing);
    slow->m_bInitDone = true;
    EXPECT_EQ(slow->Initialize(), S::Ready);
    slow->m_bTermDone = false;
    EXPECT_EQ(slow->Terminate(), S::Terminating);
    slow->m_bTermDone = true;
    EXPECT_EQ(slow->Terminate(), S::Terminated);

    Ptr<Manual> forced(new Manual);
    EXPECT_TRUE(forced->SetState(S::Ready, true));
    forced->SetState(S::Faulty, true);
    EXPECT_EQ(forced->Initialize(), S::Faulty);  // reported, not moved
    EXPECT_EQ(forced->GetDiagnostic(), 1u);
    EXPECT_STREQ(S::GetStateName(S::TerminatingInUse), "TerminatingInUse");
    EXPECT_STREQ(S::GetStateName(128), "Faulty");
    EXPECT_STREQ(S::GetStateName(256), "Unknown");
}

TEST(SystemComponent, UseLocksHoldAReadyComponentInUse)
{
    Ptr<Manual> component(new Manual);
    {
        // Only a ready component can be used. A refused lock adds no use, so it has none to give
        // back when it is destroyed.
        S::UseLock notReady(*component);
        EXPECT_FALSE(notReady.IsAcquired());
        EXPECT_EQ(component->GetUseCount(), 0u);
    }
    component->Initialize();
    {
        // Locks are counted: the first moves the component to ReadyInUse, and only the release of
        // the last one moves it back to Ready.
        S::UseLock first(*component);
        S::UseLock second(*component);
        EXPECT_EQ(component->GetState(), S::ReadyInUse);
        EXPECT_EQ(component->GetUseCount(), 2u);
    }
    EXPECT_EQ(component->GetState(), S::Ready);
    {
        S::UseLock user(*component);
        // With a user present, terminating only marks the component. Repeating the call makes no
        // progress, since the lock is what holds it.
        EXPECT_EQ(component->Terminate(), S::TerminatingInUse);
        EXPECT_EQ(component->Terminate(), S::TerminatingInUse);
    }
    // Releasing the last lock moves the component to Terminating but does not run the termination
    // steps, even though they would succeed at once. It takes the next Terminate call to finish.
    EXPECT_EQ(component->GetState(), S::Terminating);
    EXPECT_EQ(component->Terminate(), S::Terminated);
}

TEST(ComponentGroup, AggregateState)
{
    struct Case {
        std::vector<std::uint32_t> members;
        std::uint32_t aggregate;
    };
    // Ready and ready-in-use members together count as Ready. A ready member beside one not yet up
    // gives Initializing, and beside one going or gone gives Terminating. A faulty or unknown
    // member decides the result in spite of a ready one, and mixes of starting and ending members,
    // such as 1 with 64, have no sensible answer and give Unknown. An empty group is Ready.
    const Case cases[] = {
        {{}, S::Ready},
        {{1, 1}, S::Uninitialized},
        {{64, 64}, S::Terminated},
        {{4, 8}, S::Ready},
        {{4, 2}, S::Initializing},
        {{1, 4}, S::Initializing},
        {{4, 128}, S::Faulty},
        {{4, 256}, S::Unknown},
        {{4, 16}, S::Terminating},
        {{64, 4}, S::Terminating},
        {{1, 64}, S::Unknown},
        {{2, 16}, S::Unknown},
    };
    for (const Case& c : cases) {
        Ptr<ComponentGroup> group(new ComponentGroup("g"));
        for (std::uint32_t state : c.members) {
            Manual* member = new Manual;
            member->SetState(state, true);
            // The group takes over the member's only reference, so the test does not release it.
            group->Add(member);
        }
        EXPECT_EQ(group->GetAggregateState(), c.aggregate) << ::testing::PrintToString(c.members);
    }
}

TEST(ComponentGroup, FollowsItsMembers)
{
    Ptr<ComponentGroup> empty(new ComponentGroup("empty"));
    // With no members to wait for, one call is enough in each direction.
    EXPECT_EQ(empty->Initialize(), S::Ready);
    EXPECT_EQ(empty->Terminate(), S::Terminated);

    Ptr<ComponentGroup> group(new ComponentGroup("g"));
    Manual* quick = new Manual("quick");
    Manual* slow = new Manual("slow");
    slow->m_bInitDone = false;
    group->Add(quick);
    group->Add(slow);
    EXPECT_EQ(group->FindMember("slow"), slow);
    EXPECT_EQ(quick->GetGroup(), group.get());
    EXPECT_EQ(group->Initialize(), S::Initializing);
    // One slow member holds the group back without holding back the others: the quick one is
    // already Ready.
    EXPECT_EQ(group->TestState(), S::Initializing);
    EXPECT_EQ(quick->GetState(), S::Ready);
    EXPECT_EQ(slow->GetState(), S::Initializing);
    slow->m_bInitDone = true;
    // The first poll lets the slow member finish. The group itself is only required to report
    // Ready by the second poll, so a single call should not be relied on here.
    group->TestState();
    EXPECT_EQ(group->TestState(), S::Ready);
    {
        S::UseLock user(*group);
        // The lock is on the group and not on its members, yet the aggregate has to show the use.
        EXPECT_EQ(group->GetAggregateState(), S::ReadyInUse);
    }
    slow->m_bTermDone = false;
    EXPECT_EQ(group->Terminate(), S::Terminating);
    group->TestState();
    EXPECT_EQ(quick->GetState(), S::Terminated);
    EXPECT_EQ(group->TestState(), S::Terminating);
    slow->m_bTermDone = true;
    // As with starting, one poll moves the member on and a second one is allowed before the group
    // reports the end.
    group->TestState();
    EXPECT_EQ(group->TestState(), S::Terminated);

    // Removing a member drops the group's reference. This extra one keeps the object alive for the
    // second Remove, which needs a valid pointer to find that it is no longer a member.
    slow->AcquireRef();
    EXPECT_TRUE(group->Remove(slow));
    EXPECT_FALSE(group->Remove(slow));
    EXPECT_EQ(group->GetMemberCount(), 1u);
    slow->ReleaseRef();
    EXPECT_TRUE(group->IsAKindOf(&ComponentGroup::s_class));
    EXPECT_TRUE(group->IsAKindOf(&SystemComponent::s_class));
}

class Broker : public net::RequestBroker {
public:
    // Keeps a running count instead of a list, so the tests can see both a missing and a doubled
    // registration.
    bool RegisterProtocol(net::Protocol*) override { return ++registered > 0; }
    void UnregisterProtocol(net::Protocol*) override { --registered; }
    int registered = 0;
};

class TestProtocol : public net::Protocol {
public:
    explicit TestProtocol(std::uint32_t flags) : Protocol(flags) {}
    Role GetRole() const override { return ClientRole; }
};

TEST(Protocol, RegistersWithItsBrokerWhileInitialised)
{
    // Declared before the protocols so that it is destroyed after them; they keep a pointer to it.
    Broker broker;
    Ptr<TestProtocol> quiet(new TestProtocol(0));
    Ptr<TestProtocol> listed(new TestProtocol(net::Protocol::RegisterWithBroker));
    quiet->SetRequestBroker(&broker);
    listed->SetRequestBroker(&broker);
    EXPECT_STREQ(listed->GetName().CStr(), "<unknown>");
    // TestProtocol declares no class record of its own, so it reports that of its base.
    EXPECT_STREQ(listed->GetClassNameString(), "Protocol");
    EXPECT_TRUE(listed->IsAKindOf(&net::Protocol::s_class));
    EXPECT_TRUE(listed->IsAKindOf(&SystemComponent::s_class));
    EXPECT_FALSE(listed->IsAKindOf(&ComponentGroup::s_class));
    // Without the flag a protocol is initialised as usual but never reaches the broker, although
    // it has one set.
    quiet->Initialize();
    EXPECT_EQ(broker.registered, 0);
    listed->Initialize();
    EXPECT_EQ(broker.registered, 1);
    listed->Terminate();
    EXPECT_EQ(broker.registered, 0);
    // Setting flags adds to those already there: the broker flag given at construction must still
    // be set, and FlagsAreSet asks for both.
    listed->SetFlags(net::Protocol::DispatchWithoutCoreLock);
    EXPECT_TRUE(listed->FlagsAreSet(net::Protocol::RegisterWithBroker | net::Protocol::DispatchWithoutCoreLock));

    listed->SetCallerIDs(5, 6);
    // Ids given explicitly take precedence, so an end point set later does not replace 5 and 6.
    listed->SetCallerEndPoint(nullptr, 0, 0);  // explicit ids stay
    EXPECT_EQ(listed->GetCallerPID(), 5u);
    EXPECT_EQ(listed->GetCallerCID(), 6u);
}

TEST(Core, TheCoreAndItsComponents)
{
    nettest::FakeClock clock;
    // Instances are compared with this number, so the test does not depend on how many cores
    // existed before.
    std::uint32_t before = net::Core::GetInstanceCount();
    {
        nettest::CoreFixture fixture(nettest::CoreFixture::SingleThread);
        net::Core& core = fixture.core();
        EXPECT_EQ(net::Core::GetInstance(), &core);
        EXPECT_EQ(net::Core::GetInstanceCount(), before + 1);
        // Taking and giving back a reference must balance: the fixture's own hold keeps the core
        // alive after the release.
        EXPECT_EQ(net::Core::AcquireInstance(), &core);
        net::Core::ReleaseInstance();
        EXPECT_EQ(net::Core::GetInstance(), &core);
        EXPECT_STREQ(core.GetSystemComponents()->GetName().CStr(), "System Components");
        EXPECT_STREQ(core.GetSystemComponents()->GetClassNameString(), "SystemComponentGroup");
        EXPECT_STREQ(core.GetCoreGroup()->GetName().CStr(), "Core");
        EXPECT_EQ(core.GetCoreGroup()->GetState(), S::Ready);
        EXPECT_EQ(core.GetSystemComponents()->FindMember("Core"), core.GetCoreGroup());
        EXPECT_EQ(core.GetScheduler().GetSystemLock().GetLevel(), net::kLockLevelSystem);
        EXPECT_NE(core.GetRegistry(), nullptr);
        EXPECT_EQ(net::InstanceTable::GetEntry(net::InstanceTable::KindCore), &core);
        // A member that terminates only when a job says so: the Core's end
        // waits for it, running the scheduler.
        Manual* member = new Manual("late");
        member->m_bTermDone = false;
        core.GetCoreGroup()->Add(member);
        member->Initialize();
        class Finisher : public net::Job {
        public:
            explicit Finisher(Manual* m) : m_member(m) {}
            void Execute() override { m_member->m_bTermDone = true; }
            // A plain pointer is enough because the core group holds the member until the core has
            // ended, and the job runs before that.
            Manual* m_member;
        };
        Finisher* finisher = new Finisher(member);
        // The job is due after 500 ms of fake time, and nothing in this scope dispatches it. The
        // fixture's destructor has to run it, after which the member can go from Terminating to
        // Terminated.
        finisher->SetDelayed(500);
        core.GetScheduler().Queue(finisher);
    }
    // These checks come after the scope because its end is what tears the core down.
    EXPECT_EQ(net::Core::GetInstance(), nullptr);
    EXPECT_EQ(net::Core::GetInstanceCount(), before);
}

TEST(Core, WaitingForTermination)
{
    nettest::FakeClock clock;
    nettest::CoreFixture fixture(nettest::CoreFixture::SingleThread);
    // Declared after the fixture and therefore destroyed before it, while the core still exists.
    Ptr<Manual> stuck(new Manual("stuck"));
    stuck->Initialize();
    stuck->m_bTermDone = false;
    net::SystemError::ClearThreadErrors();
    // The flag stays false, so the limit runs out. The caller gets a failure result, and the
    // thread's last error records the timeout.
    EXPECT_EQ(stuck->WaitForTerminatedState(100).GetReturnCode(), 0x8001000Bu);
    EXPECT_EQ(net::SystemError::GetLastErrorCode(), 0xE000000Cu);
    EXPECT_EQ(stuck->WaitForTerminatedState(0).GetReturnCode(), 0x8001000Bu);
    stuck->m_bTermDone = true;
    // The component was left in Terminating by the earlier attempts, and this call carries on from
    // there.
    EXPECT_EQ(stuck->WaitForTerminatedState(100).GetReturnCode(), 0x00010001u);
}

TEST(InstanceTable, EntriesByKind)
{
    int value = 0;
    net::SystemError::ClearThreadErrors();
    // 6 is not a valid kind, so nothing is stored and reading that kind gives null instead of
    // reaching past the table.
    EXPECT_FALSE(net::InstanceTable::SetEntry(&value, 6));
    EXPECT_EQ(net::SystemError::GetLastErrorCode(), 0xE0000003u);
    EXPECT_EQ(net::InstanceTable::GetEntry(6), nullptr);
    EXPECT_FALSE(net::InstanceTable::ClearEntry(9));
    EXPECT_TRUE(net::InstanceTable::SetEntry(&value, net::InstanceTable::KindAdapter));
    net::SystemError::ClearThreadErrors();
    // An occupied entry is not overwritten, even with the same pointer. It has to be cleared
    // first.
    EXPECT_FALSE(net::InstanceTable::SetEntry(&value, net::InstanceTable::KindAdapter));
    EXPECT_EQ(net::SystemError::GetLastErrorCode(), 0xE000000Fu);
    EXPECT_EQ(net::InstanceTable::GetEntry(net::InstanceTable::KindAdapter), &value);
    // The table outlives this test and the entry points at a local, so it must be emptied before
    // returning.
    EXPECT_TRUE(net::InstanceTable::ClearEntry(net::InstanceTable::KindAdapter));
    EXPECT_EQ(net::InstanceTable::GetEntry(net::InstanceTable::KindAdapter), nullptr);
}

}  // namespace
