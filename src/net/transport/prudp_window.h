// The ordering pieces of a PRUDP connection: 16-bit sequence ids that wrap,
// the sliding window of reliable packets on their way out, the dispatch queue
// that puts received reliable packets back in order, and the round-trip
// estimator behind the resend interval.
#pragma once

#include <cstdint>
#include <map>

#include "net/transport/node_allocator.h"
#include "net/transport/packet.h"

namespace net {

namespace PRUDPSequence {
// a is later than b when they lie less than half the range apart and a is
// greater, or at least half the range apart and a is smaller.
inline bool IsLater(std::uint16_t a, std::uint16_t b)
{
    int difference = int{a} - int{b};
    int magnitude = difference < 0 ? -difference : difference;
    return magnitude < 32768 ? a > b : a < b;
}

// a - b across the wrap.
inline std::int32_t Distance(std::uint16_t a, std::uint16_t b)
{
    std::int32_t difference = std::int32_t{a} - std::int32_t{b};
    std::int32_t magnitude = difference < 0 ? -difference : difference;
    if (magnitude < 32768)
        return difference;
    return a < b ? difference + 65536 : difference - 65536;
}

// A strict order on any set of ids that spans less than half the range.
struct Earlier {
    bool operator()(std::uint16_t a, std::uint16_t b) const { return IsLater(b, a); }
};
}  // namespace PRUDPSequence

// Reliable packets in sequence order. Adding assigns the next id; the gate
// lets out the next packet while fewer than the window size lie between the
// oldest unacknowledged id and it. Each held packet carries a reference of
// the window.
//
// Answers to data double the gate's width each, up to kGrownLimit: eight
// packets a round trip cannot carry a 60 Hz stream over a long line, and a
// peer that answers shows it takes more. Without answers the window size
// holds. Whatever the width, the bytes out stay within kByteBudget (the
// oldest packet always goes), so that a window of large packets does not
// overflow the peer's socket.
class SlidingWindow {
public:
    // Ids are compared across half the 16-bit range, so the window never
    // holds more than this.
    static constexpr std::uint32_t kMaxHeld = 16384;
    // What a receiver takes ahead of its next expected id at the least.
    static constexpr std::uint16_t kGrownLimit = 256;
    static constexpr std::uint32_t kByteBudget = 64 * 1024;

    explicit SlidingWindow(std::uint16_t windowSize);
    ~SlidingWindow();
    SlidingWindow(const SlidingWindow&) = delete;
    SlidingWindow& operator=(const SlidingWindow&) = delete;

    // Gives the packet the next id; false when the window is full.
    bool Add(PacketOut* packet);
    // The packet the gate lets out next (no reference), or null; the gate
    // then moves on.
    PacketOut* TakeNextToSend();
    PacketOut* Find(std::uint16_t id) const;
    // Releases the window's reference; false when the id is not held.
    bool Remove(std::uint16_t id);
    // True while the gate has not yet let this id out.
    bool IsBeforeGate(std::uint16_t id) const { return !PRUDPSequence::IsLater(m_uiNextToSend, id); }
    void Clear();
    // Empties the window and starts numbering again at id.
    void Restart(std::uint16_t id);
    // Data was answered: the gate may widen.
    void Grow();

    template <typename F>
    void ForEach(F f) const
    {
        for (const auto& entry : m_map)
            f(entry.second);
    }
    // The n oldest held packets, oldest first.
    template <typename F>
    void ForEachOldest(std::size_t n, F f) const
    {
        for (auto it = m_map.begin(); it != m_map.end() && n > 0; ++it, --n)
            f(it->second);
    }

    std::uint16_t GetWindowSize() const { return m_uiWindowSize; }
    std::uint16_t GetGateWidth() const { return m_uiGateWidth; }
    std::uint32_t GetBytesOut() const { return m_uiBytesOut; }
    std::uint16_t GetNextToAssign() const { return m_uiNextToAssign; }
    std::uint16_t GetNextToSend() const { return m_uiNextToSend; }
    std::uint16_t GetOldestUnacknowledged() const { return m_uiOldestUnacknowledged; }
    std::uint32_t GetDataCount() const { return m_uiDataCount; }
    std::size_t GetCount() const { return m_map.size(); }

private:
    std::map<std::uint16_t, PacketOut*, PRUDPSequence::Earlier, NodeAllocator<std::pair<const std::uint16_t, PacketOut*>>>
        m_map;
    static std::uint32_t WireSize(PacketOut* packet);

    std::uint16_t m_uiWindowSize;
    std::uint16_t m_uiGateWidth;
    std::uint32_t m_uiBytesOut = 0;
    std::uint16_t m_uiNextToAssign = 1;
    std::uint16_t m_uiNextToSend = 1;
    std::uint16_t m_uiOldestUnacknowledged = 1;
    std::uint32_t m_uiDataCount = 0;
};

// Received reliable packets held until every earlier one has come.
class DispatchQueue {
public:
    // How far ahead of the next expected id a packet may lie. A peer never
    // sends beyond its window, so anything further is refused unacknowledged
    // and comes again later.
    static constexpr std::int32_t kMinAcceptAhead = 256;

    DispatchQueue() = default;
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    // True when the id lies within the accepted range ahead (or is a
    // duplicate of something already delivered, which is harmless).
    bool IsAcceptable(std::uint16_t id, std::int32_t aheadLimit) const;
    // A packet earlier than the next expected id is a duplicate and dropped;
    // one already held is ignored; otherwise it is held with a reference.
    // True when the packet was taken.
    bool Add(Packet* packet);
    // The packet of the next expected id with the queue's reference, or
    // null; the expected id then moves on.
    Packet* TakeNext();
    void Clear();
    void Restart(std::uint16_t id);

    std::uint16_t GetNextExpected() const { return m_uiNextExpected; }
    std::size_t GetCount() const { return m_map.size(); }

private:
    std::map<std::uint16_t, Packet*, PRUDPSequence::Earlier, NodeAllocator<std::pair<const std::uint16_t, Packet*>>>
        m_map;
    std::uint16_t m_uiNextExpected = 1;
};

// Smoothed round trip and its variation, kept scaled by 8 and by 4.
class RoundTripEstimator {
public:
    explicit RoundTripEstimator(std::uint32_t initialMs) { Reset(initialMs); }

    void Reset(std::uint32_t initialMs);
    void AddSample(std::int64_t ms);
    // A measured round trip in place of the starting guess: smoothed at the
    // sample, variation at half of it, so that the time-out starts above the
    // line's round trip and comes down with the samples that follow.
    void Restart(std::int64_t ms);
    // Smoothed round trip plus four variations, the variation term cut to a
    // multiple of 4.
    std::uint32_t GetTimeout() const;
    std::int64_t GetSmoothedTimes8() const { return m_i64Smoothed8; }
    std::int64_t GetVariationTimes4() const { return m_i64Variation4; }
    std::int64_t GetLastSample() const { return m_i64Last; }

private:
    std::int64_t m_i64Smoothed8 = 0;
    std::int64_t m_i64Variation4 = 0;
    std::int64_t m_i64Last = 0;
};

}  // namespace net
