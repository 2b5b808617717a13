// zept-backend: the server the back-end clients talk to. Authentication on
// one UDP port (plain PRUDP, stream type 3, id 1) and the secure services on
// the next (secure connects prove their ticket), both through one PRUDP
// stream, one connection manager and one request broker; every protocol of
// the clients has a server here, and the state lives in the Store. The
// version answer is served over HTTP. README.md beside this file gives the
// answers and the choices the clients leave open.
#pragma once

#include <chrono>
#include <deque>
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend/guess_limiter.h"
#include "backend/store.h"
#include "net/crypto/key.h"
#include "net/services/tickets/public_seal.h"
#include "net/objdup/protocol/request_broker.h"
#include "net/runtime/station_url.h"
#include "net/runtime/stream_settings.h"

namespace net {
class Buffer;
class Job;
class ConnectionManager;
class EndPoint;
class NotificationEvent;
class NotificationSender;
class PRUDPStream;
class ServiceProtocol;
class UDPTransport;
}  // namespace net

namespace backend {

class HttpResponder;
class ServerListener;

// What the server did to keep guessers and floods off, counted since it
// started; an operator's log reads it (BackEndServer::GetGuardCounts). Every
// figure only grows.
struct GuardCounts {
    // Logins whose password was looked at and found wrong (a name of no
    // account included), and those refused unlooked at because their wait
    // lasted (0x8003006C).
    std::uint64_t wrongLogins = 0;
    std::uint64_t loginsHeld = 0;
    // Logins that a device's token let past other guessers' waits.
    std::uint64_t trustedLogins = 0;
    // Wrong match passwords, and password joins refused for their wait.
    std::uint64_t wrongPasswords = 0;
    std::uint64_t passwordsHeld = 0;
    // Connections that had not logged in, closed to make room or at the end
    // of their time, and connects refused for want of room (an address's or
    // the port's share full of players), both ports together.
    std::uint64_t pendingDropped = 0;
    std::uint64_t connectsRefused = 0;
    // Connections to the version file refused at once (the places full).
    std::uint64_t httpRefused = 0;
    // Sessions a new login of their account ended.
    std::uint64_t sessionsReplaced = 0;
};

struct ServerOptions {
    std::string database = "zept-backend.db";
    // 0 takes a free pair of neighbouring ports.
    std::uint16_t authPort = 30080;
    // 0: the authentication port + 1.
    std::uint16_t securePort = 0;
    // -1: no HTTP; 0: a free port.
    int httpPort = 30090;
    // The address login answers give for the secure service; needed only
    // when the secure port is not the authentication port + 1.
    std::string publicAddress;
    // The IPv4 address every port listens on; empty: every interface.
    std::string bindAddress;
    std::uint32_t latestBuild = 1002;
    std::string accessKey = "Qt4m7";
    // The matches one player may have open at a time.
    std::uint32_t maxGatheringsPerPlayer = 64;
    std::string guestPassword = "r4kdwoznqpa";
    // The secret that wraps the stored keys; empty: the database's name +
    // ".secret" (a database in memory gets a random one).
    std::string secretFile;
    // How long a ticket for the secure service opens a connection; within
    // that window a connect's check value (its nonce) counts once.
    std::uint32_t ticketLifetimeSeconds = 600;
    // The accounts one source address may make in an hour.
    std::uint32_t accountsPerAddress = 4;
    // How long after a race's first final report (and after the server's
    // start) the other racer's may come; then the race is decided without
    // it.
    std::uint32_t reportTimeOutSeconds = 600;
    // How long a racer that left (its last secure connection ended) without
    // its final report may take to come back before the race is decided on
    // the other's.
    std::uint32_t leaveGraceSeconds = 30;
    // Wrong logins and match passwords: the wait after the first failure
    // in a row past the free ones (it doubles with each further one), and
    // the longest wait.
    std::uint32_t guessDelayMs = 1000;
    std::uint32_t guessDelayMaxMs = 20000;
    // The connections each UDP port holds, logged in or not.
    std::uint32_t maxConnections = 4096;
    // The connections of one source address on each port, logged in or not.
    std::uint32_t connectionsPerAddress = 128;
    // Of those, the ones that have not logged in (pending): a new one from
    // an address that holds this many takes the place of its oldest.
    std::uint32_t pendingPerAddress = 16;
    // How long a connection may stay pending before it is closed.
    std::uint32_t pendingSeconds = 30;
    // The HTTP connections served at once, from all and from one address,
    // and how long one may last.
    std::uint32_t httpConnections = 4096;
    std::uint32_t httpConnectionsPerAddress = 32;
    std::uint32_t httpTimeoutSeconds = 5;
    // The devices one account trusts at a time (the newest).
    std::uint32_t devicesPerAccount = 16;
    // Now, in milliseconds since the epoch; null for the system's clock
    // (tests pass their own).
    std::int64_t (*clock)() = nullptr;
};

// One connection of a station.
struct Session {
    net::EndPoint* endPoint = nullptr;
    // Unique for the server's lifetime: an end point's address may come
    // again for another connection.
    std::uint64_t serial = 0;
    bool secure = false;
    // The principal: for the authentication connection the one that logged
    // in on it, for a secure one the one its ticket names.
    std::uint32_t pid = 0;
    std::uint32_t cid = 0;
    net::StationURLList urls;
    // The key a proven login on an authentication connection gets its
    // answers sealed with (the user key and the login's secret), its ticket
    // requests' among them.
    net::Key userKey;
    // The challenge its connect asked for, which the login proves the
    // account key with (net::LoginProof); one login uses it up.
    std::vector<std::uint8_t> loginChallenge;
    // A secure connection does nothing until its first call proves the
    // session key (net::SessionProof): the proof the challenge of its
    // connect's answer asks for, and which connect it was (the ticket's
    // session key and the check value).
    bool proven = false;
    std::vector<std::uint8_t> expectedProof;
    std::string connect;
};

// What a secure connect that checked out asks of its connection.
struct SecureConnect {
    // The address the connect came from (in), as its session will see it.
    std::string source;
    std::uint32_t pid = 0;
    std::vector<std::uint8_t> expectedProof;
    std::string connect;
};

class BackEndServer;

// The timings of the players' connections: a player kept 60 s of silence,
// whether or not an answer still waits for it (a game stopped a while comes
// back to its session).
void SetClientStreamTimings(net::StreamSettings& settings);

// The base of the server protocols: finds the caller's session, writes the
// response's method id and lets the protocol answer.
class ServiceHandler : public net::ServerProtocol {
public:
    ServiceHandler(BackEndServer* server, std::uint8_t protocolID);
    void DispatchCall(net::Message& request, net::Message& result, bool& responseWanted,
                      net::EndPoint* caller) override;
    // The outcome: a success with the values in result, or a failure code
    // (0x80010002 for a method the protocol does not have).
    virtual std::uint32_t Handle(std::uint32_t method, net::Message& request, net::Message& result,
                                 Session* session) = 0;

protected:
    BackEndServer* m_pServer;
};

class BackEndServer {
public:
    BackEndServer();
    ~BackEndServer();
    BackEndServer(const BackEndServer&) = delete;
    BackEndServer& operator=(const BackEndServer&) = delete;

    // Binds the ports, then opens the database: a start refused for a port
    // makes nothing. The networking core must exist.
    bool Start(const ServerOptions& options, std::string* error);
    // Only the database and the protocols, no ports: requests go through
    // HandleRequest (tests, fuzzing, benchmarks).
    bool Open(const ServerOptions& options, std::string* error);
    void Stop();

    // Takes the limits, delays and time-outs and the newest build of the
    // options while it runs; the rest (database, ports, keys, HTTP limits)
    // stays as it started. Under the core lock.
    void Reconfigure(const ServerOptions& options);

    std::uint16_t GetAuthPort() const { return m_uiAuthPort; }
    std::uint16_t GetSecurePort() const { return m_uiSecurePort; }
    int GetHttpPort() const;
    const ServerOptions& GetOptions() const { return m_options; }
    Store& GetStore() { return m_store; }
    const net::Key& GetServiceKey() const { return m_serviceKey; }
    // The key pair that new accounts' keys and logins' proofs are sealed to
    // (X25519), made from the server secret, so it lasts as long as the
    // secret file; the private key made ready to open them.
    const net::PublicSeal::Receiver& GetSealReceiver() const { return *m_pSealReceiver; }
    const std::vector<std::uint8_t>& GetSealPublicKey() const { return m_sealPublic; }

    // One request as the broker hands it over, for tests and fuzzing: the
    // protocol's answer in result (method id first) and the outcome.
    std::uint32_t HandleRequest(std::uint8_t protocolID, net::Message& request, net::Message& result,
                                Session* session);

    // Under the core lock.
    Session* FindSession(net::EndPoint* endPoint);
    Session* FindSecureSession(std::uint32_t pid);
    Session* FindSessionByCID(std::uint32_t cid);
    std::uint32_t NextConnectionID() { return m_uiNextCID++; }
    // Sends the event to the player's secure connection, when there is one.
    void Notify(std::uint32_t pid, const net::NotificationEvent& event);
    std::size_t GetSessionCount() const { return m_mapSessions.size(); }
    // The secure connection of the station a URL names: by its "GXCID",
    // else its "PID", else the address and port the server sees it at.
    Session* FindStation(const net::StationURL& url);
    // The address and port the session's packets come from; false without.
    bool GetSeenAddress(const Session* session, std::string* address, std::uint16_t* port) const;
    // Asks the station to probe the URL (protocol 3, method 2), as a relay
    // of another station's probe request.
    void RelayProbeRequest(Session* target, const net::StationURL& url);
    std::uint64_t GetRelayedCount() const { return m_uiRelayed; }
    // Milliseconds since the epoch, by the options' clock.
    std::int64_t Now() const;
    // Milliseconds of a clock that never steps back, by the options' clock:
    // for the waits kept in memory (a guesser's, the accounts an address
    // made), which a wall clock set back would stretch by the step.
    std::int64_t WaitClock() const;
    // Decides the races that are due (before leaderboards are read or
    // reports stored, and now and then): their time-out passed, or the
    // racer whose final report is missing left and did not come back.
    // Under the core lock.
    void DecideDueRaces();
    // Whether the session's source address may make another account now;
    // AccountMade counts one it made.
    bool MayMakeAccount(const Session* session);
    void AccountMade(const Session* session);
    // Guesses slowed (GuessLimiter). Logins: a login with a token the
    // account trusts (`device`, the token's digest) counts and waits for its
    // token alone; any other, by the session's source address and by
    // account (pid 0: a name of no account). The guest's password is public
    // and its account never waits. LoginWait: the milliseconds until one may
    // be tried, 0 now; LoginHeld counts one refused for it.
    std::int64_t LoginWait(const Session* session, std::uint32_t pid, const std::string& device);
    void LoginHeld();
    void LoginFailed(const Session* session, std::uint32_t pid, const std::string& device);
    // A right one: a trusted device's count is forgotten; nobody else's is
    // (guessers of the account get no fresh tries from it).
    void LoginSucceeded(std::uint32_t pid, const std::string& device);
    // The device a token names for the account: its digest when the account
    // trusts it, else empty. A token for a device that proved the password:
    // given back, and its digest kept (written with the others of the last
    // second in one transaction, by WriteNewDevices); empty when none can be
    // made. ForgetNewDevices drops an account's that are not written yet (a
    // new password ends their trust too).
    std::string TrustedDevice(std::uint32_t pid, const std::vector<std::uint8_t>& token);
    std::vector<std::uint8_t> TrustNewDevice(std::uint32_t pid);
    void WriteNewDevices();
    void ForgetNewDevices(std::uint32_t pid);
    // A proven login ends the account's other sessions (not the guest's):
    // a game that crashed logs in again at once, and its old end points
    // close. The caller's own session stays and becomes the account's.
    void ReplaceSessions(std::uint32_t pid, Session* keep);
    GuardCounts GetGuardCounts() const;
    // Match passwords, by source address and by the player who tries: a
    // stranger's failures never hold the match's host or its friends.
    bool MayTryPassword(const Session* session, std::uint32_t pid);
    void PasswordFailed(const Session* session, std::uint32_t pid);
    void PasswordHeld();
    // An authentication connect that asks for a login challenge (carries
    // anything) gets one in its answer, kept in the session.
    bool AnswerLoginChallenge(net::Buffer* payload, Session* session);

    // The check of an incoming connection; a secure one gets its answer in
    // the payload.
    bool AcceptConnection(net::Buffer* payload, net::EndPoint* endPoint);
    // A secure connect's ticket and authenticator: a ticket this server
    // issued and that has not expired, opened with the service key, an
    // authenticator of the same principal sealed with its session key and a
    // check value whose connect has not proven the key yet (a few connects
    // may carry it: one may be a copy held back on the way). The answer
    // replaces the payload: the check value plus 1 and a challenge; the
    // principal and what the connection must prove in `connect`.
    bool CheckSecureConnect(net::Buffer* payload, SecureConnect* connect);
    // The first call's proof (11/4): true, and the session its player's,
    // when it is the one the connect's challenge asked for; the other
    // connections of the same connect go.
    bool ProveSession(Session* session, const std::vector<std::uint8_t>& proof);
    // A ticket's session key as the ticket service hands it out to the
    // caller of the call being handled.
    void RememberTicket(const net::Key& sessionKey);
    // The session whose call is being handled (null between calls).
    void SetCaller(Session* session) { m_pCaller = session; }
    // A station's connection closed or failed.
    void OnSessionGone(net::EndPoint* endPoint);

private:
    bool OpenPorts(std::string* error);
    // The transports with their ports, and the HTTP port.
    bool BindPorts(std::string* error);
    // The streams and the protocols on the ports bound.
    bool OpenNetwork(std::string* error);
    bool MakeSealKeys();
    void DropSession(std::map<net::EndPoint*, Session>::iterator found);
    // The connection's peer proved who it is: its port no longer counts it
    // among the connections that have not logged in.
    void Vouch(net::EndPoint* endPoint);
    // Ends the session and its connection (the peer hears nothing more).
    void CloseSession(net::EndPoint* endPoint);

    ServerOptions m_options;
    // Taken before anything of the database is read or made, let go after
    // the store has closed it.
    FileLock m_databaseLock;
    Store m_store;
    net::Key m_serviceKey;
    std::vector<std::uint8_t> m_sealPublic;
    std::unique_ptr<net::PublicSeal::Receiver> m_pSealReceiver;
    // One transport and stream for each port: a stream keeps one end point
    // per peer address and stream id, and a station reaches both ports from
    // the same ones.
    net::UDPTransport* m_pTransport = nullptr;
    net::UDPTransport* m_pSecureTransport = nullptr;
    net::PRUDPStream* m_pStream = nullptr;
    net::PRUDPStream* m_pSecureStream = nullptr;
    net::ProtocolRequestBroker* m_pBroker = nullptr;
    ServerListener* m_pListener = nullptr;
    net::ConnectionManager* m_pConnections = nullptr;
    net::NotificationSender* m_pNotifier = nullptr;
    net::ServiceProtocol* m_pRelaySender = nullptr;
    std::uint64_t m_uiRelayed = 0;
    std::vector<ServiceHandler*> m_vHandlers;
    std::map<net::EndPoint*, Session> m_mapSessions;
    // The secure connections of each player, so events find theirs at once,
    // and the authentication connections each logged in on.
    std::unordered_multimap<std::uint32_t, net::EndPoint*> m_mapSecureByPID;
    std::unordered_multimap<std::uint32_t, net::EndPoint*> m_mapLoginsByPID;
    std::unique_ptr<HttpResponder> m_pHttp;
    std::uint16_t m_uiAuthPort = 0;
    std::uint16_t m_uiSecurePort = 0;
    // Host order; 0 for every interface.
    std::uint32_t m_uiBindAddress = 0;
    std::uint32_t m_uiNextCID = 2;
    bool m_bOpen = false;
    // The tickets issued, by session key: when, and the check values their
    // connects used.
    struct CheckUse {
        // The connections it opened that have not proven the key, oldest
        // first.
        std::vector<net::EndPoint*> open;
        bool proven = false;
    };
    struct IssuedTicket {
        std::chrono::steady_clock::time_point issued;
        std::map<std::uint32_t, CheckUse> checks;
        // The authentication connection that asked for it, and the address
        // it came from.
        net::EndPoint* requester = nullptr;
        std::uint64_t requesterSerial = 0;
        std::string requesterAddress;
    };
    // The ticket and check value of a connect (Session::connect); null when
    // the ticket was forgotten.
    IssuedTicket* FindTicket(const std::string& connect, std::uint32_t* check);
    Session* m_pCaller = nullptr;
    std::uint64_t m_uiNextSerial = 1;
    std::unordered_map<std::string, IssuedTicket> m_mapTickets;
    // The same tickets in the order they were issued, so the expired ones
    // are found at the front.
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> m_qTicketsIssued;
    void ForgetExpiredTickets();
    // The times accounts were made, by source address, within the last hour.
    std::map<std::string, std::vector<std::int64_t>> m_mapAccountsMade;
    // Wrong logins by source address, by account and by trusted device;
    // wrong match passwords by source address and by player.
    GuessLimiter m_loginsByAddress;
    GuessLimiter m_loginsByAccount;
    GuessLimiter m_loginsByDevice;
    GuessLimiter m_joinsByAddress;
    GuessLimiter m_joinsByPlayer;
    // Under the core lock, as the rest; the transport's and the HTTP
    // responder's own counts are added when read.
    GuardCounts m_counts;
    // The devices trusted since the last write (their accounts and token
    // digests), and the job that writes them once a second; without it (a
    // server opened without its ports) each is written at once.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> m_vNewDevices;
    net::Job* m_pDeviceWriter = nullptr;
    std::string SourceOf(const Session* session) const;
};

// The handlers of each protocol, made by the server.
std::vector<ServiceHandler*> MakeServiceHandlers(BackEndServer* server);

// The server's own rankings, one per car class, made when missing; rankings
// of older files become the server's.
bool EnsureServerRankings(Store& store);

}  // namespace backend
