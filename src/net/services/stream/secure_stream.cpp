/*
 * Provides the "prudps" stream, which has no transport of its own and refuses packets addressed by
 * URL. It makes secure end points that reach the network through an inner PRUDP end point, and it
 * holds the clients and credentials their connects use. For incoming requests it supplies a check
 * that opens the ticket with the stream's own key.
 */
#include "net/services/stream/secure_stream.h"

#include <strings.h>

#include "net/runtime/bit_stream.h"
#include "net/runtime/buffer.h"
#include "net/services/clients/authentication_client.h"
#include "net/services/login/credentials.h"
#include "net/services/stream/secure_end_point.h"
#include "net/services/tickets/kerberos.h"

namespace net {

// The base class gets a null transport, so Register and Unregister return false for this stream.
SecureStream::SecureStream(StreamManager* manager)
    : TypedTransportStream(kSecureStreamType, nullptr), m_pManager(manager),
      m_pAuthenticationClient(new AuthenticationClient), m_pSecureConnectionClient(new SecureConnectionClient)
{
}

SecureStream::~SecureStream()
{
    delete m_pAuthenticationClient;
    delete m_pSecureConnectionClient;
    if (m_pCredentials)
        m_pCredentials->ReleaseRef();
}

// The manager is a bare pointer. Once it is null, end points skip the link table, and a connect
// that needs it ends with kCallNotStarted.
void SecureStream::Detach()
{
    m_pManager = nullptr;
}

bool SecureStream::IsSchemeSupported(const StationURL& url) const
{
    char scheme[16];
    return url.GetScheme(scheme, sizeof scheme).IsSuccess() && strcasecmp(scheme, "prudps") == 0;
}

Result SecureStream::CreatePacketForURL(const StationURL&, Buffer*)
{
    return Result(0x80050001);
}

EndPoint* SecureStream::MakeEndPoint(const StationURL& url)
{
    return new SecureEndPoint(this, url);
}

SecureEndPoint* SecureStream::CreateEndPoint(std::uint32_t station)
{
    SecureEndPoint* endPoint = new SecureEndPoint(this, StationURL("prudps:/"));
    if (endPoint && station)
        endPoint->AttachStation(station);
    return endPoint;
}

// End points of another type are ignored.
void SecureStream::ReleaseEndPoint(EndPoint* endPoint)
{
    auto* secure = dynamic_cast<SecureEndPoint*>(endPoint);
    if (!secure)
        return;
    secure->Unlink();
    secure->ReleaseRef();
}

StationURL SecureStream::BuildStationURL(std::uint32_t connectionID, std::uint32_t pid)
{
    StationURL url("prudps:/");
    url.SetCID(connectionID);
    url.SetPID(pid);
    return url;
}

// The new object is acquired before the old one is released, so setting the same credentials again
// cannot destroy them.
void SecureStream::SetCredentials(Credentials* credentials)
{
    if (credentials)
        credentials->AcquireRef();
    if (m_pCredentials)
        m_pCredentials->ReleaseRef();
    m_pCredentials = credentials;
}

bool SecureStream::ValidateConnectionRequest(Buffer* request, Buffer* answer, std::uint32_t* pid,
                                             std::uint32_t* cid) const
{
    if (!request || !answer)
        return false;
    BitStream in;
    in.AttachBuffer(request);
    BitStream out;
    answer->Clear();
    out.AttachBuffer(answer);
    return KerberosAuthentication::ValidateConnectionRequest(in, out, m_ownKey, pid, cid);
}

// The callback keeps a bare pointer to this stream, so it must be cleared before the stream goes;
// StreamManager's destructor does that first.
void SecureStream::InstallConnectionCheck(ConnectionManager& manager)
{
    manager.SetValidationCallback(
        [](Buffer* request, Buffer* answer, void* context) {
            std::uint32_t pid = 0;
            std::uint32_t cid = 0;
            return static_cast<const SecureStream*>(context)->ValidateConnectionRequest(request, answer, &pid, &cid);
        },
        this);
}

}  // namespace net
