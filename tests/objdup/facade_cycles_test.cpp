// The facade started and stopped over and over in one process: the same
// class ids each time, and nothing left behind.
#include <gtest/gtest.h>

#include <vector>

#include "net/objdup/classes/classes_table.h"
#include "net/objdup/classes/registration.h"
#include "net/objdup/connections/station_manager.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/facade/facade.h"
#include "net/objdup/facade/session_clock.h"
#include "net/objdup/objects/session.h"
#include "net/objdup/objects/station.h"
#include "net/runtime/call_context.h"
#include "net/runtime/core.h"
#include "net/runtime/globals.h"
#include "net/runtime/scheduler.h"
#include "objdup_test_support.h"

namespace {

// One static module serves every test in this file. It outlives the cores that the tests start and
// stop, so its linked state has to be asked for, not assumed.
objduptest::TestModule cyclesModule;

// Installed with SetApplicationRegistrationHook. The IsLinked check makes a further run harmless:
// a module that is still linked is not registered a second time.
void registerApplication()
{
    net::SetApplicationName("ZEPTCycles");
    if (!cyclesModule.IsLinked())
        cyclesModule.Register();
}

// What one cycle saw, copied out as plain values so that it can be compared after the core is
// deleted. The ids stay 0 when no core came up.
struct Cycle {
    std::uint32_t testClass = 0;
    std::uint32_t clockClass = 0;
    bool session = false;
};

// Reads the ids while the core is alive and deletes it before returning, so the caller's checks
// look at the state after the end.
Cycle runOnce(bool withSession)
{
    Cycle seen;
    auto* mp = new net::MPCore;
    net::ProductFacade* facade = mp->GetFacade();
    EXPECT_NE(facade, nullptr);
    if (facade && facade->GetDOCore()) {
        seen.testClass = net::ddl::ClassIDOf<objduptest::TestObject>::value;
        seen.clockClass = net::ddl::ClassIDOf<net::SessionClock>::value;
        if (withSession) {
            // Held for the session work alone: the block ends, and with it the lock, before the
            // core is deleted.
            net::CoreLock lock;
            seen.session = net::Session::CreateSession("cycle", true) && net::Session::GetInstance() != nullptr &&
                           net::Station::GetLocalStation() != nullptr;
        }
    }
    delete mp;
    return seen;
}

TEST(FacadeCycles, TwentyStartsAndStopsLeaveNothingBehind)
{
    net::SetApplicationRegistrationHook(&registerApplication);
    Cycle first = runOnce(true);
    // A first cycle that failed would leave 0 here, and later cycles failing the same way would
    // then compare equal.
    ASSERT_NE(first.testClass, 0u);
    ASSERT_NE(first.clockClass, 0u);
    EXPECT_TRUE(first.session);
    for (int i = 1; i < 20; ++i) {
        SCOPED_TRACE(i);
        // Odd rounds run without a session and even ones with one. Counting the first cycle, that
        // makes ten of each kind.
        Cycle cycle = runOnce(i % 2 == 0);
        EXPECT_EQ(cycle.testClass, first.testClass);
        EXPECT_EQ(cycle.clockClass, first.clockClass);
        EXPECT_EQ(cycle.session, i % 2 == 0);
        // Everything of the cycle has gone with it.
        EXPECT_EQ(net::DOCore::GetLiveCount(), 0u);
        EXPECT_EQ(net::ProductFacade::GetRegistrationUsers(), 0u);
        // The numbering is back at its start, which is what gives the next cycle the same ids.
        EXPECT_EQ(net::DDLRegistration::GetNextClassID(), 2u);
        EXPECT_EQ(net::DOCore::GetInstance(), nullptr);
    }
    net::SetApplicationRegistrationHook(nullptr);
    net::DDLRegistration::UnlinkAll();
}

TEST(FacadeCycles, ASecondFacadeInOneContextHoldsNothing)
{
    auto* first = new net::MPCore;
    ASSERT_NE(first->GetFacade(), nullptr);
    EXPECT_TRUE(first->GetFacade()->IsValid());
    // Made while the first still lives. Its facade object exists but is invalid and has no core,
    // the case runOnce tests for with GetDOCore.
    auto* second = new net::MPCore;
    ASSERT_NE(second->GetFacade(), nullptr);
    EXPECT_FALSE(second->GetFacade()->IsValid());
    EXPECT_EQ(second->GetFacade()->GetDOCore(), nullptr);
    delete second;
    // The first one is undisturbed and still stops cleanly.
    EXPECT_NE(net::DOCore::GetInstance(), nullptr);
    delete first;
    EXPECT_EQ(net::DOCore::GetLiveCount(), 0u);
    net::DDLRegistration::UnlinkAll();
}

// A global, because a registered creator is a plain function without an object to count in. The
// test sets it to 0 before registering.
int creatorRuns = 0;
bool countingCreator()
{
    ++creatorRuns;
    return true;
}

struct RecordingObserver : net::StationObserver {
    int creating = 0;
    std::vector<net::DOHandle> created;
    void OnStationCreating() override { ++creating; }
    void OnStationCreated(net::DOHandle station) override { created.push_back(station); }
};

// A new session runs each registered creator once, the clock's included, and
// tells the station observer of the local station.
TEST(FacadeCycles, ANewSessionRunsItsCreatorsAndTellsTheStationObserver)
{
    net::SetApplicationRegistrationHook(&registerApplication);
    auto* mp = new net::MPCore;
    ASSERT_NE(mp->GetFacade(), nullptr);
    RecordingObserver observer;
    creatorRuns = 0;
    {
        net::CoreLock lock;
        net::Session::SetStationObserver(&observer);
        net::Session::AddRegisteredEntry(&countingCreator);
        // The same function a second time: the count of 1 below shows that a repeated entry still
        // runs once.
        net::Session::AddRegisteredEntry(&countingCreator);
        ASSERT_TRUE(net::Session::CreateSession("observed", true));
        EXPECT_EQ(creatorRuns, 1);
        EXPECT_NE(net::SessionClock::GetInstance(), nullptr);
        EXPECT_EQ(observer.creating, 1);
        ASSERT_EQ(observer.created.size(), 1u);
        EXPECT_EQ(observer.created[0], net::Station::GetLocalStationHandle());
        EXPECT_NE(net::Session::GetLocalSessionDescription(), nullptr);
        // Both registrations are taken back while the observer, a local of this test, still
        // exists.
        net::Session::RemoveRegisteredEntries(&countingCreator);
        net::Session::SetStationObserver(nullptr);
    }
    delete mp;
    net::SetApplicationRegistrationHook(nullptr);
    net::DDLRegistration::UnlinkAll();
}

// A corruption report marks the core, counts itself and fails whatever
// waited for an object, instead of leaving it waiting.
TEST(FacadeCycles, ACorruptionReportCountsAndFailsTheWaitingCalls)
{
    std::uint32_t counters[8] = {};
    net::PerfCounters::Install(counters, 8);
    auto* mp = new net::MPCore;
    net::DOCore* core = mp->GetFacade() ? mp->GetFacade()->GetDOCore() : nullptr;
    ASSERT_NE(core, nullptr);
    auto* waiting = new net::CallContext;
    {
        net::CoreLock lock;
        // The call has to be in progress before it is added as a waiter, or there would be nothing
        // for the report to fail.
        ASSERT_TRUE(waiting->Start());
        // The handle reads as class 5, object 0x99 (0x01400099 >> 22 is 5). The test creates no
        // such object, so nothing but the report ends the wait.
        core->GetStore()->AddWaiter(0x01400099, waiting);
        core->ReportCorruption();
        EXPECT_TRUE(core->IsCorrupted());
        EXPECT_TRUE(core->IsShuttingDown());
    }
    EXPECT_EQ(waiting->GetState(), net::CallContext::CallFailure);
    EXPECT_EQ(counters[net::DOCore::kCorruptionCounter], 1u);
    waiting->ReleaseRef();
    delete mp;
    // The counters live on this test's stack, so the pointer to them is withdrawn before the
    // function returns.
    net::PerfCounters::Install(nullptr, 0);
    net::DDLRegistration::UnlinkAll();
}

// The end of a corrupted core leaves its station manager failed, so that
// whatever still holds it stops rather than waits; an orderly end does not.
TEST(FacadeCycles, TheEndOfACorruptedCoreLeavesItsStationManagerFailed)
{
    for (bool corrupted : {false, true}) {
        SCOPED_TRACE(corrupted ? "corrupted" : "orderly");
        auto* mp = new net::MPCore;
        net::DOCore* core = mp->GetFacade() ? mp->GetFacade()->GetDOCore() : nullptr;
        ASSERT_NE(core, nullptr);
        net::StationManager* stations = core->GetStationManager();
        ASSERT_NE(stations, nullptr);
        // The test's own reference keeps the manager alive beyond the deletion of the core, so
        // that its state can still be read. It is let go after that check.
        stations->AcquireRef();
        if (corrupted) {
            net::CoreLock lock;
            core->ReportCorruption();
        }
        delete mp;
        // One comparison serves both rounds: Faulty is required after corruption and ruled out
        // after an orderly end.
        EXPECT_EQ(stations->GetState() == net::SystemComponent::Faulty, corrupted);
        stations->ReleaseRef();
        net::DDLRegistration::UnlinkAll();
    }
}

}  // namespace
