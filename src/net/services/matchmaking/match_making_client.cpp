/*
 * Builds match-making requests and reads their answers over two protocols. A call method hands its
 * protocol a method id, a lambda that appends the request's fields and, where values are wanted, a
 * list of pointers for them. DecodeResponse then reads the answer's values for that method id in
 * wire order, and the pointers line up with those values by position. A request, its pointer list
 * and its decode case therefore have to change together. The clients also share one gathering
 * prototype registry, which the constructor and destructor count in and out of.
 */
#include "net/services/matchmaking/match_making_client.h"

#include "net/runtime/scheduler.h"
#include "net/services/common/wire.h"
#include "net/services/gatherings/gathering.h"

namespace net {

// The return value only tells whether the method id is known. The results of the reads are not
// passed on here, so a true does not mean that the values arrived.
bool MatchMakingProtocol::DecodeResponse(std::uint32_t method, ResponseReader& reader)
{
    switch (method) {
    case 1:
        reader.U32();
        return true;
    case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 11: case 12: case 14: case 26: case 27: case 30:
    case 33: case 35: case 36:
        reader.Bool();
        return true;
    case 31:
        // Our back end says after the bool what became of the report; an
        // answer without it leaves the caller's word as it was.
        reader.Bool() && reader.U32();
        return true;
    case 9: case 10:
        reader.Records<IdPairTextRecord>();
        return true;
    case 13:
        reader.U32List();
        return true;
    case 15:
        reader.Records<IdTwoTextRecord>();
        return true;
    case 16:
        reader.URLList();
        return true;
    case 17: case 18: case 19: case 20: case 22: case 23: case 24: case 25:
        reader.GatheringList();
        return true;
    case 21:
        // The && makes the gathering depend on the bool before it: when Bool() returns false,
        // nothing more is read. The other cases that chain a value after a bool work the same way.
        reader.Bool() && reader.OneGathering();
        return true;
    case 28:
        reader.Bool() && reader.Text();
        return true;
    case 29:
        reader.Bool() && reader.U32();
        return true;
    case 32:
        reader.Bool() && reader.Records<StatsRecord>();
        return true;
    case 34:
        reader.Bool() && reader.Records<IdTripleRecord>();
        return true;
    default:
        return false;
    }
}

bool MatchMakingExtProtocol::DecodeResponse(std::uint32_t method, ResponseReader& reader)
{
    switch (method) {
    case 1:
        reader.Bool();
        return true;
    case 2:
        reader.U32List();
        return true;
    case 3:
        reader.Records<IdTwoTextRecord>();
        return true;
    case 4:
        reader.Records<IdURLsRecord>();
        return true;
    default:
        return false;
    }
}

MatchMakingClient::MatchMakingClient()
    : ServiceClient(KindMatchMaking), m_pProtocol(new MatchMakingProtocol), m_pExtProtocol(new MatchMakingExtProtocol)
{
    // Held over both the count and the registrations, so another client built meanwhile cannot
    // pass the count before the default prototypes are in place.
    CoreLock lock;
    if (GatheringPrototypeRegistry::Acquire() == 1) {
        Gathering* defaults[] = {new Gathering, new DynamicGathering, new GameSession};
        for (Gathering* prototype : defaults)
            if (prototype && !RegisterGatheringPrototype(prototype))
                prototype->ReleaseRef();
    }
}

MatchMakingClient::~MatchMakingClient()
{
    {
        CoreLock lock;
        GatheringPrototypeRegistry::Release();
    }
    // The protocols leave the client before their references are dropped, so the base class never
    // has a destroyed protocol in its list.
    UnregisterAllProtocols();
    m_pProtocol->ReleaseRef();
    m_pExtProtocol->ReleaseRef();
}

bool MatchMakingClient::RegisterProtocols()
{
    bool first = RegisterProtocol(m_pProtocol);
    // Kept as a separate statement so that the second protocol is registered even when the first
    // fails; a single && expression would skip it.
    bool second = RegisterProtocol(m_pExtProtocol);
    return first && second;
}

bool MatchMakingClient::RegisterGatheringPrototype(Gathering* prototype)
{
    return GatheringPrototypeRegistry::Shared().Register(prototype);
}

bool MatchMakingClient::UnregisterGatheringPrototype(const char* typeName)
{
    return GatheringPrototypeRegistry::Shared().Unregister(typeName);
}

bool MatchMakingClient::CallMethod1(ProtocolCallContext* call, Gathering* gathering)
{
    if (!gathering)
        return false;
    GatheringPrototypeRegistry& registry = GatheringPrototypeRegistry::Shared();
    String type = gathering->GetTypeName();
    // A type without a registered prototype still passes if it derives from DynamicGathering; any
    // other is refused before a request is made.
    if (!registry.Find(type.CStr()) && !gathering->IsOfType("DynamicGathering"))
        return false;
    // The result pointer aims into the gathering itself, so the gathering has to live until the
    // call has ended.
    return m_pProtocol->Call(
        call, 1, [&](Message& m) { return registry.WriteGathering(m, *gathering); }, {&gathering->m_idMyself});
}

bool MatchMakingClient::CallMethod2(ProtocolCallContext* call, std::uint32_t gatheringID)
{
    return m_pProtocol->Call(call, 2, [&](Message& m) { return m.AppendU32(gatheringID); });
}

// Shared body of the requests made of a u32 id and a string: methods 11, 12 and 26 of protocol 21
// and method 1 of protocol 50. An id of 0 is refused without sending.
bool MatchMakingClient::CallIdString(ProtocolCallContext* call, ServiceProtocol* protocol, std::uint32_t method,
                                     std::uint32_t gatheringID, const String& message)
{
    if (gatheringID == 0)
        return false;
    return protocol->Call(call, method,
                          [&](Message& m) { return m.AppendU32(gatheringID) && wire::AppendString(m, message); });
}

bool MatchMakingClient::CallMethod11(ProtocolCallContext* call, std::uint32_t gatheringID, const String& message)
{
    return CallIdString(call, m_pProtocol, 11, gatheringID, message);
}

bool MatchMakingClient::CallMethod12(ProtocolCallContext* call, std::uint32_t gatheringID, const String& message)
{
    return CallIdString(call, m_pProtocol, 12, gatheringID, message);
}

bool MatchMakingClient::CallMethod13AndSecondMethod2(ProtocolCallContext* call, std::uint32_t gatheringID,
                                                     std::vector<std::uint32_t>* participants, std::uint8_t flag)
{
    if (gatheringID == 0)
        return false;
    if (flag)
        return m_pProtocol->Call(call, 13, [&](Message& m) { return m.AppendU32(gatheringID); }, {participants});
    // This request carries an extra zero byte after the id. Both variants answer with a u32 list,
    // so the same participants pointer serves either.
    return m_pExtProtocol->Call(
        call, 2, [&](Message& m) { return m.AppendU32(gatheringID) && m.AppendU8(0); }, {participants});
}

bool MatchMakingClient::CallMethod25(ProtocolCallContext* call, const String& query, const ResultRange& range,
                                     TypedRecordList* results)
{
    return m_pProtocol->Call(
        call, 25,
        [&](Message& m) {
            // The signed offset travels as its 32-bit pattern: -1, which counts from the end, is
            // sent as 0xFFFFFFFF.
            return wire::AppendString(m, query) && m.AppendU32(static_cast<std::uint32_t>(range.offset)) &&
                   m.AppendU32(range.count);
        },
        {results});
}

bool MatchMakingClient::CallMethod26(ProtocolCallContext* call, std::uint32_t gatheringID, const String& message)
{
    return CallIdString(call, m_pProtocol, 26, gatheringID, message);
}

bool MatchMakingClient::CallMethod29(ProtocolCallContext* call, std::uint32_t gatheringID, std::uint32_t* state)
{
    if (gatheringID == 0)
        return false;
    // The nullptr stands in the place of the bool that method 29 answers first, so state lines up
    // with the u32 after it. Without it, state would be matched to the bool.
    return m_pProtocol->Call(call, 29, [&](Message& m) { return m.AppendU32(gatheringID); }, {nullptr, state});
}

bool MatchMakingClient::CallMethod30(ProtocolCallContext* call, std::uint32_t gatheringID, std::uint32_t state)
{
    if (gatheringID == 0)
        return false;
    return m_pProtocol->Call(call, 30, [&](Message& m) { return m.AppendU32(gatheringID) && m.AppendU32(state); });
}

bool MatchMakingClient::CallMethod31(ProtocolCallContext* call, std::uint32_t gatheringID,
                                     const std::vector<StatsRecord>& stats, std::uint32_t* booking)
{
    if (gatheringID == 0)
        return false;
    // As with method 29, the leading bool is skipped. booking may itself be null, which is its
    // default.
    return m_pProtocol->Call(
        call, 31, [&](Message& m) { return m.AppendU32(gatheringID) && AppendRecordList(m, stats); },
        {nullptr, booking});
}

bool MatchMakingClient::CallMethod32(ProtocolCallContext* call, std::uint32_t gatheringID,
                                     const std::vector<std::uint32_t>& pids, std::vector<StatsRecord>* stats)
{
    if (gatheringID == 0 || pids.empty())
        return false;
    return m_pProtocol->Call(
        call, 32,
        [&](Message& m) {
            // The request ends with a byte list that is always empty here but is still written,
            // after the id and the player ids.
            return m.AppendU32(gatheringID) && wire::AppendU32List(m, pids) && wire::AppendU8List(m, {});
        },
        {nullptr, stats});
}

bool MatchMakingClient::CallSecondProtocolMethod1(ProtocolCallContext* call, std::uint32_t gatheringID,
                                                  const String& message)
{
    return CallIdString(call, m_pExtProtocol, 1, gatheringID, message);
}

}  // namespace net
