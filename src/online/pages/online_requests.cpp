/*
 * Turns answers of the match interface into leaderboard rows. netLeaderboardPageResult joins the
 * fetched statistics with the fetched names and hands the rows to leaderboardFetchDone, while
 * netFetchPlayerStats sends its own request for one player and blocks until the answer or the
 * timeout. Both build rows through leaderboardRowFromValues.
 */
#include "online/pages/online_requests.h"

#include <vector>

#include "kit/loop/clocks.h"
#include "net/runtime/call_context.h"
#include "net/services/clients/records.h"
#include "net/services/matchmaking/match_making_client.h"
#include "online/lobby/lobby_clock.h"
#include "online/lobby/net_lobby_backend.h"
#include "online/match/net_match.h"
#include "online/net_lobby.h"
#include "online/pages/leaderboard.h"

namespace {

constexpr std::int32_t callWaitMs = 5000;

// The page keeps its own copy; this only carries one answer across.
LeaderboardRows leaderboardAnswer;

}  // namespace

void netLeaderboardPageResult(bool success)
{
    // Reset first because the static buffer still holds the previous answer's count.
    leaderboardAnswer.count = 0;
    if (success)
        for (const net::StatsRecord& stats : netLeaderboardStats) {
            if (leaderboardAnswer.count >= leaderboardMaxRows)
                break;
            const char* name = "";
            for (const net::IdTwoTextRecord& record : netLeaderboardNames)
                if (record.id == stats.pid) {
                    name = record.first.CStr() ? record.first.CStr() : "";
                    break;
                }
            leaderboardRowFromValues(&leaderboardAnswer.rows[leaderboardAnswer.count++], stats.pid, name,
                                     stats.values.data(), stats.values.size());
        }
    leaderboardFetchDone(success, success ? &leaderboardAnswer : nullptr, clockNow());
}

bool netFetchPlayerStats(std::uint32_t playerId, std::int32_t carClass, LeaderboardRow* row)
{
    net::MatchMakingClient* client = NetLobbyBackend::GetInstance().GetMatchMakingClient();
    // A missing client also yields ranking 0, so the one test below covers both and client is
    // non-null past it.
    const std::uint32_t ranking = client ? NetMatch_GetRankingId(carClass) : 0;
    if (!ranking || !row)
        return false;
    // The answer vector lives inside the call object, which is let go through ReleaseRef and not
    // by scope.
    struct StatsCall : net::ProtocolCallContext {
        std::vector<net::StatsRecord> stats;
    };
    auto* call = new StatsCall;
    bool found = false;
    // The answer is read only after the send, the wait and the state have all succeeded. A first
    // record with fewer than ten values counts as no answer.
    if (client->CallMethod32(call, ranking, {playerId}, &call->stats) && NetLobbyBackend::GetInstance().WaitForAnswer(call, callWaitMs) &&
        call->GetState() == net::CallContext::CallSuccess && !call->stats.empty() &&
        call->stats[0].values.size() >= 10) {
        char name[17] = {};
        NetLobby_LookUpAccountText(playerId, name, sizeof name);
        leaderboardRowFromValues(row, playerId, name, call->stats[0].values.data(), call->stats[0].values.size());
        found = true;
    }
    call->ReleaseRef();
    return found;
}
