/*
 * Numbers outgoing reliable packets and limits how many are under way, puts incoming ones in
 * order, and derives the resend time-out from measured round trips. In the sliding window a packet
 * passes from Add through TakeNextToSend to Remove, while three ids mark the next to assign, the
 * next to send and the oldest held. Both queues own a reference for each entry and keep the global
 * counts in step with their maps.
 */
#include "net/transport/prudp_window.h"

#include <algorithm>

#include "net/runtime/globals.h"

namespace net {

static_assert(SlidingWindow::kGrownLimit <= DispatchQueue::kMinAcceptAhead);

SlidingWindow::SlidingWindow(std::uint16_t windowSize)
    : m_uiWindowSize(windowSize ? windowSize : 1), m_uiGateWidth(m_uiWindowSize)
{
}

std::uint32_t SlidingWindow::WireSize(PacketOut* packet)
{
    const Buffer* payload = packet->GetPayload();
    return 18 + (payload ? payload->GetContentSize() : 0);
}

SlidingWindow::~SlidingWindow()
{
    Clear();
}

bool SlidingWindow::Add(PacketOut* packet)
{
    if (!packet || m_map.size() >= kMaxHeld)
        return false;
    std::uint16_t id = m_uiNextToAssign++;
    packet->SetSequenceID(id);
    packet->AcquireRef();
    m_map[id] = packet;
    if (packet->GetType() == PacketData)
        ++m_uiDataCount;
    RuntimeGlobals().prudpSlidingWindow.Increment();
    return true;
}

PacketOut* SlidingWindow::TakeNextToSend()
{
    // Ids the gate has not reached may already be gone (an early answer);
    // they are passed over.
    while (m_uiNextToSend != m_uiNextToAssign) {
        // With the oldest id at 1 and a gate of 8, ids 1 to 8 may go; 9 has distance 8 and waits.
        // The byte budget below is not applied at distance 0, so the oldest packet gets out even
        // if it alone exceeds the budget.
        std::int32_t distance = PRUDPSequence::Distance(m_uiNextToSend, m_uiOldestUnacknowledged);
        if (distance >= m_uiGateWidth)
            return nullptr;
        PacketOut* packet = Find(m_uiNextToSend);
        if (!packet) {
            ++m_uiNextToSend;
            continue;
        }
        std::uint32_t size = WireSize(packet);
        if (distance > 0 && m_uiBytesOut + size > kByteBudget)
            return nullptr;
        ++m_uiNextToSend;
        m_uiBytesOut += size;
        return packet;
    }
    return nullptr;
}

PacketOut* SlidingWindow::Find(std::uint16_t id) const
{
    auto it = m_map.find(id);
    return it == m_map.end() ? nullptr : it->second;
}

bool SlidingWindow::Remove(std::uint16_t id)
{
    auto it = m_map.find(id);
    if (it == m_map.end())
        return false;
    PacketOut* packet = it->second;
    m_map.erase(it);
    if (packet->GetType() == PacketData)
        --m_uiDataCount;
    // Only ids the gate has passed were added to the bytes out. The size is worked out again here,
    // so the payload must keep its size while the packet is held; the floor at 0 prevents an
    // unsigned wrap.
    if (PRUDPSequence::IsLater(m_uiNextToSend, id)) {
        std::uint32_t size = WireSize(packet);
        m_uiBytesOut = m_uiBytesOut > size ? m_uiBytesOut - size : 0;
    }
    // Removing 6 from 5, 6, 7 leaves the oldest at 5; removing 5 then moves it to 7, which opens
    // the gate by two.
    if (id == m_uiOldestUnacknowledged)
        m_uiOldestUnacknowledged = m_map.empty() ? m_uiNextToAssign : m_map.begin()->first;
    RuntimeGlobals().prudpSlidingWindow.Decrement();
    packet->ReleaseRef();
    return true;
}

void SlidingWindow::Clear()
{
    while (!m_map.empty())
        Remove(m_map.begin()->first);
    m_uiBytesOut = 0;
}

void SlidingWindow::Restart(std::uint16_t id)
{
    Clear();
    m_uiNextToAssign = m_uiNextToSend = m_uiOldestUnacknowledged = id;
    m_uiGateWidth = m_uiWindowSize;
    m_uiBytesOut = 0;
}

void SlidingWindow::Grow()
{
    if (m_uiGateWidth < kGrownLimit)
        m_uiGateWidth = static_cast<std::uint16_t>(std::min<std::uint32_t>(kGrownLimit, 2u * m_uiGateWidth));
}

DispatchQueue::~DispatchQueue()
{
    Clear();
}

bool DispatchQueue::IsAcceptable(std::uint16_t id, std::int32_t aheadLimit) const
{
    // The distance is signed, so ids behind the expected one come out negative and pass. Across
    // the wrap, id 4 with 65530 expected gives 10.
    return PRUDPSequence::Distance(id, m_uiNextExpected) < aheadLimit;
}

bool DispatchQueue::Add(Packet* packet)
{
    std::uint16_t id = packet->GetSequenceID();
    if (id != m_uiNextExpected && !PRUDPSequence::IsLater(id, m_uiNextExpected))
        return false;
    if (m_map.count(id))
        return false;
    packet->AcquireRef();
    m_map[id] = packet;
    RuntimeGlobals().prudpDispatchQueue.Increment();
    return true;
}

Packet* DispatchQueue::TakeNext()
{
    auto it = m_map.find(m_uiNextExpected);
    if (it == m_map.end())
        return nullptr;
    Packet* packet = it->second;
    m_map.erase(it);
    ++m_uiNextExpected;
    RuntimeGlobals().prudpDispatchQueue.Decrement();
    return packet;
}

void DispatchQueue::Clear()
{
    for (auto& entry : m_map) {
        RuntimeGlobals().prudpDispatchQueue.Decrement();
        entry.second->ReleaseRef();
    }
    m_map.clear();
}

void DispatchQueue::Restart(std::uint16_t id)
{
    Clear();
    m_uiNextExpected = id;
}

void RoundTripEstimator::Reset(std::uint32_t initialMs)
{
    m_i64Smoothed8 = std::int64_t{initialMs} * 8;
    m_i64Variation4 = 0;
    m_i64Last = 0;
}

void RoundTripEstimator::AddSample(std::int64_t ms)
{
    if (ms < 0)
        ms = 0;
    // Adding the whole error to the value scaled by 8 moves the average by an eighth of it; the
    // variation moves by a quarter in the same way. From a smoothed 100 and a scaled variation of
    // 200, a sample of 140 gives 840 and 190, so the time-out becomes 105 + 188 = 293.
    std::int64_t error = ms - m_i64Smoothed8 / 8;
    m_i64Smoothed8 += error;
    m_i64Variation4 += (error < 0 ? -error : error) - m_i64Variation4 / 4;
    m_i64Last = ms;
}

void RoundTripEstimator::Restart(std::int64_t ms)
{
    if (ms < 0)
        ms = 0;
    m_i64Smoothed8 = ms * 8;
    m_i64Variation4 = ms * 2;
    m_i64Last = ms;
}

std::uint32_t RoundTripEstimator::GetTimeout() const
{
    std::int64_t timeout = m_i64Smoothed8 / 8 + (m_i64Variation4 & ~std::int64_t{3});
    if (timeout < 0)
        return 0;
    return timeout > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<std::uint32_t>(timeout);
}

}  // namespace net
