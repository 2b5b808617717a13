/*
 * Sends and receives connectionless USER packets for one stream type and id. The constructor
 * registers with the transport; SendTo turns a station URL into an address and a destination byte
 * and hands over one packet. Incoming packets come through ReceivePacket, which rebuilds the
 * sender's URL and passes it with the payload to OnReceive. Unregister may run early or from the
 * destructor, as it acts only while the stream is registered.
 */
#include "net/transport/prudp_high_level_stream.h"

#include "net/runtime/buffer.h"
#include "net/runtime/scheduler.h"
#include "net/transport/network.h"
#include "net/transport/packet.h"
#include "net/transport/prudp_end_point.h"
#include "net/transport/udp_transport.h"

namespace net {

HighLevelStream::HighLevelStream(std::uint8_t streamType, std::uint8_t streamId, UDPTransport* transport)
    : m_uiStreamType(streamType & 0x0F), m_uiStreamID(streamId & 0x0F), m_pTransport(transport)
{
    if (!m_pTransport) {
        if (Network* network = Network::GetInstance())
            m_pTransport = network->GetTransport();
    }
    if (m_pTransport) {
        m_pTransport->AcquireRef();
        m_bRegistered = m_pTransport->RegisterStream(this, m_uiStreamType, m_uiStreamID, nullptr);
    }
}

HighLevelStream::~HighLevelStream()
{
    Unregister();
    if (m_pTransport)
        m_pTransport->ReleaseRef();
}

void HighLevelStream::Unregister()
{
    CoreLock lock;
    if (m_bRegistered && m_pTransport)
        m_pTransport->UnregisterStream(m_uiStreamType, m_uiStreamID);
    m_bRegistered = false;
}

Result HighLevelStream::SendTo(const StationURL& url, Buffer* payload, std::uint16_t socketTag)
{
    InetAddress to;
    if (!url.GetInetAddress(&to))
        return Result(URLCode::kMalformed, "HighLevelStream.cpp");
    // Without a transport the limit is 0, so every payload is refused here and the lines below can
    // use m_pTransport unchecked.
    if (!payload || payload->GetContentSize() + PRUDPEndPoint::kPacketOverhead >
                        (m_pTransport ? m_pTransport->GetDatagramSize() : 0))
        return Result(PRUDPCode::kTooLarge, "HighLevelStream.cpp");
    PacketOut* packet = new PacketOut(PacketUser, 0);
    if (!packet)
        return Result(ResultCode::kInsufficientMemory);
    packet->SetPayload(payload);
    packet->SetAddress(to);
    std::uint8_t source = static_cast<std::uint8_t>(m_uiStreamType << 4 | m_uiStreamID);
    // Type in the high four bits, id in the low four: type 5 with id 1 gives 0x51. ReceivePacket
    // splits the source byte the same way.
    std::uint8_t destination = static_cast<std::uint8_t>((url.GetStreamType() & 0x0F) << 4 | (url.GetStreamID() & 0x0F));
    std::uint16_t port = socketTag ? socketTag : m_pTransport->GetPrimaryPort();
    bool sent = m_pTransport->SendPacketWithPortBytes(port, source, destination, packet);
    packet->ReleaseRef();
    return Result(sent ? ResultCode::kSuccess : PRUDPCode::kCallFailed, "HighLevelStream.cpp");
}

bool HighLevelStream::ReceivePacket(std::uint16_t, std::uint8_t, Packet* packet)
{
    if (!packet)
        return true;
    if (packet->GetType() == PacketUser) {
        char dotted[32];
        packet->GetAddress().GetDottedAddress(dotted, sizeof dotted);
        StationURL url;
        url.SetAddress(dotted);
        url.SetPortNumber(packet->GetAddress().GetPort());
        url.SetStreamType(packet->GetSource() >> 4);
        url.SetStreamID(packet->GetSource() & 0x0F);
        OnReceive(url, packet->GetPayload());
    }
    // The packet's reference is given up here for other packet types too, so OnReceive must not
    // keep the payload pointer without a reference of its own.
    packet->ReleaseRef();
    return true;
}

void HighLevelStream::OnReceive(const StationURL&, Buffer*) {}

}  // namespace net
