/*
 * Checks, on a fake clock, a map that lets several candidates compete for a pair of ids. The first
 * Lookup arms an entry with its value, and later ones return 0 until the deadline passes, then the
 * value to the candidate that offered it. Mark opens the result to the others. Settled entries are
 * held for a while and then purged, so each test depends on how far it advances the clock.
 */
#include "net/transport/id_pair_map.h"

#include <gtest/gtest.h>

#include "net/runtime/clock.h"
#include "net_test_support.h"

using net::IdPairExpiryMap;

namespace {

class IdPairs : public ::testing::Test {
protected:
    // The map reads the local clock: one an earlier test made on real time
    // would not follow the fake one.
    IdPairs() { net::LocalClock::Release(); }
    // Releases the clock again, so later tests do not inherit one made on fake time.
    ~IdPairs() override { net::LocalClock::Release(); }
    nettest::FakeClock m_clock;
    IdPairExpiryMap m_map;
    std::uint32_t m_progress = 0;
    std::uint8_t m_level = 0;
};

TEST_F(IdPairs, APendingValueSettlesAtItsDeadline)
{
    EXPECT_EQ(m_map.Lookup(1, 2, 77, 3, 300, 1, &m_progress, &m_level), 0u);
    EXPECT_EQ(m_progress, 300u);
    nettest::FakeClock::Advance(120);
    EXPECT_EQ(m_map.Lookup(1, 2, 77, 3, 300, 1, &m_progress, &m_level), 0u);
    // 300 - 120 = 180 ms are left; repeating the request does not restart the wait.
    EXPECT_EQ(m_progress, 180u);
    nettest::FakeClock::Advance(180);
    EXPECT_EQ(m_map.Lookup(1, 2, 77, 3, 300, 1, &m_progress, &m_level), 77u);
    EXPECT_EQ(m_level, 3);
    // Another candidate learns that it was not chosen.
    EXPECT_EQ(m_map.Lookup(1, 2, 88, 3, 300, 1, &m_progress, &m_level), 0u);
    EXPECT_EQ(m_progress, 100u);
}

// The value is settled from the first call, yet a repeat with level 6 still lifts the stored level
// from 2.
TEST_F(IdPairs, NoDeadlineSettlesAtOnceAndALaterRequestRaisesTheLevel)
{
    EXPECT_EQ(m_map.Lookup(4, 5, 9, 2, 300, IdPairExpiryMap::kNoDeadline, &m_progress, &m_level), 9u);
    EXPECT_EQ(m_level, 2);
    EXPECT_EQ(m_map.Lookup(4, 5, 9, 6, 300, 1, &m_progress, &m_level), 9u);
    EXPECT_EQ(m_level, 6);
}

TEST_F(IdPairs, AHigherRequestLevelRearmsAPendingEntry)
{
    m_map.Lookup(1, 1, 10, 1, 300, 1, &m_progress, &m_level);
    nettest::FakeClock::Advance(200);
    // Request level 5 beats 1 after 200 ms, so the full 300 ms start again and candidate 20
    // settles at 500, not 300.
    EXPECT_EQ(m_map.Lookup(1, 1, 20, 1, 300, 5, &m_progress, &m_level), 0u);
    EXPECT_EQ(m_progress, 300u);
    nettest::FakeClock::Advance(300);
    EXPECT_EQ(m_map.Lookup(1, 1, 20, 1, 300, 5, &m_progress, &m_level), 20u);
}

TEST_F(IdPairs, SettledEntriesArePurgedAfterTheHoldTime)
{
    m_map.Lookup(1, 2, 7, 1, 0, IdPairExpiryMap::kNoDeadline, &m_progress, &m_level);
    // The hold time is inclusive: the entry survives exactly kHoldMs and goes one millisecond
    // later.
    nettest::FakeClock::Advance(IdPairExpiryMap::kHoldMs);
    EXPECT_TRUE(m_map.HasEntries());
    nettest::FakeClock::Advance(1);
    EXPECT_FALSE(m_map.HasEntries());
}

TEST_F(IdPairs, MarkRemoveAndRemoveByValue)
{
    // Both outputs may be null when the caller needs neither.
    m_map.Lookup(1, 1, 7, 1, 0, IdPairExpiryMap::kNoDeadline, nullptr, nullptr);
    m_map.Lookup(2, 1, 7, 1, 0, IdPairExpiryMap::kNoDeadline, nullptr, nullptr);
    m_map.Lookup(3, 1, 8, 1, 0, IdPairExpiryMap::kNoDeadline, nullptr, nullptr);
    EXPECT_EQ(m_map.Lookup(3, 1, 99, 1, 0, IdPairExpiryMap::kNoDeadline, &m_progress, &m_level), 0u);
    m_map.Mark(3, 1);
    EXPECT_EQ(m_map.Lookup(3, 1, 99, 1, 0, IdPairExpiryMap::kNoDeadline, &m_progress, &m_level), 8u);
    m_map.RemoveByValue(7);
    EXPECT_EQ(m_map.GetCount(), 1u);
    m_map.Remove(3, 1);
    EXPECT_FALSE(m_map.HasEntries());
    // Marking or removing a pair that is gone must be harmless.
    m_map.Mark(3, 1);
    m_map.Remove(3, 1);
}

TEST_F(IdPairs, PeersCannotGrowTheMapWithoutBound)
{
    for (std::uint32_t i = 0; i < IdPairExpiryMap::kMaxEntries + 50; ++i)
        m_map.Lookup(i, i, 5, 1, 1000, 1, &m_progress, &m_level);
    EXPECT_EQ(m_map.GetCount(), IdPairExpiryMap::kMaxEntries);
    // The return value 0 also means pending, so Find is needed to show that the full map stored
    // nothing.
    EXPECT_EQ(m_map.Lookup(0xFFFF0000u, 1, 5, 1, 1000, 1, &m_progress, &m_level), 0u);
    EXPECT_EQ(m_map.Find(0xFFFF0000u, 1), nullptr);
    // Once the old entries expire there is room again.
    nettest::FakeClock::Advance(1000 + IdPairExpiryMap::kHoldMs + 1);
    m_map.Lookup(0xFFFF0000u, 1, 5, 1, 1000, 1, &m_progress, &m_level);
    EXPECT_NE(m_map.Find(0xFFFF0000u, 1), nullptr);
    EXPECT_EQ(m_map.GetCount(), 1u);
}

}  // namespace
