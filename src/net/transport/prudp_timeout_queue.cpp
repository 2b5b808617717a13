/*
 * Holds packets in a multimap ordered by fire time and hands those that are due to their end
 * point. The map key and the packet's ResendTimer belong together: Add sets both, and Remove finds
 * the entry through the timer's fireTime, so that field must stay unchanged while the packet is
 * queued. Each entry owns one reference to its packet.
 */
#include "net/transport/prudp_timeout_queue.h"

#include <vector>

#include "net/transport/prudp_end_point.h"

namespace net {

TimeoutQueue::TimeoutQueue() : m_wmSize("PRUDP Timeout Queue", 60000) {}

TimeoutQueue::~TimeoutQueue()
{
    Clear();
}

bool TimeoutQueue::Add(PacketOut* packet, std::uint32_t intervalMs)
{
    ResendTimer* timer = packet ? packet->GetResendTimer() : nullptr;
    if (!timer)
        return false;
    packet->AcquireRef();
    // The reference taken above becomes the new entry's. It has to come before Remove, which drops
    // the old entry's reference and could otherwise destroy the packet.
    Remove(packet);
    timer->fireTime = Time::GetTime() + intervalMs;
    timer->queued = true;
    m_map.emplace(timer->fireTime, packet);
    m_wmSize.Increment();
    return true;
}

bool TimeoutQueue::Remove(PacketOut* packet)
{
    ResendTimer* timer = packet ? packet->GetResendTimer() : nullptr;
    if (!timer || !timer->queued)
        return false;
    auto range = m_map.equal_range(timer->fireTime);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == packet) {
            m_map.erase(it);
            timer->queued = false;
            m_wmSize.Decrement();
            packet->ReleaseRef();
            return true;
        }
    }
    return false;
}

void TimeoutQueue::Expire(TimeValue now)
{
    // Only what is here now: a handler may put its packet back.
    std::size_t budget = m_map.size();
    while (budget-- > 0 && !m_map.empty()) {
        auto first = m_map.begin();
        PacketOut* packet = first->second;
        ResendTimer* timer = packet->GetResendTimer();
        bool due = first->first < now;
        bool overdue = timer->deadline != 0 && timer->deadline <= now;
        if (!due && !overdue)
            break;
        // Keeps the packet alive through OnTimeout once the entry's reference is gone. The entry
        // is fully taken out before the handler runs, so an Add from there starts a fresh one.
        packet->AcquireRef();
        m_map.erase(first);
        timer->queued = false;
        m_wmSize.Decrement();
        packet->ReleaseRef();
        if (PRUDPEndPoint* endPoint = packet->GetEndPoint())
            endPoint->OnTimeout(packet);
        packet->ReleaseRef();
    }
}

void TimeoutQueue::RemoveAll(PRUDPEndPoint* endPoint)
{
    // Collected first, because Remove erases from the map that this loop walks.
    std::vector<PacketOut*> mine;
    for (auto& entry : m_map)
        if (entry.second->GetEndPoint() == endPoint)
            mine.push_back(entry.second);
    for (PacketOut* packet : mine)
        Remove(packet);
}

void TimeoutQueue::Clear()
{
    while (!m_map.empty())
        Remove(m_map.begin()->second);
}

}  // namespace net
