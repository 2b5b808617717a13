/*
 * Runs the lobby's dealings with the back end as a state machine stepped by Tick: accounts, login,
 * service clients, queries and logout. A call's end only queues an event in OnJobCompleted; Tick
 * takes the queue, and ApplyCompletion finds the tracked call by its serial. Synchronous calls
 * wait in place and set the state themselves, so their later events change nothing. A keep-alive
 * call and the time since the last packet decide when the back end is lost. The order is Init,
 * Login, ConnectServices, queries, Shutdown.
 */
#include "online/lobby/net_lobby_backend.h"

#include <algorithm>
#include <cstdio>

#include "kit/common/event_log.h"
#include "kit/draw2d/message_table.h"
#include "net/objdup/facade/facade.h"
#include "net/runtime/call_context.h"
#include "net/runtime/globals.h"
#include "net/runtime/log.h"
#include "net/runtime/scheduler.h"
#include "net/runtime/time_value.h"
#include "net/services/accounts/account_management.h"
#include "net/services/common/codes.h"
#include "net/services/competition/competition_client.h"
#include "net/services/connectivity/connectivity_tester.h"
#include "net/services/gatherings/gathering.h"
#include "net/services/login/back_end_services.h"
#include "net/services/login/credentials.h"
#include "net/services/matchmaking/match_making_client.h"
#include "net/services/messaging/messaging_client.h"
#include "net/services/notifications/notification_events.h"
#include "net/services/tickets/login_proof.h"
#include "net/services/stream/secure_end_point.h"
#include "net/transport/network.h"
#include "net/transport/prudp_end_point.h"
#include "net/runtime/station_url.h"
#include "net/runtime/stream_settings.h"
#include "net/transport/udp_transport.h"
#include "online/classes/game_module.h"
#include "online/lobby/client_protocol.h"
#include "online/lobby/device_tokens.h"
#include "online/lobby/lobby_clock.h"
#include "online/lobby/lobby_errors.h"
#include "online/lobby/lobby_notifications.h"
#include "online/match/net_match.h"
#include "platform/win32/debug.h"

// A call the lobby started: its serial, and what its answer fills, kept with
// the call so that a late answer never writes into the lobby.
class LobbyCallContext : public net::ProtocolCallContext {
public:
    // Ties a completion event to the call the lobby still tracks; an event whose serial matches no
    // tracked call is ignored.
    std::uint32_t serial = 0;
    // Filled through the pointer given to the services' Login; it becomes m_pCredentials only in
    // TakeCredentials, after a success.
    net::Credentials* credentials = nullptr;
    net::TypedRecordList results;
    std::vector<std::uint8_t> serverKey;
    net::String text;
    // Goes out with the pinned key and the device token kept for the account, and is read after
    // the login for the server's key, a token or the seconds to wait.
    net::LoginTrust trust;
};

namespace {

constexpr std::uint32_t accountValue = 32;
constexpr std::uint32_t clientCarStreamType = 1;

bool succeeded(net::CallContext* call)
{
    // A call may end as CallSuccess and still carry a return code with bit 31 set, which counts as
    // a failure.
    return call->GetState() == net::CallContext::CallSuccess &&
           !(call->GetOutcome().GetReturnCode() & 0x80000000u);
}

}  // namespace

NetLobbyBackend& NetLobbyBackend::GetInstance()
{
    static NetLobbyBackend lobby;
    return lobby;
}

NetLobbyBackend::NetLobbyBackend() : m_pResults(new net::TypedRecordList) {}

NetLobbyBackend::~NetLobbyBackend()
{
    // Queued events hold references to their calls, which have to be given back.
    DropEvents();
    delete m_pResults;
}

void NetLobbyBackend::SetState(std::uint32_t state)
{
    if (state != m_uiState)
        debugOutputPrintf("NetLobbyState changing from 0x%x to 0x%x\n", m_uiState, state);
    m_uiState = state;
}

void NetLobbyBackend::ClearError()
{
    m_strErrorText.clear();
    m_iErrorCode = 0;
    m_uiErrorOutcome = 0;
}

void NetLobbyBackend::SetError(std::int32_t code, std::int32_t messageId)
{
    char text[512];
    // The message itself is the format and the user name its only argument, so a message may hold
    // one %s and no other conversion. A text longer than 511 characters is cut.
    std::snprintf(text, sizeof text, getMessageString(messageId), m_strUserName.c_str());
    m_strErrorText = text;
    m_iErrorCode = code;
    m_uiErrorOutcome = 0;
}

void NetLobbyBackend::RecordError(std::uint32_t outcome)
{
    // Once the back end is lost, the calls it leaves unanswered say no more
    // than that.
    if (m_bBackEndLost)
        return;
    const LobbyErrorMessage message = NetLobby_ResultToMessageId(outcome);
    SetError(message.errorCode, message.messageId);
    // Set after SetError, which clears it. TakeLoginTrust reads it to choose a fuller text.
    m_uiErrorOutcome = outcome;
    // The call's own outcome: the player's words are often more general.
    debugOutputPrintf("A back-end call failed with 0x%08X\n", static_cast<unsigned>(outcome));
}

std::string NetLobbyBackend::BackEndName() const
{
    // Device tokens are filed under this name, so the same host with another port has tokens of
    // its own.
    return m_strServiceHost + ":" + std::to_string(m_uiServicePort);
}

// After a success, keeps the server's key and the device token, if there is one. After a failure
// it only replaces the error text, and needs the outcome RecordError has stored for this login.
void NetLobbyBackend::TakeLoginTrust(LobbyCallContext* call, bool success)
{
    net::LoginTrust trust;
    {
        // Copied under the lock and used after it, so that the token file is not written while the
        // lock is held.
        net::CoreLock lock;
        trust = call->trust;
    }
    if (success) {
        if (!trust.serverKey.empty())
            m_vServerKeySeen = trust.serverKey;
        if (!trust.deviceToken.empty())
            DeviceTokens_Keep(BackEndName(), m_strUserName, trust.deviceToken);
        return;
    }
    // The table's words for these say too little: how long, and why.
    char text[512];
    if (m_uiErrorOutcome == net::BackEndCode::kTooManyUsers && trust.waitSeconds > 0) {
        std::snprintf(text, sizeof text, lobbyLoginWaitText, trust.waitSeconds);
        m_strErrorText = text;
    } else if (m_uiErrorOutcome == net::BackEndCode::kRefusedAddressFull) {
        m_strErrorText = lobbyAddressFullText;
    }
}

void NetLobbyBackend::SetServiceHost(const char* host, std::uint16_t port)
{
    // A null or empty host means this machine, and port 0 the default port.
    m_strServiceHost = host && *host ? host : "127.0.0.1";
    m_uiServicePort = port ? port : kServicePort;
}

LobbyCallContext* NetLobbyBackend::NewCall()
{
    // The caller owns the first reference and ends with ReleaseRef; the tracked pointers and a
    // queued event take references of their own.
    auto* call = new LobbyCallContext;
    call->serial = m_uiNextSerial++;
    call->RegisterCallback(&NetLobbyBackend::OnJobCompleted, this);
    return call;
}

// Replaces the call whose completion may change the state. An earlier call still running goes on,
// but its serial no longer matches and its end changes nothing.
void NetLobbyBackend::TrackStateCall(LobbyCallContext* call)
{
    if (m_pStateCall)
        m_pStateCall->ReleaseRef();
    m_pStateCall = call;
    if (call)
        call->AcquireRef();
}

void NetLobbyBackend::TrackQueryCall(LobbyCallContext* call)
{
    if (m_pQueryCall)
        m_pQueryCall->ReleaseRef();
    m_pQueryCall = call;
    if (call)
        call->AcquireRef();
}

// May run on another thread than the lobby's, so it leaves the state alone and only queues an
// event under m_eventLock for the next Tick.
void NetLobbyBackend::OnJobCompleted(net::CallContext* callContext, void* lobby)
{
    auto* call = dynamic_cast<LobbyCallContext*>(callContext);
    auto* self = static_cast<NetLobbyBackend*>(lobby);
    if (!call || !self)
        return;
    Event event;
    event.isCall = true;
    event.serial = call->serial;
    event.outcome = call->GetOutcome().GetReturnCode();
    event.success = call->GetState() == net::CallContext::CallSuccess && !(event.outcome & 0x80000000u);
    // The event's own reference keeps the call and its results alive until Tick or DropEvents
    // releases it.
    call->AcquireRef();
    event.call = call;
    std::lock_guard<std::mutex> guard(self->m_eventLock);
    self->m_events.push_back(std::move(event));
}

void NetLobbyBackend::PostNotification(const LobbyNotification& notification)
{
    std::lock_guard<std::mutex> guard(m_eventLock);
    // A flood of events from the network is dropped rather than kept.
    std::size_t queued = 0;
    // Only notifications are counted. Completions are never dropped, since a lost one would leave
    // a state or a query waiting.
    for (const Event& event : m_events)
        queued += event.isCall ? 0 : 1;
    if (queued >= kMaxQueuedEvents)
        return;
    Event event;
    event.notification = notification;
    m_events.push_back(std::move(event));
}

void NetLobbyBackend::DropEvents()
{
    // The queue is swapped out under the lock and released after it, so that no call is destroyed
    // while m_eventLock is held.
    std::deque<Event> events;
    {
        std::lock_guard<std::mutex> guard(m_eventLock);
        events.swap(m_events);
    }
    for (Event& event : events)
        if (event.call)
            event.call->ReleaseRef();
}

void NetLobbyBackend::Tick()
{
    // With the queue swapped out, the loop runs without the lock. An event posted meanwhile waits
    // for the next tick.
    std::deque<Event> events;
    {
        std::lock_guard<std::mutex> guard(m_eventLock);
        events.swap(m_events);
    }
    for (Event& event : events) {
        if (event.isCall)
            ApplyCompletion(event);
        else
            ProcessNotificationEvent(event.notification);
        if (event.call)
            event.call->ReleaseRef();
    }
    // Runs after the queued completions, so that an answer already here is applied before the back
    // end is judged silent.
    WatchStateCall();
    KeepAlive();
}

// Tells whether a call's end shows that the back end is there. A failure under the back end's own
// code counts as an answer, because the back end had to send it; a call in progress does not.
bool NetLobbyBackend::AnsweredByBackEnd(std::uint32_t callState, std::uint32_t outcome)
{
    if (callState == net::CallContext::CallSuccess)
        return true;
    if (callState != net::CallContext::CallFailure)
        return false;
    // What this side says of a call that got no answer: its connection
    // ended (0x80010004), it never left, it waited out, the connection's own
    // codes (facility 5); and the back end's word that it knows no such
    // login, which a new login mends.
    constexpr std::uint32_t connectionEnded = 0x80010004;
    if (outcome == connectionEnded || outcome == net::BackEndCode::kUnknownOutcome ||
        outcome == net::BackEndCode::kCallNotStarted || outcome == net::BackEndCode::kWaitTimeout ||
        outcome == net::BackEndCode::kNotAuthenticated)
        return false;
    // Compares the facility in bits 16 to 30: 0x8005000B masks to 0x00050000 and is no answer,
    // 0x80030066 masks to 0x00030000 and is one.
    return (outcome & 0x7FFF0000u) != 0x00050000u;
}

// Adds the time since its last run to the keep-alive's wait; true means that it has just given the
// back end up. Tick and the slices of WaitForAnswer both step it through m_tLastStep, so no time
// is counted twice.
bool NetLobbyBackend::CountKeepAliveWait()
{
    const net::TimeValue now = net::Time::GetTime();
    const net::TimeValue then = m_tLastStep != 0 ? m_tLastStep : now;
    // Moved on even when no ask is out, so that a new ask is not charged for the time before it.
    m_tLastStep = now;
    if (!m_pKeepAliveCall || m_pKeepAliveCall->GetState() != net::CallContext::CallInProgress)
        return false;
    // This game stood still meanwhile: the answer may not have had its turn.
    if (GapCounts(then, now))
        m_iKeepAliveWaited += net::Time::Difference(now, then);
    const std::int32_t limit = lobbyLimitMs(LineLimitMs());
    // Two things have to hold: the ask has waited for the limit, and nothing at all was heard for
    // as long. A late answer on a line that still brings packets loses nothing.
    if (m_iKeepAliveWaited < limit || m_uiState != ServicesConnected || m_bBackEndLost || !BackEndSilentFor(limit))
        return false;
    LoseBackEnd("unanswered", m_iKeepAliveWaited, limit);
    return true;
}

namespace {

// The back end's secure connection under the lobby's credentials.
net::PRUDPEndPoint* secureConnection(net::Credentials* credentials)
{
    // A SecureEndPoint wraps the connection that knows the receive times, so it is opened first.
    // Without credentials the result is null, and callers hold a CoreLock while they use the
    // pointer.
    net::EndPoint* endPoint = credentials ? credentials->GetSecureEndPoint() : nullptr;
    if (auto* secure = dynamic_cast<net::SecureEndPoint*>(endPoint))
        endPoint = secure->GetInner();
    return dynamic_cast<net::PRUDPEndPoint*>(endPoint);
}

}  // namespace

std::int32_t NetLobbyBackend::LineLimitFor(std::uint32_t roundTripTimeoutMs)
{
    // The product is taken in 64 bits so that a large time-out cannot overflow. The clamp gives a
    // fast line no less than kKeepAliveLimitMs and a slow one no more than kLineLimitCeilingMs.
    const std::int64_t line = static_cast<std::int64_t>(kLineMissedAnswers) * roundTripTimeoutMs;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(line, kKeepAliveLimitMs, kLineLimitCeilingMs));
}

std::int32_t NetLobbyBackend::LineLimitMs() const
{
    net::CoreLock lock;
    const net::PRUDPEndPoint* connection = secureConnection(m_pServices ? m_pServices->GetCredentials() : nullptr);
    if (!connection)
        return kKeepAliveLimitMs;
    return LineLimitFor(connection->GetRoundTripEstimator().GetTimeout());
}

std::int32_t NetLobbyBackend::CallWaitMs(std::int32_t ms) const
{
    // Short waits stay as they are. Longer ones grow with the line's limit: if that is twice
    // kKeepAliveLimitMs, the wait doubles too, up to the ceiling.
    if (ms < kKeepAliveLimitMs)
        return ms;
    const std::int64_t stretched = static_cast<std::int64_t>(ms) * LineLimitMs() / kKeepAliveLimitMs;
    // A wait already above the ceiling keeps its length. The max also keeps the upper bound from
    // falling below the lower one, where clamp is undefined.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(stretched, ms, std::max(ms, kCallWaitCeilingMs)));
}

bool NetLobbyBackend::BackEndSilentFor(std::int32_t limitMs) const
{
    net::CoreLock lock;
    const net::PRUDPEndPoint* connection = secureConnection(m_pServices ? m_pServices->GetCredentials() : nullptr);
    // No connection, or one that has received nothing yet, counts as silent, so that the caller's
    // own waited time decides.
    if (!connection || connection->GetLastReceiveTime() == 0)
        return true;
    return net::Time::Difference(net::Time::GetTime(), connection->GetLastReceiveTime()) >= limitMs;
}

bool NetLobbyBackend::GapCounts(std::uint64_t then, std::uint64_t now) const
{
    // A short step counts without question. A long one counts only if m_standStill saw no
    // standstill in it, or a paused game would blame the back end for its own pause.
    return net::Time::Difference(now, then) < lobbyLimitMs(kKeepAliveGapMs) || !m_standStill.StoodStillSince(then, now);
}

namespace {

net::UDPTransport* transport()
{
    net::Network* network = net::Network::GetInstance();
    return network ? network->GetTransport() : nullptr;
}

}  // namespace

void NetLobbyBackend::StartWatchingStateCall()
{
    // Both times start together, so that nothing from an earlier login or creation is counted
    // against this one.
    m_tStateCallSent = m_tStateCallStep = net::Time::GetTime();
    m_iStateCallWaited = 0;
    m_stateCallHearing.Start(m_tStateCallSent);
}

void NetLobbyBackend::WatchStateCall()
{
    // A call that has ended is left to its completion event, which sets the state; only one still
    // in progress can be given up here.
    if ((m_uiState != LoginSent && m_uiState != AccountSent) || !m_pStateCall ||
        m_pStateCall->GetState() != net::CallContext::CallInProgress || m_bBackEndLost)
        return;
    const net::TimeValue now = net::Time::GetTime();
    if (GapCounts(m_tStateCallStep, now))
        m_iStateCallWaited += net::Time::Difference(now, m_tStateCallStep);
    m_tStateCallStep = now;
    // Every connection of a login or a creation goes to the back end: the
    // latest that any of them heard, and the slowest line among them, kept
    // over the call's wait.
    net::UDPTransport* udp = transport();
    const net::PRUDPStream::Hearing hearing =
        udp ? udp->GetHearing(net::BackEndServices::kStreamType) : net::PRUDPStream::Hearing{};
    m_stateCallHearing.Take(hearing.lastReceive, hearing.roundTripTimeout);
    // Until something is heard after the sending, there is no round trip to reckon with, and the
    // fixed kFirstWordLimitMs holds.
    const std::int32_t limit = lobbyLimitMs(m_stateCallHearing.HeardSinceSent()
                                                ? LineLimitFor(m_stateCallHearing.roundTripTimeout)
                                                : kFirstWordLimitMs);
    // The back end is kept while either the counted wait or the time since its last word is below
    // the limit.
    if (m_iStateCallWaited < limit || net::Time::Difference(now, m_stateCallHearing.heard) < limit)
        return;
    const bool login = m_uiState == LoginSent;
    MarkBackEndLost(login ? "loginUnanswered" : "accountUnanswered", m_iStateCallWaited, limit);
    // Its end, whenever it comes, changes nothing; the connections are given
    // up, so that the job behind it ends now rather than at its time-out.
    TrackStateCall(nullptr);
    if (udp)
        udp->FaultConnections(net::BackEndServices::kStreamType, net::PRUDPEndPoint::FaultTimeout);
    SetError(lobbyLostErrorCode, lobbyLostMessageId);
    SetState(login ? LoginFailed : AccountFailed);
}

// Keeps one account look-up going at a time while the services are connected, as a sign of life.
// m_pKeepAliveCall takes over the reference from NewCall, so a call that was sent is not released
// here.
void NetLobbyBackend::KeepAlive()
{
    const bool lost = CountKeepAliveWait();
    if (lost || m_uiState != ServicesConnected || m_bBackEndLost || !IsLoggedIn()) {
        ForgetKeepAlive();
        return;
    }
    const net::TimeValue now = net::Time::GetTime();
    if (m_pKeepAliveCall)
        return;
    // A sent time of 0 means that nothing was asked since the last reset, so the first ask goes
    // out at once. The interval runs from one sending to the next, not from the answer.
    if (m_tKeepAliveSent != 0 && net::Time::Difference(now, m_tKeepAliveSent) < lobbyLimitMs(kKeepAliveIntervalMs))
        return;
    auto* accounts = static_cast<net::AccountManagementClient*>(m_apClients[AccountManagementIndex]);
    if (!accounts || !accounts->IsBound())
        return;
    LobbyCallContext* call = NewCall();
    if (accounts->CallLookUpAccount(call, GetOwnPID(), &call->text)) {
        m_pKeepAliveCall = call;
        m_tKeepAliveSent = now;
        m_iKeepAliveWaited = 0;
        return;
    }
    // Not sent: the connection is gone, which the services' check finds.
    call->ReleaseRef();
}

void NetLobbyBackend::AskWhileWaiting()
{
    // An answer taken here is not looked at again by the tick: the wait's
    // own watch of the back end's silence stands for it.
    if (m_pKeepAliveCall && m_pKeepAliveCall->GetState() != net::CallContext::CallInProgress) {
        // The completion's event has its own reference; when Tick reaches it, its serial matches
        // no tracked call.
        m_pKeepAliveCall->ReleaseRef();
        m_pKeepAliveCall = nullptr;
    }
    KeepAlive();
}

// True means that the call has ended, not that it succeeded, so callers check the outcome as well.
// After false the call may still be running.
bool NetLobbyBackend::WaitForAnswer(net::CallContext* call, std::int32_t ms)
{
    if (!call)
        return false;
    // In slices: time this game stood still does not count. The keep-alive's
    // ask waits meanwhile too: when its time runs out the back end is lost,
    // and the call ends with its connection.
    // On a slow line the wait stretches, and the back end is lost only once
    // it has been silent for the line's limit.
    constexpr std::int32_t sliceMs = 100;
    // The whole wait is fixed here from the line as it is at the start, and then scaled.
    const std::int32_t limit = lobbyLimitMs(CallWaitMs(ms));
    const bool watches = ms >= kKeepAliveLimitMs;
    std::int64_t waited = 0;
    net::TimeValue last = net::Time::GetTime();
    while (waited < limit) {
        const std::int32_t slice = static_cast<std::int32_t>(std::min<std::int64_t>(limit - waited, sliceMs));
        if (call->Wait(slice))
            return true;
        // The back end was just lost and its connections faulted, so a zero wait only tells
        // whether the call has ended by now.
        if (CountKeepAliveWait())
            return call->Wait(0);
        if (watches)
            AskWhileWaiting();
        const net::TimeValue now = net::Time::GetTime();
        // After a standstill only the slice is charged: a pause of ten minutes costs this wait at
        // most 100 ms.
        waited += GapCounts(last, now) ? net::Time::Difference(now, last) : slice;
        last = now;
        // Worked out anew in each slice, because the round trip may have changed since the wait
        // began.
        const std::int32_t lineLimit = lobbyLimitMs(LineLimitMs());
        if (watches && waited >= lineLimit && call->GetState() == net::CallContext::CallInProgress &&
            m_uiState == ServicesConnected && !m_bBackEndLost && BackEndSilentFor(lineLimit)) {
            LoseBackEnd("callUnanswered", waited, lineLimit);
            return call->Wait(0);
        }
    }
    return false;
}

void NetLobbyBackend::ForgetStationURL()
{
    // The connection id finds this login's entries among the local addresses. After a successful
    // logout m_pCredentials is null, the id is 0 and nothing is removed.
    const std::uint32_t connection = m_pServices && m_pCredentials ? m_pCredentials->m_uiConnectionID : 0;
    net::Network* network = net::Network::GetInstance();
    if (connection == 0 || !network)
        return;
    net::StationURLList own;
    // The loop goes over a list of its own, so removing addresses from the network does not
    // disturb it.
    network->GetLocalURLs(own);
    for (const net::StationURL& url : own)
        if (url.GetGXCID() == connection)
            network->RemoveLocalURL(url);
}

void NetLobbyBackend::ForgetKeepAlive()
{
    if (m_pKeepAliveCall)
        m_pKeepAliveCall->ReleaseRef();
    m_pKeepAliveCall = nullptr;
    m_tKeepAliveSent = 0;
    m_iKeepAliveWaited = 0;
}

void NetLobbyBackend::MarkBackEndLost(const char* reason, std::int64_t waitedMs, std::int64_t limitMs)
{
    // What this side knew of the line: a back end that went quiet and a
    // transport of ours that stopped turning look alike from here.
    std::int64_t heardMs = -1, passMs = -1;
    std::size_t unanswered = 0;
    {
        net::CoreLock lock;
        const net::TimeValue now = net::Time::GetTime();
        net::PRUDPEndPoint* connection = secureConnection(m_pServices ? m_pServices->GetCredentials() : nullptr);
        if (connection && connection->GetLastReceiveTime() != 0) {
            heardMs = net::Time::Difference(now, connection->GetLastReceiveTime());
            unanswered = connection->GetSlidingWindow().GetCount();
        }
        if (const net::UDPTransport* udp = transport(); udp && udp->GetLastPassTime() != 0)
            passMs = net::Time::Difference(now, udp->GetLastPassTime());
    }
    // A heardMs or passMs of -1 means that there was no time to measure from, not that something
    // was heard just now.
    EventLine("netBackEndLost")
        .add("reason", reason)
        .add("waitedMs", waitedMs)
        .add("limitMs", limitMs)
        .add("heardMs", heardMs)
        .add("unanswered", static_cast<std::int64_t>(unanswered))
        .add("passMs", passMs);
    debugOutputPrintf("The back end is lost (%s after %lld ms of %lld; heard %lld ms ago, unanswered packets %zu, "
                      "the transport's last pass %lld ms ago)\n",
                      reason, static_cast<long long>(waitedMs), static_cast<long long>(limitMs),
                      static_cast<long long>(heardMs), unanswered, static_cast<long long>(passMs));
    // Cleared by the next login that succeeds, in TakeCredentials, and by Shutdown.
    m_bBackEndLost = true;
}

void NetLobbyBackend::LoseBackEnd(const char* reason, std::int64_t waitedMs, std::int64_t limitMs)
{
    // Marked before the connections are dropped, so that RecordError ignores the failures of the
    // calls that end with them and the text set next stays.
    MarkBackEndLost(reason, waitedMs, limitMs);
    SetError(lobbyLostErrorCode, lobbyLostMessageId);
    ForgetKeepAlive();
    UnbindServices();
    DropConnection();
}

void NetLobbyBackend::DropConnection()
{
    net::CoreLock lock;
    net::Credentials* credentials = m_pServices ? m_pServices->GetCredentials() : nullptr;
    if (!credentials)
        return;
    // Each of the login's connections is faulted, so that calls waiting on them end soon. A null
    // end point fails the casts and is passed over.
    for (net::EndPoint* endPoint : {credentials->GetAuthenticationEndPoint(), credentials->GetSecureEndPoint(),
                                    credentials->GetSpecialEndPoint()}) {
        if (auto* secure = dynamic_cast<net::SecureEndPoint*>(endPoint))
            endPoint = secure->GetInner();
        if (auto* connection = dynamic_cast<net::PRUDPEndPoint*>(endPoint))
            connection->Fault(net::PRUDPEndPoint::FaultTimeout);
    }
}

void NetLobbyBackend::TakeCredentials(LobbyCallContext* call)
{
    // Borrowed, not owned: the lobby sets this pointer to null after a logout and does not delete
    // it.
    m_pCredentials = call ? call->credentials : nullptr;
    if (!m_pCredentials)
        return;
    ++m_uiLoginCount;
    m_bBackEndLost = false;
    ForgetKeepAlive();
}

void NetLobbyBackend::TakeResults(LobbyCallContext* call)
{
    net::CoreLock lock;
    m_pResults->Clear();
    // Swapped rather than copied, so the call is left with the emptied list.
    m_pResults->Swap(call->results);
}

// Compares the serial with the keep-alive, the state call and the query, in that order. The event
// of a call that was replaced or forgotten matches none of them.
void NetLobbyBackend::ApplyCompletion(const Event& event)
{
    if (m_pKeepAliveCall && event.serial == m_pKeepAliveCall->serial) {
        const std::int64_t waited = m_iKeepAliveWaited;
        m_pKeepAliveCall->ReleaseRef();
        m_pKeepAliveCall = nullptr;
        const std::uint32_t state = event.call ? event.call->GetState() : net::CallContext::CallFailure;
        if (!AnsweredByBackEnd(state, event.outcome) && m_uiState == ServicesConnected && !m_bBackEndLost)
            LoseBackEnd(event.outcome == net::BackEndCode::kNotAuthenticated ? "unknownLogin" : "connectionEnded",
                        waited);
        return;
    }
    if (m_pStateCall && event.serial == m_pStateCall->serial) {
        // The state tells which call this was. One that was waited for, or cancelled, has moved
        // the state on already and falls to the default.
        switch (m_uiState) {
        case AccountSent:
            {
                net::CoreLock lock;
                m_vServerKeySeen = event.call->serverKey;
            }
            // The failure's own words, as a synchronous creation has them.
            if (!event.success)
                RecordError(event.outcome);
            SetState(event.success ? AccountCreated : AccountFailed);
            break;
        case LoginSent:
            if (event.success)
                TakeCredentials(event.call);
            SetState(event.success ? LoggedIn : LoginFailed);
            if (!event.success)
                RecordError(event.outcome);
            TakeLoginTrust(event.call, event.success);
            return;
        case LogoutSent:
            if (event.success)
                m_pCredentials = nullptr;
            SetState(event.success ? LoggedOut : LogoutFailed);
            break;
        default:
            return;
        }
        if (!event.success)
            RecordError(event.outcome);
        return;
    }
    // The answer is taken only while the query is still waited for; ResetQuery and a finished
    // synchronous wait have left QuerySent.
    if (m_pQueryCall && event.serial == m_pQueryCall->serial && m_uiState == ServicesConnected &&
        m_uiQueryState == QuerySent) {
        if (event.success) {
            TakeResults(event.call);
            SetQueryState(QueryReady);
        } else {
            SetQueryState(QueryFailed);
            RecordError(event.outcome);
        }
    }
}

void NetLobbyBackend::ReleasePendingPrototypes()
{
    // The list owns one reference for each prototype that has not been handed to the match-making
    // client.
    for (net::Gathering* prototype : m_vPendingPrototypes)
        prototype->ReleaseRef();
    m_vPendingPrototypes.clear();
}

void NetLobbyBackend::Init()
{
    ClearError();
    SetState(Idle);
    net::ProcessSettings().useThreads.store(true);
    // A match's session: a racer whose game went silent is dropped, and the
    // other told, within seconds.
    net::StreamSettings::GetSettings(1).SetEndPointTimeOut(netMatchSessionTimeOutMs);
    net::StreamSettings::GetSettings(6).SetEndPointTimeOut(netMatchSessionTimeOutMs);
    net::StreamSettings::GetSettings(2).SetEndPointTimeOut(60000);
    net::StreamSettings::GetSettings(3).SetEndPointTimeOut(60000);
    // Leaving a match ends the session on the main thread: a racer that has
    // gone without a goodbye holds the teardown only a few seconds.
    net::ProductFacade::SetTerminationTimeout(kLeaveTerminationMs);
    net::ProductFacade::SetStationTimeout(0);
    // The cars' stream carries an update of each car every frame.
    net::StreamSettings::GetSettings(clientCarStreamType).SetWindowSize(128);
    net::StreamSettings::GetSettings(clientCarStreamType).SetResendFactors(1.0f, 1.0f, 50);
    m_strUserName.clear();
    net::BackEndServices::SetAccessKey(kAccessKey);
    // The layer's lines and its warnings go to the debugger output: the
    // player's terminal stays quiet online.
    net::Log::GetInstance().SetDevice(new net::DebuggerLogDevice);
    net::TraceLog::GetInstance().SetDevice(new net::DebuggerLogDevice);
    ReleasePendingPrototypes();
    // Services left from an earlier Init are kept.
    if (!m_pServices)
        m_pServices = new net::BackEndServices;
    m_pServices->SetLoginTimeout(kLoginTimeoutMs);
    if (StartSession()) {
        m_standStill.Start();
        SetState(Initialised);
        return;
    }
    // After a failed start neither the core nor the services remain. Login and CreateAccount test
    // m_pServices and then refuse with their NotPossible states.
    delete m_pCore;
    m_pCore = nullptr;
    delete m_pServices;
    m_pServices = nullptr;
}

bool NetLobbyBackend::StartSession()
{
    // A core already there is kept, so a repeated call only makes sure of the worker thread and
    // the port.
    if (!m_pCore) {
        net::ProcessSettings().useThreads.store(true);
        net::SetApplicationRegistrationHook(&onlineRegisterModules);
        m_pCore = new net::MPCore;
        if (!m_pCore->GetFacade() || !m_pCore->GetFacade()->IsValid()) {
            delete m_pCore;
            m_pCore = nullptr;
            return false;
        }
    }
    if (net::Scheduler* scheduler = net::Scheduler::GetCurrent())
        if (!scheduler->HasWorkerThread())
            scheduler->StartWorkerThread();
    OpenStationPort();
    return true;
}

void NetLobbyBackend::OpenStationPort()
{
    // The back-end streams and a match's session share one port: the one
    // the back end knows this station by, which it hands to the other
    // racer. Opened before the login (which takes the first port there is)
    // and kept as the default, so that the session finds the same socket.
    net::Network* network = net::Network::GetInstance();
    net::UDPTransport* transport = network ? network->GetTransport() : nullptr;
    // With a primary port open already, the socket and the default port stay as they are.
    if (!transport || transport->GetPrimaryPort() != 0)
        return;
    std::uint16_t opened = 0;
    // Tries the default port first and then 0, which asks for any free one; the port that was
    // opened becomes the new default.
    if (transport->OpenPort(net::GetDefaultPort(), &opened, true, 0) || transport->OpenPort(0, &opened, true, 0))
        net::SetDefaultPort(opened);
}

void NetLobbyBackend::StopSession()
{
    delete m_pCore;
    m_pCore = nullptr;
    // The facade's teardown stops the worker; the login still needs one.
    if (m_pServices)
        if (net::Scheduler* scheduler = net::Scheduler::GetCurrent())
            if (!scheduler->HasWorkerThread())
                scheduler->StartWorkerThread();
}

// Without synchronous, true means only that the request was sent; the outcome shows later as
// AccountCreated or AccountFailed. With it, the result is that of the finished call.
bool NetLobbyBackend::CreateAccount(const char* userName, const char* password, const char* email,
                                    bool synchronous)
{
    if (!m_pServices) {
        SetState(AccountNotPossible);
        return false;
    }
    ClearError();
    SetState(AccountStarted);
    LobbyCallContext* call = NewCall();
    TrackStateCall(call);
    const bool started = net::AccountManagementClient::RegisterNewAccount(
        call, kGuestPassword, m_strServiceHost.c_str(), m_uiServicePort, userName ? userName : "",
        password ? password : "", accountValue, email ? email : "", m_vPinnedKey, &call->serverKey);
    bool result = false;
    if (!started) {
        RecordError(call->GetOutcome().GetReturnCode());
        SetState(AccountFailed);
    } else {
        m_strUserName = userName ? userName : "";
        SetState(AccountSent);
        StartWatchingStateCall();
        if (!synchronous) {
            result = true;
        } else {
            result = call->Wait(lobbyLimitMs(CallWaitMs(kCallWaitMs))) && succeeded(call);
            // While the call is in progress its job may still write serverKey, so the key is read
            // only after the end, under the lock.
            if (call->GetState() != net::CallContext::CallInProgress) {
                net::CoreLock lock;
                m_vServerKeySeen = call->serverKey;
            }
            SetState(result ? AccountCreated : AccountFailed);
        }
    }
    call->ReleaseRef();
    return result;
}

// Without synchronous, true means that the login is under way, and Tick brings LoggedIn or
// LoginFailed. With it, the credentials are taken before the method returns.
bool NetLobbyBackend::Login(const char* userName, const char* password, bool synchronous)
{
    // m_pCredentials holds one login, so a second is refused until the first has been logged out.
    if (!m_pServices || (m_pCredentials && m_pServices->IsLoggedIn())) {
        SetState(LoginNotPossible);
        return false;
    }
    ClearError();
    SetState(LoginStarted);
    LobbyCallContext* call = NewCall();
    TrackStateCall(call);
    // Has to be set before the look-up below, which finds the device token by this name and the
    // back end's.
    m_strUserName = userName ? userName : "";
    call->trust.pinnedKey = m_vPinnedKey;
    call->trust.deviceToken = DeviceTokens_Find(BackEndName(), m_strUserName);
    const bool started = m_pServices->Login(call, nullptr, userName ? userName : "", password ? password : "",
                                            m_strServiceHost.c_str(), m_uiServicePort, &call->credentials, nullptr,
                                            nullptr, &call->trust);
    bool result = false;
    if (!started) {
        RecordError(call->GetOutcome().GetReturnCode());
        SetState(LoginFailed);
    } else {
        m_strUserName = userName ? userName : "";
        SetState(LoginSent);
        StartWatchingStateCall();
        if (!synchronous) {
            result = true;
        } else {
            // The login may take its whole time-out: the wait covers it, and a
            // login still running after it is ended, so that no credentials
            // outlive a failure that was reported.
            const std::int32_t waitMs = static_cast<std::int32_t>(m_pServices->GetLoginTimeout()) + kLoginWaitMarginMs;
            // kCallWaitMs is the floor for a login time-out that was set shorter.
            const bool finished = call->Wait(lobbyLimitMs(waitMs > kCallWaitMs ? waitMs : kCallWaitMs));
            result = finished && succeeded(call);
            if (result)
                TakeCredentials(call);
            else if (!finished)
                TerminateLogin();
            SetState(result ? LoggedIn : LoginFailed);
            if (result)
                TakeLoginTrust(call, true);
        }
    }
    call->ReleaseRef();
    return result;
}

void NetLobbyBackend::TerminateLogin()
{
    // A plain context without the lobby's callback, so that its end queues no event and the state
    // is left to the caller.
    auto* call = new net::CallContext;
    if (m_pServices->Terminate(call))
        call->Wait(lobbyLimitMs(kLogoutWaitMs));
    call->ReleaseRef();
}

bool NetLobbyBackend::Logout(bool synchronous)
{
    // A lost back end answers no logout: none is waited for.
    if (!m_pServices || !m_pCredentials || !m_pServices->IsLoggedIn() || m_bBackEndLost) {
        SetState(LogoutNotNeeded);
        return false;
    }
    m_strUserName.clear();
    ClearError();
    SetState(LogoutStarted);
    // The clients are unbound before the credentials they were bound with are logged out.
    UnbindServices();
    LobbyCallContext* call = NewCall();
    TrackStateCall(call);
    bool result = false;
    if (!m_pServices->Logout(call, m_pCredentials)) {
        SetState(LogoutFailed);
    } else {
        SetState(LogoutSent);
        if (!synchronous) {
            result = true;
        } else {
            result = call->Wait(lobbyLimitMs(kLogoutWaitMs)) && succeeded(call);
            if (result)
                m_pCredentials = nullptr;
            SetState(result ? LoggedOut : LogoutFailed);
        }
    }
    call->ReleaseRef();
    return result;
}

void NetLobbyBackend::CancelLogin()
{
    if (!m_pServices || !m_pServices->IsLoginPending() || (m_uiState != LoginStarted && m_uiState != LoginSent))
        return;
    m_strErrorText.clear();
    // Leaving LoginSent before the login is ended matters: its completion then falls to the
    // default case in ApplyCompletion and is not shown as a failed login.
    SetState(CancellingLogin);
    TerminateLogin();
    SetState(LoginCancelled);
}

net::ServiceClient* NetLobbyBackend::CreateServiceClient(std::uint32_t index)
{
    if (index >= ClientCount)
        return nullptr;
    // A client is made once and kept over later logins, which only bind it again.
    if (m_apClients[index])
        return m_apClients[index];
    net::ServiceClient* client = nullptr;
    switch (index) {
    case AccountManagementIndex: client = new net::AccountManagementClient; break;
    case MatchMakingIndex: client = new net::MatchMakingClient; break;
    case CompetitionIndex:
        // Gets the match-making client as it is at this moment; one created later is not passed
        // on.
        client = new net::CompetitionClient(static_cast<net::MatchMakingClient*>(m_apClients[MatchMakingIndex]));
        break;
    case Kind13Index: client = new net::ServiceClientKind13; break;
    case ConnectivityTesterIndex: client = new net::GXConnectivityTester; break;
    case Kind10Index: client = new net::ServiceClientKind10; break;
    case MessagingIndex: client = new net::MessagingClient(true); break;
    default: break;
    }
    m_apClients[index] = client;
    return client;
}

bool NetLobbyBackend::CreateNotificationHandler()
{
    if (!m_pHandler)
        m_pHandler = new LobbyNotificationHandler(this);
    // Registers once, and only under a login; after a refusal the next call tries again.
    if (!m_bHandlerRegistered && m_pServices && m_pCredentials && m_pServices->IsLoggedIn()) {
        net::CoreLock lock;
        m_bHandlerRegistered = m_pServices->RegisterNotificationHandler(m_pHandler);
    }
    // True says that the handler exists, not that it is registered.
    return m_pHandler != nullptr;
}

bool NetLobbyBackend::CreateClientProtocol()
{
    auto* matchMaking = GetMatchMakingClient();
    // A protocol already registered is kept, and without a match-making client there is nothing to
    // register it on.
    if (!matchMaking || m_pClientProtocol)
        return m_pClientProtocol != nullptr;
    auto* protocol = new ClientProtocol;
    if (!matchMaking->RegisterProtocolWithID(protocol, ClientProtocol::kProtocolID)) {
        // Registered without an end point, it still would hold the id.
        net::CoreLock lock;
        matchMaking->UnregisterProtocol(protocol);
        protocol->ReleaseRef();
        return false;
    }
    m_pClientProtocol = protocol;
    return true;
}

bool NetLobbyBackend::ConnectServices(std::uint32_t mask)
{
    ClearError();
    SetState(ConnectingServices);
    SetState(CreatingClients);
    CreateNotificationHandler();
    bool ok = true;
    // Stops at the first client that cannot be bound. Those bound before it stay bound until
    // UnbindServices.
    for (std::uint32_t i = 0; ok && i < ClientCount; ++i) {
        // Bit i of the mask asks for the client with index i, so a mask of 5 takes indices 0 and
        // 2.
        if (!(mask & (1u << i)))
            continue;
        net::ServiceClient* client = CreateServiceClient(i);
        ok = client && client->Bind(m_pCredentials);
        // Prototypes added earlier are registered once match-making is bound. A refused one is
        // released; the reference of an accepted one is left with the client. The list ends empty
        // either way.
        if (ok && i == MatchMakingIndex) {
            for (net::Gathering* prototype : m_vPendingPrototypes)
                if (!net::MatchMakingClient::RegisterGatheringPrototype(prototype))
                    prototype->ReleaseRef();
            m_vPendingPrototypes.clear();
        }
    }
    if (ok && m_apClients[MatchMakingIndex])
        ok = CreateClientProtocol();
    if (!ok) {
        SetError(lobbyServicesErrorCode, lobbyServicesMessageId);
        SetState(ServicesFailed);
        return false;
    }
    SetState(ServicesConnected);
    return true;
}

void NetLobbyBackend::UnbindServices()
{
    // The clients stay in m_apClients for the next login, while the protocol is released below and
    // made anew by ConnectServices.
    for (net::ServiceClient* client : m_apClients)
        if (client && client->IsBound())
            client->Unbind();
    if (m_pClientProtocol) {
        if (auto* matchMaking = GetMatchMakingClient()) {
            net::CoreLock lock;
            matchMaking->UnregisterProtocol(m_pClientProtocol);
        }
        m_pClientProtocol->ReleaseRef();
        m_pClientProtocol = nullptr;
    }
}

bool NetLobbyBackend::QueryGatherings(const char* whereClause, bool fromEnd, bool synchronous)
{
    // One query at a time: a second is refused without touching the state or the results of the
    // first.
    if (m_uiQueryState == QuerySent)
        return false;
    SetQueryState(QueryIdle);
    m_pResults->Clear();
    net::MatchMakingClient* matchMaking = GetMatchMakingClient();
    if (!m_pServices || m_uiState != ServicesConnected || !matchMaking || !matchMaking->IsBound()) {
        SetQueryState(QueryNotPossible);
        return false;
    }
    LobbyCallContext* call = NewCall();
    TrackQueryCall(call);
    net::ResultRange range;
    range.offset = fromEnd ? -1 : 0;
    range.count = kQueryCount;
    bool result = false;
    if (!matchMaking->CallFindGatherings(call, net::String(whereClause ? whereClause : ""), range, &call->results)) {
        RecordError(call->GetOutcome().GetReturnCode());
        SetQueryState(QueryFailed);
    } else {
        SetQueryState(QuerySent);
        if (!synchronous) {
            result = true;
        } else {
            result = WaitForAnswer(call, kCallWaitMs) && succeeded(call);
            if (result)
                TakeResults(call);
            // Leaving QuerySent also shuts out the call's own event, and a late answer after the
            // wait has run out.
            SetQueryState(result ? QueryReady : QueryFailed);
        }
    }
    call->ReleaseRef();
    return result;
}

bool NetLobbyBackend::QueryRankings(const char* description, bool synchronous)
{
    std::string where = "WHERE type='Ranking'";
    if (description) {
        // A quote inside the text is doubled, so it stays the text's own.
        where += " AND description='";
        // The text Driver's Cup goes out as Driver''s Cup.
        for (const char* c = description; *c; ++c)
            where += *c == '\'' ? std::string("''") : std::string(1, *c);
        where += "'";
    }
    return QueryGatherings(where.c_str(), false, synchronous);
}

bool NetLobbyBackend::TakeQueryResults(net::TypedRecordList** out)
{
    // The list is handed out even when the return is false. It stays the lobby's, and the next
    // query or ResetQuery clears it.
    if (out)
        *out = m_pResults;
    if (m_uiQueryState != QueryReady)
        return false;
    // Back to idle, so that one set of results is reported as ready only once.
    SetQueryState(QueryIdle);
    return true;
}

// A query on its way is not stopped, but its answer is ignored, because the query state is no
// longer QuerySent.
void NetLobbyBackend::ResetQuery()
{
    m_pResults->Clear();
    SetQueryState(QueryIdle);
}

void NetLobbyBackend::AddGatheringPrototype(net::Gathering* prototype)
{
    // Takes over the caller's reference without acquiring another. Init releases the pending list,
    // so prototypes have to be added after it and before ConnectServices.
    if (prototype)
        m_vPendingPrototypes.push_back(prototype);
}

void NetLobbyBackend::DestroyClients()
{
    // The competition client refers to the match-making client: it goes first.
    static constexpr std::uint32_t order[] = {CompetitionIndex, AccountManagementIndex, MatchMakingIndex, Kind13Index,
                                              ConnectivityTesterIndex, Kind10Index, MessagingIndex};
    for (std::uint32_t index : order) {
        delete m_apClients[index];
        m_apClients[index] = nullptr;
    }
}

// Brings the lobby back to Idle, so that Init can run again. The order counts: a pending login
// ends first, the clients go before the logout, the handler is unregistered while the services
// still exist, and the core goes before the services.
void NetLobbyBackend::Shutdown()
{
    ClearError();
    CancelLogin();
    UnbindServices();
    DestroyClients();
    if (m_pSecondHeld) {
        m_pSecondHeld->Stop();
        delete m_pSecondHeld;
        m_pSecondHeld = nullptr;
    }
    delete m_pFirstHeld;
    m_pFirstHeld = nullptr;
    // Waited for here, since the events that would bring an asynchronous answer are dropped below.
    Logout(true);
    if (m_pHandler) {
        if (m_pServices && m_bHandlerRegistered) {
            net::CoreLock lock;
            m_pServices->UnregisterNotificationHandler(m_pHandler);
        }
        delete m_pHandler;
    }
    m_pHandler = nullptr;
    m_bHandlerRegistered = false;
    m_strUserName.clear();
    delete m_pMatchObject;
    m_pMatchObject = nullptr;
    // A login the logout could not end is terminated here, within a bound,
    // rather than by the services' own unbounded wait.
    ForgetStationURL();
    if (m_pServices && m_pServices->GetCredentials())
        TerminateLogin();
    StopSession();
    delete m_pServices;
    m_pServices = nullptr;
    m_pCredentials = nullptr;
    TrackStateCall(nullptr);
    TrackQueryCall(nullptr);
    ForgetKeepAlive();
    m_bBackEndLost = false;
    m_tLastStep = 0;
    m_standStill.Stop();
    // Throws away what the teardown itself queued, such as the logout's completion, and gives back
    // the references.
    DropEvents();
    ClearError();
    m_pResults->Clear();
    SetQueryState(QueryIdle);
    ReleasePendingPrototypes();
    SetState(Idle);
}

net::MatchMakingClient* NetLobbyBackend::GetMatchMakingClient() const
{
    // The cast relies on CreateServiceClient, which puts a client of this type at this index;
    // before that the result is null.
    return static_cast<net::MatchMakingClient*>(m_apClients[MatchMakingIndex]);
}

net::AuthenticationClient* NetLobbyBackend::GetAuthenticationClient() const
{
    return m_pServices ? m_pServices->GetAuthenticationClient() : nullptr;
}

net::SecureConnectionClient* NetLobbyBackend::GetSecureConnectionClient() const
{
    return m_pServices ? m_pServices->GetSecureConnectionClient() : nullptr;
}

bool NetLobbyBackend::IsLoggedIn() const
{
    return m_pServices && m_pCredentials && m_pServices->IsLoggedIn();
}

std::uint32_t NetLobbyBackend::GetOwnPID() const
{
    // 0 stands for no login.
    return IsLoggedIn() ? m_pCredentials->m_uiPrincipalID : 0;
}
