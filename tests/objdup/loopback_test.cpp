// Stations in one process over loopback end points: objects reach their
// duplicas, updates arrive in order, remote calls end as they should and
// object ids stay unique.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "net/objdup/calls/do_call_context.h"
#include "net/objdup/classes/classes_table.h"
#include "net/objdup/classes/do_class.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/id_generator.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/message.h"
#include "objdup_test_support.h"

namespace {

using net::DOHandle;
using objduptest::Harness;
using objduptest::TestObject;
using F = net::DOCallContext;
using Scope = net::DOCore::Scope;

// Follows one object through its life. The handle is kept apart from the pointers because it is
// still needed for the look-ups after the deletion, when master and copy may no longer be used.
TEST(Loopback, PublishUpdateAndDeleteReachTheDuplica)
{
    Harness h(2);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    DOHandle handle = master->GetHandle();
    EXPECT_EQ(net::HandleClassID(handle), h.TestClassID());
    EXPECT_NE(net::HandleObjectID(handle), 0u);

    TestObject* copy = h.FindTest(1, handle);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetMasterStation(), h.StationHandle(0));
    EXPECT_TRUE(copy->IsPublished());
    {
        // Both stations live in this process, so the question is put under the scope of the
        // station whose copy it is.
        Scope scope(&h.Core(1));
        EXPECT_TRUE(copy->IsADuplica());
    }
    // The same handle sits in different stores: among the duplicas at station 1 and among the
    // masters at station 0.
    EXPECT_TRUE(h.Core(1).GetStore()->Contains(net::ObjectStore::Duplicas, handle));
    EXPECT_TRUE(h.Core(0).GetStore()->Contains(net::ObjectStore::Masters, handle));

    {
        Scope scope(&h.Core(0));
        master->m_dsCounters.m_uiSeq = 7;
        // Eight different bytes, so that a swapped or lost half would show.
        master->m_dsCounters.m_ui64Sent = 0x0102030405060708ull;
        master->m_dsLabel.m_strText = "strip";
        // These values have exact binary forms, which is why the copy can be compared with ==
        // below.
        master->m_dsPosition = {1.5f, -2.0f, 1320.0f};
        EXPECT_TRUE(master->Update());
    }
    // An update travels as a message. The copy is read after the pump has delivered it.
    h.Pump();
    EXPECT_EQ(copy->m_dsCounters.m_uiSeq, 7u);
    EXPECT_EQ(copy->m_dsCounters.m_ui64Sent, 0x0102030405060708ull);
    EXPECT_STREQ(copy->m_dsLabel.m_strText.CStr(), "strip");
    EXPECT_EQ(copy->m_dsPosition.m_fX, 1.5f);
    EXPECT_EQ(copy->m_dsPosition.m_fY, -2.0f);
    EXPECT_EQ(copy->m_dsPosition.m_fZ, 1320.0f);

    // One dataset alone leaves the others as they are.
    {
        Scope scope(&h.Core(0));
        // Changed at the master but not sent: the update below names the counters alone, so the
        // copy must still read "strip".
        master->m_dsLabel.m_strText = "";
        master->m_dsCounters.m_uiSeq = 8;
        EXPECT_TRUE(master->Update(&master->m_dsCounters));
    }
    h.Pump();
    EXPECT_EQ(copy->m_dsCounters.m_uiSeq, 8u);
    EXPECT_STREQ(copy->m_dsLabel.m_strText.CStr(), "strip");

    {
        Scope scope(&h.Core(0));
        EXPECT_TRUE(master->Delete());
    }
    h.Pump();
    EXPECT_EQ(h.Find(0, handle), nullptr);
    EXPECT_EQ(h.Find(1, handle), nullptr);
}

TEST(Loopback, WhatOnlyAMasterOrOnlyADuplicaMayDo)
{
    Harness h(2);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    TestObject* copy = h.FindTest(1, master->GetHandle());
    ASSERT_NE(copy, nullptr);
    {
        Scope scope(&h.Core(1));
        // Cleared first, so that the code read afterwards comes from the calls made here and not
        // from an earlier failure on this thread.
        net::SystemError::ClearThreadErrors();
        EXPECT_FALSE(copy->Update());
        EXPECT_EQ(net::SystemError::GetLastErrorCode(), net::ResultCode::kInvalidOnDuplica);
        EXPECT_FALSE(copy->Delete());
        EXPECT_EQ(net::SystemError::GetLastErrorCode(), net::ResultCode::kInvalidOnDuplica);
        EXPECT_TRUE(copy->Refresh());
    }
    {
        Scope scope(&h.Core(0));
        net::SystemError::ClearThreadErrors();
        // The mirror of the block above: Refresh succeeds on the duplica and is refused on the
        // master, while Update and Delete are refused on the duplica.
        EXPECT_FALSE(master->Refresh());
        EXPECT_EQ(net::SystemError::GetLastErrorCode(), net::ResultCode::kInvalidOnMaster);
        EXPECT_FALSE(master->Publish());
        EXPECT_EQ(net::SystemError::GetLastErrorCode(), net::ResultCode::kAlreadyPublished);
        // A pointer that is none of the object's datasets.
        int other = 0;
        EXPECT_FALSE(master->Update(&other));
        EXPECT_EQ(net::SystemError::GetLastErrorCode(), net::ResultCode::kInvalidParameter);
    }
}

// The parameter switches bundling on or off. The order of arrival must be the same, and the number
// of datagrams must differ.
class Ordering : public ::testing::TestWithParam<bool> {};

// Every value the master sends arrives, each newer than the one before;
// bundles keep the order of what they carry.
TEST_P(Ordering, FiveThousandUpdatesArriveStrictlyIncreasing)
{
    Harness h(2);
    h.Core(0).GetBundlingSettings().enabled = GetParam() ? 1 : 0;
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    TestObject* copy = h.FindTest(1, master->GetHandle());
    ASSERT_NE(copy, nullptr);
    // Drops what publishing may have recorded, so that the size check below counts the updates
    // alone.
    copy->m_vSeen.clear();

    // Publishing has already used this link, so the datagrams are counted as a difference from
    // here.
    std::uint32_t sentBefore = h.Link(0, 1)->GetSentCount();
    for (std::uint32_t seq = 1; seq <= 5000; ++seq) {
        {
            Scope scope(&h.Core(0));
            master->m_dsCounters.m_uiSeq = seq;
            ASSERT_TRUE(master->Update(&master->m_dsCounters));
        }
        // Pumping now and then lets updates pile up between deliveries. The last pump in the loop
        // comes at 4947 (51 * 97), which leaves 53 updates for the flush and the pump after it.
        if (seq % 97 == 0)
            h.Pump();
    }
    {
        Scope scope(&h.Core(0));
        // A bundle that is still filling has to be pushed out, or the last updates would be
        // missing from the count.
        net::Station::FlushAll();
    }
    h.Pump();

    ASSERT_EQ(copy->m_vSeen.size(), 5000u);
    // Strictly less rules out a repeated value as well as a reordered one. Together with the size
    // of 5000 it means that each value sent was seen once.
    for (std::size_t i = 1; i < copy->m_vSeen.size(); ++i)
        ASSERT_LT(copy->m_vSeen[i - 1], copy->m_vSeen[i]) << "at " << i;
    EXPECT_EQ(copy->m_vSeen.back(), 5000u);
    // With bundling, fewer than 250 datagrams may carry the 5000 updates. Without it, each update
    // takes a datagram of its own.
    std::uint32_t sent = h.Link(0, 1)->GetSentCount() - sentBefore;
    if (GetParam())
        EXPECT_LT(sent, 5000u / 20);  // many updates to a datagram
    else
        EXPECT_EQ(sent, 5000u);
}

INSTANTIATE_TEST_SUITE_P(Bundling, Ordering, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

// A bundle of three updates of one dataset leaves the last value applied.
TEST(Loopback, ABundleRunsItsMessagesInBundleOrder)
{
    Harness h(2);
    h.Core(0).GetBundlingSettings().enabled = 1;
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    TestObject* copy = h.FindTest(1, master->GetHandle());
    ASSERT_NE(copy, nullptr);
    copy->m_vSeen.clear();
    // Counted at the receiving station, and as a difference, since publishing with bundling on may
    // already have produced bundles.
    std::uint32_t bundlesBefore = h.Core(1).GetProtocol()->GetReceivedCount(net::ObjDupProtocol::MessageBundle);
    {
        Scope scope(&h.Core(0));
        for (std::uint32_t seq : {10u, 20u, 30u}) {
            master->m_dsCounters.m_uiSeq = seq;
            master->Update(&master->m_dsCounters);
        }
        net::Station::FlushAll();
    }
    h.Pump();
    EXPECT_EQ(h.Core(1).GetProtocol()->GetReceivedCount(net::ObjDupProtocol::MessageBundle), bundlesBefore + 1);
    // The values in between are applied too: updates of one dataset are not merged into the last
    // one while they wait in the bundle.
    EXPECT_EQ(copy->m_vSeen, (std::vector<std::uint32_t>{10, 20, 30}));
    EXPECT_EQ(copy->m_dsCounters.m_uiSeq, 30u);
}

// One call and how it must end. The times are steps of the test clock, and waitMs includes
// pendingMs: the test advances by waitMs - pendingMs, which is unsigned, so pendingMs must not be
// the larger. For "Postponed" that is 40 and then 20 more.
struct CallCase {
    const char* name;
    std::uint32_t flags;       // besides the call to the master
    bool deleteFirst;          // the master deletes the object, unheard by the caller
    bool emigrateFirst;        // the mastership moves to station 2, unheard by the caller
    std::uint32_t sleepMs;     // 0: Add(2, 3); else Sleep(sleepMs)
    std::uint32_t timeoutMs;   // the call's time-out (0: none)
    std::uint64_t pendingMs;   // the call is still in progress this long after it left
    std::uint64_t waitMs;      // how long the clock runs before the outcome is read
    std::uint32_t expectedState;
    std::uint32_t expectedOutcome;
    std::uint32_t expectedResult;
    std::uint32_t expectedResponses;
};

class RemoteCalls : public ::testing::TestWithParam<CallCase> {};

// Station 1 calls an object that station 0 masters; station 2 holds a copy.
TEST_P(RemoteCalls, EndAsTheTableSays)
{
    const CallCase& c = GetParam();
    Harness h(3);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    DOHandle handle = master->GetHandle();
    // Runs at station 1, the caller, because that is where a call with a time-out has to be given
    // up.
    h.Core(1).StartCallExpiryCheck();
    if (c.deleteFirst || c.emigrateFirst) {
        // Holds what station 0 sends to station 1. The other direction stays open, so the caller
        // still addresses its call to station 0 in good faith, and the answer is held as well
        // until ReleaseHeld.
        h.Link(0, 1)->Hold();
        Scope scope(&h.Core(0));
        if (c.deleteFirst)
            master->Delete();
        else
            EXPECT_TRUE(master->EmigrateTo(h.StationHandle(2)));
        // After a deletion the pointer must not be used. The check on the master at the end
        // belongs to the one-way case, which comes through here with neither flag set.
        master = nullptr;
    }
    h.Pump();
    // Makes sure of the starting point: station 0 already knows the new master, while station 1
    // still believes in the old one. The call therefore lands on a station that has become a
    // duplica.
    if (c.emigrateFirst) {
        ASSERT_EQ(h.Find(0, handle)->GetMasterStation(), h.StationHandle(2));
        ASSERT_EQ(h.Find(1, handle)->GetMasterStation(), h.StationHandle(0));
    }
    std::uint32_t responsesBefore = h.Core(1).GetProtocol()->GetReceivedCount(net::ObjDupProtocol::RMCResponse);
    auto* call = new net::RMCContext;
    // Without waiting, Invoke returns at once, and this thread stays free to pump, move the clock
    // and look at the call halfway.
    call->ClearFlag(F::FlagWaitForCompletion);
    call->SetFlag(c.flags);
    call->SetTimeout(c.timeoutMs);
    // Stays 0 when the call fails or is one-way, as the table expects.
    std::uint32_t result = 0;
    {
        Scope scope(&h.Core(1));
        if (c.sleepMs)
            net::ddl::Invoke<&TestObject::OnSleep>(*call, handle, c.sleepMs, &result);
        else
            net::ddl::Invoke<&TestObject::OnAdd>(*call, handle, 2u, 3u, &result);
    }
    h.Pump();
    // Proves that the end comes when it should and not early: shortly before it the call is still
    // open and no response has arrived.
    if (c.pendingMs) {
        h.Advance(c.pendingMs);
        EXPECT_EQ(call->GetState(), net::CallContext::CallInProgress) << c.name;
        EXPECT_EQ(h.Core(1).GetProtocol()->GetReceivedCount(net::ObjDupProtocol::RMCResponse), responsesBefore);
    }
    h.Advance(c.waitMs - c.pendingMs);
    // Comes after the clock has run, so that the answers held on the link reach the caller before
    // the outcome is read.
    h.Link(0, 1)->ReleaseHeld();
    h.Pump();
    EXPECT_EQ(call->GetState(), c.expectedState) << c.name;
    EXPECT_EQ(call->GetOutcome().GetReturnCode(), c.expectedOutcome) << c.name;
    EXPECT_EQ(result, c.expectedResult) << c.name;
    // Tells apart where an end came from: "DeletedTarget" fails through a response from station 0,
    // "Expired" fails at the caller without one.
    EXPECT_EQ(h.Core(1).GetProtocol()->GetReceivedCount(net::ObjDupProtocol::RMCResponse) - responsesBefore,
              c.expectedResponses)
        << c.name;
    // However the call ended, its entry must have left the register. Otherwise a late response
    // could still find it.
    EXPECT_EQ(h.Core(1).GetProtocol()->GetCallRegister().GetCount(), 0u) << c.name;
    // The caller's success shows no more than that the call was sent, so the master's own counter
    // has to prove that it ran.
    if (c.flags & F::FlagOneWay) {
        EXPECT_EQ(master->m_uiCalls, 1u);
    }
    {
        Scope scope(&h.Core(1));
        call->ReleaseRef();
    }
    h.Core(1).StopCallExpiryCheck();
}

constexpr std::uint32_t kSuccess = net::CallContext::CallSuccess;
constexpr std::uint32_t kFailure = net::CallContext::CallFailure;

// "Postponed" sleeps 50: still open at 40, it has its one response by 60. "Expired" sleeps 100000
// against a time-out of 100, so the time-out ends it: open at 90, failed by 250. The two cases
// with the master flag differ in FlagKeepMessage alone: without it the old master's refusal is
// final after one response, with it the call reaches station 2 and a second response brings the 5.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RemoteCalls,
    ::testing::Values(
        CallCase{"Result", 0, false, false, 0, 0, 0, 0, kSuccess, 0x00060001, 5, 1},
        CallCase{"MasterFlagOnADuplica", F::FlagTargetMustBeMaster, false, true, 0, 0, 0, 0, kFailure, 0x80060005,
                 0, 1},
        CallCase{"MasterFlagKeptMessageFindsTheNewMaster", F::FlagTargetMustBeMaster | F::FlagKeepMessage, false,
                 true, 0, 0, 0, 0, kSuccess, 0x00060001, 5, 2},
        CallCase{"DeletedTarget", 0, true, false, 0, 0, 0, 0, kFailure, 0x80060004, 0, 1},
        CallCase{"OneWay", F::FlagOneWay, false, false, 0, 0, 0, 0, kSuccess, 0x00010001, 0, 0},
        CallCase{"Postponed", 0, false, false, 50, 0, 40, 60, kSuccess, 0x00060001, 2, 1},
        CallCase{"Expired", 0, false, false, 100000, 100, 90, 250, kFailure, 0x80060006, 0, 0}),
    [](const ::testing::TestParamInfo<CallCase>& info) { return std::string(info.param.name); });

TEST(Loopback, AWaitedCallGivesItsResult)
{
    Harness h(2);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    // The wait flag is left as the constructor set it, unlike in RemoteCalls. Invoke thus returns
    // with the sum in place, no pump is needed, and the context can be released right after.
    auto* call = new net::RMCContext;
    std::uint32_t sum = 0;
    {
        Scope scope(&h.Core(1));
        EXPECT_TRUE(net::ddl::Invoke<&TestObject::OnAdd>(*call, master->GetHandle(), 40u, 2u, &sum));
        call->ReleaseRef();
    }
    EXPECT_EQ(sum, 42u);
    EXPECT_EQ(master->m_uiCalls, 1u);
}

TEST(Loopback, ActionsRunOnTheDuplicasAndOnTheMaster)
{
    Harness h(3);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    {
        Scope scope(&h.Core(0));
        // The second argument picks the direction: true goes from the master to its duplicas,
        // false from a duplica to the master. A master sending with false is refused.
        EXPECT_TRUE(net::ddl::SendAction<&TestObject::OnPing>(*master, true, 11u));
        net::SystemError::ClearThreadErrors();
        EXPECT_FALSE(net::ddl::SendAction<&TestObject::OnPing>(*master, false, 12u));
        EXPECT_EQ(net::SystemError::GetLastErrorCode(), net::ResultCode::kInvalidOnMaster);
    }
    TestObject* copy = h.FindTest(2, master->GetHandle());
    ASSERT_NE(copy, nullptr);
    {
        Scope scope(&h.Core(2));
        EXPECT_TRUE(net::ddl::SendAction<&TestObject::OnPing>(*copy, false, 13u));
    }
    h.Pump();
    // 11 reached both duplicas and not the master, 13 reached the master alone, and the refused 12
    // turns up nowhere.
    EXPECT_EQ(h.FindTest(1, master->GetHandle())->m_vPings, std::vector<std::uint32_t>{11});
    EXPECT_EQ(copy->m_vPings, std::vector<std::uint32_t>{11});
    EXPECT_EQ(master->m_vPings, std::vector<std::uint32_t>{13});
}

// Blocks of ids come from the generator's master; every station renews its
// block before it runs out and no id is handed out twice.
TEST(Loopback, IdBlocksRenewAndNeverRepeat)
{
    Harness h(3);
    std::uint32_t classID = h.TestClassID();
    // One class object serves the three stations. Which of them an id is drawn for depends on the
    // scope in force at the call.
    net::DOClass* testClass = net::DOClassesTable::GetDOClass(classID);
    ASSERT_NE(testClass, nullptr);
    {
        Scope scope(&h.Core(0));
        ASSERT_TRUE(testClass->CreateIDGenerator());
        net::IDGenerator* generator = net::IDGenerator::Find(classID);
        ASSERT_NE(generator, nullptr);
        // Stations 1 and 2 need a copy of the generator before they can draw ids, since Find looks
        // for it at the current station.
        h.Duplicate(0, generator, 1);
        h.Duplicate(0, generator, 2);
    }
    h.Pump();
    for (std::uint32_t i = 1; i < 3; ++i) {
        Scope scope(&h.Core(i));
        net::IDGenerator* copy = net::IDGenerator::Find(classID);
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(copy->IsADuplica());
    }

    std::set<std::uint32_t> ids;
    std::uint32_t issued = 0;
    // The stations take turns, so their blocks are requested in between one another. That makes
    // 1800 ids in all.
    for (std::uint32_t round = 0; round < 600; ++round) {
        for (std::uint32_t i = 0; i < 3; ++i) {
            Scope scope(&h.Core(i));
            std::uint32_t id = 0;
            ASSERT_TRUE(testClass->GenerateObjectID(&id, 1000)) << "station " << i << " round " << round;
            ASSERT_NE(id, 0u);
            // The set refuses an id it already holds, whichever station drew it first, and the
            // test stops at that point and names it.
            ASSERT_TRUE(ids.insert(id).second) << "id " << id << " twice";
            ++issued;
        }
    }
    EXPECT_EQ(ids.size(), issued);
    for (std::uint32_t i = 0; i < 3; ++i) {
        Scope scope(&h.Core(i));
        net::IDGenerator* generator = net::IDGenerator::Find(classID);
        // 600 ids in blocks of 256: at least three blocks each.
        EXPECT_GE(generator->GetRequestCount(), 3u) << "station " << i;
    }
}

}  // namespace

namespace {

// With the worker thread running the jobs while this thread publishes,
// updates and calls.
TEST(Threaded, UpdatesAndCallsWithAWorkerThread)
{
    Harness h(2, nettest::CoreFixture::WorkerThread);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    h.Pump();
    TestObject* copy = h.FindTest(1, master->GetHandle());
    ASSERT_NE(copy, nullptr);
    for (std::uint32_t seq = 1; seq <= 2000; ++seq) {
        Scope scope(&h.Core(0));
        // The worker runs jobs at the same time, so the dataset is written and sent under the
        // lock. Lock and scope end with each round, which lets the worker in between updates.
        net::CoreLock lock;
        master->m_dsCounters.m_uiSeq = seq;
        ASSERT_TRUE(master->Update(&master->m_dsCounters));
    }
    auto* call = new net::RMCContext;
    std::uint32_t sum = 0;
    {
        Scope scope(&h.Core(1));
        // Waits for its answer as in AWaitedCallGivesItsResult. The lock taken in the loop is no
        // longer held here.
        EXPECT_TRUE(net::ddl::Invoke<&TestObject::OnAdd>(*call, master->GetHandle(), 20u, 22u, &sum));
        call->ReleaseRef();
    }
    EXPECT_EQ(sum, 42u);
    h.Pump();
    // The worker still exists after the pump, so the copy is read under the lock.
    net::CoreLock lock;
    ASSERT_EQ(copy->m_vSeen.size(), 2000u);
    // is_sorted lets equal neighbours pass. The checks of the size and of the last value narrow
    // that down.
    EXPECT_TRUE(std::is_sorted(copy->m_vSeen.begin(), copy->m_vSeen.end()));
    EXPECT_EQ(copy->m_vSeen.back(), 2000u);
}

}  // namespace
