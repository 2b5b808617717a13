// Shared by the PRUDP fuzz targets: a single-threaded core, a transport with
// no socket (whatever the end points send is dropped), and a listener that
// takes every connection and counts what is delivered.
#pragma once

#include <cstdint>

#include "net/runtime/connection_listener.h"
#include "net/runtime/core.h"
#include "net/runtime/globals.h"
#include "net/runtime/log.h"
#include "net/transport/prudp_end_point.h"
#include "net/transport/prudp_stream.h"
#include "net/transport/udp_transport.h"

class FuzzListener : public net::TransportListener, public net::ConnectionListener {
public:
    void ProcessMessage(net::EndPoint* endPoint, net::Buffer* message) override
    {
        auto* prudp = static_cast<net::PRUDPEndPoint*>(endPoint);
        // Nothing larger than the end point takes is ever delivered.
        if (message->GetContentSize() > prudp->GetMaxMessageSize())
            __builtin_trap();
        ++messages;
    }
    void OnEndPointFault(net::EndPoint*, std::uint32_t) override { ++faults; }
    bool ConnectionRequest(net::PRUDPStream*, const net::InetAddress*, net::Buffer*, net::EndPoint* endPoint) override
    {
        endPoint->SetListener(this);
        return true;
    }

    std::uint64_t messages = 0;
    std::uint64_t faults = 0;
};

// Made once: the core in single-thread mode, quiet logs, the transport.
inline net::UDPTransport* fuzzTransport()
{
    static net::UDPTransport* transport = [] {
        net::TraceLog::GetInstance().SetThreshold(net::LogSilent);
        net::ProcessSettings().useThreads.store(false);
        net::ProcessSettings().threadSafe.store(false);
        net::Core::AcquireInstance();
        return new net::UDPTransport;
    }();
    return transport;
}

inline FuzzListener& fuzzListener()
{
    static FuzzListener* listener = new FuzzListener;
    return *listener;
}
