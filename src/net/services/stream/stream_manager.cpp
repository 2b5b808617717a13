/*
 * Runs a PRUDP stream together with the connection manager that makes its end points and the
 * broker that takes its incoming calls. Construction applies the access key and the time-outs to
 * the settings of the stream type before the stream is created, and Start then takes a port and
 * starts the stream. Messages, faults and disconnects pass through a table that replaces an inner
 * end point by the secure one wrapped around it, so the broker deals with the end point the
 * application holds.
 */
#include "net/services/stream/stream_manager.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "net/objdup/protocol/request_broker.h"
#include "net/runtime/buffer.h"
#include "net/runtime/scheduler.h"
#include "net/objdup/connections/connection_manager.h"
#include "net/services/stream/secure_stream.h"
#include "net/transport/network.h"
#include "net/transport/prudp_stream.h"
#include "net/runtime/stream_settings.h"
#include "net/transport/udp_transport.h"

namespace net {

namespace {

// Guards both the key text and its number, so that ApplyAccessKey reads a matching pair.
std::mutex accessKeyLock;
char accessKey[128] = "";
std::uint32_t accessKeyNumber = 0;

constexpr std::uint32_t kNotImplemented = 0x80010002;

}  // namespace

TypedTransportStream::TypedTransportStream(std::uint32_t streamType, UDPTransport* transport)
    : m_uiStreamType(streamType), m_pTransport(transport)
{
    Network::AcquireInstance();
    if (m_pTransport)
        m_pTransport->AcquireRef();
}

TypedTransportStream::~TypedTransportStream()
{
    if (m_pTransport)
        m_pTransport->ReleaseRef();
    Network::ReleaseInstance();
}

bool TypedTransportStream::ReceivePacket(std::uint16_t, std::uint8_t, Packet*)
{
    return false;
}

// The transport picks the stream ID. It is stored only on success, and 0 means not registered,
// which is what Unregister tests.
bool TypedTransportStream::Register(std::uint8_t key, std::uint8_t* streamIdOut)
{
    if (!m_pTransport)
        return false;
    std::uint8_t chosen = 0;
    if (!m_pTransport->RegisterStream(this, static_cast<std::uint8_t>(m_uiStreamType), key, &chosen))
        return false;
    m_uiStreamID = chosen;
    if (streamIdOut)
        *streamIdOut = chosen;
    return true;
}

bool TypedTransportStream::Unregister()
{
    if (!m_pTransport || !m_uiStreamID)
        return false;
    if (!m_pTransport->UnregisterStream(static_cast<std::uint8_t>(m_uiStreamType), m_uiStreamID))
        return false;
    m_uiStreamID = 0;
    return true;
}

// The first handler stays: a later call is refused and does not replace it.
Result TypedTransportStream::SetConnectionHandler(ConnectionListener* handler)
{
    if (m_pHandler)
        return Result(kHandlerAlreadySet);
    m_pHandler = handler;
    return Result(ResultCode::kSuccess);
}

Result TypedTransportStream::CreatePacketForURL(const StationURL&, Buffer*)
{
    return Result(kNotImplemented);
}

// Keeps at most 127 characters and cuts off the rest; null clears the key.
void StreamManager::SetAccessKey(const char* key)
{
    std::lock_guard<std::mutex> guard(accessKeyLock);
    std::snprintf(accessKey, sizeof accessKey, "%s", key ? key : "");
}

void StreamManager::SetAccessKeyNumber(std::uint32_t number)
{
    std::lock_guard<std::mutex> guard(accessKeyLock);
    accessKeyNumber = number;
}

// A number other than 0 is appended in decimal, so "abc" with 12 gives "abc12". The text is copied
// under the lock and applied outside it. Calling SetAccessKey afterwards does not change the
// settings until this runs again.
void StreamManager::ApplyAccessKey(std::uint8_t streamType)
{
    std::string text;
    {
        std::lock_guard<std::mutex> guard(accessKeyLock);
        text = accessKey;
        if (accessKeyNumber != 0)
            text += std::to_string(accessKeyNumber);
    }
    StreamSettings::GetSettings(streamType).SetAccessKeySum(text.c_str());
}

StreamManager::StreamManager(std::uint8_t streamType) : m_uiStreamType(streamType)
{
    Network::AcquireInstance();
    ApplyAccessKey(streamType);
    StreamSettings& settings = StreamSettings::GetSettings(streamType);
    settings.SetEndPointTimeOut(kEndPointTimeOutMs);
    settings.SetKeepAliveInterval(kKeepAliveMs);
    m_pStream = new PRUDPStream(streamType, nullptr);
    m_pBroker = new ProtocolRequestBroker;
    m_pConnectionManager = new ConnectionManager(static_cast<TransportListener*>(this), false);
    m_pConnectionManager->RegisterEndPoint(m_pStream);
}

StreamManager::~StreamManager()
{
    // The connection check points at the secure stream.
    m_pConnectionManager->SetValidationCallback(nullptr, nullptr);
    if (m_pSecureStream) {
        // Others may still hold the secure stream after our reference is gone, so its pointer to
        // this manager is cleared first.
        m_pSecureStream->Detach();
        m_pSecureStream->ReleaseRef();
    }
    m_pStream->SetConnectionListener(nullptr);
    // The stream stops before the connection manager and the broker are released, since its
    // incoming traffic ends up in them.
    m_pStream->Stop();
    m_pStream->ReleaseRef();
    m_pConnectionManager->ReleaseRef();
    m_pBroker->ReleaseRef();
    if (m_bOpenedPort) {
        if (Network* network = Network::GetInstance())
            if (UDPTransport* transport = network->GetTransport())
                transport->ClosePort(m_uiPort);
    }
    Network::ReleaseInstance();
}

// Bit 0 of flag admits incoming connections. Bit 1 of flags asks for the low byte of
// instanceHandle: 0x0105 asks for 5.
bool StreamManager::Start(std::uint16_t instanceHandle, std::uint32_t flag, std::uint32_t flags)
{
    if (m_bStarted)
        return false;
    m_pConnectionManager->SetAcceptsIncoming((flag & 1) != 0);
    Network* network = Network::GetInstance();
    UDPTransport* transport = network ? network->GetTransport() : nullptr;
    if (!transport)
        return false;
    // The stream sends from the primary port: hold a use of it (opening one
    // when there is none), so that another login's logout or a session's end
    // does not close it under us.
    if (!transport->OpenPort(transport->GetPrimaryPort(), &m_uiPort, true, 0))
        return false;
    // Set before the stream starts, so the destructor gives the port back even if that start
    // fails.
    m_bOpenedPort = true;
    std::uint8_t wanted = (flags & 2) ? static_cast<std::uint8_t>(instanceHandle) : 0;
    // If the wanted value is refused, 0 is tried next; when 0 was wanted already, there is no
    // second attempt.
    if (!m_pStream->Start(wanted) && (wanted == 0 || !m_pStream->Start(0)))
        return false;
    m_bStarted = true;
    return true;
}

void StreamManager::AttachSecureStream(SecureStream* stream)
{
    // Acquired before the old stream is released, so attaching the same stream twice does not
    // destroy it.
    if (stream)
        stream->AcquireRef();
    if (m_pSecureStream)
        m_pSecureStream->ReleaseRef();
    m_pSecureStream = stream;
    m_pConnectionManager->AddEndPointFactory(stream);
}

void StreamManager::Terminate()
{
    m_pConnectionManager->Terminate();
}

bool StreamManager::IsTerminated() const
{
    return m_pConnectionManager->GetState() == SystemComponent::Terminated;
}

void StreamManager::LinkEndPoints(EndPoint* inner, EndPoint* outer)
{
    ScopedCS guard(m_csLinks);
    m_mapLinks[inner] = outer;
}

void StreamManager::UnlinkEndPoint(EndPoint* inner)
{
    ScopedCS guard(m_csLinks);
    m_mapLinks.erase(inner);
}

// An end point without an entry, such as a plain PRUDP one, is returned unchanged.
EndPoint* StreamManager::Outer(EndPoint* endPoint)
{
    ScopedCS guard(m_csLinks);
    auto found = m_mapLinks.find(endPoint);
    return found == m_mapLinks.end() ? endPoint : found->second;
}

// The broker gets the outer end point, so what it sends back through it takes the path of
// SecureEndPoint::SendData.
void StreamManager::ProcessMessage(EndPoint* endPoint, Buffer* message)
{
    m_pBroker->QueueIncomingCall(Outer(endPoint), message);
}

void StreamManager::OnEndPointFault(EndPoint* endPoint, std::uint32_t reason)
{
    m_pBroker->OnEndPointFault(Outer(endPoint), reason);
}

void StreamManager::OnPeerDisconnect(EndPoint* endPoint)
{
    m_pBroker->OnPeerDisconnect(Outer(endPoint));
}

void ClientStreamManager::QueueJob(Buffer* message, EndPoint* endPoint)
{
    GetBroker()->QueueIncomingCall(Outer(endPoint), message);
}

}  // namespace net
