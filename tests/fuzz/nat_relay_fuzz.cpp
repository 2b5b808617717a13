// What reaches the NAT traversal side from outside: probe datagrams from any
// address (first byte even), and the back end's relay requests (first byte
// odd: a method id and its parameters). Nothing may crash, hang or read out
// of bounds, and the engine's target table stays bounded.
#include <cstdint>
#include <cstdlib>

#include "net/runtime/buffer.h"
#include "net/runtime/core.h"
#include "net/runtime/message.h"
#include "net/services/connectivity/connectivity_tester.h"
#include "net/transport/network.h"

namespace {

struct Channel : net::NATProbeChannel {
    bool SendTo(const net::StationURL&, net::Buffer&) override { return true; }
};

struct Observer : net::NATObserver {
    void OnSecureURLs(const net::StationURLList&, const net::StationURL&) override {}
    void OnURLs(const net::StationURLList&) override {}
};

struct World {
    Channel channel;
    Observer observer;
    net::NATTraversalEngine* engine = nullptr;
    net::GXConnectivityTester* tester = nullptr;

    World()
    {
        net::Core::AcquireInstance();
        engine = net::Network::AcquireInstance()->GetNATTraversalEngine();
        engine->SetProbeChannel(&channel);
        engine->SetLocalConnectionID(0x33);
        engine->Attach(&observer);
        tester = new net::GXConnectivityTester;
    }
};

World& world()
{
    static World* instance = new World;  // lives for the whole run
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    World& w = world();
    const std::uint32_t rest = static_cast<std::uint32_t>(size - 1);
    if ((data[0] & 1) == 0) {
        net::StationURL from("prudp:/address=10.0.0.9;stream=5;sid=1");
        from.SetPortNumber(static_cast<std::uint16_t>(4000 + data[0]));
        w.engine->OnMessage(from, data + 1, rest);
        w.engine->Service();
    } else {
        auto* buffer = new net::Buffer(rest + net::Message::kHeaderSize);
        std::uint8_t header[4] = {static_cast<std::uint8_t>(rest), static_cast<std::uint8_t>(rest >> 8),
                                  static_cast<std::uint8_t>(rest >> 16), static_cast<std::uint8_t>(rest >> 24)};
        buffer->Write(header, sizeof header);
        if (rest)
            buffer->Write(data + 1, rest);
        auto* request = new net::Message;
        request->MessageFromBuffer(buffer);
        buffer->ReleaseRef();
        auto* result = new net::Message;
        bool wanted = false;
        w.tester->GetRelayProtocol()->DispatchCall(*request, *result, wanted, nullptr);
        request->ReleaseRef();
        result->ReleaseRef();
    }
    if (w.engine->GetTargetCount() > net::NATTraversalEngine::kMaxTargets)
        std::abort();
    return 0;
}
