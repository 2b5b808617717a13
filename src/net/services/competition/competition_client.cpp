/*
 * Sends the two competition calls and walks through the fields of their responses. Creating the
 * client also offers the gathering classes it needs to the matchmaking registry, so that such
 * gatherings can be read from messages.
 */
#include "net/services/competition/competition_client.h"

#include <algorithm>

#include "net/services/gatherings/competition_gatherings.h"
#include "net/services/matchmaking/match_making_client.h"

namespace net {

// The return value says only whether the method number is known, not whether the fields were read.
// For method 3 the list is read only when the Bool() before it yields true.
bool CompetitionProtocol::DecodeResponse(std::uint32_t method, ResponseReader& reader)
{
    switch (method) {
    case 1: case 2:
        reader.Bool();
        return true;
    case 3:
        reader.Bool() && reader.U32List();
        return true;
    case 4:
        reader.Records<IdTextRecord>();
        return true;
    default:
        return false;
    }
}

CompetitionClient::CompetitionClient(MatchMakingClient* matchMaking)
    : ServiceClient(KindCompetition), m_pProtocol(new CompetitionProtocol), m_pMatchMaking(matchMaking)
{
    // Registration takes over the reference only when it succeeds, so a refused prototype is
    // released here.
    Gathering* prototypes[] = {new Competition, new Tournament, new Ranking};
    for (Gathering* prototype : prototypes)
        if (prototype && !MatchMakingClient::RegisterGatheringPrototype(prototype))
            prototype->ReleaseRef();
}

CompetitionClient::~CompetitionClient()
{
    // The protocol is unregistered before this object's reference to it is dropped.
    UnregisterAllProtocols();
    m_pProtocol->ReleaseRef();
}

bool CompetitionClient::RegisterProtocols()
{
    RegisterProtocol(m_pProtocol);
    return std::find(GetProtocols().begin(), GetProtocols().end(), m_pProtocol) != GetProtocols().end();
}

bool CompetitionClient::CallJoinRanking(ProtocolCallContext* call, std::uint32_t rankingID)
{
    return m_pProtocol->Call(call, CompetitionProtocol::JoinRanking,
                             [&](Message& m) { return m.AppendU32(rankingID); });
}

bool CompetitionClient::CallRankGathering(ProtocolCallContext* call, std::uint32_t firstID, std::uint32_t secondID)
{
    return m_pProtocol->Call(call, CompetitionProtocol::RankGathering,
                             [&](Message& m) { return m.AppendU32(firstID) && m.AppendU32(secondID); });
}

}  // namespace net
