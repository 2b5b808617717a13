// What happens around stations that go: the fault job that recovers the
// objects of a failed station, the participants list, and the root class's
// methods that keep duplication sets in step.
#include <gtest/gtest.h>

#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/session.h"
#include "net/objdup/protocol/migration_protocol.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/objdup/protocol/participation_manager.h"
#include "net/objdup/protocol/process_fault_job.h"
#include "net/runtime/message.h"
#include "objdup_test_support.h"

namespace {

using net::DOHandle;
using net::DuplicatedObject;
using objduptest::FromHex;
using objduptest::Harness;
using objduptest::Hex;
using objduptest::PayloadOf;
using objduptest::TestObject;
using Scope = net::DOCore::Scope;

// Station 0 fails as station 1 sees it: after 1.5 s station 1 masters the
// session and station 0's own object, and station 0's application objects
// are gone.
TEST(FaultJob, AFailedStationsObjectsAreRecoveredOrRemoved)
{
    Harness h(3);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    DOHandle object = master->GetHandle();
    DOHandle session = net::Session::GetWellKnownHandle();
    h.Link(0, 1)->SetFaulty(true);
    h.Core(1).GetProtocol()->OnEndPointFault(h.Link(1, 0), 0);
    h.Advance(1490);
    ASSERT_NE(h.Find(1, object), nullptr);
    EXPECT_EQ(h.Find(1, session)->GetMasterStation(), h.StationHandle(0));
    h.Advance(10);
    // All of it in one pass of the job.
    EXPECT_EQ(h.Find(1, object), nullptr);
    DuplicatedObject* recovered = h.Find(1, session);
    ASSERT_NE(recovered, nullptr);
    EXPECT_EQ(recovered->GetMasterStation(), h.StationHandle(1));
    EXPECT_EQ(recovered->GetMasterLevel(), 255u);
    EXPECT_EQ(recovered->GetCurrentState(), &DuplicatedObject::Master);
    EXPECT_EQ(h.Find(1, h.StationHandle(0))->GetMasterStation(), h.StationHandle(1));
    // Station 2 heard nothing of it.
    EXPECT_NE(h.Find(2, object), nullptr);
    EXPECT_EQ(h.Find(2, session)->GetMasterStation(), h.StationHandle(0));
}

TEST(FaultJob, NothingIsRecoveredWhenTheSessionEnds)
{
    Harness h(2);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    {
        Scope scope(&h.Core(1));
        net::Session::SetSessionState(net::Session::kStateEnding);
        net::JobProcessFault::Queue(h.StationHandle(0));
    }
    h.Advance(2000);
    EXPECT_NE(h.Find(1, master->GetHandle()), nullptr);
    EXPECT_EQ(h.Find(1, net::Session::GetWellKnownHandle())->GetMasterStation(), h.StationHandle(0));
}

TEST(Participants, ListsAreWrittenAndReadWithinTheirMessage)
{
    net::ParticipationManager participants;
    net::Message* empty = new net::Message;
    participants.WriteParticipants(*empty);
    EXPECT_EQ(Hex(PayloadOf(*empty)), "00000000");
    empty->ReleaseRef();

    // Two URLs announced, one there: what was read is kept.
    std::vector<std::uint8_t> bytes = FromHex("02000000 0c00 7564703a2f706f72743d3500 0500 7564");
    net::Message* request = new net::Message;
    request->AppendBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_FALSE(participants.AddParticipant(0x00C00002, *request));
    ASSERT_EQ(participants.GetCount(), 1u);
    EXPECT_EQ(participants.GetParticipants().front().urls.size(), 1u);
    request->ReleaseRef();

    // A count beyond the message reads nothing at all.
    bytes = FromHex("ffffffff 0c00 7564703a2f706f72743d3500");
    request = new net::Message;
    request->AppendBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_FALSE(participants.AddParticipant(0x00C00003, *request));
    EXPECT_TRUE(participants.GetParticipants().back().urls.empty());
    EXPECT_FALSE(request->GetLastExtractionResult().IsSuccess());
    request->ReleaseRef();

    EXPECT_TRUE(participants.RemoveParticipant(0x00C00002));
    EXPECT_FALSE(participants.RemoveParticipant(0x00C00002));
}

TEST(RootMethods, AddingTheMastersOwnStationChangesNothing)
{
    Harness h(2);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    TestObject* copy = h.FindTest(1, master->GetHandle());
    {
        Scope scope(&h.Core(1));
        EXPECT_TRUE(copy->AddDuplicaLocation(0, h.StationHandle(0), false, 0));
    }
    h.Pump();
    EXPECT_FALSE(master->IsInDuplicationSet(h.StationHandle(0)));
    EXPECT_EQ(master->GetDuplicationSet().GetSize(), 1u);
}

// A request that reaches a station that gave the mastership away goes on
// to the new master.
TEST(RootMethods, AddDuplicaLocationFollowsTheMaster)
{
    Harness h(3);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    DOHandle handle = master->GetHandle();
    h.Link(0, 1)->Hold();
    {
        Scope scope(&h.Core(0));
        ASSERT_TRUE(master->EmigrateTo(h.StationHandle(2)));
    }
    h.Pump();
    DuplicatedObject* newMaster = h.Find(2, handle);
    ASSERT_EQ(newMaster->GetMasterStation(), h.StationHandle(2));
    ASSERT_EQ(h.Find(1, handle)->GetMasterStation(), h.StationHandle(0));
    std::uint32_t actionsAt0 = h.Core(0).GetProtocol()->GetReceivedCount(net::ObjDupProtocol::Action);
    std::uint32_t actionsAt2 = h.Core(2).GetProtocol()->GetReceivedCount(net::ObjDupProtocol::Action);
    std::uint32_t sentTo1 = h.Link(2, 1)->GetSentCount();
    {
        Scope scope(&h.Core(1));
        EXPECT_TRUE(h.FindTest(1, handle)->AddDuplicaLocation(1, h.StationHandle(1), true, 2));
    }
    h.Pump();
    EXPECT_EQ(h.Core(0).GetProtocol()->GetReceivedCount(net::ObjDupProtocol::Action), actionsAt0 + 1);
    EXPECT_EQ(h.Core(2).GetProtocol()->GetReceivedCount(net::ObjDupProtocol::Action), actionsAt2 + 1);
    EXPECT_TRUE(newMaster->IsInDuplicationSet(h.StationHandle(1)));
    // Refreshed: the datasets went to station 1 again.
    EXPECT_EQ(h.Link(2, 1)->GetSentCount(), sentTo1 + 1);
    h.Link(0, 1)->ReleaseHeld();
}

TEST(RootMethods, DeleteDuplicaAndTheCachedSets)
{
    Harness h(3);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    DOHandle handle = master->GetHandle();
    TestObject* atTwo = h.FindTest(2, handle);
    atTwo->GetCachedDuplicationSet().Insert(h.StationHandle(1));
    {
        Scope scope(&h.Core(1));
        EXPECT_TRUE(h.FindTest(1, handle)->DeleteDuplica(h.StationHandle(1)));
    }
    h.Pump();
    EXPECT_FALSE(master->IsInDuplicationSet(h.StationHandle(1)));
    EXPECT_TRUE(master->IsInDuplicationSet(h.StationHandle(2)));
    // The others were told to forget station 1.
    EXPECT_FALSE(atTwo->GetCachedDuplicationSet().Contains(h.StationHandle(1)));
    {
        Scope scope(&h.Core(2));
        net::SystemError::ClearThreadErrors();
        atTwo->OnRemoveFromCachedDuplicationSet(h.StationHandle(1));
        EXPECT_EQ(net::SystemError::GetLastErrorCode(), 0xA0000006u);
    }
}

}  // namespace

namespace {

// Datasets and mastership at once: the station that gets them creates the
// object, becomes its master and says so.
TEST(Migration, MigrateAndConfirmHandsTheObjectOver)
{
    Harness h(2);
    DOHandle handle = net::MakeHandle(h.TestClassID(), 4242);
    std::uint32_t outcomes = h.Core(1).GetProtocol()->GetReceivedCount(net::ObjDupProtocol::CallOutcome);
    {
        Scope scope(&h.Core(0));
        net::Message* dataSets = new net::Message;
        dataSets->AppendU8(1);  // counters
        dataSets->AppendU32(77);
        dataSets->AppendU64(1);
        dataSets->AppendU8(0);  // no label
        dataSets->AppendU8(0);  // no position
        net::Message* message = net::ObjDupProtocol::BuildDOProtocolMessage();
        ASSERT_TRUE(net::MigrationProtocol::WriteRequest3(*message, nullptr, 9, h.StationHandle(1), handle, 0,
                                                          *dataSets, {}));
        net::Station::Find(h.StationHandle(1))->Send(*message, 1);
        message->ReleaseRef();
        dataSets->ReleaseRef();
    }
    h.Pump();
    TestObject* object = h.FindTest(1, handle);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->m_dsCounters.m_uiSeq, 77u);
    EXPECT_EQ(object->GetMasterStation(), h.StationHandle(1));
    EXPECT_EQ(object->GetCurrentState(), &DuplicatedObject::Master);
    EXPECT_EQ(object->GetMasterLevel(), 1u);
    // The confirmation goes to the station that now masters it: itself.
    EXPECT_EQ(h.Core(1).GetProtocol()->GetReceivedCount(net::ObjDupProtocol::CallOutcome), outcomes + 1);
}

}  // namespace
