// The match interface as the rest of the game reaches it. Hosting, joining,
// the per-race synchronisation and the result exchange are not built yet:
// these entry points hold their places, keep the match words and report to
// the call trace. The NetCar list is real: cars enter it as they are made,
// on the main thread for the own car and on the networking thread for the
// opponent's duplica, so it changes and is read under the core lock.
#pragma once

#include <cstdint>

class NetCar;

constexpr std::int32_t netMatchMaxCars = 2;

// The match's cars: the local master and the opponent's duplica.
struct NetMatchCars {
    NetCar* cars[netMatchMaxCars];
    std::int32_t count;
};
extern NetMatchCars netMatchCars;
// Under the core lock; a third car is not listed.
void NetMatch_AddCar(NetCar* car);
void NetMatch_RemoveCar(NetCar* car);

// The match state (3 or 4 results, 5 racing).
extern std::int32_t netMatchState;
// The last answer of the lobby's connection check.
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

// The game frame's per-frame lobby step: applies what the networking threads
// posted to the lobby, then answers the connection check.
bool NetLobby_IsConnected();
void NetMatch_Leave();
// The match state after the end-of-race exchange.
std::int32_t NetMatch_ExchangeResults();
// The per-frame car synchronisation of an online race.
void NetMatch_SyncRace();
// The local car's sync state (3 before, 4 after a level transition).
void NetMatch_SetSyncState(std::int32_t state);
// From the back end's events while hosting: a challenger joined with its car
// selection; a player left.
void NetMatch_ChallengerJoined(std::int32_t carSelect);
void NetMatch_OnParticipantLeft(std::uint32_t principalID);
