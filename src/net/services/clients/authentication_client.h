// The two clients a login uses itself: the authentication client (protocol
// 10: login, tickets, the name look-up) with its ticket manager and ticket
// cipher, and the secure-connection client (protocol 11: URL registration
// and the URL look-ups).
#pragma once

#include <cstdint>
#include <vector>

#include "net/runtime/buffer.h"
#include "net/services/clients/service_client.h"
#include "net/services/clients/service_protocol.h"
#include "net/services/common/data_holder.h"

namespace net {

class KerberosAuthentication;
class TicketManager;

// Where the secure services are, as the login answer gives it.
struct ConnectionData {
    StationURL secureURL{nullptr};
    StationURLList urls;
    StationURL specialURL{nullptr};
};

class AuthenticationProtocol : public ServiceProtocol {
public:
    enum Method : std::uint32_t { Login = 1, LoginWithData = 2, RequestTicket = 3, LookUpName = 4, Method5 = 5 };

    AuthenticationProtocol() : ServiceProtocol(10) {}
    bool DecodeResponse(std::uint32_t method, ResponseReader& reader) override;
    bool FailsUnknownResponses() const override { return true; }

    // Methods 1 and 2 (2 when extra holds a value). Return values: Result,
    // principal id, ticket data (Buffer), the connection data's three parts,
    // a String.
    bool CallLogin(CallContext* call, const String& userName, const DataHolder& extra, Result* outcome,
                   std::uint32_t* pid, Buffer* ticketData, ConnectionData* connectionData, String* text);
    bool CallRequestTicket(CallContext* call, std::uint32_t requester, std::uint32_t target, Result* outcome,
                           Buffer* ticket);
    bool CallMethod4(CallContext* call, const String& text, std::uint32_t* value);
};

class AuthenticationClient : public ServiceClient {
public:
    AuthenticationClient();
    ~AuthenticationClient() override;

    bool RegisterProtocols() override;
    bool RegisterProtocol();
    // Name look-up on the authentication connection.
    bool CallMethod4(CallContext* call, const String& text, std::uint32_t* value);

    AuthenticationProtocol* GetProtocol() const { return m_pProtocol; }
    TicketManager* GetTicketManager() const { return m_pTicketManager; }
    KerberosAuthentication* GetCipher() const { return m_pCipher; }
    std::uint32_t GetPrincipalID() const { return m_uiPrincipalID; }
    void SetPrincipalID(std::uint32_t pid) { m_uiPrincipalID = pid; }
    // The challenge the back end answered the authentication connect with
    // (empty for a back end that sends none), and the key it named to seal
    // the login's proof to (LoginProof): the login proves the account key
    // with them, once.
    void SetLoginChallenge(std::vector<std::uint8_t> challenge, std::vector<std::uint8_t> serverKey)
    {
        m_loginChallenge = std::move(challenge);
        m_loginServerKey = std::move(serverKey);
    }
    std::vector<std::uint8_t> TakeLoginChallenge(std::vector<std::uint8_t>* serverKey)
    {
        std::vector<std::uint8_t> taken;
        taken.swap(m_loginChallenge);
        serverKey->clear();
        serverKey->swap(m_loginServerKey);
        return taken;
    }

private:
    AuthenticationProtocol* m_pProtocol = nullptr;
    std::vector<std::uint8_t> m_loginChallenge;
    std::vector<std::uint8_t> m_loginServerKey;
    TicketManager* m_pTicketManager;
    KerberosAuthentication* m_pCipher;
    std::uint32_t m_uiPrincipalID = 0;
};

class SecureConnectionProtocol : public ServiceProtocol {
public:
    enum Method : std::uint32_t { Register = 1, GetStationURLs = 2, GetPlayerURLs = 3, RegisterWithData = 4 };

    SecureConnectionProtocol() : ServiceProtocol(11) {}
    bool DecodeResponse(std::uint32_t method, ResponseReader& reader) override;
    bool FailsUnknownResponses() const override { return true; }

    // Return values: Result, connection id, the station URL to register.
    bool CallRegister(CallContext* call, const StationURLList& urls, const DataHolder& extra, Result* outcome,
                      std::uint32_t* connectionID, StationURL* registered);
    // Return values: bool, URL list.
    bool CallURLs(CallContext* call, std::uint32_t method, std::uint32_t first, std::uint32_t second,
                  bool* found, StationURLList* urls);
};

class SecureConnectionClient : public ServiceClient {
public:
    SecureConnectionClient();
    ~SecureConnectionClient() override;

    bool RegisterProtocols() override;
    // This station's own URLs (each with the stream id of the login's PRUDP
    // stream), registered with method 4 when extra holds a value, else 1;
    // the connection id goes into the bound credentials.
    bool CallMethod1Or4(CallContext* call, Result* outcome, StationURL* registered, const DataHolder& extra);
    // The URLs of a connection id and principal.
    bool CallMethod2(CallContext* call, std::uint32_t connectionID, std::uint32_t pid, bool* found,
                     StationURLList* urls);
    // The URLs of a player (0 and the player's principal id).
    bool CallMethod3(CallContext* call, std::uint32_t id, bool* found, StationURLList* urls);

    SecureConnectionProtocol* GetProtocol() const { return m_pProtocol; }

private:
    SecureConnectionProtocol* m_pProtocol;
};

}  // namespace net
