/*
 * Keeps the base state of a connection end and passes each change of station or attached listener
 * on to its stream while it has one. The destructor undoes both attachments. Once the stream
 * pointer is null, attaching changes only the end point's own fields. The connection calls refuse
 * or report an idle state, which a derived end point overrides.
 */
#include "net/transport/end_point.h"

#include "net/transport/transport.h"

namespace net {

EndPoint::EndPoint(TransportStream* stream, const StationURL& url) : m_pStream(stream), m_peerURL(url) {}

EndPoint::~EndPoint()
{
    if (m_pStream) {
        if (m_uiStation)
            m_pStream->DetachStation(m_uiStation, this);
        if (m_pAttachedListener)
            m_pStream->DetachListener(m_pAttachedListener, this);
    }
}

Result EndPoint::SetListener(TransportListener* listener)
{
    if (m_pListener)
        return Result(kListenerAlreadySet);
    m_pListener = listener;
    return Result(ResultCode::kSuccess);
}

void EndPoint::AttachStation(std::uint32_t station)
{
    if (m_pStream) {
        // The old handle is detached before the new one is attached, so a switch from 3 to 5 makes
        // two stream calls. Passing 0 makes only the first.
        if (m_uiStation)
            m_pStream->DetachStation(m_uiStation, this);
        if (station)
            m_pStream->AttachStation(station, this);
    }
    m_uiStation = station;
}

void EndPoint::AttachListener(TransportListener* listener)
{
    if (m_pStream) {
        if (m_pAttachedListener)
            m_pStream->DetachListener(m_pAttachedListener, this);
        if (listener)
            m_pStream->AttachListener(listener, this);
    }
    m_pAttachedListener = listener;
}

void EndPoint::Release()
{
    if (m_pStream)
        m_pStream->ReleaseEndPoint(this);
}

std::uint32_t EndPoint::GetState() const
{
    return 0;
}

bool EndPoint::IsConnected() const
{
    return false;
}

bool EndPoint::IsFaulty() const
{
    return false;
}

Result EndPoint::Connect(Buffer*, Buffer*, CompletionCallback, void*, std::int32_t)
{
    return Result(kNotAllowed);
}

Result EndPoint::Disconnect(CompletionCallback, void*, std::int32_t)
{
    return Result(kNotAllowed);
}

Result EndPoint::SendData(Buffer*, std::uint32_t)
{
    return Result(kNotAllowed);
}

std::uint64_t EndPoint::GetConnectionStatus()
{
    // 0 stands for having no stream to ask.
    return m_pStream ? m_pStream->GetConnectionStatus(this) : 0;
}

}  // namespace net
