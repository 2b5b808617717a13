#include "online/pages/online_requests.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/frame/clocks.h"
#include "net/runtime/call_context.h"
#include "net/services/clients/records.h"
#include "net/services/gatherings/competition_gatherings.h"
#include "net/services/matchmaking/match_making_client.h"
#include "online/classes/zept_online_game.h"
#include "online/lobby/client_protocol.h"
#include "online/lobby/lobby_clock.h"
#include "online/lobby/net_lobby_backend.h"
#include "online/net_lobby.h"
#include "online/pages/leaderboard.h"

std::int32_t netLeaderboardClass;
LeaderboardRows netLeaderboardRows;

namespace {

constexpr double leaderboardLimitSeconds = 8.0;
constexpr std::int32_t callWaitMs = 5000;
constexpr std::uint32_t servicesMask = 23;

// The answer lives in the call, so that one that comes after the page gave
// up writes into nothing the page reads.
class LeaderboardCall : public net::ProtocolCallContext {
public:
    std::vector<net::IdTwoTextRecord> names;
    std::vector<net::StatsRecord> stats;
};

LeaderboardCall* leaderboardCall;
std::int64_t leaderboardStart;

NetLobbyBackend& lobby()
{
    return NetLobbyBackend::GetInstance();
}

const char* classKey(std::int32_t carClass)
{
    return carClass == 2 ? "PC" : (carClass == 1 ? "FC" : "TF");
}

void dropLeaderboardCall()
{
    if (leaderboardCall)
        leaderboardCall->ReleaseRef();
    leaderboardCall = nullptr;
}

void takeLeaderboard(const LeaderboardCall& call)
{
    netLeaderboardRows.count = 0;
    for (const net::StatsRecord& stats : call.stats) {
        std::string name;
        for (const net::IdTwoTextRecord& record : call.names)
            if (record.id == stats.pid) {
                name = record.first.CStr() ? record.first.CStr() : "";
                break;
            }
        if (netLeaderboardRows.count >= leaderboardMaxRows)
            break;
        leaderboardRowFromValues(&netLeaderboardRows.rows[netLeaderboardRows.count++], stats.pid, name.c_str(),
                                 stats.values.data(), stats.values.size());
    }
}

void finishLeaderboard(bool success)
{
    netLobbyFlow = NetLobbyFlowIdle;
    leaderboardFetchDone(success, success ? &netLeaderboardRows : nullptr, clockNow());
}

}  // namespace

std::int32_t NetMatch_StartOnline()
{
    NetLobbyBackend& l = lobby();
    const std::uint32_t state = l.GetState();
    if (netLobbyFlow == NetLobbyFlowStart) {
        if (state != NetLobbyBackend::Initialised && state != NetLobbyBackend::AccountCreated) {
            netLobbyFlow = NetLobbyFlowFailed;
        } else {
            netLobbyFlow = NetLobbyFlowReady;
        }
    }
    if (netLobbyFlow == NetLobbyFlowStart || netLobbyFlow == NetLobbyFlowReady) {
        if (netLobbyRequest.leaguePassEntered)
            netLobbyFlow = l.Login(netLobbyTexts.userName, netLobbyTexts.password, false) ? NetLobbyFlowWaiting
                                                                                           : NetLobbyFlowFailed;
        netLobbyRequest = NetLobbyRequestFlags{};
    } else if (netLobbyFlow == NetLobbyFlowWaiting) {
        if (state == NetLobbyBackend::LoggedIn) {
            l.AddGatheringPrototype(new ZEPTOnlineGame);
            if (l.ConnectServices(servicesMask)) {
                netLobbyFlow = NetLobbyFlowSucceeded;
                netLoginPageResult(true);
            } else {
                netLobbyFlow = NetLobbyFlowFailed;
            }
        } else if (state == NetLobbyBackend::LoginFailed || state == NetLobbyBackend::LoginNotPossible) {
            netLobbyFlow = NetLobbyFlowFailed;
        }
    }
    if (netLobbyFlow == NetLobbyFlowFailed) {
        netLoginPageResult(false);
        netLobbyFlow = NetLobbyFlowIdle;
    }
    return netLobbyFlow;
}

void NetMatch_UpdateRequest()
{
    if (netLobbyAction == NetLobbyActionSearch || netLobbyAction == NetLobbyActionSearchAgain)
        NetMatch_SearchMatches();
    if (netLobbyFlow == NetLobbyFlowFailed)
        netLobbyAction = NetLobbyActionNone;
}

std::uint32_t NetMatch_GetRankingId(std::int32_t carClass)
{
    NetLobbyBackend& l = lobby();
    if (!l.QueryRankings(classKey(carClass), true))
        return 0;
    net::TypedRecordList* results = nullptr;
    if (!l.TakeQueryResults(&results) || !results || results->Size() == 0)
        return 0;
    auto* ranking = dynamic_cast<net::Gathering*>(results->At(0));
    return ranking ? ranking->m_idMyself : 0;
}

void NetLobby_RequestLeaderboard()
{
    NetLobbyBackend& l = lobby();
    switch (netLobbyFlow) {
    case NetLobbyFlowStart:
        dropLeaderboardCall();
        netLobbyFlow = NetLobbyFlowReady;
        break;
    case NetLobbyFlowReady: {
        netLobbyFlow = NetLobbyFlowFailed;
        leaderboardStart = clockNow();
        if (!l.GetClientProtocol() && !l.CreateClientProtocol())
            break;
        const std::uint32_t ranking = NetMatch_GetRankingId(netLeaderboardClass);
        leaderboardCall = new LeaderboardCall;
        if (ranking && l.GetClientProtocol() &&
            l.GetClientProtocol()->CallMethod2(leaderboardCall, ranking, "", &leaderboardCall->names,
                                               &leaderboardCall->stats) &&
            leaderboardCall->GetState() == net::CallContext::CallInProgress)
            netLobbyFlow = NetLobbyFlowWaiting;
        break;
    }
    case NetLobbyFlowWaiting:
        if (leaderboardCall && leaderboardCall->GetState() == net::CallContext::CallSuccess &&
            leaderboardCall->GetOutcome().IsSuccess())
            netLobbyFlow = NetLobbyFlowSucceeded;
        else if (!leaderboardCall || leaderboardCall->GetState() != net::CallContext::CallInProgress ||
                 clockToSeconds(clockNow() - leaderboardStart) > lobbyLimitSeconds(leaderboardLimitSeconds))
            netLobbyFlow = NetLobbyFlowFailed;
        break;
    case NetLobbyFlowSucceeded:
        takeLeaderboard(*leaderboardCall);
        dropLeaderboardCall();
        finishLeaderboard(true);
        break;
    case NetLobbyFlowFailed:
        dropLeaderboardCall();
        finishLeaderboard(false);
        break;
    default:
        break;
    }
}

bool netFetchPlayerStats(std::uint32_t playerId, std::int32_t carClass, LeaderboardRow* row)
{
    NetLobbyBackend& l = lobby();
    net::MatchMakingClient* client = l.GetMatchMakingClient();
    const std::uint32_t ranking = client ? NetMatch_GetRankingId(carClass) : 0;
    if (!ranking || !row)
        return false;
    struct StatsCall : net::ProtocolCallContext {
        std::vector<net::StatsRecord> stats;
    };
    auto* call = new StatsCall;
    bool found = false;
    if (client->CallMethod32(call, ranking, {playerId}, &call->stats) && call->Wait(lobbyLimitMs(callWaitMs)) &&
        call->GetState() == net::CallContext::CallSuccess && !call->stats.empty() &&
        call->stats[0].values.size() == 10) {
        char name[17] = {};
        NetLobby_LookUpAccountText(playerId, name, sizeof name);
        leaderboardRowFromValues(row, playerId, name, call->stats[0].values.data(), call->stats[0].values.size());
        found = true;
    }
    call->ReleaseRef();
    return found;
}
