// How far the sliding window's gate lets reliable packets run ahead: answers
// widen it up to the limit a receiver takes, and the bytes out stay within a
// budget whatever the width.
#include <gtest/gtest.h>

#include <vector>

#include "net/runtime/buffer.h"
#include "net/transport/packet.h"
#include "net/transport/prudp_window.h"

using net::PacketOut;
using net::SlidingWindow;

namespace {

void AddData(SlidingWindow& window, int count, std::uint32_t payloadBytes)
{
    for (int i = 0; i < count; ++i) {
        PacketOut* packet = new PacketOut(net::PacketData, net::FlagReliable | net::FlagNeedAck);
        if (payloadBytes) {
            net::Buffer* payload = new net::Buffer(payloadBytes);
            payload->SetContentSize(payloadBytes);
            packet->SetPayload(payload);
            payload->ReleaseRef();
        }
        ASSERT_TRUE(window.Add(packet));
        packet->ReleaseRef();
    }
}

std::vector<std::uint16_t> TakeAll(SlidingWindow& window)
{
    std::vector<std::uint16_t> ids;
    while (PacketOut* packet = window.TakeNextToSend())
        ids.push_back(packet->GetSequenceID());
    return ids;
}

TEST(WindowGate, AnswersWidenTheGateUpToWhatAReceiverTakes)
{
    SlidingWindow window(8);
    AddData(window, 600, 40);
    EXPECT_EQ(TakeAll(window).size(), 8u);
    // Each answer doubles the width; the oldest still holds the gate.
    std::uint16_t oldest = window.GetOldestUnacknowledged();
    window.Grow();
    EXPECT_EQ(window.GetGateWidth(), 16);
    EXPECT_EQ(TakeAll(window).size(), 8u);
    for (int i = 0; i < 10; ++i)
        window.Grow();
    EXPECT_EQ(window.GetGateWidth(), SlidingWindow::kGrownLimit);
    std::vector<std::uint16_t> more = TakeAll(window);
    ASSERT_EQ(more.size(), SlidingWindow::kGrownLimit - 16u);
    EXPECT_EQ(more.back(), static_cast<std::uint16_t>(oldest + SlidingWindow::kGrownLimit - 1));
    // Once answered, the oldest lets the next one out.
    EXPECT_TRUE(window.Remove(oldest));
    EXPECT_EQ(TakeAll(window).size(), 1u);
    // Starting over brings the width back to the window size.
    window.Restart(1);
    EXPECT_EQ(window.GetGateWidth(), 8);
    EXPECT_EQ(window.GetBytesOut(), 0u);
}

TEST(WindowGate, TheBytesOutStayWithinTheBudgetButTheOldestAlwaysGoes)
{
    struct Case {
        std::uint16_t windowSize;
        std::uint32_t payload;
        std::size_t expected;
    };
    const std::uint32_t budget = SlidingWindow::kByteBudget;
    const Case cases[] = {
        {128, 1000, budget / (1000 + 18)},  // a wide window of large packets is held to the budget
        {8, 40, 8u},                        // small packets: the window size holds
        {4, budget * 2, 1u},                // larger than the budget: one at a time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        SlidingWindow window(c.windowSize);
        AddData(window, 200, c.payload);
        std::vector<std::uint16_t> sent = TakeAll(window);
        EXPECT_EQ(sent.size(), c.expected);
        EXPECT_LE(window.GetBytesOut(), std::max<std::uint32_t>(budget, c.payload + 18));
        // Answers give the bytes back.
        for (std::uint16_t id : sent)
            EXPECT_TRUE(window.Remove(id));
        EXPECT_EQ(window.GetBytesOut(), 0u);
        EXPECT_FALSE(TakeAll(window).empty());
    }
}

}  // namespace
