/*
 * Serves players over two UDP ports: the first takes logins, the second takes connections that
 * present a ticket. Start binds the ports, opens the store and then starts the streams, and Stop
 * undoes whatever part of that was reached. AcceptConnection turns an accepted connection into a
 * Session in m_mapSessions, the broker passes its calls to a ServiceHandler, and DropSession takes
 * the session out of the indexes again. A secure session counts as its player's only after
 * ProveSession has matched the answer to its challenge. Sessions and tickets are added under
 * net::CoreLock.
 */
#include "backend/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "backend/http.h"
#include "net/runtime/buffer.h"
#include "net/runtime/call_context.h"
#include "net/runtime/job.h"
#include "net/runtime/scheduler.h"
#include "net/services/common/pending_calls.h"
#include "net/services/clients/service_protocol.h"
#include "net/services/common/codes.h"
#include "net/services/notifications/notification_events.h"
#include "net/objdup/connections/connection_manager.h"
#include "net/runtime/bit_stream.h"
#include "net/services/tickets/kerberos.h"
#include "net/services/tickets/key_derivation.h"
#include "net/services/tickets/challenge_proof.h"
#include "net/services/tickets/login_proof.h"
#include "net/services/tickets/public_seal.h"
#include "net/crypto/md5.h"
#include "net/crypto/sha256.h"
#include "net/transport/network.h"
#include "net/transport/prudp_end_point.h"
#include "net/transport/prudp_stream.h"
#include "net/runtime/stream_settings.h"
#include "net/transport/udp_transport.h"

namespace backend {

using net::BackEndCode::kUnknownMethod;

namespace {

constexpr std::uint8_t kStreamType = 3;
constexpr std::uint8_t kStreamID = 1;
// Six keep-alive intervals fit in one time-out, so a single lost keep-alive does not end an idle
// connection.
constexpr std::uint32_t kEndPointTimeOutMs = 60000;
constexpr std::uint32_t kKeepAliveMs = 10000;
// A packet's resends wait longer each time: at the transport's usual twenty
// an unacknowledged answer gave a silent player up after some 25 s, well
// inside the time-out; forty outlast it on any line.
constexpr std::uint32_t kMaxTransmissions = 40;
// How many candidates OpenPorts tries for two neighbouring ports before it gives up.
constexpr int kPortPairAttempts = 64;
// The connections one secure connect (a ticket and a check value) may open
// while none of them has proven the session key.
constexpr std::uint32_t kConnectsPerCheck = 4;

// A port the system gives a UDP socket on the address now (0 when none).
std::uint16_t FreeUDPPort(std::uint32_t bindAddress)
{
    // The socket is closed again before the port is returned, so the number is only a candidate:
    // another process may take it meanwhile. OpenPorts therefore treats a failed open as a reason
    // to try the next candidate, not as an error.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 asks the system to choose; getsockname below reads which one it chose. The address
    // arrives in host byte order and is turned round for the socket call.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(bindAddress);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// The server's side of the stations' relay protocol: it sends the relayed
// probe requests.
class ProbeRequestSender : public net::ServiceProtocol {
public:
    ProbeRequestSender() : net::ServiceProtocol(3) {}
    // The response to method 2, the one RelayProbeRequest calls, is accepted without reading
    // anything from it; a response to another method counts as undecodable.
    bool DecodeResponse(std::uint32_t method, net::ResponseReader&) override { return method == 2; }
};

// One call to one end point through `sender`, left to release itself when
// it ends. A call that never started is never released by an ending.
template <class Sender, class Send>
void callOnce(Sender* sender, net::EndPoint* endPoint, Send send)
{
    auto* call = new net::ProtocolCallContext;
    // The flag gives the context's own reference to the call's ending. The second reference, taken
    // next, keeps the context readable after send returns, even when the call has already ended by
    // then.
    call->SetFlag(net::CallContext::ReleaseOnCompletion);
    call->AcquireRef();
    // The sender is shared by the calls to all players, so its end point is set for this one call
    // and cleared at once; a later call cannot go to this player by mistake.
    sender->SetEndPoint(endPoint);
    send(call);
    sender->SetEndPoint(nullptr);
    // Still Available means that send never started the call, so no ending will come to release
    // the first reference and it is released here. The release after it gives back the reference
    // taken above.
    if (call->GetState() == net::CallContext::Available)
        call->ReleaseRef();
    call->ReleaseRef();
}

// The devices trusted meanwhile are written this often, in one transaction:
// a synchronised commit for each login would hold the server (and every
// other player) for the disk's flush each time.
constexpr std::uint32_t kDeviceWriteMs = 1000;
// Devices kept for writing while the disk refuses them: past this many the
// oldest are let go (those devices log in as new ones once more).
constexpr std::size_t kMaxUnwrittenDevices = 65536;

}  // namespace

// Writes the devices trusted since its last pass, once a second, until the
// server it serves stops.
class DeviceWriter : public net::Job {
public:
    explicit DeviceWriter(BackEndServer* server) : net::Job("DeviceWriter"), m_pServer(server) {}
    void Execute() override
    {
        {
            // The server pointer is read and used under the same lock that Leave takes to clear
            // it, so a pass either finishes before Stop goes on or finds null and completes the
            // job.
            net::CoreLock lock;
            if (!m_pServer) {
                Complete();
                return;
            }
            m_pServer->WriteNewDevices();
        }
        // Queues the next pass only after the lock is released. The early return above skips this,
        // which is how the job ends for good.
        SetDelayed(kDeviceWriteMs);
    }
    void Leave()
    {
        net::CoreLock lock;
        m_pServer = nullptr;
    }

private:
    BackEndServer* m_pServer;
};

// Takes every connection on both ports whose request checks out.
class ServerConnections : public net::ConnectionManager {
public:
    ServerConnections(BackEndServer* server, net::TransportListener* owner)
        : net::ConnectionManager(owner, true), m_pServer(server)
    {
    }
    bool ValidateRequest(net::Buffer* payload, net::EndPoint* endPoint) override
    {
        // The payload goes both ways: AcceptConnection reads the request from it and may leave the
        // answer in it.
        return m_pServer->AcceptConnection(payload, endPoint);
    }

private:
    BackEndServer* m_pServer;
};

// What the accepted end points tell: calls go to the broker, closes and
// faults end the station's session first.
class ServerListener : public net::TransportListener {
public:
    ServerListener(BackEndServer* server, net::ProtocolRequestBroker* broker) : m_pServer(server), m_pBroker(broker) {}

    void ProcessMessage(net::EndPoint* endPoint, net::Buffer* message) override
    {
        m_pBroker->QueueIncomingCall(endPoint, message);
    }
    void OnEndPointFault(net::EndPoint* endPoint, std::uint32_t reason) override
    {
        m_pServer->OnSessionGone(endPoint);
        m_pBroker->OnEndPointFault(endPoint, reason);
    }
    void OnPeerDisconnect(net::EndPoint* endPoint) override
    {
        m_pServer->OnSessionGone(endPoint);
        m_pBroker->OnPeerDisconnect(endPoint);
    }

private:
    BackEndServer* m_pServer;
    net::ProtocolRequestBroker* m_pBroker;
};

ServiceHandler::ServiceHandler(BackEndServer* server, std::uint8_t protocolID) : m_pServer(server)
{
    SetProtocolID(protocolID);
}

void ServiceHandler::DispatchCall(net::Message& request, net::Message& result, bool& responseWanted,
                                  net::EndPoint* caller)
{
    // A call without an end point is handled with a null session, so a handler has to cope with
    // having none.
    Session* session = caller ? m_pServer->FindSession(caller) : nullptr;
    std::uint32_t method = ExtractMethodID(request);
    std::uint32_t outcome = kUnknownMethod;
    // The response begins with the request's method number and the response bit. When the number
    // cannot be read or written, no handler runs and the outcome stays kUnknownMethod; an answer
    // is still wanted, so the game is told.
    if (request.GetLastExtractionResult().IsSuccess() && AddMethodID(result, net::ServiceProtocol::kResponseBit | method)) {
        // The caller is known to the server only while Handle runs. RememberTicket reads it to
        // note which login connection asked for a ticket, and clearing it afterwards keeps a later
        // ticket from being put down to this session.
        m_pServer->SetCaller(session);
        outcome = Handle(method, request, result, session);
        m_pServer->SetCaller(nullptr);
    }
    SetCallOutcome(net::Result(outcome));
    responseWanted = true;
}

void SetClientStreamTimings(net::StreamSettings& settings)
{
    settings.SetEndPointTimeOut(kEndPointTimeOutMs);
    settings.SetKeepAliveInterval(kKeepAliveMs);
    settings.SetMaxTransmissions(kMaxTransmissions);
}

BackEndServer::BackEndServer() = default;

BackEndServer::~BackEndServer()
{
    // Stop checks each pointer and clears it after releasing it, so it does no harm after an
    // earlier Stop or on a server that was never started.
    Stop();
}

int BackEndServer::GetHttpPort() const
{
    // Gives -1 while no HTTP responder exists, which is also the case when httpPort is negative.
    return m_pHttp ? m_pHttp->GetPort() : -1;
}

bool BackEndServer::OpenPorts(std::string* error)
{
    if (m_options.authPort != 0) {
        // Without a port of its own the secure service takes the next one: authPort 5000 gives
        // 5001. When only the first port opens, nothing is closed here; Start then calls Stop,
        // which closes each port whose number is not zero.
        std::uint16_t secure = m_options.securePort ? m_options.securePort
                                                    : static_cast<std::uint16_t>(m_options.authPort + 1);
        if (!m_pTransport->OpenPort(m_options.authPort, &m_uiAuthPort, false, 0) ||
            !m_pSecureTransport->OpenPort(secure, &m_uiSecurePort, false, 0)) {
            *error = "cannot open the UDP ports " + std::to_string(m_options.authPort) + " and " +
                     std::to_string(secure) + (m_options.bindAddress.empty() ? "" : " on " + m_options.bindAddress);
            return false;
        }
        return true;
    }
    // A free pair, so clients find the secure service at the next port.
    for (int attempt = 0; attempt < kPortPairAttempts; ++attempt) {
        std::uint16_t candidate = FreeUDPPort(m_uiBindAddress);
        // Port 0xFFFF has no neighbour above it, so it is as useless as none at all. Either case
        // uses up one attempt.
        if (candidate == 0 || candidate == 0xFFFF)
            continue;
        // The opened numbers stay in locals until both ports are open, so a half-opened pair never
        // reaches the members that Stop closes by.
        std::uint16_t first = 0, second = 0;
        if (!m_pTransport->OpenPort(candidate, &first, false, 0))
            continue;
        if (m_pSecureTransport->OpenPort(static_cast<std::uint16_t>(candidate + 1), &second, false, 0)) {
            m_uiAuthPort = first;
            m_uiSecurePort = second;
            return true;
        }
        // The first port is given back before the next candidate is tried; otherwise each failed
        // attempt would leave one more port open that no member remembers.
        m_pTransport->ClosePort(first);
    }
    *error = "cannot find two free neighbouring UDP ports";
    return false;
}

bool BackEndServer::MakeSealKeys()
{
    // Two digests of the secret, each with its own label, make the 32 bytes
    // of the private key.
    const std::vector<std::uint8_t>& secret = m_store.GetSecret();
    // The two 16-byte digests are joined in label order, so the same secret gives the same key
    // pair after each restart and another order of the labels would change the key.
    std::vector<std::uint8_t> sealPrivate;
    for (const char* label : {"account seal 1", "account seal 2"}) {
        net::MD5 md5;
        md5.Init();
        md5.Update(label, std::strlen(label));
        md5.Update(secret.data(), secret.size());
        md5.Finalize();
        sealPrivate.insert(sealPrivate.end(), md5.GetDigest(), md5.GetDigest() + net::MD5::kDigestSize);
    }
    m_pSealReceiver = std::make_unique<net::PublicSeal::Receiver>(sealPrivate);
    std::fill(sealPrivate.begin(), sealPrivate.end(), 0);
    m_sealPublic = m_pSealReceiver->GetPublicKey();
    // An empty secret would still yield a well-formed key, but one made from the labels alone and
    // so the same on every server; it is refused.
    return !secret.empty() && !m_sealPublic.empty();
}

bool BackEndServer::Open(const ServerOptions& options, std::string* error)
{
    // Callers may pass no error string; the local one then takes the text, and the code below can
    // write to it without asking.
    std::string reason;
    if (!error)
        error = &reason;
    if (m_bOpen) {
        *error = "started already";
        return false;
    }
    m_options = options;
    // One server to a database: a second one would close the first one's
    // matches and hand out its connection ids again.
    if (m_options.database != ":memory:" && !m_databaseLock.Acquire(m_options.database, error))
        return false;
    // Every failure after the lock is taken goes through here, so the store is closed and the
    // database lock given up, and Open may be tried again. m_bOpen is still false at each of these
    // points.
    auto fail = [&](const std::string& reason) {
        *error = reason;
        m_store.Close();
        m_databaseLock.Release();
        return false;
    };
    // The guest account logs in with a key derived from the configured password, so the store is
    // given that key and not the password.
    net::Key guestKey;
    net::MD5KeyDerivation::DeriveKeyFromStringDefault(nullptr, m_options.guestPassword.c_str(), &guestKey);
    std::vector<std::uint8_t> guest(guestKey.GetData(), guestKey.GetData() + guestKey.GetLength());
    std::vector<std::uint8_t> secret;
    if (m_options.database != ":memory:") {
        // The secret lies next to the database unless a file is named: a database "race.db" gets
        // "race.db.secret". A database in memory loads none and passes an empty secret to the
        // store.
        secret = LoadOrMakeSecret(m_options.secretFile.empty() ? m_options.database + ".secret" : m_options.secretFile,
                                  error);
        if (secret.empty())
            return fail(*error);
    }
    m_store.SetClock(m_options.clock);
    if (!m_store.Open(m_options.database, guest, error, secret))
        return fail(*error);
    m_store.DeleteTransientGatherings();
    if (!EnsureServerRankings(m_store))
        return fail("cannot make the rankings: " + m_store.LastError());
    // No player has a session yet, so each racer counts as offline here when the due races are
    // decided.
    DecideDueRaces();
    // The service key is new at each start, so a ticket sealed before a restart no longer opens in
    // CheckSecureConnect and the player has to log in again.
    m_serviceKey = net::Key::GenerateRandom(16);
    if (m_serviceKey.GetLength() != 16)
        return fail("no random source for the service key");
    if (!MakeSealKeys())
        return fail("cannot make the key pair that account keys are sealed to");
    GuessRule guesses;
    guesses.firstDelayMs = m_options.guessDelayMs;
    // The longest wait is never shorter than the first: a first delay of 2000 ms with a maximum of
    // 500 gives a maximum of 2000.
    guesses.maxDelayMs = std::max(m_options.guessDelayMs, m_options.guessDelayMaxMs);
    for (GuessLimiter* limiter :
         {&m_loginsByAddress, &m_loginsByAccount, &m_loginsByDevice, &m_joinsByAddress, &m_joinsByPlayer})
        limiter->SetRule(guesses);
    // The handlers are made after the last step that can fail, so the failure path above has none
    // to release.
    m_vHandlers = MakeServiceHandlers(this);
    m_bOpen = true;
    return true;
}

bool BackEndServer::Start(const ServerOptions& options, std::string* error)
{
    std::string reason;
    if (!error)
        error = &reason;
    if (m_bOpen) {
        *error = "started already";
        return false;
    }
    // The ports first: a start refused for a port in use leaves no database
    // or secret behind.
    m_options = options;
    // The steps run in this order and stop at the first that fails. Stop then releases what the
    // earlier ones made, including the store and database lock if Open had succeeded.
    if (!BindPorts(error) || !Open(options, error) || !OpenNetwork(error)) {
        Stop();
        return false;
    }
    return true;
}

void BackEndServer::Reconfigure(const ServerOptions& options)
{
    // Only settings that can change in a running server are copied; ports, database, access key
    // and ticket lifetime stay as they were at the start. Some need no more than the copy, since
    // they are read at each use: accountsPerAddress in MayMakeAccount, the two race times in
    // DecideDueRaces. The limiters, streams and HTTP responder hold values of their own and are
    // told below.
    m_options.latestBuild = options.latestBuild;
    m_options.maxGatheringsPerPlayer = options.maxGatheringsPerPlayer;
    m_options.accountsPerAddress = options.accountsPerAddress;
    m_options.reportTimeOutSeconds = options.reportTimeOutSeconds;
    m_options.leaveGraceSeconds = options.leaveGraceSeconds;
    m_options.guessDelayMs = options.guessDelayMs;
    m_options.guessDelayMaxMs = options.guessDelayMaxMs;
    m_options.maxConnections = options.maxConnections;
    m_options.connectionsPerAddress = options.connectionsPerAddress;
    m_options.pendingPerAddress = options.pendingPerAddress;
    m_options.pendingSeconds = options.pendingSeconds;
    GuessRule guesses;
    guesses.firstDelayMs = m_options.guessDelayMs;
    guesses.maxDelayMs = std::max(m_options.guessDelayMs, m_options.guessDelayMaxMs);
    for (GuessLimiter* limiter :
         {&m_loginsByAddress, &m_loginsByAccount, &m_loginsByDevice, &m_joinsByAddress, &m_joinsByPlayer})
        limiter->SetRule(guesses);
    for (net::PRUDPStream* stream : {m_pStream, m_pSecureStream}) {
        if (!stream)
            continue;
        // Starts from the limits in force, so that makeRoom, which OpenNetwork set and no option
        // here carries, is kept.
        net::PRUDPStream::AdmissionLimits limits = stream->GetAdmissionLimits();
        limits.maxEndPoints = m_options.maxConnections;
        limits.perAddress = m_options.connectionsPerAddress;
        limits.pendingPerAddress = m_options.pendingPerAddress;
        limits.pendingLifeMs = m_options.pendingSeconds * 1000;
        stream->SetAdmissionLimits(limits);
    }
    if (m_pHttp)
        m_pHttp->SetLatestBuild(m_options.latestBuild);
}

bool BackEndServer::BindPorts(std::string* error)
{
    net::Network* network = net::Network::AcquireInstance();
    m_pTransport = network ? network->GetTransport() : nullptr;
    // Stop releases the network only when m_pTransport is set, so without a transport the instance
    // has to be released here.
    if (!m_pTransport) {
        *error = "no transport";
        if (network)
            net::Network::ReleaseInstance();
        return false;
    }
    // Matched by the ReleaseRef in Stop. The failures further down return without cleaning up
    // because Stop finds this pointer set and does it.
    m_pTransport->AcquireRef();
    in_addr bound{};
    // An empty address leaves the zero in place, which listens on all interfaces. inet_pton gives
    // 1 only for a well-formed dotted address, so a host name is refused.
    if (!m_options.bindAddress.empty() && ::inet_pton(AF_INET, m_options.bindAddress.c_str(), &bound) != 1) {
        *error = "cannot listen on " + m_options.bindAddress + ": not an IPv4 address";
        return false;
    }
    // The server keeps the address in host byte order; FreeUDPPort and the transports are given it
    // in that form.
    m_uiBindAddress = ntohl(bound.s_addr);
    m_pTransport->SetBindAddress(m_uiBindAddress);
    // The secure service has a transport of its own, so each stream has one port and
    // AcceptConnection can tell the service by the stream alone.
    m_pSecureTransport = new net::UDPTransport;
    if (!m_pSecureTransport || !m_pSecureTransport->Start().IsSuccess()) {
        *error = "cannot start the second transport";
        return false;
    }
    m_pSecureTransport->SetBindAddress(m_uiBindAddress);
    if (!OpenPorts(error))
        return false;
    // A negative port turns the HTTP responder off. It is started last here, after both UDP ports
    // are open, and before Start opens the store.
    if (m_options.httpPort >= 0) {
        HttpResponder::Limits httpLimits;
        httpLimits.connections = m_options.httpConnections;
        httpLimits.connectionsPerAddress = m_options.httpConnectionsPerAddress;
        httpLimits.timeoutSeconds = m_options.httpTimeoutSeconds;
        m_pHttp = std::make_unique<HttpResponder>(m_options.latestBuild, httpLimits);
        if (!m_pHttp->Start(m_uiBindAddress, static_cast<std::uint16_t>(m_options.httpPort), error))
            return false;
    }
    return true;
}

bool BackEndServer::OpenNetwork(std::string* error)
{
    // These settings belong to the stream type, which both streams share, so one setting serves
    // both. They are made before the streams are created.
    net::StreamSettings& settings = net::StreamSettings::GetSettings(kStreamType);
    settings.SetAccessKeySum(m_options.accessKey.c_str());
    SetClientStreamTimings(settings);

    // Built from the inside out: the listener passes calls to the broker, and the connection
    // manager reports to the listener. Stop releases them in the opposite order.
    m_pBroker = new net::ProtocolRequestBroker;
    m_pListener = new ServerListener(this, m_pBroker);
    m_pConnections = new ServerConnections(this, m_pListener);
    m_pStream = new net::PRUDPStream(kStreamType, m_pTransport);
    m_pSecureStream = new net::PRUDPStream(kStreamType, m_pSecureTransport);
    // Strangers' connections hold no place a player needs: see the README's
    // "Connections".
    net::PRUDPStream::AdmissionLimits limits;
    limits.maxEndPoints = m_options.maxConnections;
    limits.perAddress = m_options.connectionsPerAddress;
    limits.pendingPerAddress = m_options.pendingPerAddress;
    limits.pendingLifeMs = m_options.pendingSeconds * 1000;
    limits.makeRoom = true;
    m_pStream->SetAdmissionLimits(limits);
    m_pSecureStream->SetAdmissionLimits(limits);
    // Both streams ask the same connection manager about new connections, so logins and secure
    // connects go through one AcceptConnection.
    m_pConnections->RegisterEndPoint(m_pStream);
    m_pSecureStream->SetConnectionListener(m_pConnections);
    for (net::PRUDPStream* stream : {m_pStream, m_pSecureStream}) {
        if (!stream->Start(kStreamID)) {
            *error = "cannot register the PRUDP stream";
            return false;
        }
    }
    auto* writer = new DeviceWriter(this);
    // This reference is for m_pDeviceWriter and lets Stop still reach the job after the scheduler
    // is done with it. If the job cannot be queued, the reference goes back and the member stays
    // null, which makes TrustNewDevice write each device at once.
    writer->AcquireRef();
    writer->SetDelayed(kDeviceWriteMs);
    if (net::QueueJob(writer))
        m_pDeviceWriter = writer;
    else
        writer->ReleaseRef();
    m_pNotifier = new net::NotificationSender;
    m_pBroker->RegisterProtocol(m_pNotifier);
    m_pRelaySender = new ProbeRequestSender;
    m_pBroker->RegisterProtocol(m_pRelaySender);
    for (ServiceHandler* handler : m_vHandlers)
        m_pBroker->RegisterProtocol(handler);
    return true;
}

void BackEndServer::Stop()
{
    if (m_pHttp)
        m_pHttp->Stop();
    m_pHttp.reset();
    if (m_pDeviceWriter) {
        // Leave comes before RemoveJob: a pass that is already running, or that the scheduler
        // still starts, then finds no server and touches nothing.
        static_cast<DeviceWriter*>(m_pDeviceWriter)->Leave();
        if (net::Scheduler* scheduler = net::Scheduler::GetCurrent())
            scheduler->RemoveJob(m_pDeviceWriter);
        m_pDeviceWriter->ReleaseRef();
        m_pDeviceWriter = nullptr;
    }
    {
        net::CoreLock lock;
        // Devices trusted since the last pass are written now, while the store is still open; it
        // closes near the end of Stop.
        WriteNewDevices();
    }
    {
        net::CoreLock lock;
        // Sessions are dropped directly, so no leave is stored and nobody is notified. The streams
        // that stop below may still report closed end points, but OnSessionGone finds no session
        // for them and returns. Matches left in the store go at the next Open.
        while (!m_mapSessions.empty())
            DropSession(m_mapSessions.begin());
        for (net::PRUDPStream* stream : {m_pStream, m_pSecureStream})
            if (stream)
                stream->SetConnectionListener(nullptr);
    }
    for (net::PRUDPStream** stream : {&m_pStream, &m_pSecureStream}) {
        if (*stream) {
            (*stream)->Stop();
            (*stream)->ReleaseRef();
            *stream = nullptr;
        }
    }
    for (ServiceHandler* handler : m_vHandlers) {
        // Handlers are made in Open and the broker only in OpenNetwork, so there can be handlers
        // without a broker, after Open alone or a start that failed in between.
        if (m_pBroker)
            m_pBroker->UnregisterProtocol(handler);
        handler->ReleaseRef();
    }
    m_vHandlers.clear();
    if (m_pBroker) {
        if (m_pNotifier) {
            m_pBroker->UnregisterProtocol(m_pNotifier);
            m_pNotifier->ReleaseRef();
            m_pNotifier = nullptr;
        }
        if (m_pRelaySender) {
            m_pBroker->UnregisterProtocol(m_pRelaySender);
            m_pRelaySender->ReleaseRef();
            m_pRelaySender = nullptr;
        }
    }
    if (m_pConnections) {
        m_pConnections->ReleaseRef();
        m_pConnections = nullptr;
    }
    if (m_pListener) {
        m_pListener->ReleaseRef();
        m_pListener = nullptr;
    }
    if (m_pBroker) {
        m_pBroker->ReleaseRef();
        m_pBroker = nullptr;
    }
    if (m_pSecureTransport) {
        if (m_uiSecurePort)
            m_pSecureTransport->ClosePort(m_uiSecurePort);
        m_pSecureTransport->ReleaseRef();
        m_pSecureTransport = nullptr;
    }
    if (m_pTransport) {
        // A port number of zero means that the port was never opened, so there is nothing to
        // close.
        if (m_uiAuthPort)
            m_pTransport->ClosePort(m_uiAuthPort);
        m_pTransport->ReleaseRef();
        m_pTransport = nullptr;
        // Pairs with AcquireInstance in BindPorts, which leaves m_pTransport set only when it
        // keeps the instance.
        net::Network::ReleaseInstance();
    }
    m_uiAuthPort = m_uiSecurePort = 0;
    m_store.Close();
    // The lock is given up only after the store is closed, so another server cannot open the
    // database while this one still has it open.
    m_databaseLock.Release();
    m_bOpen = false;
}

std::uint32_t BackEndServer::HandleRequest(std::uint8_t protocolID, net::Message& request, net::Message& result,
                                           Session* session)
{
    // Runs a request as DispatchCall does, but without a broker or connection: the caller names
    // the protocol and session itself and gets the outcome as the return value. The first handler
    // with that protocol number takes it.
    for (ServiceHandler* handler : m_vHandlers) {
        if (handler->GetProtocolID() != protocolID)
            continue;
        std::uint32_t method = net::Protocol::ExtractMethodID(request);
        if (!request.GetLastExtractionResult().IsSuccess() ||
            !net::Protocol::AddMethodID(result, net::ServiceProtocol::kResponseBit | method))
            return kUnknownMethod;
        SetCaller(session);
        const std::uint32_t outcome = handler->Handle(method, request, result, session);
        SetCaller(nullptr);
        return outcome;
    }
    return net::BackEndCode::kUnknownMethod;
}

Session* BackEndServer::FindSession(net::EndPoint* endPoint)
{
    // The pointer leads into the map's own node, so other sessions coming and going do not disturb
    // it; it is dead once DropSession removes this one.
    auto found = m_mapSessions.find(endPoint);
    return found == m_mapSessions.end() ? nullptr : &found->second;
}

Session* BackEndServer::FindSecureSession(std::uint32_t pid)
{
    // Only proven sessions are in this index. A player, and above all the guest, may have several
    // at once, and the highest connection id wins: of ids 7 and 12 the session with 12 is
    // returned.
    Session* latest = nullptr;
    auto [first, last] = m_mapSecureByPID.equal_range(pid);
    for (auto it = first; it != last; ++it) {
        Session* session = FindSession(it->second);
        if (session && (!latest || session->cid > latest->cid))
            latest = session;
    }
    return latest;
}

Session* BackEndServer::FindSessionByCID(std::uint32_t cid)
{
    // An id of 0 means that the session has none yet, so asking for 0 finds nothing instead of the
    // first session without an id.
    for (auto& entry : m_mapSessions)
        if (entry.second.secure && entry.second.cid == cid && cid != 0)
            return &entry.second;
    return nullptr;
}

Session* BackEndServer::FindStation(const net::StationURL& url)
{
    // The strongest mark in the URL decides alone. A URL that names a connection id nobody has
    // gives null even if its pid is online, and the address is compared only when the URL has
    // neither id nor pid.
    if (std::uint32_t cid = url.GetGXCID())
        return FindSessionByCID(cid);
    if (std::uint32_t pid = url.GetPID())
        return FindSecureSession(pid);
    char wanted[net::StationURL::kValueSize];
    std::uint16_t port = url.GetPortNumber();
    if (!url.GetAddress(wanted, sizeof wanted).IsSuccess() || port == 0)
        return nullptr;
    for (auto& entry : m_mapSessions) {
        std::string address;
        std::uint16_t seenPort = 0;
        // The URL is compared with the address and port that the packets come from, not with what
        // the station says of itself. Sessions without a connection id are passed over.
        if (entry.second.secure && entry.second.cid != 0 && GetSeenAddress(&entry.second, &address, &seenPort) &&
            address == wanted && seenPort == port)
            return &entry.second;
    }
    return nullptr;
}

bool BackEndServer::GetSeenAddress(const Session* session, std::string* address, std::uint16_t* port) const
{
    // A null session and an end point of another kind both end as null here and give false, with
    // the outputs untouched.
    auto* prudp = session ? dynamic_cast<net::PRUDPEndPoint*>(session->endPoint) : nullptr;
    if (!prudp)
        return false;
    char dotted[32];
    prudp->GetPeerAddress().GetDottedAddress(dotted, sizeof dotted);
    *address = dotted;
    *port = prudp->GetPeerAddress().GetPort();
    return true;
}

std::int64_t BackEndServer::Now() const
{
    // Wall-clock time, for times that have to mean the same after a restart, such as those of
    // races. An injected clock replaces both this and WaitClock.
    if (m_options.clock)
        return m_options.clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t BackEndServer::WaitClock() const
{
    if (m_options.clock)
        return m_options.clock();
    // Waits are measured on the steady clock, so setting the system's time neither lengthens nor
    // cuts short a guesser's delay.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void BackEndServer::DecideDueRaces()
{
    DecisionTimes times;
    // The seconds are widened before they are multiplied, so a long time-out cannot overflow a
    // narrower type.
    times.timeOutMs = std::int64_t{m_options.reportTimeOutSeconds} * 1000;
    times.leaveGraceMs = std::int64_t{m_options.leaveGraceSeconds} * 1000;
    // The lambda captures nothing and gets the server through its first argument, so it can be
    // passed as a plain function with a context pointer. Online means having a proven secure
    // session.
    auto online = [](void* server, std::uint32_t pid) {
        return static_cast<BackEndServer*>(server)->FindSecureSession(pid) != nullptr;
    };
    if (!m_store.DecideDueRaces(Now(), times, online, this))
        std::fprintf(stderr, "zept-backend: races due were not decided: %s\n", m_store.LastError().c_str());
}

namespace {

std::string accountKey(std::uint32_t pid)
{
    return std::to_string(pid);
}

}  // namespace

std::int64_t BackEndServer::LoginWait(const Session* session, std::uint32_t pid, const std::string& device)
{
    const std::int64_t now = WaitClock();
    // A device the account trusts is held by its own failures only: no
    // guesser of the address or of the account keeps the player out.
    if (!device.empty())
        return std::max<std::int64_t>(m_loginsByDevice.NextTryAt(device, now) - now, 0);
    // Otherwise the longer of two waits holds: with 3000 ms left for the address and 5000 for the
    // account the answer is 5000. The guest and an unknown account (pid 0) are held by address
    // only, because a delay on the shared guest account would hold every guest.
    std::int64_t next = m_loginsByAddress.NextTryAt(SourceOf(session), now);
    if (pid != 0 && pid != Store::kGuestPID)
        next = std::max(next, m_loginsByAccount.NextTryAt(accountKey(pid), now));
    return std::max<std::int64_t>(next - now, 0);
}

void BackEndServer::LoginHeld()
{
    ++m_counts.loginsHeld;
}

void BackEndServer::LoginFailed(const Session* session, std::uint32_t pid, const std::string& device)
{
    const std::int64_t now = WaitClock();
    ++m_counts.wrongLogins;
    // Mirrors LoginWait: a failure is counted where the next wait will be looked up. One from a
    // trusted device therefore does not add to the delay of its address or account.
    if (!device.empty()) {
        m_loginsByDevice.Failed(device, now);
        return;
    }
    m_loginsByAddress.Failed(SourceOf(session), now);
    if (pid != 0 && pid != Store::kGuestPID)
        m_loginsByAccount.Failed(accountKey(pid), now);
}

void BackEndServer::LoginSucceeded(std::uint32_t pid, const std::string& device)
{
    if (pid == 0 || pid == Store::kGuestPID || device.empty())
        return;
    ++m_counts.trustedLogins;
    // Only the device's own failures are forgotten. Those of the address and account stay, so a
    // good login to one account does not clear the wait that guesses at another have earned.
    m_loginsByDevice.Forget(device);
}

std::string BackEndServer::TrustedDevice(std::uint32_t pid, const std::vector<std::uint8_t>& token)
{
    if (pid == 0 || pid == Store::kGuestPID || token.size() != net::LoginProof::kTokenSize)
        return {};
    // Only the token's SHA-256 digest is kept on the server, so the presented token is hashed
    // before it is compared.
    const std::vector<std::uint8_t> digest = net::Sha256(token.data(), token.size());
    if (digest.empty())
        return {};
    const bool written = m_store.IsDeviceToken(pid, digest);
    // A device may have been trusted less than a write interval ago and still wait for the writer,
    // so the unwritten ones are searched as well.
    if (!written && std::none_of(m_vNewDevices.begin(), m_vNewDevices.end(),
                                 [&](const auto& device) { return device.first == pid && device.second == digest; }))
        return {};
    // The digest as text is the name under which m_loginsByDevice counts failures. An empty result
    // means not trusted, and LoginWait and LoginFailed then go by address and account.
    return net::Key(digest.data(), static_cast<std::uint32_t>(digest.size())).ToString().CStr();
}

std::vector<std::uint8_t> BackEndServer::TrustNewDevice(std::uint32_t pid)
{
    if (pid == 0 || pid == Store::kGuestPID)
        return {};
    // The token itself goes back to the caller, and only its digest is queued for the store, so it
    // cannot be read out of the server later.
    net::Key token = net::Key::GenerateRandom(net::LoginProof::kTokenSize);
    if (token.GetLength() != net::LoginProof::kTokenSize)
        return {};
    std::vector<std::uint8_t> bytes(token.GetData(), token.GetData() + token.GetLength());
    std::vector<std::uint8_t> digest = net::Sha256(bytes.data(), bytes.size());
    if (digest.empty())
        return {};
    // New devices are added at the end, so the front is the oldest. Making room before adding
    // keeps the list at 65536 entries or fewer.
    if (m_vNewDevices.size() >= kMaxUnwrittenDevices)
        m_vNewDevices.erase(m_vNewDevices.begin());
    m_vNewDevices.emplace_back(pid, std::move(digest));
    // Without the writer job, as after Open alone, nothing would come by to write the list, so it
    // is written now.
    if (!m_pDeviceWriter)
        WriteNewDevices();
    return bytes;
}

void BackEndServer::WriteNewDevices()
{
    if (m_vNewDevices.empty())
        return;
    // Kept for the next pass when the disk refuses them now.
    if (!m_store.AddDeviceTokens(m_vNewDevices, std::max<std::uint32_t>(m_options.devicesPerAccount, 1))) {
        std::fprintf(stderr, "zept-backend: %zu trusted devices not written yet: %s\n", m_vNewDevices.size(),
                     m_store.LastError().c_str());
        return;
    }
    // Reached only when the whole list was stored; the failure above returns first and keeps the
    // entries for another try.
    m_vNewDevices.clear();
}

void BackEndServer::ForgetNewDevices(std::uint32_t pid)
{
    // Devices still waiting must go too, or the writer's next pass would store them for this
    // account after all.
    m_vNewDevices.erase(std::remove_if(m_vNewDevices.begin(), m_vNewDevices.end(),
                                       [&](const auto& device) { return device.first == pid; }),
                        m_vNewDevices.end());
}

void BackEndServer::ReplaceSessions(std::uint32_t pid, Session* keep)
{
    // Many players share the guest account, so one guest must not close the others' sessions. For
    // it, and for pid 0, keep is left unchanged as well.
    if (pid == 0 || pid == Store::kGuestPID)
        return;
    net::CoreLock lock;
    // The end points are collected first because CloseSession takes entries out of these same
    // indexes, which would break the loop walking them. Both secure and login connections of the
    // account are closed, except keep's.
    std::vector<net::EndPoint*> old;
    for (auto* index : {&m_mapSecureByPID, &m_mapLoginsByPID}) {
        auto [first, last] = index->equal_range(pid);
        for (auto it = first; it != last; ++it)
            if (!keep || it->second != keep->endPoint)
                old.push_back(it->second);
    }
    for (net::EndPoint* endPoint : old)
        CloseSession(endPoint);
    // Counts once for a call, however many connections it closed.
    if (!old.empty())
        ++m_counts.sessionsReplaced;
    if (keep) {
        // The pid is set together with the index entry because DropSession looks the entry up by
        // the session's pid. A secure session is entered by ProveSession instead, into the other
        // index.
        keep->pid = pid;
        if (keep->endPoint && !keep->secure)
            m_mapLoginsByPID.emplace(pid, keep->endPoint);
    }
}

GuardCounts BackEndServer::GetGuardCounts() const
{
    net::CoreLock lock;
    // Works on a copy, since the streams and the HTTP responder count for themselves and their
    // numbers are added afresh at each call. After Stop those are gone and only the server's own
    // counts remain.
    GuardCounts counts = m_counts;
    for (net::PRUDPStream* stream : {m_pStream, m_pSecureStream}) {
        if (!stream)
            continue;
        counts.pendingDropped += stream->GetDroppedCount();
        counts.connectsRefused += stream->GetRefusedCount();
    }
    if (m_pHttp)
        counts.httpRefused = m_pHttp->GetRefusedCount();
    return counts;
}

bool BackEndServer::MayTryPassword(const Session* session, std::uint32_t pid)
{
    const std::int64_t now = WaitClock();
    // Both must allow the try: the address, so that one place cannot go on under many accounts,
    // and the player, so that one account cannot go on from many places.
    return m_joinsByAddress.MayTry(SourceOf(session), now) && m_joinsByPlayer.MayTry(accountKey(pid), now);
}

void BackEndServer::PasswordFailed(const Session* session, std::uint32_t pid)
{
    const std::int64_t now = WaitClock();
    ++m_counts.wrongPasswords;
    m_joinsByAddress.Failed(SourceOf(session), now);
    m_joinsByPlayer.Failed(accountKey(pid), now);
}

void BackEndServer::PasswordHeld()
{
    ++m_counts.passwordsHeld;
}

bool BackEndServer::AnswerLoginChallenge(net::Buffer* payload, Session* session)
{
    net::Key challenge = net::Key::GenerateRandom(net::LoginProof::kChallengeSize);
    if (challenge.GetLength() != net::LoginProof::kChallengeSize)
        return false;
    // The challenge is kept with the session so that the login can later be checked against it.
    // What the game sent is cleared and replaced by the challenge and the public key that account
    // keys are sealed to.
    session->loginChallenge.assign(challenge.GetData(), challenge.GetData() + challenge.GetLength());
    payload->Clear();
    net::BitStream out;
    out.AttachBuffer(payload);
    const bool ok = net::LoginProof::WriteChallenge(out, session->loginChallenge, m_sealPublic);
    out.ReleaseBuffer();
    return ok;
}

std::string BackEndServer::SourceOf(const Session* session) const
{
    std::string address;
    std::uint16_t port = 0;
    // The port is left out, so all connections from one address share their delays and account
    // counts. Sessions without a visible address share the empty name.
    return GetSeenAddress(session, &address, &port) ? address : std::string();
}

bool BackEndServer::MayMakeAccount(const Session* session)
{
    constexpr std::int64_t kWindowMs = 3600 * 1000;
    const std::int64_t oldest = WaitClock() - kWindowMs;
    // Each call clears old times for every address, not just this one, so addresses that never
    // return do not pile up in the map.
    for (auto it = m_mapAccountsMade.begin(); it != m_mapAccountsMade.end();) {
        std::vector<std::int64_t>& times = it->second;
        times.erase(std::remove_if(times.begin(), times.end(), [&](std::int64_t t) { return t <= oldest; }),
                    times.end());
        it = times.empty() ? m_mapAccountsMade.erase(it) : std::next(it);
    }
    auto found = m_mapAccountsMade.find(SourceOf(session));
    // The hour slides. With a limit of 3 and accounts made at minutes 0, 10 and 20, a fourth is
    // refused at minute 59 and allowed at minute 60, when the first time drops out. Asking does
    // not count; AccountMade has to be called for each account really made.
    return found == m_mapAccountsMade.end() || found->second.size() < m_options.accountsPerAddress;
}

void BackEndServer::AccountMade(const Session* session)
{
    m_mapAccountsMade[SourceOf(session)].push_back(WaitClock());
}

void BackEndServer::RelayProbeRequest(Session* target, const net::StationURL& url)
{
    // Counts requests to relay, including those whose target is not connected.
    ++m_uiRelayed;
    if (!target || !m_pRelaySender)
        return;
    callOnce(m_pRelaySender, target->endPoint, [&](net::ProtocolCallContext* call) {
        m_pRelaySender->Call(call, 2, [&](net::Message& m) { return m.AppendStationURL(url); });
    });
}

void BackEndServer::Notify(std::uint32_t pid, const net::NotificationEvent& event)
{
    // An event for a player who is not online is dropped; nothing is kept for a later connection.
    Session* session = FindSecureSession(pid);
    if (!session || !m_pNotifier)
        return;
    callOnce(m_pNotifier, session->endPoint,
             [&](net::ProtocolCallContext* call) { m_pNotifier->CallProcessNotificationEvent(call, event); });
}

bool BackEndServer::AcceptConnection(net::Buffer* payload, net::EndPoint* endPoint)
{
    auto* prudp = dynamic_cast<net::PRUDPEndPoint*>(endPoint);
    if (!prudp)
        return false;
    Session session;
    session.endPoint = endPoint;
    if (prudp->GetPRUDPStream() == m_pSecureStream) {
        // The ticket for the secure service must open with the service key
        // and the answer prove the session key.
        // The accept echoes the payload: it becomes the answer.
        if (!payload)
            return false;
        // The source address is filled in before the check, because CheckSecureConnect needs it to
        // decide which open copy gives way.
        SecureConnect connect;
        char dotted[32];
        prudp->GetPeerAddress().GetDottedAddress(dotted, sizeof dotted);
        connect.source = dotted;
        if (!CheckSecureConnect(payload, &connect))
            return false;
        session.secure = true;
        // The pid comes from the ticket but is not proven yet, so the session is not entered in
        // m_mapSecureByPID and FindSecureSession does not find it.
        session.pid = connect.pid;
        session.expectedProof = std::move(connect.expectedProof);
        session.connect = std::move(connect.connect);
    } else if (prudp->GetPRUDPStream() != m_pStream) {
        return false;
    } else if (payload && !AnswerLoginChallenge(payload, &session)) {
        return false;
    }
    net::CoreLock lock;
    // An end point that connects again still has its old session here. That one has to go first,
    // because emplace would keep the old entry and lose the new one.
    auto found = m_mapSessions.find(endPoint);
    if (found != m_mapSessions.end())
        DropSession(found);
    // The map owns this reference, and DropSession releases it.
    endPoint->AcquireRef();
    // The serial tells this session from a later one that happens to have the same end point
    // pointer; ProveSession compares it.
    session.serial = m_uiNextSerial++;
    if (session.secure) {
        std::uint32_t check = 0;
        // Takes a place among the connections open for this ticket and check value, which
        // CheckSecureConnect counts. A ticket forgotten since that check gives null, and the
        // session is kept without a place.
        if (IssuedTicket* ticket = FindTicket(session.connect, &check))
            ticket->checks[check].open.push_back(endPoint);
    }
    m_mapSessions.emplace(endPoint, session);
    return true;
}

namespace {

std::string keyBytes(const net::Key& key)
{
    return std::string(reinterpret_cast<const char*>(key.GetData()), key.GetLength());
}

}  // namespace

void BackEndServer::ForgetExpiredTickets()
{
    auto oldest = std::chrono::steady_clock::now() - std::chrono::seconds(m_options.ticketLifetimeSeconds);
    // Tickets are queued in the order they were issued and all live equally long, so the loop can
    // stop at the first that is still valid. The callers hold the lock.
    while (!m_qTicketsIssued.empty() && m_qTicketsIssued.front().first < oldest) {
        m_mapTickets.erase(m_qTicketsIssued.front().second);
        m_qTicketsIssued.pop_front();
    }
}

void BackEndServer::RememberTicket(const net::Key& sessionKey)
{
    net::CoreLock lock;
    ForgetExpiredTickets();
    const auto now = std::chrono::steady_clock::now();
    const std::string key = keyBytes(sessionKey);
    IssuedTicket& ticket = m_mapTickets[key];
    ticket.issued = now;
    // Only a login connection is noted as the requester. Without one the address stays empty, and
    // CheckSecureConnect then prefers no address over another.
    if (m_pCaller && !m_pCaller->secure) {
        ticket.requester = m_pCaller->endPoint;
        ticket.requesterSerial = m_pCaller->serial;
        ticket.requesterAddress = SourceOf(m_pCaller);
    }
    m_qTicketsIssued.emplace_back(now, key);
}

BackEndServer::IssuedTicket* BackEndServer::FindTicket(const std::string& connect, std::uint32_t* check)
{
    // A connect is the session key's bytes followed by the four bytes of the check value: a
    // 16-byte key makes 20 bytes. With four or fewer there is no key in it. The result points into
    // the ticket map and is good until that ticket is forgotten.
    if (connect.size() <= sizeof(std::uint32_t))
        return nullptr;
    const std::size_t keySize = connect.size() - sizeof(std::uint32_t);
    auto found = m_mapTickets.find(connect.substr(0, keySize));
    if (found == m_mapTickets.end())
        return nullptr;
    std::memcpy(check, connect.data() + keySize, sizeof *check);
    return &found->second;
}

void BackEndServer::Vouch(net::EndPoint* endPoint)
{
    auto* prudp = dynamic_cast<net::PRUDPEndPoint*>(endPoint);
    if (net::PRUDPStream* stream = prudp ? prudp->GetPRUDPStream() : nullptr)
        stream->Vouch(endPoint);
}

bool BackEndServer::CheckSecureConnect(net::Buffer* payload, SecureConnect* connect)
{
    if (!payload)
        return false;
    // Reads from a copy, so the payload stays as it came until the connect is accepted and the
    // answer is written over it.
    net::Buffer* request = net::Buffer::BufferCopy(*payload);
    if (!request)
        return false;
    net::BitStream in;
    in.AttachBuffer(request);
    net::Buffer ticketData(256);
    net::Buffer authenticator(64);
    bool ok = in.ReadBuffer(ticketData) && in.ReadBuffer(authenticator);
    in.ReleaseBuffer();
    request->ReleaseRef();
    if (!ok)
        return false;
    auto* ticket = new net::Ticket(ticketData);
    std::uint32_t who = 0, connection = 0, check = 0;
    net::KerberosAuthentication session;
    // Each step needs the one before: the service key opens the ticket, the session key inside
    // opens the authenticator, and the pid in the authenticator must be the one the ticket was
    // issued to. Whoever lacks the session key cannot make a matching pair.
    ok = ticket && ticket->Open(m_serviceKey) && session.SetKey(ticket->GetSessionKey()) &&
         session.Open(authenticator) && net::TicketLayout::ReadAuthenticator(authenticator, &who, &connection, &check) &&
         who == ticket->GetRequester() && who != 0;
    net::Key sessionKey = ok ? ticket->GetSessionKey() : net::Key();
    if (ticket)
        ticket->ReleaseRef();
    if (!ok)
        return false;
    const std::string key = keyBytes(sessionKey);
    {
        // An expired ticket, or a connect whose key was proven, is refused.
        // Copies of one that was not may come, held back and sent before the
        // player's own: a few may be open at once, and one more takes the
        // place of the oldest, so the player's own, which comes last, gets
        // in. Copies from another address than the one that asked for the
        // ticket (the player's) go first, and never push out one from it.
        net::CoreLock lock;
        ForgetExpiredTickets();
        auto found = m_mapTickets.find(key);
        if (found == m_mapTickets.end())
            return false;
        IssuedTicket& ticket = found->second;
        CheckUse& use = ticket.checks[check];
        if (use.proven)
            return false;
        // With four already open, a fifth needs one to give way. The oldest from an address other
        // than the requester's is taken first. If all four come from the requester's address, the
        // oldest goes only for a newcomer from there too, and any other is refused.
        if (use.open.size() >= kConnectsPerCheck) {
            net::EndPoint* giveWay = nullptr;
            for (net::EndPoint* open : use.open) {
                const Session* other = FindSession(open);
                if (ticket.requesterAddress.empty() || !other || SourceOf(other) != ticket.requesterAddress) {
                    giveWay = open;
                    break;
                }
            }
            if (!giveWay && connect->source == ticket.requesterAddress)
                giveWay = use.open.front();
            if (!giveWay)
                return false;
            // The close reaches DropSession, which takes the end point out of use.open. The loop
            // over that list has ended by now, so the change does no harm.
            CloseSession(giveWay);
        }
    }
    net::Key challenge = net::Key::GenerateRandom(net::ChallengeProof::kChallengeSize);
    net::Buffer challengeBytes(64);
    const std::vector<std::uint8_t> asked(challenge.GetData(), challenge.GetData() + challenge.GetLength());
    payload->Clear();
    net::BitStream out;
    out.AttachBuffer(payload);
    // The answer is the check value plus one, which shows that the server could open the
    // authenticator, followed by the challenge: a check of 41 is answered with 42.
    ok = asked.size() == net::ChallengeProof::kChallengeSize &&
         challengeBytes.Write(asked.data(), static_cast<std::uint32_t>(asked.size()), 0) &&
         net::TicketLayout::WriteU32(out, check + 1) && out.WriteBuffer(challengeBytes);
    out.ReleaseBuffer();
    connect->pid = who;
    // The expected answer is worked out now and kept with the session, so ProveSession only has to
    // compare.
    connect->expectedProof = net::ChallengeProof::Make(sessionKey, asked);
    // Joined in the layout that FindTicket takes apart again: key bytes first, then the check
    // value as it lies in memory.
    connect->connect = key + std::string(reinterpret_cast<const char*>(&check), sizeof check);
    return ok && !connect->expectedProof.empty();
}

bool BackEndServer::ProveSession(Session* session, const std::vector<std::uint8_t>& proof)
{
    if (!session || !session->secure || !net::ChallengeProof::Matches(session->expectedProof, proof))
        return false;
    net::CoreLock lock;
    session->proven = true;
    // From here on FindSecureSession finds the player, so notifications reach it and it counts as
    // online.
    m_mapSecureByPID.emplace(session->pid, session->endPoint);
    const std::string connect = session->connect;
    std::vector<net::EndPoint*> copies;
    std::uint32_t check = 0;
    if (IssuedTicket* ticket = FindTicket(connect, &check)) {
        CheckUse& use = ticket->checks[check];
        // CheckSecureConnect refuses further connects with this check value from now on. The same
        // ticket with another check value is still accepted.
        use.proven = true;
        // The copies are gathered before they are dropped, because DropSession changes this list
        // itself.
        for (net::EndPoint* open : use.open)
            if (open != session->endPoint)
                copies.push_back(open);
        use.open.clear();
        // The player (not the guest, whose password every game holds) has
        // logged in: its connections are no longer strangers', here and
        // where it asked for the ticket.
        if (session->pid != Store::kGuestPID) {
            Vouch(session->endPoint);
            Session* requester = ticket->requester ? FindSession(ticket->requester) : nullptr;
            // The login connection may have closed since, and its end point may serve somebody
            // else. It is vouched for only if it is still the same session, by serial, and logged
            // in to the same account.
            if (requester && requester->serial == ticket->requesterSerial && requester->pid == session->pid)
                Vouch(requester->endPoint);
        }
    }
    // The copies of the same connect can no longer prove anything: they go.
    // Their connections are nobody's, refused everything, until their
    // pending time ends.
    for (net::EndPoint* copy : copies)
        if (auto found = m_mapSessions.find(copy); found != m_mapSessions.end())
            DropSession(found);
    return true;
}

void BackEndServer::CloseSession(net::EndPoint* endPoint)
{
    auto found = m_mapSessions.find(endPoint);
    if (found == m_mapSessions.end())
        return;
    auto* prudp = dynamic_cast<net::PRUDPEndPoint*>(endPoint);
    net::PRUDPStream* stream = prudp ? prudp->GetPRUDPStream() : nullptr;
    // An end point without a stream has nobody to report its close, so its session is dropped
    // directly.
    if (!stream) {
        DropSession(found);
        return;
    }
    // Its listener (OnSessionGone) drops the session.
    stream->CloseEndPoint(prudp, net::PRUDPEndPoint::FaultDropped);
    // The close above may have removed the session and left the old iterator dead, so it is looked
    // up again. If no listener dropped it, that is done here.
    found = m_mapSessions.find(endPoint);
    if (found != m_mapSessions.end())
        DropSession(found);
}

void BackEndServer::DropSession(std::map<net::EndPoint*, Session>::iterator found)
{
    net::EndPoint* endPoint = found->first;
    // An unproven connection gives back its place among those open for its connect, or dead ones
    // would fill the four places. For a proven one ProveSession has already emptied the list.
    if (found->second.secure && !found->second.proven) {
        std::uint32_t check = 0;
        if (IssuedTicket* ticket = FindTicket(found->second.connect, &check)) {
            if (auto use = ticket->checks.find(check); use != ticket->checks.end()) {
                std::vector<net::EndPoint*>& open = use->second.open;
                open.erase(std::remove(open.begin(), open.end(), endPoint), open.end());
            }
        }
    }
    auto& index = found->second.secure ? m_mapSecureByPID : m_mapLoginsByPID;
    auto [first, last] = index.equal_range(found->second.pid);
    // Several end points may stand under one pid, so only the entry for this one is erased. A
    // session that was never indexed, such as an unproven one, matches nothing.
    for (auto it = first; it != last; ++it)
        if (it->second == endPoint) {
            index.erase(it);
            break;
        }
    m_mapSessions.erase(found);
    // Last, because this may be the final reference; the pointer was copied out at the top since
    // the map entry is gone by now.
    endPoint->ReleaseRef();
}

void BackEndServer::OnSessionGone(net::EndPoint* endPoint)
{
    net::CoreLock lock;
    auto found = m_mapSessions.find(endPoint);
    if (found == m_mapSessions.end())
        return;
    // A copy, because DropSession destroys the entry and its pid and flags are needed below.
    // Dropping first also keeps FindSecureSession from finding this very session and taking the
    // player to be still online.
    Session gone = found->second;
    DropSession(found);
    // A connection that never proved its key never was the player's.
    if (!gone.secure || !gone.proven || gone.pid == 0 || FindSecureSession(gone.pid))
        return;
    // The player is offline: its matches close, its places in others go.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> placesLeft;
    // Done only when the player's last proven connection is gone. The store lists each gathering
    // the player had a place in with its owner; if the leave cannot be stored, no owner is told of
    // it.
    if (!m_store.Leave(gone.pid, &placesLeft)) {
        std::fprintf(stderr, "zept-backend: the leave of player %u was not stored: %s\n", gone.pid,
                     m_store.LastError().c_str());
        return;
    }
    // Each event finds the owner's connection anew: a send that fails may
    // end that connection.
    for (const auto& [gathering, owner] : placesLeft)
        Notify(owner, net::NotificationEvent(gone.pid, net::NotificationType::kParticipation,
                                             net::NotificationType::kDisconnected, gathering, gone.pid,
                                             net::String("")));
}

}  // namespace backend
