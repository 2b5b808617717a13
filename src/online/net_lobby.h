// The online pages' requests to the lobby: the pages set a request in a few
// globals and per-frame poll functions drive it against the lobby back end
// and report back. The start and stop of online play, account creation, the
// match search, the host and join requests and three small look-ups. All on
// the main thread.
#pragma once

#include <cstdint>

#include "kit/state/online_words.h"
#include "net/transport/station_url.h"
#include "online/match/match_entry.h"
#include "online/match/net_match.h"

enum NetLobbyFlow : std::int32_t {
    NetLobbyFlowIdle = 0,
    NetLobbyFlowStart = 1,
    NetLobbyFlowReady = 2,
    NetLobbyFlowWaiting = 3,
    NetLobbyFlowSucceeded = 4,
    NetLobbyFlowFailed = 5,
};
extern std::int32_t netLobbyFlow;

enum NetLobbyAction : std::int32_t {
    NetLobbyActionNone = 0,  // or the account request
    NetLobbyActionJoin = 1,
    NetLobbyActionHost = 2,
    NetLobbyActionSearch = 3,
    NetLobbyActionSearchAgain = 4,
};
extern std::int32_t netLobbyAction;

struct NetLobbyRequestFlags {
    std::uint8_t leaguePassEntered;
    std::uint8_t spare;
    std::uint8_t accountCreation;
    std::uint8_t clearing;  // set instead of a request: all four are cleared
};
extern NetLobbyRequestFlags netLobbyRequest;

// When set they stand for the lobby's own error.
extern std::int32_t netLobbyErrorOverrideCode;
extern const char* netLobbyErrorOverrideText;
extern char netLobbyErrorBuffer[256];
// When the running search started (clockNow ticks).
extern std::int64_t netLobbySearchStart;
// The match the host and join requests are about.
extern MatchEntry netMatchSelected;
extern std::int32_t netLobbyRequestWords[3];

// The text the online pages share: the login and new-account entries.
struct NetLobbyTexts {
    char userName[17];
    char password[17];
    char confirmPassword[17];
    char email[65];
};
extern NetLobbyTexts netLobbyTexts;

// Told the outcome of a request (null: nobody listens): the new-account page
// of the account request, the match browser of the search (true: results
// ready, false: the search failed).
extern void (*netLobbyAccountResultHook)(bool success);
extern void (*netLobbySearchResultHook)(bool ready);

// Online play begins: the lobby is kept when it stands initialised without
// error, else it starts afresh. The settings "OnlineHost" ("host" or
// "host:port") name the back end and "OnlineLocalPort" the game's own UDP
// port, so that two games can run on one machine.
void NetLobby_Start();
// Online play ends (and at exit): the lobby shuts down.
void NetLobby_Shutdown();
void NetLobby_RequestAccountCreation();
// After an account creation or a login: a game that pins no back-end key
// ("OnlineHostKey") pins the one that served it, and trusts no other after.
void NetLobby_RememberHostKey();
// Each frame while the new-account page waits.
void NetLobby_PollAccountCreation();
void NetLobby_ResetRequest();
void NetLobby_ResetAll();
bool NetLobby_IsRequestFinished();
void NetLobby_SetIdle();
bool NetLobby_IsMatchMakingReady();
std::int32_t NetLobby_GetState();
std::int32_t NetLobby_GetErrorCode();
const char* NetLobby_GetErrorText();
void NetLobby_EnterLeaguePass();
void NetLobby_RequestSearch(bool again);
void NetMatch_CreateMatch(const char* gameName, const char* password);
bool NetMatch_JoinSelected(const MatchEntry* entry, const char* password);
// Each frame while searching.
void NetMatch_SearchMatches();

// The principal id of a player name, 0 when none (or no answer in 5 s).
std::uint32_t NetLobby_LookUpName(const char* name);
// The account's text (at most size - 1 characters); false when none came.
bool NetLobby_LookUpAccountText(std::uint32_t id, char* buffer, std::uint32_t size);
// The station URLs of a player (ids below limit name none); false when none
// came.
bool NetMatch_ReadParticipants(std::uint32_t id, std::uint32_t limit, net::StationURLList* urls);

constexpr const char* onlineHostDefault = "localhost";
constexpr std::int32_t onlineLookUpWaitMs = 5000;
constexpr double onlineSearchRestartSeconds = 6.0;

// The lobby's and the match's global records, emptied before the entry runs;
// the race and the quit command are pointed at the match and the lobby.
void netLobbyGlobalsConstruct();
