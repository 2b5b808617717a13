/*
 * Owns a login's references to its stream manager and three end points, and picks the end point
 * for a protocol id. The setters and the destructor share Replace, so a filled slot holds one
 * reference.
 */
#include "net/services/login/credentials.h"

#include "net/services/stream/stream_manager.h"
#include "net/transport/end_point.h"

namespace net {

Credentials::Credentials(StreamManager* streamManager) : m_pStreamManager(streamManager)
{
    if (m_pStreamManager)
        m_pStreamManager->AcquireRef();
}

Credentials::~Credentials()
{
    Replace(&m_pAuthentication, nullptr);
    Replace(&m_pSecure, nullptr);
    Replace(&m_pSpecial, nullptr);
    if (m_pStreamManager)
        m_pStreamManager->ReleaseRef();
}

void Credentials::Replace(EndPoint** slot, EndPoint* endPoint)
{
    // Referencing the new end point before releasing the old keeps it alive when the same one is
    // set again.
    if (endPoint)
        endPoint->AcquireRef();
    if (*slot)
        (*slot)->ReleaseRef();
    *slot = endPoint;
}

void Credentials::SetAuthenticationEndPoint(EndPoint* endPoint)
{
    Replace(&m_pAuthentication, endPoint);
}

void Credentials::SetSecureEndPoint(EndPoint* endPoint)
{
    Replace(&m_pSecure, endPoint);
}

void Credentials::SetSpecialEndPoint(EndPoint* endPoint)
{
    Replace(&m_pSpecial, endPoint);
}

StreamManager* Credentials::TakeStreamManager()
{
    // Cleared without a release, so the destructor does not drop the reference the caller now
    // holds.
    StreamManager* manager = m_pStreamManager;
    m_pStreamManager = nullptr;
    return manager;
}

EndPoint* Credentials::GetEndPointForType(std::uint8_t type) const
{
    if (type == 0)
        return nullptr;
    // Tested before the URL list, so a special URL of stream type 10 cannot divert it.
    if (type == 10)
        return m_pAuthentication;
    for (const StationURL& url : m_lSpecialURLs)
        if (url.GetStreamType() == type)
            return m_pSpecial;
    return m_pSecure;
}

}  // namespace net
