// The lobby back end: the game's one owner of everything online (the
// networking facade, the back-end login and its credentials, the service
// clients, the game's protocol and the handler of back-end events). It runs
// on the main thread. Its operations start calls and return at once, or wait
// for them with a bounded time-out; the pages poll the state word, the query
// state and the error every frame.
//
// Calls complete on the networking thread: their completion and the back
// end's events are only posted there, into a locked queue that Tick applies
// on the main thread, so the state, the error text and the query results
// change between frames, never under a reader. Each call carries a serial, so
// a completion that comes after its caller gave up changes nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "online/lobby/stand_still.h"

namespace net {
class BackEndServices;
class CallContext;
class Credentials;
class Gathering;
class MatchMakingClient;
class MPCore;
class NotificationHandler;
class ServiceClient;
class TypedRecordList;
class AuthenticationClient;
class SecureConnectionClient;
}  // namespace net

class ClientProtocol;
class LobbyCallContext;

// Objects the match layer leaves in the lobby's keeping; the lobby stops and
// destroys them at shutdown.
class LobbyHeldObject {
public:
    virtual ~LobbyHeldObject() = default;
    virtual void Stop() {}
};

// A back-end event as the networking thread handed it over.
struct LobbyNotification {
    std::uint32_t source = 0;
    std::uint32_t code = 0;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::string text;
};

// What a login's or an account creation's connections to the back end were
// heard, over the call's whole wait. Its connections come and go inside it
// (the guest's logout ends an account creation's before the creation ends),
// and one that ends takes what it heard with it: the latest word and the
// slowest line are kept here. Times are the networking layer's clock (ms).
struct CallHearing {
    std::uint64_t sent = 0;
    std::uint64_t heard = 0;
    std::uint32_t roundTripTimeout = 0;

    // The call's start counts as heard.
    void Start(std::uint64_t now)
    {
        sent = heard = now;
        roundTripTimeout = 0;
    }
    // What the connections there are now say.
    void Take(std::uint64_t lastReceive, std::uint32_t slowestRoundTripTimeout)
    {
        if (lastReceive > heard)
            heard = lastReceive;
        if (slowestRoundTripTimeout > roundTripTimeout)
            roundTripTimeout = slowestRoundTripTimeout;
    }
    // The back end has said something since the call started.
    bool HeardSinceSent() const { return heard > sent; }
};

class NetLobbyBackend {
public:
    enum State : std::uint32_t {
        Idle = 0x00,
        Initialised = 0x01,
        CancellingLogin = 0x02,
        LoginCancelled = 0x03,
        AccountStarted = 0x10,
        AccountSent = 0x11,
        AccountCreated = 0x12,
        AccountFailed = 0x14,
        AccountNotPossible = 0x18,
        LoginStarted = 0x20,
        LoginSent = 0x21,
        LoggedIn = 0x22,
        LoginFailed = 0x24,
        LoginNotPossible = 0x28,
        LogoutStarted = 0x30,
        LogoutSent = 0x31,
        LoggedOut = 0x32,
        LogoutFailed = 0x34,
        LogoutNotNeeded = 0x38,
        ConnectingServices = 0x40,
        CreatingClients = 0x41,
        ServicesConnected = 0x42,
        ServicesFailed = 0x44,
    };
    enum QueryState : std::uint32_t {
        QueryIdle = 0x10,
        QuerySent = 0x11,
        QueryReady = 0x12,
        QueryFailed = 0x14,
        QueryNotPossible = 0x18,
    };
    enum ClientIndex : std::uint32_t {
        AccountManagementIndex = 0,
        MatchMakingIndex = 1,
        CompetitionIndex = 2,
        Kind13Index = 3,
        ConnectivityTesterIndex = 4,
        Kind10Index = 5,
        MessagingIndex = 6,
        ClientCount = 7,
    };

    static constexpr const char* kAccessKey = "Qt4m7";
    static constexpr const char* kGuestPassword = "r4kdwoznqpa";
    static constexpr std::uint16_t kServicePort = 30080;
    // A login over a slow, lossy line takes many of its round trips (two
    // connects, the login, the ticket, the registration): as long as the
    // account creation's guest login is given. A back end gone meanwhile is
    // told by its silence (WatchStateCall), not by this.
    static constexpr std::uint32_t kLoginTimeoutMs = 30000;
    static constexpr std::int32_t kCallWaitMs = 6000;
    static constexpr std::int32_t kLogoutWaitMs = 4000;
    static constexpr std::int32_t kLoginWaitMarginMs = 2000;
    static constexpr std::uint32_t kLeaveTerminationMs = 3000;
    static constexpr std::uint32_t kQueryCount = 30;
    static constexpr std::size_t kMaxQueuedEvents = 256;
    // The keep-alive: while the services are connected, the own account's
    // name is asked four times a second unless an ask waits for its answer;
    // one left without an answer this long means the back end is lost (a
    // back end answers within milliseconds; the other racer's leave, when
    // it noticed first, can hold this game's frame for 5 s more). The
    // wait counts on the main thread, in its steps and in its waits for the
    // back end's calls; a gap this long between two counts is looked at:
    // time this game itself stood still (stopped, its network too) counts
    // nothing.
    static constexpr std::int32_t kKeepAliveIntervalMs = 250;
    static constexpr std::int32_t kKeepAliveLimitMs = 3000;
    static constexpr std::int32_t kKeepAliveGapMs = 1000;
    // The loss limit follows the line: this many of the back-end
    // connection's round-trip time-outs (its measured round trip and
    // variation), never below kKeepAliveLimitMs and never above
    // kLineLimitCeilingMs. The back end is lost only when an ask or a call has
    // waited that long and nothing at all (answer, acknowledgement, ping) has
    // come from it for as long: a slow, lossy line resends, but is heard.
    static constexpr std::int32_t kLineMissedAnswers = 8;
    static constexpr std::int32_t kLineLimitCeilingMs = 15000;
    // A login or an account creation that has not heard the back end's first
    // word knows nothing of the line: its first connect's tries leave after
    // 0, 0.3, 1.6, 3.4 and 5.9 s, and on a line of up to 1 s round trip the
    // answer to the fifth is in before this.
    static constexpr std::int32_t kFirstWordLimitMs = 7000;
    // A call's own wait stretches with the line in the same ratio, to at
    // most this long; the back end's silence still ends it at the limit.
    static constexpr std::int32_t kCallWaitCeilingMs = 30000;

    static NetLobbyBackend& GetInstance();

    NetLobbyBackend();
    ~NetLobbyBackend();
    NetLobbyBackend(const NetLobbyBackend&) = delete;
    NetLobbyBackend& operator=(const NetLobbyBackend&) = delete;

    void Init();
    // The networking facade, made when missing, with a worker thread.
    bool StartSession();
    // Ends the networking facade (and any session in it); the login stays.
    void StopSession();
    bool CreateAccount(const char* userName, const char* password, const char* email, bool synchronous);
    bool Login(const char* userName, const char* password, bool synchronous);
    bool Logout(bool synchronous);
    void CancelLogin();
    // Bit i asks for service client i.
    bool ConnectServices(std::uint32_t mask);
    void UnbindServices();
    bool QueryGatherings(const char* whereClause, bool fromEnd, bool synchronous);
    bool QueryRankings(const char* description, bool synchronous);
    // The result list; true only when results are ready (the query state then
    // goes back to idle). The list stays the lobby's: the next query empties
    // it, records and all.
    bool TakeQueryResults(net::TypedRecordList** out);
    void ResetQuery();
    void Shutdown();
    // The lobby keeps the caller's reference until the match-making client
    // takes the prototype.
    void AddGatheringPrototype(net::Gathering* prototype);
    bool CreateClientProtocol();
    bool CreateNotificationHandler();
    net::ServiceClient* CreateServiceClient(std::uint32_t index);

    // The main thread's step: applies what the networking threads posted,
    // then the keep-alive.
    void Tick();
    // The keep-alive found the back end gone (no answer in time, or an answer
    // that the login is unknown): the login's connections are given up and
    // the service clients let go, as a connection that timed out does, so
    // no call waits on the back end any more; the logout is not tried.
    // Until the lobby's shutdown or the next login.
    bool IsBackEndLost() const { return m_bBackEndLost; }
    // Waits for a call of the back end within the limit (ms, scaled), the
    // time this game stood still not counted; true when the call ended. A
    // call left without an answer for a wait as long as the keep-alive's is
    // the keep-alive's finding too: the back end is lost.
    bool WaitForAnswer(net::CallContext* call, std::int32_t ms);
    // The loss limit of the line to the back end (ms, unscaled).
    std::int32_t LineLimitMs() const;
    // The same for a connection of that round-trip time-out (ms).
    static std::int32_t LineLimitFor(std::uint32_t roundTripTimeoutMs);
    // How long a wait of ms lasts on the line to the back end (ms, unscaled).
    std::int32_t CallWaitMs(std::int32_t ms) const;
    // Logins that succeeded in this run; a new one sends kept reports again.
    std::uint32_t GetLoginCount() const { return m_uiLoginCount; }
    // Whether a call that ended was answered by the back end (success, or a
    // failure code of its own), rather than ended here without an answer
    // (its connection gone, not started, or the login unknown to it).
    static bool AnsweredByBackEnd(std::uint32_t callState, std::uint32_t outcome);

    std::uint32_t GetState() const { return m_uiState; }
    std::uint32_t GetQueryState() const { return m_uiQueryState; }
    void ClearQueryState() { m_uiQueryState = QueryIdle; }
    const std::string& GetErrorText() const { return m_strErrorText; }
    std::int32_t GetErrorCode() const { return m_iErrorCode; }
    // The failed call's own outcome behind the error code (0 for none): the
    // pages name what the table's code leaves general.
    std::uint32_t GetErrorOutcome() const { return m_uiErrorOutcome; }
    const std::string& GetUserName() const { return m_strUserName; }
    net::MatchMakingClient* GetMatchMakingClient() const;
    net::ServiceClient* GetServiceClient(std::uint32_t index) const
    {
        return index < ClientCount ? m_apClients[index] : nullptr;
    }
    net::AuthenticationClient* GetAuthenticationClient() const;
    net::SecureConnectionClient* GetSecureConnectionClient() const;
    net::BackEndServices* GetBackEndServices() const { return m_pServices; }
    net::MPCore* GetCore() const { return m_pCore; }
    ClientProtocol* GetClientProtocol() const { return m_pClientProtocol; }
    bool IsLoggedIn() const;
    std::uint32_t GetOwnPID() const;
    std::size_t GetPendingPrototypeCount() const { return m_vPendingPrototypes.size(); }

    // Where the back end is reached (its authentication port; 30080 unless
    // another is given).
    void SetServiceHost(const char* host, std::uint16_t port = kServicePort);
    const std::string& GetServiceHost() const { return m_strServiceHost; }
    std::uint16_t GetServicePort() const { return m_uiServicePort; }
    // The back end's public key as the player's game knows it: a new
    // account's key and a login's proof are sealed only to it (empty: to
    // what the back end names). The key the last account creation or login
    // sealed to, empty when none.
    void SetPinnedServerKey(const std::vector<std::uint8_t>& key) { m_vPinnedKey = key; }
    const std::vector<std::uint8_t>& GetServerKeySeen() const { return m_vServerKeySeen; }

    // The match layer's objects: the match object, and the two further ones.
    void SetMatchObject(LobbyHeldObject* object) { m_pMatchObject = object; }
    void SetHeldObjects(LobbyHeldObject* first, LobbyHeldObject* second)
    {
        m_pFirstHeld = first;
        m_pSecondHeld = second;
    }

    // Registered on every call the lobby starts; runs on the thread that
    // completes the call and only posts.
    static void OnJobCompleted(net::CallContext* callContext, void* lobby);
    // From the notification handler, on the networking thread.
    void PostNotification(const LobbyNotification& notification);
    // Maps a failed outcome to the error code and its text.
    void RecordError(std::uint32_t outcome);
    // What a finished login learned: the device token to keep, the key it
    // sealed to, and for a refused one the words for why (its wait, its
    // address's players).
    void TakeLoginTrust(LobbyCallContext* call, bool success);
    // Where the device tokens of this back end are kept: its host and port.
    std::string BackEndName() const;
    // Applied on the main thread.
    void ProcessNotificationEvent(const LobbyNotification& notification);

private:
    struct Event {
        bool isCall = false;
        std::uint32_t serial = 0;
        bool success = false;
        std::uint32_t outcome = 0;
        LobbyCallContext* call = nullptr;  // held
        LobbyNotification notification;
    };

    void SetState(std::uint32_t state);
    void SetQueryState(std::uint32_t state) { m_uiQueryState = state; }
    void ClearError();
    void SetError(std::int32_t code, std::int32_t messageId);
    LobbyCallContext* NewCall();
    // The call the state word follows (or the query) becomes this one.
    void TrackStateCall(LobbyCallContext* call);
    void TrackQueryCall(LobbyCallContext* call);
    void ApplyCompletion(const Event& event);
    void TakeResults(LobbyCallContext* call);
    void TakeCredentials(LobbyCallContext* call);
    void DropEvents();
    void ReleasePendingPrototypes();
    void DestroyClients();
    // The station's one UDP port, when the transport has none yet.
    void OpenStationPort();
    // Waits for the terminate of a login that would not end, bounded.
    void TerminateLogin();
    void KeepAlive();
    // The keep-alive goes on asking while a call's wait holds the frame: on a
    // lossy line the asks' answers, acknowledged on their first try, make the
    // back end resend a lost answer of the call at once, where its own
    // resends, backed off, may come past the wait.
    void AskWhileWaiting();
    // A login or an account creation under way is watched as the keep-alive
    // watches the login: waited for the line's limit (a stand-still aside)
    // with nothing heard from the back end for as long, it is lost.
    void WatchStateCall();
    void StartWatchingStateCall();
    // The time since the last count added to the keep-alive's wait while its
    // ask is out (a stand-still aside); true when that finds the back end
    // lost now.
    bool CountKeepAliveWait();
    // Nothing has come from the back end for at least limitMs (scaled): no
    // secure connection counts as silent.
    bool BackEndSilentFor(std::int32_t limitMs) const;
    // A gap between then and now that counts as waiting (not a stand-still).
    bool GapCounts(std::uint64_t then, std::uint64_t now) const;
    // limitMs: the silence the loss was judged against (scaled), -1 when
    // the back end's own word or its connection's end told it.
    void LoseBackEnd(const char* reason, std::int64_t waitedMs, std::int64_t limitMs = -1);
    // What every loss of the back end does first: logged and flagged.
    void MarkBackEndLost(const char* reason, std::int64_t waitedMs, std::int64_t limitMs);
    void ForgetKeepAlive();
    // The station URL this login registered (named by its connection id)
    // leaves the network's own: a logout removes it, but a login whose
    // logout never ran (its back end lost) would leave it for the next
    // login to register again, and a peer to dial this station by.
    void ForgetStationURL();
    // The login's connections given up, as their time-out gives them up:
    // the calls that wait on them end now, and the logout waits on nothing.
    void DropConnection();

    net::MPCore* m_pCore = nullptr;
    net::BackEndServices* m_pServices = nullptr;
    net::Credentials* m_pCredentials = nullptr;
    net::NotificationHandler* m_pHandler = nullptr;
    bool m_bHandlerRegistered = false;
    net::ServiceClient* m_apClients[ClientCount] = {};
    LobbyHeldObject* m_pMatchObject = nullptr;
    ClientProtocol* m_pClientProtocol = nullptr;
    std::string m_strUserName;
    std::uint32_t m_uiState = Idle;
    std::uint32_t m_uiQueryState = QueryIdle;
    std::string m_strErrorText;
    std::int32_t m_iErrorCode = 0;
    std::uint32_t m_uiErrorOutcome = 0;
    net::TypedRecordList* m_pResults;
    std::vector<net::Gathering*> m_vPendingPrototypes;
    LobbyHeldObject* m_pFirstHeld = nullptr;
    LobbyHeldObject* m_pSecondHeld = nullptr;
    std::string m_strServiceHost = "127.0.0.1";
    std::uint16_t m_uiServicePort = kServicePort;
    std::vector<std::uint8_t> m_vPinnedKey;
    std::vector<std::uint8_t> m_vServerKeySeen;

    LobbyCallContext* m_pStateCall = nullptr;
    LobbyCallContext* m_pQueryCall = nullptr;
    LobbyCallContext* m_pKeepAliveCall = nullptr;
    // The networking layer's real clock (ms): the last step, the keep-alive's
    // last ask (0 none yet).
    std::uint64_t m_tLastStep = 0;
    std::uint64_t m_tKeepAliveSent = 0;
    // How long the keep-alive's ask has waited, in steps that ran (ms).
    std::int64_t m_iKeepAliveWaited = 0;
    // The login's or the account creation's call: when it started (it counts
    // as heard), its last step, and how long it has waited in steps.
    std::uint64_t m_tStateCallSent = 0;
    std::uint64_t m_tStateCallStep = 0;
    std::int64_t m_iStateCallWaited = 0;
    CallHearing m_stateCallHearing;
    bool m_bBackEndLost = false;
    std::uint32_t m_uiLoginCount = 0;
    StandStillWatch m_standStill;
    std::uint32_t m_uiNextSerial = 1;
    std::mutex m_eventLock;
    std::deque<Event> m_events;
};
