// What the online pages ask of the match interface, and the pages' ends of
// its reports. The match interface proper (hosting, quick join, rankings
// upkeep) is built apart; until it is, the least the pages need stands here:
// the login flow after the lobby's login, the search and leaderboard
// requests, and a player's statistics in a class.
#pragma once

#include <cstdint>

struct LeaderboardRow;
struct LeaderboardRows;

// The leaderboard request: the class and the rows of its last answer.
extern std::int32_t netLeaderboardClass;
extern LeaderboardRows netLeaderboardRows;

// The flow after the login page asks to log in: the login, then the match
// gathering's prototype and the service clients; reports to the login page.
std::int32_t NetMatch_StartOnline();
// Per frame while online pages wait: the search requests; a join request
// waits for the match interface.
void NetMatch_UpdateRequest();
// Per frame while the leaderboard page fetches: flows 1 to 5 on the request
// flow word; fails after 8 seconds.
void NetLobby_RequestLeaderboard();
// The ranking of a class ("TF", "FC", "PC"), 0 when none.
std::uint32_t NetMatch_GetRankingId(std::int32_t carClass);
// A player's row of a class's ranking; false when it has none.
bool netFetchPlayerStats(std::uint32_t playerId, std::int32_t carClass, LeaderboardRow* row);

// The pages' ends of the reports.
void netLoginPageResult(bool success);
void netBrowserJoinResult(bool success, const char* text);
