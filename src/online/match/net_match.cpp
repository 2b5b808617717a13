#include "online/match/net_match.h"

#include "app/call_trace.h"
#include "net/runtime/scheduler.h"
#include "online/lobby/net_lobby_backend.h"

NetMatchCars netMatchCars;
std::int32_t netMatchState;
std::int32_t netLobbyConnected;
std::int32_t infoPanelLinkFlag;
std::int32_t onlineHostFlag;
std::int32_t onlineRaceLock;
std::int32_t onlinePauseWord;

void NetMatch_AddCar(NetCar* car)
{
    net::CoreLock lock;
    if (!car || netMatchCars.count >= netMatchMaxCars)
        return;
    for (std::int32_t i = 0; i < netMatchCars.count; ++i)
        if (netMatchCars.cars[i] == car)
            return;
    netMatchCars.cars[netMatchCars.count++] = car;
}

void NetMatch_RemoveCar(NetCar* car)
{
    net::CoreLock lock;
    for (std::int32_t i = 0; i < netMatchCars.count; ++i) {
        if (netMatchCars.cars[i] != car)
            continue;
        for (std::int32_t j = i + 1; j < netMatchCars.count; ++j)
            netMatchCars.cars[j - 1] = netMatchCars.cars[j];
        netMatchCars.cars[--netMatchCars.count] = nullptr;
        return;
    }
}

bool NetLobby_IsConnected()
{
    NetLobbyBackend::GetInstance().Tick();
    return netLobbyConnected != 0;
}

void NetMatch_Leave()
{
    callTrace("NetMatch_Leave");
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

void NetMatch_ChallengerJoined(std::int32_t carSelect)
{
    callTrace("NetMatch_ChallengerJoined", carSelect);
}

void NetMatch_OnParticipantLeft(std::uint32_t principalID)
{
    callTrace("NetMatch_OnParticipantLeft", static_cast<std::int32_t>(principalID));
}
