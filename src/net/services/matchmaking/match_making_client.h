// Match-making (protocols 21 and 50): registering, finding, joining, leaving
// and reporting on gatherings. Every operation sends one request and returns
// whether it went; the caller waits on its call context and reads what the
// response put into the values it passed.
#pragma once

#include <cstdint>
#include <vector>

#include "net/services/clients/service_client.h"
#include "net/services/clients/service_protocol.h"

namespace net {

class Gathering;
class TypedRecordList;

// Which results of a query come back: offset -1 counts from the end.
struct ResultRange {
    std::int32_t offset = 0;
    std::uint32_t count = 30;
};

class MatchMakingProtocol : public ServiceProtocol {
public:
    static constexpr std::uint8_t kProtocolID = 21;
    MatchMakingProtocol() : ServiceProtocol(kProtocolID) {}
    bool DecodeResponse(std::uint32_t method, ResponseReader& reader) override;
};

class MatchMakingExtProtocol : public ServiceProtocol {
public:
    static constexpr std::uint8_t kProtocolID = 50;
    MatchMakingExtProtocol() : ServiceProtocol(kProtocolID) {}
    bool DecodeResponse(std::uint32_t method, ResponseReader& reader) override;
};

class MatchMakingClient : public ServiceClient {
public:
    // The first client registers the "Gathering", "DynamicGathering" and
    // "GameSession" prototypes.
    MatchMakingClient();
    ~MatchMakingClient() override;

    bool RegisterProtocols() override;

    static bool RegisterGatheringPrototype(Gathering* prototype);
    static bool UnregisterGatheringPrototype(const char* typeName);

    // Registers the gathering; the new id goes into its own id field.
    bool CallMethod1(ProtocolCallContext* call, Gathering* gathering);
    // Unregisters a gathering.
    bool CallMethod2(ProtocolCallContext* call, std::uint32_t gatheringID);
    // Takes part in a gathering with a message.
    bool CallMethod11(ProtocolCallContext* call, std::uint32_t gatheringID, const String& message);
    // Ends the participation.
    bool CallMethod12(ProtocolCallContext* call, std::uint32_t gatheringID, const String& message);
    // The participants: 21/13 for a nonzero flag, else 50/2.
    bool CallMethod13AndSecondMethod2(ProtocolCallContext* call, std::uint32_t gatheringID,
                                      std::vector<std::uint32_t>* participants, std::uint8_t flag);
    // The gatherings a query selects.
    bool CallMethod25(ProtocolCallContext* call, const String& query, const ResultRange& range,
                      TypedRecordList* results);
    // Launches the gathering's session.
    bool CallMethod26(ProtocolCallContext* call, std::uint32_t gatheringID, const String& message);
    // The gathering's state.
    bool CallMethod29(ProtocolCallContext* call, std::uint32_t gatheringID, std::uint32_t* state);
    // Sets the gathering's state.
    bool CallMethod30(ProtocolCallContext* call, std::uint32_t gatheringID, std::uint32_t state);
    // Reports players' statistics on the gathering.
    // booking, when given, receives the u32 our back end answers after the
    // bool (what became of the report); an answer without it leaves it.
    bool CallMethod31(ProtocolCallContext* call, std::uint32_t gatheringID, const std::vector<StatsRecord>& stats,
                      std::uint32_t* booking = nullptr);
    // The statistics of the players on a ranking.
    bool CallMethod32(ProtocolCallContext* call, std::uint32_t gatheringID, const std::vector<std::uint32_t>& pids,
                      std::vector<StatsRecord>* stats);
    // Ends the participation (protocol 50).
    bool CallSecondProtocolMethod1(ProtocolCallContext* call, std::uint32_t gatheringID, const String& message);

    MatchMakingProtocol* GetProtocol() const { return m_pProtocol; }
    MatchMakingExtProtocol* GetExtProtocol() const { return m_pExtProtocol; }

private:
    bool CallIdString(ProtocolCallContext* call, ServiceProtocol* protocol, std::uint32_t method,
                      std::uint32_t gatheringID, const String& message);

    MatchMakingProtocol* m_pProtocol;
    MatchMakingExtProtocol* m_pExtProtocol;
};

}  // namespace net
