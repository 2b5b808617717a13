// Password guesses slowed down. Each key (a source address, an account, a
// player) counts its failures in a row; after the free ones, each failure
// makes the key's next try wait, twice as long as the one before, up to the
// longest delay. A try that comes sooner is refused before its password is
// looked at, and counts nothing. A key's failures are forgotten a while
// after its last one.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace backend {

struct GuessRule {
    // Failures in a row that cost no wait (a player who mistypes).
    std::uint32_t freeFailures = 2;
    // The wait after the first failure past the free ones; it doubles with
    // each further failure, up to the longest.
    std::int64_t firstDelayMs = 1000;
    std::int64_t maxDelayMs = 20000;
    // How long after its last failure a key's count is forgotten.
    std::int64_t forgetMs = 15 * 60 * 1000;
};

class GuessLimiter {
public:
    explicit GuessLimiter(const GuessRule& rule = GuessRule()) : m_rule(rule) {}

    void SetRule(const GuessRule& rule) { m_rule = rule; }
    const GuessRule& GetRule() const { return m_rule; }

    // The wait before the next try after `failures` in a row.
    static std::int64_t DelayAfter(const GuessRule& rule, std::uint32_t failures);

    // When the key may try next: 0 when it may at once (it has no failures
    // remembered).
    std::int64_t NextTryAt(const std::string& key, std::int64_t now);
    bool MayTry(const std::string& key, std::int64_t now) { return now >= NextTryAt(key, now); }
    void Failed(const std::string& key, std::int64_t now);
    void Forget(const std::string& key) { m_tries.erase(key); }
    // The failures in a row the key has now.
    std::uint32_t Failures(const std::string& key, std::int64_t now);
    std::size_t Size() const { return m_tries.size(); }

private:
    struct Tries {
        std::uint32_t failures = 0;
        std::int64_t last = 0;
    };
    // Drops what is forgotten once the table has grown; it looks at every
    // entry only when the table doubled since its last pass.
    void Sweep(std::int64_t now);

    GuessRule m_rule;
    std::unordered_map<std::string, Tries> m_tries;
    std::size_t m_uiSweepAt = kFirstSweep;
    static constexpr std::size_t kFirstSweep = 4096;
};

}  // namespace backend
