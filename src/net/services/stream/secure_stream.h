// The secure stream ("prudps", stream type 3): its end points prove the
// station's identity with a ticket when they connect. It owns the
// authentication and secure-connection clients of its login.
#pragma once

#include <cstdint>

#include "net/crypto/key.h"

#include "net/objdup/connections/connection_manager.h"
#include "net/services/stream/stream_manager.h"

namespace net {

class AuthenticationClient;
class Credentials;
class SecureConnectionClient;
class SecureEndPoint;

class SecureStream : public TypedTransportStream, public EndPointFactory {
public:
    static constexpr std::uint32_t kSecureStreamType = 3;

    explicit SecureStream(StreamManager* manager);
    ~SecureStream() override;

    bool IsSchemeSupported(const StationURL& url) const override;
    const char* GetName() const override { return "prudps"; }
    // Packets of the secure stream go through its end points only.
    Result CreatePacketForURL(const StationURL& url, Buffer* payload) override;
    void ReleaseEndPoint(EndPoint* endPoint) override;

    bool AcceptsURL(const StationURL& url) const override { return IsSchemeSupported(url); }
    EndPoint* MakeEndPoint(const StationURL& url) override;
    SecureEndPoint* CreateEndPoint(std::uint32_t station);

    // "prudps:/" with "CID" and "PID".
    static StationURL BuildStationURL(std::uint32_t connectionID, std::uint32_t pid);

    AuthenticationClient* GetAuthenticationClient() const { return m_pAuthenticationClient; }
    SecureConnectionClient* GetSecureConnectionClient() const { return m_pSecureConnectionClient; }
    // The credentials that authenticated on the stream (held), or null.
    Credentials* GetCredentials() const { return m_pCredentials; }
    void SetCredentials(Credentials* credentials);
    StreamManager* GetStreamManager() const { return m_pManager; }
    // The stream manager is going.
    void Detach();

    // The server side's check of an incoming request: the ticket opens with
    // the stream's key, and the answer proves the session key.
    void SetOwnKey(const Key& key) { m_ownKey = key; }
    bool ValidateConnectionRequest(Buffer* request, Buffer* answer, std::uint32_t* pid, std::uint32_t* cid) const;
    // Makes the check above the one the connection manager runs on every
    // incoming connection request.
    void InstallConnectionCheck(ConnectionManager& manager);

private:
    StreamManager* m_pManager;
    AuthenticationClient* m_pAuthenticationClient;
    SecureConnectionClient* m_pSecureConnectionClient;
    Credentials* m_pCredentials = nullptr;
    Key m_ownKey;
};

}  // namespace net
