/*
 * Carries the online pages' requests to the lobby back end and their outcomes back to the pages. A
 * request writes netLobbyFlow and, for a match, netLobbyAction; for account creation and search a
 * poll run each frame then moves the flow through ready and waiting, and a hook is told how it
 * ended. Both polls work on the one flow word, so a new request takes the place of one still
 * running. The look-ups near the end leave the flow alone and hold up their caller for a bounded
 * time instead. NetLobby_Start has to come first, because it gives the back end its host, key and
 * port before Init.
 */
#include "online/net_lobby.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/loop/clocks.h"
#include "kit/settings/settings.h"
#include "car/parts/car_parts.h"
#include "car/online_race.h"
#include "car/race.h"
#include "career/career_record.h"
#include "kit/settings/options_record.h"
#include "career/track_settings_page.h"
#include "kit/draw2d/message_table.h"
#include "net/runtime/call_context.h"
#include "net/runtime/globals.h"
#include "net/runtime/result.h"
#include "net/services/accounts/account_management.h"
#include "net/services/clients/authentication_client.h"
#include "net/services/matchmaking/match_making_client.h"
#include "net/services/tickets/public_seal.h"
#include "net/transport/network.h"
#include "net/transport/udp_transport.h"
#include "kit/settings/league_pass.h"
#include "online/lobby/lobby_clock.h"
#include "online/lobby/net_lobby_backend.h"
#include "menu/menu_quit.h"
#include "career/menu_pause.h"
#include "online/match/match_panel_link.h"

std::int32_t netLobbyFlow;
std::int32_t netLobbyAction;
NetLobbyRequestFlags netLobbyRequest;
std::int32_t netLobbyErrorOverrideCode;
const char* netLobbyErrorOverrideText;
char netLobbyErrorBuffer[256];
std::int64_t netLobbySearchStart;
MatchEntry netMatchSelected;
std::int32_t netLobbyRequestWords[3];
NetLobbyTexts netLobbyTexts;
void (*netLobbyAccountResultHook)(bool success);
void (*netLobbySearchResultHook)(bool ready);

namespace {

// The three numbers are filled in by NetMatch_SearchMatches in this order: car class, difficulty,
// league id. A change to the conditions here needs the same change to the arguments there.
constexpr const char* searchQuery =
    "LEFT JOIN ZEPTOnlineGame ON Gatherings.id=ZEPTOnlineGame.id WHERE Gatherings.id IS NOT NULL AND "
    "ZEPTOnlineGame.id IS NOT NULL AND type='ZEPTOnlineGame' AND m_CarType=%d AND m_Difficulty=%d AND m_data=%d "
    "AND state=0";

NetLobbyBackend& lobby()
{
    return NetLobbyBackend::GetInstance();
}

void clearRequestWords()
{
    std::memset(netLobbyRequestWords, 0, sizeof netLobbyRequestWords);
}

void clearRequestFlags()
{
    netLobbyRequest = NetLobbyRequestFlags{};
}

void reportAccount(bool success)
{
    if (netLobbyAccountResultHook)
        netLobbyAccountResultHook(success);
}

void reportSearch(bool ready)
{
    if (netLobbySearchResultHook)
        netLobbySearchResultHook(ready);
}

// The flow reads failed while the hook runs and goes idle afterwards, so the next poll does not
// report the same failure again.
void failAccount()
{
    netLobbyFlow = NetLobbyFlowFailed;
    reportAccount(false);
    netLobbyFlow = NetLobbyFlowIdle;
}

// Everything is cleared before the hook hears of the failure, so a new search requested from
// inside the hook is not wiped out by this clean-up.
void endSearch()
{
    netLobbyFlow = NetLobbyFlowIdle;
    lobby().ClearQueryState();
    netLobbyAction = NetLobbyActionNone;
    reportSearch(false);
}

// A port number of the settings, 0 for none.
std::uint16_t parsePort(const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole text has to be one number in range: "9000" gives 9000, while "", "90x", "0" and
    // "70000" all give 0, which the callers take as no port given.
    return end != text && *end == '\0' && value > 0 && value < 65536 ? static_cast<std::uint16_t>(value) : 0;
}

constexpr const char* hostKeySetting = "OnlineHostKey";

// The back end's key as the settings pin it: 64 hexadecimal digits. A text
// that is no key pins what no back end has, so nothing is sealed until the
// setting is mended; no setting pins nothing.
std::vector<std::uint8_t> pinnedHostKey()
{
    char text[80];
    settingsGetString(hostKeySetting, "", text, sizeof text);
    if (!text[0])
        return {};
    // KeyFromText expects the mark "seal=" in front of the digits, but the setting is stored
    // without it, so it is put back here.
    std::vector<std::uint8_t> key = net::PublicSeal::KeyFromText((std::string("seal=") + text).c_str());
    if (key.empty()) {
        std::fprintf(stderr, "zept: the setting %s is not a key of 64 hexadecimal digits\n", hostKeySetting);
        // An empty vector would mean that nothing is pinned, as for a missing setting. One byte
        // keeps a mistyped key apart from that case.
        return {0};
    }
    return key;
}

}  // namespace

// The first back end that served an account creation or a login is the one
// the game trusts from then on.
void NetLobby_RememberHostKey()
{
    char text[80];
    settingsGetString(hostKeySetting, "", text, sizeof text);
    const std::vector<std::uint8_t>& seen = lobby().GetServerKeySeen();
    // Any text in the setting stays as it is, even one that is not a key, so a pin is written once
    // and a later back end does not replace it. With no key seen yet there is nothing to write.
    if (text[0] || seen.empty())
        return;
    const std::string keyText = net::PublicSeal::KeyText(seen);
    // The mark is skipped so that the setting holds the bare digits, the form pinnedHostKey reads.
    settingsSetString(hostKeySetting, keyText.c_str() + std::strlen("seal="));
}

namespace {

// A look-up's call keeps what the answer fills, so that an answer that comes
// after the wait gave up writes into the call, never into the caller.
class LookUpCall : public net::ProtocolCallContext {
public:
    // Each look-up uses its own part: the name look-up value, the account look-up text, and the
    // participants found together with urls.
    std::uint32_t value = 0;
    bool found = false;
    net::String text;
    net::StationURLList urls;
};

// A bounded wait of a look-up: true when the call succeeded.
bool waitLookUp(net::CallContext* call)
{
    // An answer in time is not enough: the call must have ended in success, and a return code with
    // its top bit set still counts as a failure.
    return lobby().WaitForAnswer(call, onlineLookUpWaitMs) && call->GetState() == net::CallContext::CallSuccess &&
           !(call->GetOutcome().GetReturnCode() & 0x80000000u);
}

// A test bench's slow and lossy line: what this game sends is delayed by
// OnlineEmulateLatency ms plus a random part below OnlineEmulateJitter ms
// (which reorders), and dropped with the probability OnlineEmulateLoss (0 to
// 1); with OnlineEmulateIncoming=1 what it receives goes through the same
// line too. All unset, nothing is emulated.
void emulateNetwork()
{
    char text[32];
    settingsGetString("OnlineEmulateLatency", "", text, sizeof text);
    // An unset or unreadable text reads as 0 here and for the two settings below, and 0 leaves
    // that effect off.
    const long latency = std::strtol(text, nullptr, 10);
    settingsGetString("OnlineEmulateJitter", "", text, sizeof text);
    const long jitter = std::strtol(text, nullptr, 10);
    settingsGetString("OnlineEmulateLoss", "", text, sizeof text);
    const float loss = std::strtof(text, nullptr);
    settingsGetString("OnlineEmulateIncoming", "", text, sizeof text);
    const bool incoming = std::strtol(text, nullptr, 10) == 1;
    net::Network* network = net::Network::GetInstance();
    net::UDPTransport* transport = network ? network->GetTransport() : nullptr;
    // The loss test is turned round so that a value that is not a number counts as no loss. The
    // incoming switch alone changes nothing; latency, jitter or loss has to be set as well.
    if (!transport || (latency <= 0 && jitter <= 0 && !(loss > 0.0f)))
        return;
    // The second entry is null unless incoming emulation was asked for, and the loop passes over
    // it.
    for (net::NetworkEmulationSettings* line :
         {&transport->GetOutgoingEmulation(), incoming ? &transport->GetIncomingEmulation() : nullptr}) {
        if (!line)
            continue;
        // A negative number turned into an unsigned one would become a huge delay, so the value is
        // held between 0 and 10000 ms first: -5 gives 0 and 20000 gives 10000.
        line->latency = static_cast<std::uint32_t>(std::clamp(latency, 0L, 10000L));
        line->jitter = static_cast<std::uint32_t>(std::clamp(jitter, 0L, 10000L));
        // A probability above 1 is treated as none, not as a full loss: 0.2 stays 0.2, 1.5 gives
        // 0.
        line->lossProbability = loss > 0.0f && loss <= 1.0f ? loss : 0.0f;
        line->enabled = 1;
    }
}

}  // namespace

void NetLobby_Start()
{
    clearRequestWords();
    netOnline = 1;
    netOnlineStarted = 1;
    netLobbyFlow = NetLobbyFlowStart;
    NetLobbyBackend& l = lobby();
    // A back end that stands ready without error is kept as it is, so changed host, key, port or
    // emulation settings take effect only after a shutdown. One in another state is shut down and
    // set up afresh below.
    if (l.GetState() != NetLobbyBackend::Idle) {
        const std::uint32_t state = l.GetState();
        if (l.GetErrorCode() == 0 &&
            (state == NetLobbyBackend::Initialised || state == NetLobbyBackend::AccountCreated))
            return;
        l.Shutdown();
    }
    char address[256];
    settingsGetString("OnlineHost", onlineHostDefault, address, sizeof address);
    std::uint16_t servicePort = NetLobbyBackend::kServicePort;
    // The last colon splits host and port, but only when a valid port follows: "lobby:9000" gives
    // the host "lobby" and port 9000, while "lobby:abc" stays whole as the host name with the
    // usual port.
    if (char* colon = std::strrchr(address, ':')) {
        if (const std::uint16_t port = parsePort(colon + 1)) {
            servicePort = port;
            *colon = '\0';
        }
    }
    l.SetServiceHost(address, servicePort);
    l.SetPinnedServerKey(pinnedHostKey());
    // The track settings page hosts through the match from now on.
    matchHostService = MatchHostService{&NetMatch_CreateMatch, &NetMatch_UpdateRequest, &NetMatch_Leave};
    char local[16];
    settingsGetString("OnlineLocalPort", "", local, sizeof local);
    if (const std::uint16_t port = parsePort(local))
        net::SetDefaultPort(port);
    // Host, pinned key and local port are handed over before this call, so that the connection is
    // set up with them. The emulation comes after it, since it needs the network's transport and
    // does nothing without one.
    l.Init();
    emulateNetwork();
}

// May also run when online play never began: the back end is shut down only if it is not idle, and
// the rest just resets words and flags. The quit code reaches it through netLobbyShutdownHook.
void NetLobby_Shutdown()
{
    netOnline = 0;
    netLobbyFlow = NetLobbyFlowIdle;
    clearRequestWords();
    matchHostServiceOffline();
    if (lobby().GetState() != NetLobbyBackend::Idle)
        lobby().Shutdown();
    NetMatch_ResetWords();
    NetMatch_ClearHosting();
    // The race sets built from now on are the offline ones: their track
    // settings lead to their own tuning pages again.
    infoPanelLinkFlag = 0;
    onlineRaceFlag = 0;
}

void NetLobby_RequestAccountCreation()
{
    // The flag alone sends nothing. The flow starts over as well, so that the next
    // NetLobby_PollAccountCreation checks the back end's state before it acts on the flag.
    netLobbyRequest.accountCreation = 1;
    netLobbyFlow = NetLobbyFlowStart;
}

void NetLobby_PollAccountCreation()
{
    NetLobbyBackend& l = lobby();
    switch (netLobbyFlow) {
    case NetLobbyFlowStart:
        // AccountCreated is accepted too, so that another account can be made after the first
        // without starting the lobby again.
        if (l.GetState() != NetLobbyBackend::Initialised && l.GetState() != NetLobbyBackend::AccountCreated) {
            failAccount();
            return;
        }
        netLobbyFlow = NetLobbyFlowReady;
        // Goes straight on, so a request already set is sent in the same frame as the check.
        [[fallthrough]];
    case NetLobbyFlowReady:
        if (netLobbyRequest.accountCreation) {
            const bool started =
                l.CreateAccount(netLobbyTexts.userName, netLobbyTexts.password, netLobbyTexts.email, false);
            // The flags are cleared whether or not the call could be started, so one request leads
            // to one attempt.
            clearRequestFlags();
            if (started)
                netLobbyFlow = NetLobbyFlowWaiting;
            else
                failAccount();
        } else if (netLobbyRequest.clearing) {
            clearRequestFlags();
        }
        return;
    case NetLobbyFlowWaiting:
        // The back end's key is kept after a failed creation as well as a successful one. If no
        // key was seen, the call changes nothing.
        if (l.GetState() == NetLobbyBackend::AccountCreated || l.GetState() == NetLobbyBackend::AccountFailed)
            NetLobby_RememberHostKey();
        if (l.GetState() == NetLobbyBackend::AccountCreated) {
            // This state has no case of its own in the switch, so later frames do nothing and the
            // success is reported once.
            netLobbyFlow = NetLobbyFlowSucceeded;
            reportAccount(true);
        } else if (l.GetState() == NetLobbyBackend::AccountFailed ||
                   l.GetState() == NetLobbyBackend::AccountNotPossible) {
            failAccount();
        }
        return;
    case NetLobbyFlowFailed:
        reportAccount(false);
        netLobbyFlow = NetLobbyFlowIdle;
        return;
    default:
        return;
    }
}

void NetLobby_ResetRequest()
{
    netLobbyFlow = NetLobbyFlowIdle;
    clearRequestFlags();
}

void NetLobby_ResetAll()
{
    NetLobby_ResetRequest();
    netLobbyAction = NetLobbyActionNone;
}

// Tells that a request failed or that a search has its results. A successful account creation does
// not count, because the action must be one of the two searches. A failed query counts at once,
// even before NetMatch_SearchMatches has taken note of it.
bool NetLobby_IsRequestFinished()
{
    const std::uint32_t query = lobby().GetQueryState();
    if (netLobbyFlow == NetLobbyFlowFailed || query == NetLobbyBackend::QueryFailed)
        return true;
    return netLobbyFlow == NetLobbyFlowSucceeded && query == NetLobbyBackend::QueryReady &&
           (netLobbyAction == NetLobbyActionSearch || netLobbyAction == NetLobbyActionSearchAgain);
}

void NetLobby_SetIdle()
{
    netLobbyFlow = NetLobbyFlowIdle;
}

bool NetLobby_IsMatchMakingReady()
{
    net::MatchMakingClient* matchMaking = lobby().GetMatchMakingClient();
    return matchMaking && matchMaking->IsBound() && lobby().IsLoggedIn();
}

std::int32_t NetLobby_GetState()
{
    return static_cast<std::int32_t>(lobby().GetState());
}

std::int32_t NetLobby_GetErrorCode()
{
    // The code 0 means that no override is set, so an override cannot be used to hide an error of
    // the lobby.
    return netLobbyErrorOverrideCode ? netLobbyErrorOverrideCode : lobby().GetErrorCode();
}

// Takes the first text there is: the override, the lobby's own, the system's last error, then a
// stock message. The pointer belongs to its source or to the shared buffer, which a later call may
// overwrite, so callers should use it at once and not keep it.
const char* NetLobby_GetErrorText()
{
    if (netLobbyErrorOverrideText)
        return netLobbyErrorOverrideText;
    if (!lobby().GetErrorText().empty())
        return lobby().GetErrorText().c_str();
    netLobbyErrorBuffer[0] = '\0';
    // Error 0's text says the operation succeeded: a failure never shows it.
    if (const std::uint32_t code = net::SystemError::GetLastErrorCode())
        net::SystemError::GetErrorString(code, netLobbyErrorBuffer, sizeof netLobbyErrorBuffer);
    // No text for what went wrong: never an empty box.
    if (netLobbyErrorBuffer[0] == '\0')
        return getMessageString(245);
    return netLobbyErrorBuffer;
}

void NetLobby_EnterLeaguePass()
{
    NetLobby_ReadLeaguePass();
    netLobbyRequest.leaguePassEntered = 1;
}

void NetLobby_RequestSearch(bool again)
{
    NetLobby_ReadLeaguePass();
    // Ready, not start: NetMatch_SearchMatches has no case for start and would never send the
    // query.
    netLobbyFlow = NetLobbyFlowReady;
    netLobbyAction = again ? NetLobbyActionSearchAgain : NetLobbyActionSearch;
}

void NetMatch_CreateMatch(const char* gameName, const char* password)
{
    std::memset(&netMatchSelected, 0, sizeof netMatchSelected);
    if (gameName) {
        std::strncpy(netMatchSelected.gameName, gameName, sizeof netMatchSelected.gameName - 1);
        netMatchSelected.gameName[sizeof netMatchSelected.gameName - 1] = '\0';
    }
    netMatchSelected.passwordHash = NetLobby_TextHash(password);
    netLobbyAction = NetLobbyActionHost;
    netLobbyFlow = NetLobbyFlowReady;
    NetMatch_Leave();
    const std::int32_t car = firstDriverOfClass(careerRecord.carClass);
    // The second lane gets the first driver of the current class. When the class has none (a
    // negative number) it takes the first lane's car, so that lane 1 never holds a negative number
    // from this look-up.
    laneCarNumber[1] = car >= 0 ? car : laneCarNumber[0];
    NetLobby_ReadLeaguePass();
}

bool NetMatch_JoinSelected(const MatchEntry* entry, const char* password)
{
    // Such an entry carries a marker in place of a password hash, so nothing can be compared here
    // and the back end has to decide.
    const bool serverChecks = entry && entry->passwordHash == matchPasswordChecked;
    // A typed password that does not fit the entry, or comes without an entry, ends the join here:
    // the action is cleared, the flow goes back to start and the match selected before stays.
    if (password && *password && !serverChecks && (!entry || NetLobby_TextHash(password) != entry->passwordHash)) {
        netLobbyAction = NetLobbyActionNone;
        netLobbyErrorOverrideCode = 0;
        netLobbyFlow = NetLobbyFlowStart;
        return false;
    }
    // Without an entry the match selected earlier is joined.
    if (entry)
        netMatchSelected = *entry;
    // What the take-part request proves to the back end.
    if (serverChecks)
        netMatchSelected.passwordHash = password && *password ? NetLobby_TextHash(password) : 0;
    netLobbyAction = NetLobbyActionJoin;
    netLobbyFlow = NetLobbyFlowReady;
    netLobbyErrorOverrideCode = 0;
    NetMatch_Leave();
    return true;
}

// One step of the search a frame: ready sends the query, waiting watches the query's state.
// Success and failure both leave the waiting state, so the hook is told once for each search.
void NetMatch_SearchMatches()
{
    NetLobbyBackend& l = lobby();
    switch (netLobbyFlow) {
    case NetLobbyFlowReady: {
        char where[512];
        std::snprintf(where, sizeof where, searchQuery, static_cast<int>(careerRecord.carClass),
                      static_cast<int>(optionsRecord.difficulty), static_cast<int>(leagueId));
        if (l.QueryGatherings(where, true, false)) {
            netLobbyFlow = NetLobbyFlowWaiting;
            netLobbySearchStart = clockNow();
        } else {
            endSearch();
        }
        return;
    }
    case NetLobbyFlowWaiting:
        switch (l.GetQueryState()) {
        case NetLobbyBackend::QuerySent:
            // A query unanswered past the limit is dropped and the flow set back to ready, so the
            // next frame sends a new one and its time starts afresh. The restarts are not counted;
            // the search goes on until an answer or a failure comes.
            if (clockToSeconds(clockNow() - netLobbySearchStart) >= lobbyLimitSeconds(onlineSearchRestartSeconds)) {
                l.ResetQuery();
                NetLobby_RequestSearch(true);
            }
            return;
        case NetLobbyBackend::QueryReady:
            netLobbyFlow = NetLobbyFlowSucceeded;
            reportSearch(true);
            return;
        case NetLobbyBackend::QueryFailed:
            endSearch();
            return;
        default:
            return;
        }
    case NetLobbyFlowFailed:
        endSearch();
        return;
    default:
        return;
    }
}

std::uint32_t NetLobby_LookUpName(const char* name)
{
    net::AuthenticationClient* authentication = lobby().GetAuthenticationClient();
    if (!authentication || !name)
        return 0;
    auto* call = new LookUpCall;
    std::uint32_t result = 0;
    // The value is copied out only after a success, so a refusal or an answer that comes too late
    // leaves the result at 0.
    if (authentication->CallLookUpName(call, net::String(name), &call->value) && waitLookUp(call))
        result = call->value;
    // The look-up gives up its reference instead of deleting the call, because after a wait that
    // ran out the call may still be in flight.
    call->ReleaseRef();
    return result;
}

bool NetLobby_LookUpAccountText(std::uint32_t id, char* buffer, std::uint32_t size)
{
    auto* accounts =
        static_cast<net::AccountManagementClient*>(lobby().GetServiceClient(NetLobbyBackend::AccountManagementIndex));
    if (!accounts || !buffer || size == 0)
        return false;
    auto* call = new LookUpCall;
    const bool ok = accounts->CallLookUpAccount(call, id, &call->text) && waitLookUp(call);
    if (ok) {
        const char* value = call->text.CStr() ? call->text.CStr() : "";
        // strncpy adds no end mark when the text fills the space, so the last byte is set by hand:
        // a buffer of 16 takes at most 15 characters. On a failure the buffer is left untouched.
        std::strncpy(buffer, value, size - 1);
        buffer[size - 1] = '\0';
    }
    call->ReleaseRef();
    return ok;
}

bool NetMatch_ReadParticipants(std::uint32_t id, std::uint32_t limit, net::StationURLList* urls)
{
    net::SecureConnectionClient* secure = lobby().GetSecureConnectionClient();
    if (!secure || !urls || id < limit)
        return false;
    auto* call = new LookUpCall;
    net::StationURLList received;
    // An answer can succeed and still name nobody, so the found flag and at least one URL are
    // required too.
    const bool ok = secure->CallPlayerURLs(call, id, &call->found, &call->urls) && waitLookUp(call) && call->found &&
                    !call->urls.empty();
    // Copied before the reference is dropped, since the call and its list may go with it.
    if (ok)
        received = call->urls;
    call->ReleaseRef();
    if (!ok)
        return false;
    // A registered resolver (the connectivity tester) probes the URLs and
    // gives them back with the ports that answered; without one they stand
    // as the back end gave them.
    net::Network* network = net::Network::GetInstance();
    // This is a second wait after the one for the answer, so the caller can be held up for both.
    // If the resolver fails, the whole look-up fails and the caller's list stays as it was.
    if (network && network->GetResolver().HasResolver()) {
        net::StationURLList resolved;
        if (!network->GetResolver().ResolveURLs(&received, resolved, static_cast<std::uint32_t>(lobbyLimitMs(5000))))
            return false;
        received.swap(resolved);
    }
    urls->swap(received);
    return true;
}

void netLobbyGlobalsConstruct()
{
    netOnline = 0;
    netLobbyFlow = 0;
    netLobbyAction = 0;
    clearRequestFlags();
    netLobbyErrorOverrideCode = 0;
    netLobbyErrorOverrideText = nullptr;
    netLobbySearchStart = 0;
    std::memset(&netMatchSelected, 0, sizeof netMatchSelected);
    clearRequestWords();
    NetMatch_ResetWords();
    netLobbyConnected = 0;
    // The hooks are set after the words are cleared, so code called through them finds no leftover
    // values. The two result hooks of the account and search requests are not set here; their
    // pages do that.
    netMatchLaunchTimerHook = NetMatch_GetLaunchTimer;
    netMatchRacerNameHook = NetMatch_RacerName;
    netLobbyShutdownHook = NetLobby_Shutdown;
    netMatchLeaveHook = NetMatch_Leave;
    matchPanelLinkInstall();
}
