// The resend and keep-alive timers of every end point of one PRUDP stream:
// packets by the time their timer fires. Runs under the core lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "net/runtime/time_value.h"
#include "net/transport/node_allocator.h"
#include "net/transport/packet.h"

namespace net {

class TimeoutQueue {
public:
    TimeoutQueue();
    ~TimeoutQueue();
    TimeoutQueue(const TimeoutQueue&) = delete;
    TimeoutQueue& operator=(const TimeoutQueue&) = delete;

    // Arms the packet's timer to fire intervalMs from now and takes a
    // reference; a packet already queued moves to its new time. False for a
    // packet without a resend timer.
    bool Add(PacketOut* packet, std::uint32_t intervalMs);
    // Releases the queue's reference; false when the packet is not queued.
    bool Remove(PacketOut* packet);
    // Takes out, in fire-time order, the entries that are due (fire time
    // before now) or whose deadline has passed, and tells each packet's end
    // point. Entries added meanwhile wait for the next run.
    void Expire(TimeValue now);
    // Takes out every packet of the end point.
    void RemoveAll(PRUDPEndPoint* endPoint);
    void Clear();

    std::size_t GetCount() const { return m_map.size(); }
    WaterMark& GetWaterMark() { return m_wmSize; }

private:
    std::multimap<TimeValue, PacketOut*, std::less<TimeValue>, NodeAllocator<std::pair<const TimeValue, PacketOut*>>>
        m_map;
    WaterMark m_wmSize;
};

}  // namespace net
