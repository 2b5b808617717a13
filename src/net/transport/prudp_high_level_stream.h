// A connectionless stream of one stream type and id: USER packets to and from
// station URLs, without end points.
#pragma once

#include <cstdint>

#include "net/runtime/result.h"
#include "net/runtime/station_url.h"
#include "net/transport/transport.h"

namespace net {

class Buffer;
class UDPTransport;

class HighLevelStream : public TransportStream {
public:
    // Registers with the transport for (stream type, stream id); without a
    // transport the Network component's is used.
    HighLevelStream(std::uint8_t streamType, std::uint8_t streamId, UDPTransport* transport = nullptr);
    ~HighLevelStream() override;

    // A USER packet with the payload to the URL's address; the destination
    // byte is the URL's "stream" and "sid". A socket tag of 0 sends through
    // the transport's primary port. 0x80050003 for a URL without an address,
    // 0x8001000A without a payload or with one no datagram can carry,
    // 0x80050007 when the transport does not take it.
    Result SendTo(const StationURL& url, Buffer* payload, std::uint16_t socketTag = 0);

    bool ReceivePacket(std::uint16_t socketPort, std::uint8_t sourceStreamId, Packet* packet) override;
    // Every USER packet: the sender's URL (with its "stream" and "sid") and
    // the payload. Empty here.
    virtual void OnReceive(const StationURL& url, Buffer* payload);

    // Leaves the transport. A derived stream does this before it goes, so
    // the transport never calls into a half-destroyed object.
    void Unregister();
    bool IsRegistered() const { return m_bRegistered; }
    std::uint8_t GetStreamType() const { return m_uiStreamType; }
    std::uint8_t GetStreamID() const { return m_uiStreamID; }
    UDPTransport* GetTransport() const { return m_pTransport; }

private:
    std::uint8_t m_uiStreamType;
    std::uint8_t m_uiStreamID;
    UDPTransport* m_pTransport;
    bool m_bRegistered = false;
};

}  // namespace net
