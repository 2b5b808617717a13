// Requests as zept-backend's protocols receive them, and answers as the
// clients' decoders read them. The first byte picks the protocol (bit 7: the
// client's decoder instead of the server), the second the caller; the rest
// is the message from the method id on. Nothing it says may crash, hang or
// read out of bounds.
#include <cstdint>
#include <cstring>

#include "backend/server.h"
#include "net/runtime/core.h"
#include "net/runtime/log.h"
#include "net/runtime/message.h"
#include "net/services/accounts/account_management.h"
#include "net/services/clients/authentication_client.h"
#include "net/services/competition/competition_client.h"
#include "net/services/connectivity/connectivity_tester.h"
#include "net/services/matchmaking/match_making_client.h"
#include "net/services/messaging/messaging_client.h"

namespace {

const std::uint8_t kProtocols[] = {3, 10, 11, 14, 21, 25, 26, 50, 102};

struct World {
    net::Core* core = nullptr;
    backend::BackEndServer server;
    backend::Session sessions[4];
    net::MatchMakingClient* matchMaking = nullptr;
    net::CompetitionClient* competition = nullptr;
    net::MessagingClient* messaging = nullptr;
    std::vector<net::ServiceProtocol*> decoders;

    World()
    {
        core = net::Core::AcquireInstance();
        net::TraceLog::GetInstance().SetThreshold(net::LogSilent);
        backend::ServerOptions options;
        options.database = ":memory:";
        server.Open(options, nullptr);
        std::vector<std::uint8_t> key(16, 7);
        server.GetStore().CreateAccount("ann", key, "", 32);
        server.GetStore().CreateAccount("ben", key, "", 32);
        sessions[1].pid = 1000;
        sessions[2].secure = sessions[2].proven = true;
        sessions[2].pid = 1000;
        sessions[3].secure = sessions[3].proven = true;
        sessions[3].pid = 1001;
        matchMaking = new net::MatchMakingClient;
        competition = new net::CompetitionClient(matchMaking);
        messaging = new net::MessagingClient(true);
        decoders = {new net::NATRelayClientProtocol,   new net::AuthenticationProtocol,
                    new net::SecureConnectionProtocol, new net::MessageDeliveryProtocol,
                    matchMaking->GetProtocol(),        new net::AccountManagementProtocol,
                    competition->GetProtocol(),        matchMaking->GetExtProtocol(),
                    new net::Protocol24};
    }
};

World& world()
{
    static World* instance = new World;
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > 65536)
        return 0;
    World& w = world();
    std::size_t index = (data[0] & 0x7F) % std::size(kProtocols);
    bool client = (data[0] & 0x80) != 0;
    auto* request = new net::Message;
    request->AppendBytes(data + 2, static_cast<std::uint32_t>(size - 2));
    request->RewindExtraction();
    if (client) {
        auto* call = new net::ProtocolCallContext;
        w.decoders[index]->ReadResponse(*request, call);
        call->ReleaseRef();
    } else {
        backend::Session* session = &w.sessions[data[1] % 4];
        auto* result = new net::Message;
        w.server.HandleRequest(kProtocols[index], *request, *result, data[1] & 4 ? nullptr : session);
        result->ReleaseRef();
    }
    // Reading past the end is never taken for a success.
    std::uint32_t end = request->GetBuffer()->GetContentSize();
    if (request->GetReadPosition() > end && request->GetLastExtractionResult().IsSuccess())
        __builtin_trap();
    request->ReleaseRef();
    return 0;
}
