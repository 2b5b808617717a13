/*
 * Decides when a value claimed for a pair of ids counts as settled. Lookup drives it: it creates
 * or re-arms an entry, settles it once the deadline has passed, answers, then purges what has
 * expired. The map takes no lock, so threads that share one must serialise their calls.
 */
#include "net/transport/id_pair_map.h"

#include "net/runtime/clock.h"

namespace net {

TimeValue IdPairExpiryMap::Now()
{
    LocalClock* clock = LocalClock::GetInstance();
    return clock ? clock->GetTimeSinceStart() : Time::GetTime();
}

void IdPairExpiryMap::Arm(IdPairEntry& entry, std::uint32_t value, std::uint8_t level, std::uint8_t requestLevel,
                          std::uint32_t delayMs, TimeValue now)
{
    // An entry that already has a value keeps its level, which Lookup can only raise.
    if (entry.value == 0)
        entry.level = level;
    entry.value = value;
    entry.requestLevel = requestLevel;
    if (requestLevel < kNoDeadline) {
        // With now 1000 and a delay of 200, the deadline is 1200 and the expiry 6200.
        entry.deadline = now + delayMs;
        entry.expiry = entry.deadline + kHoldMs;
    } else {
        entry.deadline = 0;
        entry.expiry = now + kHoldMs;
    }
}

std::uint32_t IdPairExpiryMap::Lookup(std::uint32_t first, std::uint32_t second, std::uint32_t value,
                                      std::uint8_t level, std::uint32_t delayMs, std::uint8_t requestLevel,
                                      std::uint32_t* outProgress, std::uint8_t* outLevel)
{
    TimeValue now = Now();
    auto key = std::make_pair(first, second);
    auto it = m_map.find(key);
    if (it == m_map.end()) {
        // Purging first keeps expired entries from blocking a new pair.
        if (m_map.size() >= kMaxEntries)
            PurgeExpired();
        if (m_map.size() >= kMaxEntries) {
            if (outProgress)
                *outProgress = delayMs;
            return 0;
        }
        IdPairEntry entry;
        Arm(entry, value, level, requestLevel, delayMs, now);
        it = m_map.emplace(key, entry).first;
    } else {
        IdPairEntry& entry = it->second;
        if (level > entry.level)
            entry.level = level;
        // A pending entry gives way only to a higher request level, which also restarts the delay;
        // an equal one leaves the earlier value standing. A settled entry is not re-armed.
        if (entry.deadline != 0 && (entry.value == 0 || entry.requestLevel < requestLevel))
            Arm(entry, value, level, requestLevel, delayMs, now);
    }
    IdPairEntry& entry = it->second;
    // No timer settles an entry: the first lookup at or after the deadline does, and the hold time
    // restarts from that lookup.
    if (entry.deadline != 0 && entry.deadline <= now) {
        entry.deadline = 0;
        entry.expiry = now + kHoldMs;
    }
    std::uint32_t result = 0;
    // A caller that named another value gets 0 and progress 100, unless the entry is marked. In
    // the pending case the deadline is later than now, so the subtraction cannot wrap.
    if (entry.deadline == 0 && (entry.value == value || entry.marked)) {
        if (outLevel)
            *outLevel = entry.level;
        result = entry.value;
    } else if (outProgress) {
        *outProgress = entry.deadline == 0 ? 100 : static_cast<std::uint32_t>(entry.deadline - now);
    }
    PurgeExpired();
    return result;
}

void IdPairExpiryMap::Mark(std::uint32_t first, std::uint32_t second)
{
    auto it = m_map.find(std::make_pair(first, second));
    if (it != m_map.end())
        it->second.marked = 1;
}

void IdPairExpiryMap::Remove(std::uint32_t first, std::uint32_t second)
{
    m_map.erase(std::make_pair(first, second));
}

void IdPairExpiryMap::RemoveByValue(std::uint32_t value)
{
    for (auto it = m_map.begin(); it != m_map.end();)
        it = it->second.value == value ? m_map.erase(it) : std::next(it);
}

void IdPairExpiryMap::PurgeExpired()
{
    TimeValue now = Now();
    // An entry whose expiry equals now is still kept.
    for (auto it = m_map.begin(); it != m_map.end();)
        it = it->second.expiry < now ? m_map.erase(it) : std::next(it);
}

bool IdPairExpiryMap::HasEntries()
{
    PurgeExpired();
    return !m_map.empty();
}

const IdPairEntry* IdPairExpiryMap::Find(std::uint32_t first, std::uint32_t second) const
{
    auto it = m_map.find(std::make_pair(first, second));
    return it == m_map.end() ? nullptr : &it->second;
}

}  // namespace net
