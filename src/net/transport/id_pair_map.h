// For a pair of 32-bit ids, a pending or settled value with a deadline, kept
// for a while after it settles. The referee of master elections keeps one to
// answer repeated requests alike. Times come from the local clock.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "net/runtime/time_value.h"

namespace net {

struct IdPairEntry {
    std::uint32_t value = 0;
    std::uint8_t level = 0;
    std::uint8_t requestLevel = 0;  // 255: no deadline
    TimeValue expiry = 0;
    TimeValue deadline = 0;  // 0 once settled
    std::uint8_t marked = 0;
};

class IdPairExpiryMap {
public:
    static constexpr std::uint32_t kHoldMs = 5000;
    static constexpr std::uint8_t kNoDeadline = 255;
    // Requests come from peers: beyond this many live entries new keys are
    // not taken (Lookup answers 0, undecided).
    static constexpr std::size_t kMaxEntries = 4096;

    // The settled value when it equals value or the entry is marked (with
    // its level in outLevel); otherwise 0, with outProgress 100 when settled
    // or the milliseconds left. Expired entries are purged afterwards.
    std::uint32_t Lookup(std::uint32_t first, std::uint32_t second, std::uint32_t value, std::uint8_t level,
                         std::uint32_t delayMs, std::uint8_t requestLevel, std::uint32_t* outProgress,
                         std::uint8_t* outLevel);
    void Mark(std::uint32_t first, std::uint32_t second);
    void Remove(std::uint32_t first, std::uint32_t second);
    void RemoveByValue(std::uint32_t value);
    void PurgeExpired();
    bool HasEntries();
    std::size_t GetCount() const { return m_map.size(); }
    const IdPairEntry* Find(std::uint32_t first, std::uint32_t second) const;

    // The map's clock: milliseconds since the local clock started.
    static TimeValue Now();

private:
    static void Arm(IdPairEntry& entry, std::uint32_t value, std::uint8_t level, std::uint8_t requestLevel,
                    std::uint32_t delayMs, TimeValue now);

    std::map<std::pair<std::uint32_t, std::uint32_t>, IdPairEntry> m_map;
};

}  // namespace net
