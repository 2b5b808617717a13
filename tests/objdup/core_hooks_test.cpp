// What an application hooks into the core: filters on every message buffer,
// the send hook of actions, and the referee's decision on candidates.
#include <gtest/gtest.h>

#include <vector>

#include "net/objdup/calls/call_method_operation.h"
#include "net/objdup/classes/classes_table.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/objects/promotion_referee.h"
#include "net/runtime/buffer.h"
#include "net/runtime/message.h"
#include "objdup_test_support.h"

namespace {

using net::DOHandle;
using objduptest::Harness;
using objduptest::TestObject;

// Flips every byte; applied twice it gives the buffer back.
class FlipFilter : public net::MessageFilter {
public:
    bool Outgoing(net::Buffer& buffer) override { return Flip(buffer); }
    bool Incoming(net::Buffer& buffer) override { return Flip(buffer); }

private:
    static bool Flip(net::Buffer& buffer)
    {
        // The bytes are changed in place and the size stays the same, which lets the byte counts
        // of both sides be compared later.
        std::uint8_t* data = buffer.GetContentPtr();
        for (std::uint32_t i = 0; i < buffer.GetContentSize(); ++i)
            data[i] = static_cast<std::uint8_t>(~data[i]);
        return true;
    }
};

// Returning false from Outgoing stops the buffer; incoming buffers pass, so only sending is
// affected.
class DropFilter : public net::MessageFilter {
public:
    bool Outgoing(net::Buffer&) override { return false; }
    bool Incoming(net::Buffer&) override { return true; }
};

// Changes the counter on station 0, delivers what is under way and returns what station 1 holds
// then. An old value in return means that the update did not arrive.
std::uint32_t updateTo(Harness& h, TestObject* master, std::uint32_t value)
{
    {
        net::DOCore::Scope scope(&h.Core(0));
        master->m_dsCounters.m_uiSeq = value;
        master->Update(&master->m_dsCounters);
    }
    h.Pump();
    return h.FindTest(1, master->GetHandle())->m_dsCounters.m_uiSeq;
}

TEST(MessageFilters, TransformOnBothSidesAndCountTheTraffic)
{
    Harness h(2);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    FlipFilter flipSender;
    FlipFilter flipReceiver;
    net::TrafficCounterFilter sent;
    net::TrafficCounterFilter received;
    h.Core(0).AddMessageFilter(&flipSender);
    h.Core(0).AddMessageFilter(&sent);
    h.Core(1).AddMessageFilter(&flipReceiver);
    h.Core(1).AddMessageFilter(&received);
    EXPECT_EQ(updateTo(h, master, 7), 7u);
    EXPECT_GT(sent.GetSentMessages(), 0u);
    EXPECT_EQ(received.GetReceivedMessages(), sent.GetSentMessages());
    EXPECT_EQ(received.GetReceivedBytes(), sent.GetSentBytes());
    // Transformed on one side only, the message fails its checksum and
    // changes nothing.
    h.Core(1).RemoveMessageFilter(&flipReceiver);
    // The master now holds 8 while the duplica stays at 7. The update to 9 below gets through once
    // both sides flip again, so a spoiled message does not block later ones.
    EXPECT_EQ(updateTo(h, master, 8), 7u);
    h.Core(1).AddMessageFilter(&flipReceiver);
    EXPECT_EQ(updateTo(h, master, 9), 9u);
    // A filter that drops the buffer keeps it from going out at all.
    DropFilter drop;
    h.Core(0).AddMessageFilter(&drop);
    // An unchanged count on the receiving side shows that the buffer was never sent, not merely
    // rejected on arrival as above.
    std::uint64_t before = received.GetReceivedMessages();
    EXPECT_EQ(updateTo(h, master, 10), 9u);
    EXPECT_EQ(received.GetReceivedMessages(), before);
    // The cores hold plain pointers to these filters, which are destroyed before the harness
    // because they were declared after it. They have to be removed before the test ends.
    for (net::MessageFilter* filter : std::vector<net::MessageFilter*>{&drop, &flipSender, &sent})
        h.Core(0).RemoveMessageFilter(filter);
    h.Core(1).RemoveMessageFilter(&flipReceiver);
    h.Core(1).RemoveMessageFilter(&received);
}

struct HookCall {
    DOHandle object = 0;
    std::vector<DOHandle> stations;
    int count = 0;
};
// The hook is a plain function with no argument for its own data, so what it sees and what it
// returns go through these globals.
HookCall hookCall;
bool hookResult = true;

bool sendHook(net::DuplicatedObject& object, net::Message&, const std::vector<DOHandle>& stations)
{
    hookCall.object = object.GetHandle();
    hookCall.stations = stations;
    ++hookCall.count;
    return hookResult;
}

TEST(SendHook, ActionsToTheDuplicationSetGoThroughTheHook)
{
    Harness h(3);
    TestObject* master = h.Publish(0);
    ASSERT_NE(master, nullptr);
    // The hook's result becomes the result of SendAction, but in neither round does the core send
    // the action itself: with a hook set, sending is left to the hook.
    for (bool result : {true, false}) {
        SCOPED_TRACE(result);
        hookCall = {};
        hookResult = result;
        h.Core(0).SetSendHook(&sendHook);
        {
            net::DOCore::Scope scope(&h.Core(0));
            EXPECT_EQ(net::ddl::SendAction<&TestObject::OnPing>(*master, true, std::uint32_t{5}), result);
        }
        h.Pump();
        EXPECT_EQ(hookCall.count, 1);
        EXPECT_EQ(hookCall.object, master->GetHandle());
        // Of the three stations only the two with duplicas are listed; the sender, which holds the
        // master, is not.
        EXPECT_EQ(hookCall.stations.size(), 2u);
        // The hook sent nothing: the duplicas saw no ping.
        EXPECT_TRUE(h.FindTest(1, master->GetHandle())->m_vPings.empty());
    }
    // Without a hook the core sends again. The duplica ends up with exactly one ping, 6, so
    // neither of the two 5s was kept back and delivered late.
    h.Core(0).SetSendHook(nullptr);
    {
        net::DOCore::Scope scope(&h.Core(0));
        EXPECT_TRUE(net::ddl::SendAction<&TestObject::OnPing>(*master, true, std::uint32_t{6}));
    }
    h.Pump();
    EXPECT_EQ(h.FindTest(2, master->GetHandle())->m_vPings, std::vector<std::uint32_t>{6});
}

DOHandle refused = 0;
// Refuses one station by returning 0 and accepts others with 1. When refused is 0 it matches no
// station handle here, so the candidate is accepted.
std::uint8_t decide(net::DuplicatedObject*, DOHandle station, std::uint8_t)
{
    return station == refused ? 0 : 1;
}

TEST(Referee, TheDecisionCallbackKeepsARefusedCandidateWaiting)
{
    const struct {
        const char* name;
        bool callback;
        bool refuse;
        bool decided;
    } cases[] = {
        {"no callback: the first of the highest priority", false, false, true},
        {"an accepted candidate", true, false, true},
        {"a refused candidate waits for others", true, true, false},
    };
    Harness h(2);
    net::DOCore::Scope scope(&h.Core(0));
    auto* referee = static_cast<net::PromotionReferee*>(
        net::DuplicatedObject::CreateMasterWithID(net::CoreClassIDs::PromotionReferee(), 7));
    ASSERT_NE(referee, nullptr);
    DOHandle candidate = h.StationHandle(1);
    // Raised before each election, so each case is about a different object and cannot meet a
    // candidate left waiting by an earlier one.
    std::uint32_t object = 0x02000010;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        refused = c.refuse ? candidate : 0;
        net::PromotionReferee::SetDecisionCallback(c.callback ? &decide : nullptr);
        net::CallMethodOperation op(candidate, referee->GetHandle(), 1, 0, 0, nullptr);
        std::uint32_t elected = 0;
        std::uint8_t level = 0;
        referee->OnElectNewMaster(op, ++object, h.StationHandle(0), 3, candidate, 100, 0, &elected, &level);
        // A refusal does not fail the call: the operation is postponed and no station is elected.
        // Otherwise the candidate is named at once, and the 3 passed in comes back as level 4.
        EXPECT_EQ(op.IsPostponed(), !c.decided);
        EXPECT_EQ(elected, c.decided ? candidate : 0u);
        if (c.decided) {
            EXPECT_EQ(level, 4);
        }
    }
    // The callback is static and would go on deciding in later tests if it were left set.
    net::PromotionReferee::SetDecisionCallback(nullptr);
    referee->Delete();
}

}  // namespace
