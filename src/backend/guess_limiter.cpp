/*
 * Holds a count of failures and the time of the last one for each key, and works out the wait from
 * these on demand. Callers ask NextTryAt before a try and report a wrong one with Failed; both
 * sweep the table first, before they take an iterator or reference into it. Times come from the
 * caller, in milliseconds.
 */
#include "backend/guess_limiter.h"

#include <algorithm>

namespace backend {

namespace {

// Past this many doublings the longest delay is reached whatever the figures.
constexpr std::uint32_t kMaxDoublings = 40;

}  // namespace

std::int64_t GuessLimiter::DelayAfter(const GuessRule& rule, std::uint32_t failures)
{
    if (failures <= rule.freeFailures)
        return 0;
    // With the default rule the third failure gives 0 doublings and 1000 ms, the fifth gives 2 and
    // 4000 ms.
    const std::uint32_t doublings = std::min(failures - rule.freeFailures - 1, kMaxDoublings);
    const std::int64_t first = std::max<std::int64_t>(rule.firstDelayMs, 0);
    const std::int64_t longest = std::max<std::int64_t>(rule.maxDelayMs, 0);
    // Doubled step by step, so no shift overflows.
    std::int64_t delay = first;
    for (std::uint32_t i = 0; i < doublings && delay < longest; ++i)
        delay *= 2;
    // The last doubling may overshoot: the eighth failure reaches 32000 and is cut to 20000.
    return std::min(delay, longest);
}

std::int64_t GuessLimiter::NextTryAt(const std::string& key, std::int64_t now)
{
    Sweep(now);
    auto found = m_tries.find(key);
    if (found == m_tries.end())
        return 0;
    if (now - found->second.last >= m_rule.forgetMs) {
        m_tries.erase(found);
        return 0;
    }
    return found->second.last + DelayAfter(m_rule, found->second.failures);
}

void GuessLimiter::Failed(const std::string& key, std::int64_t now)
{
    Sweep(now);
    Tries& tries = m_tries[key];
    // Sweep passes over a small table, so a stale count can still be here and must start afresh.
    if (tries.failures != 0 && now - tries.last >= m_rule.forgetMs)
        tries.failures = 0;
    // Held at the top value: wrapping to 0 would give the key its free failures again.
    if (tries.failures < 0xFFFFFFFFu)
        ++tries.failures;
    tries.last = now;
}

std::uint32_t GuessLimiter::Failures(const std::string& key, std::int64_t now)
{
    auto found = m_tries.find(key);
    return found == m_tries.end() || now - found->second.last >= m_rule.forgetMs ? 0 : found->second.failures;
}

void GuessLimiter::Sweep(std::int64_t now)
{
    if (m_tries.size() < m_uiSweepAt)
        return;
    for (auto it = m_tries.begin(); it != m_tries.end();)
        it = now - it->second.last >= m_rule.forgetMs ? m_tries.erase(it) : std::next(it);
    // The next pass waits for twice the survivors: 3000 left gives 6000, while 100 left gives the
    // floor of 4096.
    m_uiSweepAt = std::max(kFirstSweep, 2 * m_tries.size());
}

}  // namespace backend
