// Competition (protocol 26): taking part in rankings and tournaments, and
// putting a match gathering on a ranking.
#pragma once

#include <cstdint>

#include "net/services/clients/service_client.h"
#include "net/services/clients/service_protocol.h"

namespace net {

class MatchMakingClient;

class CompetitionProtocol : public ServiceProtocol {
public:
    static constexpr std::uint8_t kProtocolID = 26;
    enum Method : std::uint32_t { JoinRanking = 1, RankGathering = 2 };
    CompetitionProtocol() : ServiceProtocol(kProtocolID) {}
    bool DecodeResponse(std::uint32_t method, ResponseReader& reader) override;
};

class CompetitionClient : public ServiceClient {
public:
    // Registers the "Competition", "Tournament" and "Ranking" prototypes.
    explicit CompetitionClient(MatchMakingClient* matchMaking = nullptr);
    ~CompetitionClient() override;

    bool RegisterProtocols() override;
    // Takes part in a ranking.
    bool CallJoinRanking(ProtocolCallContext* call, std::uint32_t rankingID);
    // Puts a gathering on a ranking.
    bool CallRankGathering(ProtocolCallContext* call, std::uint32_t firstID, std::uint32_t secondID);

    CompetitionProtocol* GetProtocol() const { return m_pProtocol; }
    MatchMakingClient* GetMatchMakingClient() const { return m_pMatchMaking; }

private:
    CompetitionProtocol* m_pProtocol;
    MatchMakingClient* m_pMatchMaking;
};

}  // namespace net
