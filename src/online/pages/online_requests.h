// The online pages' ends of the match interface: its answers turned into what
// the pages show, and a player's statistics in a class for the browser.
#pragma once

#include <cstdint>

struct LeaderboardRow;

// A player's row of a class's ranking; false when it has none.
bool netFetchPlayerStats(std::uint32_t playerId, std::int32_t carClass, LeaderboardRow* row);

// The pages' ends of the reports (the match interface's hooks).
void netLoginPageResult(bool success);
void netBrowserJoinResult(bool success, const char* text);
// The leaderboard fetch's answer, netLeaderboardNames and netLeaderboardStats,
// as the leaderboard page's rows.
void netLeaderboardPageResult(bool success);
