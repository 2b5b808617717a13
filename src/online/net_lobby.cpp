#include "online/net_lobby.h"

#include "app/call_trace.h"

std::int32_t netOnline;
std::int32_t netLobbyState;
std::int32_t netMatchState;
std::int32_t netLobbyConnected;
std::int32_t infoPanelLinkFlag;
std::int32_t onlineHostFlag;
std::int32_t onlineRaceLock;
std::int32_t onlinePauseWord;

bool NetMatch_IsOnline()
{
    return netOnline != 0;
}

std::int32_t NetLobby_GetState()
{
    return netLobbyState;
}

bool NetLobby_IsConnected()
{
    return netLobbyConnected != 0;
}

void NetMatch_Leave()
{
    callTrace("NetMatch_Leave");
}

void NetLobby_Shutdown()
{
    callTrace("NetLobby_Shutdown");
    netOnline = 0;
    netLobbyState = 0;
    netLobbyConnected = 0;
}

std::int32_t NetMatch_ExchangeResults()
{
    callTrace("NetMatch_ExchangeResults");
    return netMatchState;
}

void NetMatch_SyncRace()
{
    callTrace("NetMatch_SyncRace");
}

void NetMatch_SetSyncState(std::int32_t state)
{
    callTrace("NetMatch_SetSyncState", state);
}

void netLobbyGlobalsConstruct()
{
    netOnline = 0;
    netLobbyState = 0;
    netMatchState = 0;
    netLobbyConnected = 0;
}
