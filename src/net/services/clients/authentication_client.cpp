/*
 * Carries the remote calls of a login: the login itself, ticket requests and the name look-up on
 * one protocol, the registration and look-up of station URLs on the other. Each client holds a
 * protocol object and registers it. A protocol's Call function writes the arguments and lists the
 * targets for the return values, and DecodeResponse reads the reply in that same order, so the
 * targets have to stay valid until the call ends.
 */
#include "net/services/clients/authentication_client.h"

#include "net/services/common/wire.h"
#include "net/services/login/credentials.h"
#include "net/services/stream/stream_manager.h"
#include "net/services/tickets/kerberos.h"
#include "net/services/tickets/ticket_manager.h"
#include "net/transport/network.h"
#include "net/transport/prudp_stream.h"

namespace net {

// True means that the method is known, not that its values could be read: an && chain stops at the
// first read that returns false, and the result is still true.
bool AuthenticationProtocol::DecodeResponse(std::uint32_t method, ResponseReader& reader)
{
    switch (method) {
    case Login:
    case LoginWithData:
        reader.ResultCode() && reader.U32() && reader.Bytes() && reader.URL() && reader.URLList() && reader.URL() &&
            reader.Text();
        return true;
    case RequestTicket:
        reader.ResultCode() && reader.Bytes();
        return true;
    case LookUpName:
        reader.U32();
        return true;
    case Method5:
        reader.Bool();
        return true;
    default:
        return false;
    }
}

bool AuthenticationProtocol::CallLogin(CallContext* call, const String& userName, const DataHolder& extra,
                                       Result* outcome, std::uint32_t* pid, Buffer* ticketData,
                                       ConnectionData* connectionData, String* text)
{
    // An empty holder selects method 1 and adds nothing to the message; one with a value selects
    // method 2 and is written after the user name.
    bool withData = extra.HasValue();
    // A null `connectionData` becomes three null targets, so the list keeps its seven places and
    // `text` stays the seventh, as DecodeResponse reads it.
    return Call(
        call, withData ? LoginWithData : Login,
        [&](Message& m) { return wire::AppendString(m, userName) && (!withData || extra.Write(m)); },
        {outcome, pid, ticketData, connectionData ? &connectionData->secureURL : nullptr,
         connectionData ? &connectionData->urls : nullptr, connectionData ? &connectionData->specialURL : nullptr,
         text});
}

bool AuthenticationProtocol::CallRequestTicket(CallContext* call, std::uint32_t requester, std::uint32_t target,
                                               Result* outcome, Buffer* ticket)
{
    return Call(
        call, RequestTicket, [&](Message& m) { return m.AppendU32(requester) && m.AppendU32(target); },
        {outcome, ticket});
}

bool AuthenticationProtocol::CallLookUpName(CallContext* call, const String& text, std::uint32_t* value)
{
    return Call(call, LookUpName, [&](Message& m) { return wire::AppendString(m, text); }, {value});
}

// Members are initialised in the order of their declaration, so the ticket manager's constructor
// gets `this` before m_pCipher is set and must not use the cipher.
AuthenticationClient::AuthenticationClient()
    : ServiceClient(KindAuthentication), m_pTicketManager(new TicketManager(this)),
      m_pCipher(new KerberosAuthentication)
{
}

AuthenticationClient::~AuthenticationClient()
{
    // The protocol leaves the registered list before its reference is dropped. The ticket manager
    // was given this client, so it is deleted while the cipher and the protocol still exist.
    UnregisterAllProtocols();
    delete m_pTicketManager;
    if (m_pCipher)
        m_pCipher->ReleaseRef();
    if (m_pProtocol)
        m_pProtocol->ReleaseRef();
}

bool AuthenticationClient::RegisterProtocols()
{
    return RegisterProtocol();
}

// Creates the protocol on first use; a later call keeps the existing one and registers it again.
bool AuthenticationClient::RegisterProtocol()
{
    if (!m_pProtocol)
        m_pProtocol = new AuthenticationProtocol;
    if (!m_pProtocol)
        return false;
    ServiceClient::RegisterProtocol(m_pProtocol);
    // Registered is what counts here: the end point comes with the binding.
    for (Protocol* protocol : GetProtocols())
        if (protocol == m_pProtocol)
            return true;
    // A failed registration drops the protocol, so the next attempt starts with a new one, and
    // until then CallLookUpName returns false.
    m_pProtocol->ReleaseRef();
    m_pProtocol = nullptr;
    return false;
}

bool AuthenticationClient::CallLookUpName(CallContext* call, const String& text, std::uint32_t* value)
{
    return m_pProtocol && m_pProtocol->CallLookUpName(call, text, value);
}

bool SecureConnectionProtocol::DecodeResponse(std::uint32_t method, ResponseReader& reader)
{
    switch (method) {
    case Register:
    case RegisterWithData:
        reader.ResultCode() && reader.U32() && reader.URL();
        return true;
    case GetStationURLs:
    case GetPlayerURLs:
        reader.Bool() && reader.URLList();
        return true;
    default:
        return false;
    }
}

bool SecureConnectionProtocol::CallRegister(CallContext* call, const StationURLList& urls, const DataHolder& extra,
                                            Result* outcome, std::uint32_t* connectionID, StationURL* registered)
{
    bool withData = extra.HasValue();
    return Call(
        call, withData ? RegisterWithData : Register,
        [&](Message& m) { return m.AppendURLList(urls) && (!withData || extra.Write(m)); },
        {outcome, connectionID, registered});
}

// Serves both look-ups, which send two numbers and get the same reply shape; only the method
// number differs.
bool SecureConnectionProtocol::CallURLs(CallContext* call, std::uint32_t method, std::uint32_t first,
                                        std::uint32_t second, bool* found, StationURLList* urls)
{
    return Call(
        call, method, [&](Message& m) { return m.AppendU32(first) && m.AppendU32(second); }, {found, urls});
}

SecureConnectionClient::SecureConnectionClient()
    : ServiceClient(KindSecureConnection), m_pProtocol(new SecureConnectionProtocol)
{
}

SecureConnectionClient::~SecureConnectionClient()
{
    UnregisterAllProtocols();
    if (m_pProtocol)
        m_pProtocol->ReleaseRef();
}

bool SecureConnectionClient::RegisterProtocols()
{
    if (!m_pProtocol)
        return false;
    RegisterProtocol(m_pProtocol);
    for (Protocol* protocol : GetProtocols())
        if (protocol == m_pProtocol)
            return true;
    return false;
}

// Needs bound credentials, because the connection ID in the reply is written straight into them.
// They have to outlive the call.
bool SecureConnectionClient::CallRegisterURLs(CallContext* call, Result* outcome, StationURL* registered,
                                              const DataHolder& extra)
{
    Credentials* credentials = GetCredentials();
    if (!m_pProtocol || !credentials)
        return false;
    StationURLList urls;
    // Without a network the list stays empty, and the registration is still sent.
    if (Network* network = Network::GetInstance())
        network->GetLocalURLs(urls);
    // Stays 0 when there is no stream manager or no stream.
    std::uint8_t sid = 0;
    if (StreamManager* manager = GetStreamManager())
        if (PRUDPStream* stream = manager->GetStream())
            sid = stream->GetStreamID();
    // The local URLs come from the network, while the stream ID belongs to this client's
    // connection, so it is set here before they are sent.
    for (StationURL& url : urls)
        url.SetStreamID(sid);
    return m_pProtocol->CallRegister(call, urls, extra, outcome, &credentials->m_uiConnectionID, registered);
}

bool SecureConnectionClient::CallStationURLs(CallContext* call, std::uint32_t connectionID, std::uint32_t pid,
                                             bool* found, StationURLList* urls)
{
    return m_pProtocol &&
           m_pProtocol->CallURLs(call, SecureConnectionProtocol::GetStationURLs, connectionID, pid, found, urls);
}

// The first number is fixed at 0: player 7 goes out as the pair 0, 7, where CallStationURLs sends
// a connection ID and a principal ID.
bool SecureConnectionClient::CallPlayerURLs(CallContext* call, std::uint32_t id, bool* found, StationURLList* urls)
{
    return m_pProtocol && m_pProtocol->CallURLs(call, SecureConnectionProtocol::GetPlayerURLs, 0, id, found, urls);
}

}  // namespace net
