// The match interface: hosting a match (a session and its gathering),
// joining one in a single quick-join sequence, leaving it, the challenger's
// arrival and departure, the car-class rankings, and during the race the
// per-frame synchronisation of both cars and the result reports. All on the
// main thread; every back-end call is waited for on the spot, bounded.
//
// The NetCar list is real: cars enter it as they are made, on the main
// thread for the own car and on the networking thread for the opponent's
// duplica, so it changes and is read under the core lock.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/state/online_words.h"
#include "net/services/clients/records.h"

class NetCar;
struct CarData;
struct MatchEntry;

namespace net {
class Ranking;
class StationURLList;
class String;
}  // namespace net

constexpr std::int32_t netMatchMaxCars = 2;

// The match's cars: the local master and the opponent's duplica.
struct NetMatchCars {
    NetCar* cars[netMatchMaxCars];
    std::int32_t count;
};
extern NetMatchCars netMatchCars;
// Under the core lock; a third car is not listed.
void NetMatch_AddCar(NetCar* car);
void NetMatch_RemoveCar(NetCar* car);
// The opponent's car as it last was when its duplica went (the racer who
// finishes last leaves at once, and its car with it): kept for the race to
// read once, or forgotten.
// Closes the lost-opponent box once the player has answered it (or it has
// gone with the page's boxes); per frame while online.
void NetMatch_CloseAnsweredBox();
// Each frame: the match left once the race's grace is over or the opponent
// has gone; at once when now is set (a level is about to load).
void NetMatch_LeaveAfterRace(bool now);
void NetMatch_KeepDepartedCar(const NetCar* car);
void NetMatch_ForgetDepartedCar();

enum NetMatchStateValue : std::int32_t {
    NetMatchNone = 0,
    NetMatchSessionCreated = 2,
    NetMatchWaiting = 3,
    NetMatchOpponentJoined = 4,
    NetMatchRacing = 5,
};
// The match state (0 none, 2 session created, 3 waiting, 4 opponent joined,
// 5 racing).
extern std::int32_t netMatchState;

// The rest of the match's words; all cleared by NetMatch_Leave.
struct NetMatchWords {
    std::uint32_t gatheringId;
    std::uint8_t resultsStarted;
    std::uint8_t finalSent;
    std::uint8_t initialSent;
    std::uint8_t challengerJoined;
    std::uint8_t matchConfirmed;
    std::uint8_t reopenPending;
    std::int32_t exchangeCounter;
    // Set to 15 when a match is hosted, joined or back to waiting, so that the
    // first synchronised frame sends the description.
    std::int32_t syncFrameCounter;
    std::int32_t crashCountdown;  // frames
    // When the match is left after the race (clock ticks, 0 none): the own
    // last state, sent with the final report, has time to reach the other
    // racer, resent if lost, before the session goes.
    std::int64_t leaveAfterRace;
    // Since when the host's start has waited for the challenger to take it up
    // (clock ticks, 0 none).
    std::int64_t startUnanswered;
    // The opponent was lost (told): the way out of the match's race leads
    // back to the match browser, the host's too, not to the match's track
    // page. Kept past the match's leave until that way is taken.
    std::uint8_t opponentLost;
    // The opponent went while this game stood still: the other racer
    // dropped this one, and reported the race.
    std::uint8_t droppedHere;
    // The own run's end went to the other racer (and, the other still
    // racing, to the back end) on the race step it ended.
    std::uint8_t ownRunSent;
};
extern NetMatchWords netMatch;

// One racer's result as the reports give it (the timing board has a
// RaceResultRecord of its own).
struct NetRaceResultRecord {
    std::uint32_t playerId;
    float reactionTime;  // seconds
    float elapsedTime;   // seconds
    float trapSpeed;
    std::uint32_t disqualified;
    std::uint32_t crashed;
};
// 0 the local racer, 1 the opponent.
extern NetRaceResultRecord netMatchResults[2];

// The last answer of the lobby's connection check.
extern std::int32_t netLobbyConnected;
// The front end's online-race word: set when the player creates or joins a
// match from the browser.
extern std::int32_t onlineRaceFlag;
// The match settings the browser keeps for a joined match across the level
// change to the match panel's set: word 0 the host's track, which the
// "onlinePlay" set of a joining player copies into the track word.
extern std::int32_t matchSettingsWords[2];

// Quick join: the step (-1 ended, 0 to 6) and the result code (0 success or
// running; 1 to 7 the failures, each with its message; 8 the back end
// refused the password).
constexpr std::int32_t netMatchJoinWrongPassword = 8;
extern std::int32_t netMatchJoinStep;
extern std::int32_t netMatchJoinResult;

// Told the end of a request (null: nobody listens): the match browser of a
// quick join (message null on success), the login page of the flow after
// login.
extern void (*netMatchJoinResultHook)(bool success, const char* message);
extern void (*netMatchLoginResultHook)(bool success);
// Set by the login page, with the name and password in netLobbyTexts, for
// NetMatch_StartOnline to log in.
extern std::uint8_t netLoginRequested;

// The game frame's per-frame lobby step: applies what the networking threads
// posted to the lobby, then answers the connection check.
bool NetLobby_IsConnected();
bool NetLobby_Tick();
// What NetLobby_IsConnected asks: NetLobby_Tick (tests put a stand-in).
extern bool (*netLobbyConnectionCheck)();
// The services were connected and the back end answers no more (its
// connection timed out): asked now, not at the tick's pace.
bool NetLobby_ConnectionLost();
// The back end is lost: the match is left, the player told ("Connection to
// ZEPT Online was lost.") and online play ended, back in the main menu.
void NetLobby_LeaveOnLostConnection();
// Lost in a race or on its results: the player is told at once (once), the
// race runs on, and online play ends when the race is left (a level change
// asked for: NetLobby_LeaveWithRaceIfLost).
void NetLobby_TellLostConnection();
void NetLobby_LeaveWithRaceIfLost();
// Set from that leave until the main menu's level is loaded: what the menus
// write meanwhile (a track page taking the focus, a race started or retried)
// does not turn that load into an offline race.
extern std::uint8_t netLobbyLostReturn;

// The online pages' per-frame request step (join, host, search).
void NetMatch_UpdateRequest();
bool NetMatch_HostMatch();
std::int32_t NetMatch_QuickJoin();
std::int32_t NetMatch_FindMatch(const MatchEntry* entry);
bool NetMatch_ConnectToHost(const net::StationURLList& urls, std::uint32_t gatheringId);
bool NetMatch_HostSession(const char* sessionName);
bool NetMatch_BeginMatch(std::uint32_t gatheringId);
void NetMatch_Leave();
void NetMatch_CloseHostedGathering();
// From the back end's events while hosting: a challenger joined with its car
// selection; a player left.
void NetMatch_ChallengerJoined(std::int32_t carSelect);
void NetMatch_OnParticipantLeft(std::uint32_t principalID);
bool NetMatch_HasChallenger();
// How many times an ordinary line's waits the line to the other game needs
// (at least 1): its measured round trip once the session has one, else the
// line to the back end's.
double NetMatch_LineScale();
// While hosting: the hosted match back to waiting for a challenger (with
// resetSync the own car's sync state back to 0 too), the game state back to
// the tuning introduction's.
void NetMatch_ResetHost(std::int32_t resetSync);
void NetMatch_SetHosting();
void NetMatch_ClearHosting();
// The flow after login: the match-game prototype, the service clients and
// the rankings.
std::int32_t NetMatch_StartOnline();
bool NetMatch_EnsureRankings();
std::uint32_t NetMatch_GetRankingId(std::int32_t carClass);
// A new ranking gathering for a class key.
net::Ranking* NetMatch_CreateRacingStats(const char* description);
// Forgets the cached ranking ids (a new login may see other ones).
void NetMatch_ForgetRankings();

// The leaderboard fetch of the leaderboard pages: they store the car class,
// empty both lists and set the flow word to 1, then call this each frame;
// the answer fills the lists and sets the data-ready byte, and the pages are
// told (null: nobody listens). No answer within 8 s is a failure.
extern std::int32_t netLeaderboardClass;
extern std::uint8_t netLeaderboardDataReady;
extern std::vector<net::IdTwoTextRecord> netLeaderboardNames;
extern std::vector<net::StatsRecord> netLeaderboardStats;
extern void (*netLeaderboardResultHook)(bool success);
void NetLobby_RequestLeaderboard();

// The race.
void NetMatch_SyncRace();
std::int32_t NetMatch_ExchangeResults();
void NetMatch_SendCarStats(NetCar* car, const CarData* record, std::int32_t launchTimer);
// The local car's sync state (0 begun, 1 challenger accepted, 3 before and
// 4 after a level transition); nothing without a local car.
void NetMatch_SetSyncState(std::int32_t state);
std::int32_t NetMatch_GetSyncState(bool local);
std::int32_t NetMatch_GetLaunchTimer(bool local);
NetCar* NetMatch_CreateLocalNetCar();
void NetMatch_StartResults(std::uint32_t opponentId);
void NetMatch_ReportStats(std::uint32_t gatheringId, bool final);
// After each race step online: on the step the own run ends (past the line,
// fouled, crashed or stopped) its last state goes to the other racer at
// once, and, the other still racing, the own run's report to the back end.
void NetMatch_AfterRaceStep();
// The own run's report: the own record as a final one has it but without a
// result (none is known yet), and the other's as a run still going (kind 2,
// nothing of it counts).
std::vector<net::StatsRecord> NetMatch_BuildOwnRunReport(const NetRaceResultRecord& own,
                                                         const NetRaceResultRecord& other, std::int32_t ownState);
// The ten values of a racer's report: final (win, loss, tie, reaction,
// elapsed, 0, trap speed, disqualified, crashed, 0) or initial (all 0 but
// disqualified). own and other are the racers' results, ownState the car
// state of the racer reported on.
net::StatsRecord NetMatch_BuildReport(const NetRaceResultRecord& own, const NetRaceResultRecord& other,
                                      std::int32_t ownState, bool final);

// The racers' names for their cars: lane 0 the player's own, lane 1 the
// other player's, as the back end knows them (null while not known). The
// other's is kept from the join (its host) or asked once its id arrives,
// and stays for the results after the match is left.
const char* NetMatch_RacerName(std::int32_t lane);
void NetMatch_LearnOpponentName(std::uint32_t playerId);

// The session's end-point time-out (real milliseconds): a station that has
// sent nothing this long (its game killed, stopped, or its line down) is
// dropped from the session, its car with it, and the other player told.
constexpr std::uint32_t netMatchSessionTimeOutMs = 5000;

// The words that tell of an opponent lost: the page's own (181 "The host has
// cancelled the match.", 182 "The challenger has left the match.") when the
// other player left, or 188, that the connection timed out, when the link
// was lost (its car dropped here on the session's time-out, or this game
// itself stood still long enough for the other to drop it).
std::int32_t NetMatch_LostMessage(std::int32_t message);
// The other racer's car was dropped here because its link timed out (not
// taken away by its own game): since the match began.
bool NetMatch_OpponentLinkLost();
// A new session (its core made): the cars' departures are watched from here,
// and none has gone yet.
void NetMatch_WatchDepartures();
// A stand-still of this game, all of it (its network too), in a match: real
// milliseconds between two lobby steps, less what the match's own calls held
// the main thread, none with a level's load between. One as long as the
// session's time-out may have had this racer dropped (the player is told
// the link was lost); one a keep-alive's second longer surely has: a race
// finds it once (the flag is taken) and ends the match here, unreported.
constexpr std::int64_t netMatchStoodStillMs = netMatchSessionTimeOutMs;
constexpr std::int64_t netMatchDroppedMs = netMatchSessionTimeOutMs + 1000;
bool NetMatch_TakeDroppedByStandStill();
// Time the match's own calls held the main thread (waits on the back end,
// the session's end), and a level's load to come: no stand-still.
void NetMatch_NoteCallWait(std::int64_t ms);
void NetMatch_NoteLevelLoad();
// This game came back from standing still (in a match, as long as the
// session's time-out) within the last few seconds: an opponent lost now was
// lost by it.
bool NetMatch_StoodStill();
constexpr std::int64_t netMatchStallBlameMs = 10000;

// The match words to their start (for a fresh online start and tests).
void NetMatch_ResetWords();
