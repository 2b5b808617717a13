// What a back-end login yields and every service client binds to: the
// principal, the connection id, the user name, the login's stream manager
// and its end points.
#pragma once

#include <cstdint>

#include "net/runtime/memory.h"
#include "net/runtime/net_string.h"
#include "net/runtime/station_url.h"

namespace net {

class EndPoint;
class StreamManager;

class Credentials : public RefCountedObject {
public:
    // Takes a reference on the stream manager.
    explicit Credentials(StreamManager* streamManager);
    ~Credentials() override;

    // The end point serving a protocol id: none for 0, the authentication end
    // point for 10, the special end point for an id its URLs list as a
    // stream type, else the secure end point.
    EndPoint* GetEndPointForType(std::uint8_t type) const;

    // The end points are held (a reference each) while set.
    void SetAuthenticationEndPoint(EndPoint* endPoint);
    void SetSecureEndPoint(EndPoint* endPoint);
    void SetSpecialEndPoint(EndPoint* endPoint);
    EndPoint* GetAuthenticationEndPoint() const { return m_pAuthentication; }
    EndPoint* GetSecureEndPoint() const { return m_pSecure; }
    EndPoint* GetSpecialEndPoint() const { return m_pSpecial; }

    StreamManager* GetStreamManager() const { return m_pStreamManager; }
    // Gives the caller the credentials' reference.
    StreamManager* TakeStreamManager();

    std::uint32_t m_uiPrincipalID = 0;
    std::uint32_t m_uiConnectionID = 0;
    String m_strUserName;
    StationURLList m_lSpecialURLs;

private:
    void Replace(EndPoint** slot, EndPoint* endPoint);

    StreamManager* m_pStreamManager;
    EndPoint* m_pAuthentication = nullptr;
    EndPoint* m_pSecure = nullptr;
    EndPoint* m_pSpecial = nullptr;
};

}  // namespace net
