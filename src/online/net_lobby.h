// The online lobby and match as the game loop calls them. Only the least is
// here: online play is never on yet, so the lobby stays idle. The state words
// are plain globals that the lobby will own.
#pragma once

#include <cstdint>

// Online play is active.
extern std::int32_t netOnline;
// The lobby state (0 idle) and the match state (3 or 4 results, 5 racing).
extern std::int32_t netLobbyState;
extern std::int32_t netMatchState;
extern std::int32_t netLobbyConnected;
// Set by the match browser when it moves the focus to item 0xABDA1F: the race
// set builders then link their track-settings item to the information panel.
extern std::int32_t infoPanelLinkFlag;
// This player hosts the online match.
extern std::int32_t onlineHostFlag;
// The race lock that keeps an online race running under the pause menu, and
// the pause word cleared when the pause menu asks for the level reload.
extern std::int32_t onlineRaceLock;
extern std::int32_t onlinePauseWord;

bool NetMatch_IsOnline();
std::int32_t NetLobby_GetState();
bool NetLobby_IsConnected();
void NetMatch_Leave();
// Clears the online flags and shuts the lobby back end down.
void NetLobby_Shutdown();
// The match state after the end-of-race exchange.
std::int32_t NetMatch_ExchangeResults();
// The per-frame car synchronisation of an online race.
void NetMatch_SyncRace();
// The local car's sync state (3 before, 4 after a level transition).
void NetMatch_SetSyncState(std::int32_t state);
// The lobby's and the match's global records, emptied before the entry runs.
void netLobbyGlobalsConstruct();
