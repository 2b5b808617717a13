/*
 * Runs a two-player online match: it hosts or joins a gathering on the back end, opens the peer
 * session, tracks the cars and the match state, and takes it all down on a leave. Requests arrive
 * as netLobbyAction and advance through netLobbyFlow; the quick join keeps its own step in
 * netMatchJoinStep, so repeated calls carry a flow forward. Waits for back-end calls are noted, so
 * that noteLobbyStep can tell a waiting game from one that stood still. The car list is also read
 * during network operations and is changed under net::CoreLock.
 */
#include "online/match/net_match.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kit/common/event_log.h"
#include "kit/loop/call_trace.h"
#include "kit/loop/clocks.h"
#include "kit/loop/frame_words.h"
#include "car/parts/car_parts.h"
#include "car/race.h"
#include "car/setup/level_presets.h"
#include "career/career_record.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "career/track_settings_page.h"
#include "career/menu_pause.h"
#include "kit/draw2d/message_table.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/objects/session.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/operations/operation.h"
#include "net/transport/prudp_stream.h"
#include "net/runtime/call_context.h"
#include "net/runtime/result.h"
#include "net/runtime/scheduler.h"
#include "net/runtime/time_value.h"
#include "net/services/common/codes.h"
#include "net/services/competition/competition_client.h"
#include "net/services/gatherings/competition_gatherings.h"
#include "net/services/matchmaking/match_making_client.h"
#include "net/runtime/station_url.h"
#include "online/classes/net_car.h"
#include "online/classes/world.h"
#include "online/classes/zept_online_game.h"
#include "kit/settings/league_pass.h"
#include "online/lobby/client_protocol.h"
#include "online/lobby/lobby_clock.h"
#include "online/lobby/lobby_errors.h"
#include "online/lobby/net_lobby_backend.h"
#include "online/match/report_outbox.h"
#include "online/net_lobby.h"
#include "platform/win32/debug.h"

NetMatchCars netMatchCars;
std::int32_t netMatchState;
NetMatchWords netMatch;
std::int32_t netLobbyConnected;
std::int32_t onlineRaceFlag;
std::int32_t matchSettingsWords[2];
std::int32_t netMatchJoinStep;
std::int32_t netMatchJoinResult;
void (*netMatchJoinResultHook)(bool success, const char* message);
void (*netMatchLoginResultHook)(bool success);
std::uint8_t netLoginRequested;
std::int32_t netLeaderboardClass;
std::uint8_t netLeaderboardDataReady;
std::vector<net::IdTwoTextRecord> netLeaderboardNames;
std::vector<net::StatsRecord> netLeaderboardStats;
void (*netLeaderboardResultHook)(bool success);

namespace {

constexpr std::int32_t callWaitMs = 5000;
// A take-part the back end keeps refusing ends the quick join rather than
// asking again every frame.
constexpr std::int32_t takePartAttempts = 3;
constexpr std::int32_t timeoutErrorCode = 13;
constexpr const char* rankingKeys[3] = {"TF", "FC", "PC"};

// Filled by step 2 of the quick join and read by step 4, which runs in a later call, so it has to
// outlive the function.
net::StationURLList hostURLs;
std::int32_t takePartRefusals;
std::int32_t lobbyCountdown;
bool lobbyTickResult;

struct RankingSlot {
    std::uint32_t id;
    bool active;
};
RankingSlot rankings[3];

// A call of the match: what its answer fills lives in the call, so that an
// answer that comes after the wait gave up writes there, never into a
// caller's frame.
class MatchCall : public net::ProtocolCallContext {
public:
    std::uint32_t value = 0;
    std::vector<std::uint32_t> participants;
};

constexpr double leaderboardLimitSeconds = 8.0;

// The leaderboard's call keeps what its answer fills.
class LeaderboardCall : public net::ProtocolCallContext {
public:
    std::vector<net::IdTwoTextRecord> names;
    std::vector<net::StatsRecord> stats;
};
// Holds one reference from the request until the next NetLobbyFlowStart, so an answer that arrives
// after the time limit still has a live object to write into.
LeaderboardCall* leaderboardCall;
std::int64_t leaderboardStart;

// The racers' names: the own as logged in, the other's and the id it was
// asked for (0 none yet).
char ownName[17];
char opponentName[17];
std::uint32_t opponentNameId;

// The network layer's real clock at the last lobby step, what the match's
// own calls held the main thread since (ms), and whether a level's load came
// between (it holds the main thread too, never the network's threads).
net::TimeValue lastLobbyStep;
std::int64_t callWaitedMs;
bool levelLoadBetween;
// When this game last came back from standing still (0 never).
net::TimeValue stallEnded;
// A stand-still as long as the session's time-out, not yet taken up by the
// race: the other racer has surely dropped this one.
bool droppedByStandStill;
// The other racer's car went with its link: dropped here on the session's
// time-out. Set on the network's thread.
std::atomic<bool> opponentLinkLost;

// Tells a car of the other racer taken away here, by this station (the
// session dropped the station that mastered it), from one its own game took
// away: the first is a lost link, the other a leave.
class CarDepartures : public net::OperationObserver {
public:
    // Told before the operation runs, with the object still listed.
    static constexpr std::int32_t priority = -600;
    void OnOperation(net::Operation& operation) override
    {
        // Only removals ordered by this station count, and below only a duplica does, so taking
        // away the own car never looks like a lost opponent.
        if (operation.GetType() != net::Operation::RemoveFromStore || !operation.IsFromLocalStation())
            return;
        net::DuplicatedObject* target = operation.GetTarget();
        if (!target || !target->IsADuplica())
            return;
        for (std::int32_t i = 0; i < netMatchCars.count; ++i)
            if (netMatchCars.cars[i] == target)
                opponentLinkLost = true;
    }
};
CarDepartures carDepartures;

}  // namespace

void NetMatch_WatchDepartures()
{
    opponentLinkLost = false;
    net::CoreLock lock;
    if (net::DOCore* core = net::DOCore::GetInstance()) {
        // Removed before it is added, so that calling this for a second session leaves a single
        // registration.
        core->GetOperationCallbacks().Remove(&carDepartures);
        core->GetOperationCallbacks().Add(&carDepartures, CarDepartures::priority);
    }
}

namespace {

// The player was told of the lost back end in a race or on its results;
// online play ends with the race.
bool lostConnectionTold;

void forgetOpponentName()
{
    opponentName[0] = '\0';
    opponentNameId = 0;
}

NetLobbyBackend& lobby()
{
    return NetLobbyBackend::GetInstance();
}

net::CompetitionClient* competition()
{
    return static_cast<net::CompetitionClient*>(lobby().GetServiceClient(NetLobbyBackend::CompetitionIndex));
}

bool ready(net::ServiceClient* client)
{
    return client && client->IsBound();
}

bool succeeded(const net::CallContext* call)
{
    // A call that completed can still carry a failure code: the top bit of the return code marks
    // one, so both tests are needed.
    return call->GetState() == net::CallContext::CallSuccess && !(call->GetOutcome().GetReturnCode() & 0x80000000u);
}

// Waits for a started call within the limit; true when it succeeded.
bool waitFor(net::CallContext* call, std::int32_t ms = callWaitMs)
{
    // The time is noted whether or not the call succeeded, because noteLobbyStep subtracts it from
    // the gap between two lobby steps; an unnoted wait would read as a stand-still.
    const net::TimeValue start = net::Time::GetTime();
    const bool done = lobby().WaitForAnswer(call, ms);
    const std::int64_t waited = net::Time::Difference(net::Time::GetTime(), start);
    NetMatch_NoteCallWait(waited);
    if (done && succeeded(call))
        return true;
    // Which call of a flow failed, and how, is otherwise nowhere to be seen.
    debugOutputPrintf("A match call %s after %lld ms (state %u, outcome 0x%08X)\n",
                      done ? "failed" : "went unanswered", static_cast<long long>(waited),
                      static_cast<unsigned>(call->GetState()), static_cast<unsigned>(call->GetOutcome().GetReturnCode()));
    return false;
}

// Runs one call: start is given the call and says whether it went.
template <class Start>
bool runCall(Start start, std::int32_t ms = callWaitMs, std::uint32_t* value = nullptr, std::uint32_t preset = 0)
{
    // This function owns one reference from creation to the release below. The value is copied out
    // before that release, and also after a failure, when the caller gets the preset or whatever
    // had been written by then.
    auto* call = new MatchCall;
    call->value = preset;
    const bool sent = start(call);
    if (!sent)
        debugOutputPrintf("A match call could not be sent (outcome 0x%08X)\n",
                          static_cast<unsigned>(call->GetOutcome().GetReturnCode()));
    const bool ok = sent && waitFor(call, ms);
    if (value)
        *value = call->value;
    call->ReleaseRef();
    return ok;
}

void clearCars()
{
    net::CoreLock lock;
    netMatchCars.cars[0] = netMatchCars.cars[1] = nullptr;
    netMatchCars.count = 0;
    NetMatch_ForgetDepartedCar();
}

void clearProgress()
{
    netMatch.resultsStarted = netMatch.finalSent = netMatch.initialSent = 0;
    netMatch.challengerJoined = netMatch.matchConfirmed = netMatch.reopenPending = 0;
    netMatch.leaveAfterRace = 0;
    netMatch.droppedHere = 0;
}

// The error words from a failed call's outcome; the lobby's error code.
std::int32_t recordOutcome(std::uint32_t outcome)
{
    const LobbyErrorMessage message = NetLobby_ResultToMessageId(outcome);
    netLobbyErrorOverrideCode = message.errorCode;
    return message.errorCode;
}

const char* joinMessage(std::int32_t code)
{
    // Indexed by the quick join's result, with slot 0 unused: code 3 gives message 254 and code 5
    // gives 248. Code 7 prefers the override text when there is one, and a code outside the table
    // gives null unless it is the wrong-password one.
    static constexpr std::int32_t messages[8] = {0, 252, 253, 254, 255, 248, 256, 257};
    if (code == 7 && netLobbyErrorOverrideText)
        return netLobbyErrorOverrideText;
    if (code == netMatchJoinWrongPassword)
        return getMessageString(251);
    return code >= 1 && code <= 7 ? getMessageString(messages[code]) : nullptr;
}

bool createWorld()
{
    World* world = World::CreateWellKnown();
    return world && world->Publish(0);
}

bool linkRanking(std::uint32_t gatheringId)
{
    const std::uint32_t ranking = NetMatch_GetRankingId(careerRecord.carClass);
    net::CompetitionClient* client = competition();
    if (ranking == 0 || !ready(client)) {
        debugOutputPrintf("No ranking to link the match to (ranking %u)\n", static_cast<unsigned>(ranking));
        return false;
    }
    return runCall([&](MatchCall* call) { return client->CallRankGathering(call, ranking, gatheringId); });
}

ZEPTOnlineGame* newMatchGathering(const char* description)
{
    auto* game = new ZEPTOnlineGame;
    game->m_strDescription = description;
    // Both bounds are two, because clearCars and the participant check in NetMatch_FindMatch work
    // with one host and one challenger.
    game->m_uiMinParticipants = 2;
    game->m_uiMaxParticipants = 2;
    game->m_uiPolicy = 8;
    game->m_uiPolicyArgument = 0;
    game->m_CarType = static_cast<std::uint32_t>(careerRecord.carClass);
    game->m_HostCar = static_cast<std::uint32_t>(laneCarNumber[0]);
    game->m_Difficulty = static_cast<std::uint32_t>(optionsRecord.difficulty);
    game->m_Level = static_cast<std::uint32_t>(trackNumber);
    game->m_CloudCover = static_cast<std::uint32_t>(levelPresetCurrent.cloud);
    game->m_DayTime = levelPresetCurrent.day ? 1 : 0;
    game->m_AirTemp = levelPresetCurrent.airTemperature;
    game->m_SurfaceTemp = levelPresetCurrent.surfaceTemperature;
    game->m_Humidity = levelPresetCurrent.humidity;
    game->m_PasswordHash = netMatchSelected.passwordHash;
    game->m_data = static_cast<std::uint64_t>(static_cast<std::int64_t>(NetLobby_ReadLeaguePass()));
    return game;
}

void reportLogin(bool success)
{
    if (netMatchLoginResultHook)
        netMatchLoginResultHook(success);
}

void reportJoin(bool success, const char* message)
{
    if (netMatchJoinResultHook)
        netMatchJoinResultHook(success, message);
}

}  // namespace

void NetMatch_AddCar(NetCar* car)
{
    net::CoreLock lock;
    // A null car, a full list and a car already listed are all ignored, so repeated announcements
    // cannot use up a second slot.
    if (!car || netMatchCars.count >= netMatchMaxCars)
        return;
    for (std::int32_t i = 0; i < netMatchCars.count; ++i)
        if (netMatchCars.cars[i] == car)
            return;
    netMatchCars.cars[netMatchCars.count++] = car;
}

void NetMatch_RemoveCar(NetCar* car)
{
    net::CoreLock lock;
    for (std::int32_t i = 0; i < netMatchCars.count; ++i) {
        if (netMatchCars.cars[i] != car)
            continue;
        // What the opponent's car last said stays for the race to read.
        if (!car->IsADuplicationMaster())
            NetMatch_KeepDepartedCar(car);
        // The rest moves down so that slots 0 to count - 1 stay filled: removing slot 0 of two
        // moves the second car there, nulls slot 1 and leaves a count of 1.
        for (std::int32_t j = i + 1; j < netMatchCars.count; ++j)
            netMatchCars.cars[j - 1] = netMatchCars.cars[j];
        netMatchCars.cars[--netMatchCars.count] = nullptr;
        return;
    }
}

void NetMatch_ResetWords()
{
    clearCars();
    netMatch = NetMatchWords{};
    netMatch.syncFrameCounter = 15;
    netMatchState = NetMatchNone;
    netMatchJoinStep = -1;
    netMatchJoinResult = 0;
    std::memset(netMatchResults, 0, sizeof netMatchResults);
    hostURLs.clear();
    takePartRefusals = 0;
    lobbyCountdown = 0;
    lobbyTickResult = false;
    lastLobbyStep = stallEnded = 0;
    callWaitedMs = 0;
    levelLoadBetween = false;
    droppedByStandStill = false;
    opponentLinkLost = false;
    lostConnectionTold = false;
    ReportOutbox_Reset();
}

bool NetLobby_Tick()
{
    NetLobbyBackend& l = lobby();
    // Applied first, so the state tested below already includes what the networking thread posted
    // since the last call.
    l.Tick();
    ReportOutbox_Step();
    // The keep-alive's finding counts at once, not at the check's pace.
    if (l.GetState() != NetLobbyBackend::ServicesConnected || l.IsBackEndLost()) {
        // A countdown of 0 makes the first call after a reconnect look at once instead of
        // repeating an old answer.
        lobbyCountdown = 0;
        lobbyTickResult = false;
        return false;
    }
    if (lobbyCountdown-- <= 0) {
        if (net::Scheduler* scheduler = net::Scheduler::GetCurrent())
            if (!scheduler->HasWorkerThread())
                scheduler->StartWorkerThread();
        // At 60 frames per second the countdown is set to 300, so with one call a frame the check
        // runs about every five seconds; a frame rate of 0 or less counts as 60.
        lobbyCountdown = 5 * (framesPerSecond > 0 ? framesPerSecond : 60);
        lobbyTickResult = ready(l.GetMatchMakingClient()) && l.IsLoggedIn();
    }
    return lobbyTickResult;
}

bool (*netLobbyConnectionCheck)() = &NetLobby_Tick;

bool NetLobby_ConnectionLost()
{
    NetLobbyBackend& l = lobby();
    // Asks for ServicesConnected first, so a login still under way or a finished logout is not
    // reported as a lost connection.
    return l.GetState() == NetLobbyBackend::ServicesConnected && !(ready(l.GetMatchMakingClient()) && l.IsLoggedIn());
}

std::uint8_t netLobbyLostReturn;

void NetLobby_TellLostConnection()
{
    if (lostConnectionTold)
        return;
    // Set before the box is opened and kept until NetLobby_LeaveOnLostConnection clears it, so the
    // player is told once and NetLobby_LeaveWithRaceIfLost knows to end online play.
    lostConnectionTold = true;
    EventLine("netLobbyLost").add("matchState", netMatchState).add("inRace", 1);
    msgBoxOpen(getMessageString(248), 1, 1, 0, nullptr, 0);
}

namespace {

// A match given up for the lost back end ends as a line gone down ends it:
// its links are dropped without a goodbye, so the other racer's session
// times this station out and tells a lost link, never that this player
// cancelled or left.
void dropMatchLinks()
{
    net::CoreLock lock;
    net::DOCore* core = net::DOCore::GetInstance();
    if (net::PRUDPStream* stream = core ? core->GetStream() : nullptr)
        stream->FaultEndPoints(net::PRUDPEndPoint::FaultTimeout);
}

}  // namespace

void NetLobby_LeaveOnLostConnection()
{
    if (!lostConnectionTold) {
        EventLine("netLobbyLost").add("matchState", netMatchState).add("inRace", 0);
        // Answered in the main menu.
        msgBoxOpen(getMessageString(248), 1, 1, 0, nullptr, 0);
        // Off the race: the player did not choose to leave. A race left after
        // the news is the player's own leave, its last run sent first.
        if (netMatchState != NetMatchNone)
            dropMatchLinks();
    }
    lostConnectionTold = false;
    // Has to come after dropMatchLinks: NetMatch_Leave stops the session, and the links must be
    // gone before that for no goodbye to be sent.
    NetMatch_Leave();
    netOnline = 0;  // the game frame shuts the lobby down
    menuLeaveRaceForMainMenu();
    netLobbyLostReturn = 1;
    frontEndReturnPoint = 3;  // the main menu
}

void NetLobby_LeaveWithRaceIfLost()
{
    if (lostConnectionTold)
        NetLobby_LeaveOnLostConnection();
}

namespace {

// Judges the time between two lobby steps: what remains of the gap after the noted waits counts as
// standing still. A gap of 6200 ms with 5000 ms of waits leaves 1200 ms. The first step has no
// earlier time to compare with, and a level load or the absence of a match sets the result to 0.
void noteLobbyStep()
{
    const net::TimeValue now = net::Time::GetTime();
    const std::int64_t gap = lastLobbyStep != 0 ? net::Time::Difference(now, lastLobbyStep) : 0;
    const std::int64_t still = levelLoadBetween || netMatchState == NetMatchNone ? 0 : gap - callWaitedMs;
    if (still >= netMatchStoodStillMs)
        stallEnded = now;
    // Kept apart from stallEnded because it does not expire: it stays set until
    // NetMatch_TakeDroppedByStandStill reads it or the words are reset.
    if (still >= netMatchDroppedMs && netMatchState == NetMatchRacing)
        droppedByStandStill = true;
    callWaitedMs = 0;
    levelLoadBetween = false;
    lastLobbyStep = now;
}

}  // namespace

void NetMatch_NoteCallWait(std::int64_t ms)
{
    if (ms > 0)
        callWaitedMs += ms;
}

void NetMatch_NoteLevelLoad()
{
    levelLoadBetween = true;
}

bool NetMatch_StoodStill()
{
    // Stays true for netMatchStallBlameMs after the game came back, which leaves time for a loss
    // caused by the stall to show up.
    return stallEnded != 0 && net::Time::Difference(net::Time::GetTime(), stallEnded) < netMatchStallBlameMs;
}

bool NetMatch_TakeDroppedByStandStill()
{
    const bool dropped = droppedByStandStill;
    droppedByStandStill = false;
    return dropped;
}

bool NetMatch_OpponentLinkLost()
{
    return opponentLinkLost.load();
}

std::int32_t NetMatch_LostMessage(std::int32_t message)
{
    // Any one of three things puts message 188 in place of the caller's: the opponent's link lost
    // here, droppedHere being set, or a recent stand-still of this game.
    return NetMatch_OpponentLinkLost() || netMatch.droppedHere || NetMatch_StoodStill() ? 188 : message;
}

bool NetLobby_IsConnected()
{
    // Taken before the check, which may itself wait for calls: their time then falls into the next
    // gap, together with the waits noted for it.
    noteLobbyStep();
    netLobbyConnected = netLobbyConnectionCheck && netLobbyConnectionCheck() ? 1 : 0;
    return netLobbyConnected != 0;
}

void NetMatch_SetHosting()
{
    onlineHostFlag = 1;
}

void NetMatch_ClearHosting()
{
    onlineHostFlag = 0;
}

double NetMatch_LineScale()
{
    // The peers' own time-out is preferred; without one, the line to the back end stands in. A
    // limit of 3000 ms gives a scale of 1.0 and the ceiling of 15000 ms gives 5.0.
    const std::uint32_t session = net::Station::PeersRoundTripTimeout();
    const std::int32_t limit = session ? NetLobbyBackend::LineLimitFor(session) : lobby().LineLimitMs();
    return static_cast<double>(limit) / NetLobbyBackend::kKeepAliveLimitMs;
}

bool NetMatch_HasChallenger()
{
    return netMatch.challengerJoined != 0;
}

void NetMatch_ResetHost(std::int32_t resetSync)
{
    if (!onlineHostFlag)
        return;
    netMatch.challengerJoined = 0;
    if (resetSync)
        NetMatch_SetSyncState(0);
    gameState = 9;
}

bool NetMatch_HostSession(const char* sessionName)
{
    // The id is zeroed before anything can fail, so a leave after a failed start has no gathering
    // to give up on the back end.
    netMatch.gatheringId = 0;
    clearCars();
    forgetOpponentName();
    netMatch.opponentLost = 0;
    netMatch.syncFrameCounter = 15;
    netMatchState = NetMatchNone;
    bool ok = lobby().StartSession();
    if (ok) {
        NetMatch_WatchDepartures();
        if (net::DOCore* core = net::DOCore::GetInstance()) {
            core->RemoveObjectCreator(&createWorld);
            core->AddObjectCreator(&createWorld);
        }
        net::CoreLock lock;
        ok = net::Session::CreateSession(sessionName, true);
    }
    if (!ok) {
        net::SystemError::ClearThreadErrors();
        return false;
    }
    netMatchState = NetMatchSessionCreated;
    return true;
}

bool NetMatch_BeginMatch(std::uint32_t gatheringId)
{
    clearProgress();
    netMatch.exchangeCounter = 0;
    netMatch.gatheringId = gatheringId;
    // A car that cannot be made returns false with the id set and the state still at session
    // created; NetMatch_HostMatch then unregisters the gathering and clears the id.
    if (!NetMatch_CreateLocalNetCar())
        return false;
    netMatch.syncFrameCounter = 15;
    NetMatch_SetSyncState(0);
    netMatchState = NetMatchWaiting;
    return true;
}

bool NetMatch_HostMatch()
{
    net::MatchMakingClient* matchMaking = lobby().GetMatchMakingClient();
    if (!ready(matchMaking) || !ready(competition()))
        return false;
    // Builds what NetMatch_CopyGathering splits again: the user's name, the separator byte, then
    // the game's name. The same text names the session and the gathering.
    std::string name = lobby().GetUserName();
    name += ZEPTOnlineGame::kNameSeparator;
    name += netMatchSelected.gameName;
    if (!NetMatch_HostSession(name.c_str()))
        return false;
    ZEPTOnlineGame* game = newMatchGathering(name.c_str());
    const bool registered = runCall([&](MatchCall* call) { return matchMaking->CallRegisterGathering(call, game); });
    // Read after the call has been waited for and before the release, since the gathering may be
    // gone afterwards. An id of 0 counts as a failed registration even if the call succeeded.
    const std::uint32_t id = game->m_idMyself;
    game->ReleaseRef();
    if (!registered || id == 0)
        return false;
    // The first failure stops the chain: the ranking is linked, the host takes part, the session
    // is launched, and only then does the match begin waiting for a challenger.
    const bool ok = linkRanking(id) &&
                    runCall([&](MatchCall* call) { return matchMaking->CallParticipate(call, id, net::String("")); }) &&
                    runCall([&](MatchCall* call) {
                        return matchMaking->CallLaunchSession(call, id, net::String(""));
                    }) &&
                    NetMatch_BeginMatch(id);
    if (!ok) {
        // Undoes the registration whichever step failed. Clearing the id afterwards keeps the
        // NetMatch_Leave that follows in NetMatch_UpdateRequest from unregistering it a second
        // time; that leave also stops the session.
        runCall([&](MatchCall* call) { return matchMaking->CallUnregisterGathering(call, id); });
        netMatch.gatheringId = 0;
    }
    return ok;
}

std::int32_t NetMatch_FindMatch(const MatchEntry* entry)
{
    // Returns 0 when the match can be joined, 1 when nobody is in it, 2 when its state is not 0 or
    // its participants are not just the host, 4 for a missing entry or a call that could not be
    // sent, 5 without a match-making client, 6 for a time-out and 7 for a refusal.
    net::MatchMakingClient* matchMaking = lobby().GetMatchMakingClient();
    if (!ready(matchMaking))
        return 5;
    if (!entry)
        return 4;
    // A failed call: still running is a time-out; a refusal maps its outcome.
    auto failure = [](MatchCall* call) {
        std::int32_t code = 4;
        if (call->GetState() == net::CallContext::CallInProgress)
            code = 6;
        else if (call->GetState() == net::CallContext::CallFailure ||
                 (call->GetOutcome().GetReturnCode() & 0x80000000u))
            code = recordOutcome(call->GetOutcome().GetReturnCode()) == timeoutErrorCode ? 6 : 7;
        return code;
    };
    auto* call = new MatchCall;
    // Preset to a value other than 0, because 0 is the one answer that lets the join go on.
    call->value = 0xFFFFFFFFu;
    std::int32_t code = 0;
    if (!matchMaking->CallGatheringState(call, entry->gatheringId, &call->value)) {
        code = 4;
    } else if (!waitFor(call)) {
        code = failure(call);
    } else if (call->value != 0) {
        code = 2;
    }
    call->ReleaseRef();
    if (code != 0)
        return code;
    call = new MatchCall;
    if (!matchMaking->CallParticipants(call, entry->gatheringId, &call->participants, 1)) {
        code = 4;
    } else if (!waitFor(call)) {
        code = failure(call);
    } else if (call->participants.empty()) {
        code = 1;
    } else {
        code = call->participants.size() == 1 && call->participants[0] == entry->hostId ? 0 : 2;
    }
    call->ReleaseRef();
    return code;
}

bool NetMatch_ConnectToHost(const net::StationURLList& urls, std::uint32_t gatheringId)
{
    netMatch.gatheringId = 0;
    clearCars();
    // The host's name came with its match.
    static_assert(sizeof opponentName == sizeof netMatchSelected.hostName);
    forgetOpponentName();
    std::memcpy(opponentName, netMatchSelected.hostName, sizeof opponentName);
    opponentName[sizeof opponentName - 1] = '\0';
    opponentNameId = netMatchSelected.hostId;
    netMatch.opponentLost = 0;
    netMatch.syncFrameCounter = 15;
    if (!lobby().StartSession())
        return false;
    NetMatch_WatchDepartures();
    netMatch.gatheringId = gatheringId;
    netMatchState = NetMatchSessionCreated;
    netMatch.resultsStarted = netMatch.finalSent = netMatch.initialSent = netMatch.matchConfirmed = 0;
    netMatch.droppedHere = 0;
    for (const net::StationURL& url : urls)
        debugOutputPrintf("URL = %s\n", url.GetText() ? url.GetText() : "");
    const bool joined = net::Session::Join(urls);
    if (joined && NetMatch_CreateLocalNetCar()) {
        netMatch.syncFrameCounter = 15;
        NetMatch_SetSyncState(0);
        netMatchState = NetMatchWaiting;
        return true;
    }
    // The session is joined at this point and is not undone here: the caller has to leave, as the
    // quick join's step 5 does.
    if (joined) {
        debugOutputPrintf("The own car could not be made in the session\n");
        return false;
    }
    char text[1024];
    net::SystemError::GetErrorString(net::SystemError::GetLastErrorCode(), text, sizeof text);
    debugOutputPrintf("%s\n", text);
    return false;
}

// Advances the join and returns 0 while it goes on, so 0 with step 6 is success and another value
// is the reason it ended. Without a password, steps 0 to 3 can run in one call and step 4 in the
// next. With one, the order is 0, 1, 3, 2, 4 over at least four calls.
std::int32_t NetMatch_QuickJoin()
{
    net::MatchMakingClient* matchMaking = lobby().GetMatchMakingClient();
    auto end = [](std::int32_t code) {
        netMatchJoinResult = code;
        netMatchJoinStep = -1;
        return code;
    };
    switch (netMatchJoinStep) {
    case 0:
        netMatchJoinResult = 0;
        netLobbyErrorOverrideCode = 0;
        netLobbyErrorOverrideText = nullptr;
        takePartRefusals = 0;
        if (!ready(matchMaking))
            return end(5);
        netMatchJoinStep = 1;
        [[fallthrough]];
    case 1:
        if (const std::int32_t code = NetMatch_FindMatch(&netMatchSelected))
            return end(code);
        // The back end gives the host's address of a match with a password
        // only to one who proved it: there the take-part goes first.
        if (netMatchSelected.passwordHash != 0) {
            netMatchJoinStep = 3;
            return netMatchJoinResult;
        }
        netMatchJoinStep = 2;
        [[fallthrough]];
    case 2:
        hostURLs.clear();
        if (!NetMatch_ReadParticipants(netMatchSelected.hostId, 1000, &hostURLs)) {
            // With a password the take-part has already succeeded by now, so it has to be ended
            // again before the join is given up; without one nothing has been taken yet.
            if (netMatchSelected.passwordHash != 0) {
                const std::uint32_t id = netMatchSelected.gatheringId;
                if (ready(matchMaking))
                    runCall([&](MatchCall* call) {
                        return matchMaking->CallEndParticipation(call, id, net::String(""));
                    });
                NetMatch_Leave();
            }
            return end(3);
        }
        if (netMatchSelected.passwordHash != 0) {
            netMatchJoinStep = 4;
            return netMatchJoinResult;
        }
        netMatchJoinStep = 3;
        [[fallthrough]];
    case 3: {
        if (!ready(matchMaking))
            return end(5);
        // The car selection, and the password's proof for a back end that
        // checks it.
        char selection[32];
        // Car 12 is sent as "12", and with a password hash of 3456789 as "12;3456789". The longest
        // text, an 11-character number, the semicolon, 10 digits and the zero, takes 23 of the 32
        // bytes.
        std::snprintf(selection, sizeof selection, "%d", static_cast<int>(laneCarNumber[0]));
        if (netMatchSelected.passwordHash != 0 && netMatchSelected.passwordHash != matchPasswordChecked)
            std::snprintf(selection, sizeof selection, "%d;%u", static_cast<int>(laneCarNumber[0]),
                          static_cast<unsigned>(netMatchSelected.passwordHash));
        // Waited for here and not through runCall, because the code below needs to tell an
        // unanswered call from a refused one and to read its outcome.
        auto* call = new MatchCall;
        if (!matchMaking->CallParticipate(call, netMatchSelected.gatheringId, net::String(selection))) {
            call->ReleaseRef();
            return end(7);
        }
        const net::TimeValue start = net::Time::GetTime();
        const bool finished = lobby().WaitForAnswer(call, callWaitMs);
        NetMatch_NoteCallWait(net::Time::Difference(net::Time::GetTime(), start));
        const bool ok = finished && succeeded(call);
        const std::uint32_t outcome = call->GetOutcome().GetReturnCode();
        call->ReleaseRef();
        if (!ok) {
            if (!finished || recordOutcome(outcome) == timeoutErrorCode)
                return end(6);
            // Asked again next frame, a few times only; a wrong password
            // stays wrong and is asked for again.
            if (outcome == net::BackEndCode::kInvalidPassword)
                return end(netMatchJoinWrongPassword);
            // The first two refusals return 0 with the step still at 3, so the next call asks
            // again; the third ends the join with 4.
            if (++takePartRefusals >= takePartAttempts)
                return end(4);
            return netMatchJoinResult;
        }
        netMatchJoinStep = netMatchSelected.passwordHash != 0 ? 2 : 4;
        return netMatchJoinResult;
    }
    case 4:
        if (NetMatch_ConnectToHost(hostURLs, netMatchSelected.gatheringId)) {
            laneCarNumber[1] = static_cast<std::int32_t>(netMatchSelected.hostCar);
            netMatchJoinStep = 6;
            return netMatchJoinResult = 0;
        }
        // A failed connection goes straight on to step 5, since the take-part made in step 3 has
        // to be ended on the back end.
        netMatchJoinStep = 5;
        [[fallthrough]];
    case 5: {
        const std::uint32_t id = netMatchSelected.gatheringId;
        if (ready(matchMaking))
            runCall([&](MatchCall* call) { return matchMaking->CallEndParticipation(call, id, net::String("")); });
        NetMatch_Leave();
        return end(7);
    }
    default:
        return netMatchJoinResult;
    }
}

void NetMatch_UpdateRequest()
{
    switch (netLobbyAction) {
    case NetLobbyActionNone:
        netLobbyFlow = NetLobbyFlowStart;
        break;
    case NetLobbyActionJoin:
        // Join and host wait here until the flow has become ready; the action stays set, so a
        // later call takes it up.
        if (netLobbyFlow != NetLobbyFlowReady)
            break;
        if (netMatchJoinStep < 0)
            netMatchJoinStep = 0;
        if (const std::int32_t code = NetMatch_QuickJoin()) {
            netLobbyFlow = NetLobbyFlowFailed;
            // The hook runs before the action is cleared, so an action set from inside it would be
            // overwritten below.
            reportJoin(false, joinMessage(code));
            netLobbyAction = NetLobbyActionNone;
        } else if (netMatchJoinStep == 6) {
            netLobbyFlow = NetLobbyFlowSucceeded;
            netMatchJoinStep = -1;
            reportJoin(true, nullptr);
            netLobbyAction = NetLobbyActionNone;
        }
        break;
    case NetLobbyActionHost:
        if (netLobbyFlow != NetLobbyFlowReady)
            break;
        // The hosting flag is set before the attempt and, after a failure, cleared only once
        // NetMatch_Leave has run, because that reads it to choose between unregistering the
        // gathering and leaving it.
        NetMatch_SetHosting();
        if (NetMatch_HostMatch()) {
            netLobbyFlow = NetLobbyFlowSucceeded;
            netHostMatchDone(1, nullptr);
        } else {
            netLobbyFlow = NetLobbyFlowFailed;
            NetMatch_Leave();
            NetMatch_ClearHosting();
            netHostMatchDone(0, getMessageString(258));
        }
        netLobbyAction = NetLobbyActionNone;
        break;
    case NetLobbyActionSearch:
    case NetLobbyActionSearchAgain:
        NetMatch_SearchMatches();
        break;
    default:
        break;
    }
    if (netLobbyFlow == NetLobbyFlowFailed)
        netLobbyAction = NetLobbyActionNone;
}

namespace {

void leaveMatch()
{
    callTrace("NetMatch_Leave");
    if (netMatchState != NetMatchNone || netMatch.gatheringId != 0)
        EventLine("netLeave").add("matchState", netMatchState).add("hosting", onlineHostFlag);
    // The session goes first, and the back end is told afterwards. Only the networking facade ends
    // here; the login stays for the calls below.
    lobby().StopSession();
    clearCars();
    if (netMatch.gatheringId != 0) {
        net::MatchMakingClient* matchMaking = lobby().GetMatchMakingClient();
        const std::uint32_t id = netMatch.gatheringId;
        if (ready(matchMaking)) {
            // A host withdraws the whole gathering only while neither matchConfirmed nor
            // initialSent is set; later, and for a guest, it is left like any participant would
            // leave it.
            if (onlineHostFlag && !netMatch.matchConfirmed && !netMatch.initialSent)
                runCall([&](MatchCall* call) { return matchMaking->CallUnregisterGathering(call, id); });
            else
                runCall([&](MatchCall* call) { return matchMaking->CallLeave(call, id, net::String("")); });
        }
    }
    // Cleared only now, since the choice above reads two of these words.
    clearProgress();
    netMatch.gatheringId = 0;
    netMatchState = NetMatchNone;
}

}  // namespace

void NetMatch_Leave()
{
    // Its waits (the session's end, the back end's answer) are no stand-still.
    const net::TimeValue start = net::Time::GetTime();
    leaveMatch();
    NetMatch_NoteCallWait(net::Time::Difference(net::Time::GetTime(), start));
}

void NetMatch_CloseHostedGathering()
{
    if (!onlineHostFlag || netMatch.gatheringId == 0)
        return;
    net::MatchMakingClient* matchMaking = lobby().GetMatchMakingClient();
    const std::uint32_t id = netMatch.gatheringId;
    if (ready(matchMaking))
        runCall([&](MatchCall* call) { return matchMaking->CallUnregisterGathering(call, id); });
    // With the id at 0 a later NetMatch_Leave stops the session without calling the back end, and
    // NetMatch_OnParticipantLeft ignores further departures.
    netMatch.gatheringId = 0;
}

void NetMatch_ChallengerJoined(std::int32_t carSelect)
{
    callTrace("NetMatch_ChallengerJoined", carSelect);
    if (netMatch.challengerJoined || carSelect < 0)
        return;
    debugOutputPrintf("NetMatch_ChallengerJoined: Car Select = %d\n", static_cast<int>(carSelect));
    laneCarNumber[1] = carSelect;
    netMatch.exchangeCounter = 0;
    netMatch.challengerJoined = 1;
    netMatch.matchConfirmed = 0;
    netMatchState = NetMatchOpponentJoined;
    // Raises the own state to 1 but leaves a higher one alone, so a late notice cannot set back a
    // host that has moved on.
    if (NetMatch_GetSyncState(true) < 1)
        NetMatch_SetSyncState(1);
}

void NetMatch_OnParticipantLeft(std::uint32_t principalID)
{
    callTrace("NetMatch_OnParticipantLeft", static_cast<std::int32_t>(principalID));
    // A departure the back end reports after this station left its match
    // (the other racer leaving after the final report) is no longer ours.
    if (netMatch.gatheringId == 0 || netMatch.initialSent || !onlineHostFlag || principalID == lobby().GetOwnPID())
        return;
    // A host that has started (on its race page, or the race's level loading
    // or there) has no match panel to wait on: the challenger's car going
    // tells it there, or the race runs alone, as when its game goes silent.
    if (NetMatch_GetSyncState(true) >= 2)
        return;
    // An id of 0 names nobody, and then the sync state stays as it is and no reopening is asked
    // for; the rest of the reset happens either way.
    if (principalID != 0) {
        NetMatch_SetSyncState(0);
        netMatch.reopenPending = 1;
    }
    netMatch.syncFrameCounter = 15;
    netMatchState = NetMatchWaiting;
    netMatch.initialSent = netMatch.challengerJoined = netMatch.matchConfirmed = 0;
    netMatch.exchangeCounter = 0;
    gameState = 9;
    net::CoreLock lock;
    // Slot 0 stays and slot 1 is emptied, ready for the next challenger. This counts on the host's
    // own car being the one in slot 0.
    if (netMatchCars.count > 1) {
        netMatchCars.cars[1] = nullptr;
        netMatchCars.count = 1;
    }
}

// Drives the login over several calls. Start passes into Ready, which sends the login; Waiting
// polls the lobby's state, and success needs the services and all three rankings as well. A
// failure returns Failed once while the flow itself goes to Idle, so the caller has to act on the
// returned value and not on netLobbyFlow.
std::int32_t NetMatch_StartOnline()
{
    NetLobbyBackend& l = lobby();
    auto fail = [] {
        netLobbyFlow = NetLobbyFlowIdle;
        reportLogin(false);
        return static_cast<std::int32_t>(NetLobbyFlowFailed);
    };
    switch (netLobbyFlow) {
    case NetLobbyFlowStart:
        // Only a lobby that is freshly initialised or has just created an account may log in; any
        // other state fails at once.
        if (l.GetState() != NetLobbyBackend::Initialised && l.GetState() != NetLobbyBackend::AccountCreated)
            return fail();
        netLobbyFlow = NetLobbyFlowReady;
        [[fallthrough]];
    case NetLobbyFlowReady:
        if (netLoginRequested) {
            netLobbyFlow = l.Login(netLobbyTexts.userName, netLobbyTexts.password, false) ? NetLobbyFlowWaiting
                                                                                          : NetLobbyFlowFailed;
        }
        if (netLoginRequested || netLobbyRequest.leaguePassEntered || netLobbyRequest.accountCreation ||
            netLobbyRequest.clearing) {
            netLoginRequested = 0;
            netLobbyRequest = NetLobbyRequestFlags{};
        }
        if (netLobbyFlow == NetLobbyFlowFailed)
            return fail();
        break;
    case NetLobbyFlowWaiting:
        if (l.GetState() == NetLobbyBackend::LoggedIn) {
            NetLobby_RememberHostKey();
            // Added before the services are connected, because the lobby keeps the prototype until
            // the match-making client takes it. The reference passes to the lobby, so nothing is
            // released here.
            l.AddGatheringPrototype(new ZEPTOnlineGame);
            NetMatch_ForgetRankings();
            // 23 is binary 10111, bits 0, 1, 2 and 4: account management, match-making,
            // competition and the connectivity tester.
            if (!l.ConnectServices(23) || !NetMatch_EnsureRankings())
                return fail();
            netLobbyFlow = NetLobbyFlowSucceeded;
            reportLogin(true);
        } else if (l.GetState() == NetLobbyBackend::LoginFailed || l.GetState() == NetLobbyBackend::LoginNotPossible) {
            return fail();
        }
        break;
    case NetLobbyFlowFailed:
        return fail();
    default:
        break;
    }
    return netLobbyFlow;
}

net::Ranking* NetMatch_CreateRacingStats(const char* description)
{
    auto* ranking = new net::Ranking;
    ranking->m_strDescription = description ? description : "";
    ranking->m_uiPolicy = 2;
    ranking->m_uiPolicyArgument = 32;
    ranking->m_uiFlags = 1;
    ranking->m_strSecondDescription = "RacingStats";
    return ranking;
}

void NetMatch_ForgetRankings()
{
    std::memset(rankings, 0, sizeof rankings);
}

bool NetMatch_EnsureRankings()
{
    NetLobbyBackend& l = lobby();
    net::MatchMakingClient* matchMaking = l.GetMatchMakingClient();
    net::CompetitionClient* client = competition();
    if (!ready(matchMaking) || !ready(client))
        return false;
    net::TypedRecordList* results = nullptr;
    // The answer is an aid, not a condition: if the query fails, the ids stay as they are and the
    // classes without one are registered below. The list belongs to the lobby and is emptied by
    // its next query, so only ids and flags are copied out.
    if (l.QueryRankings(nullptr, true) && l.TakeQueryResults(&results) && results) {
        for (std::size_t i = 0; i < results->Size(); ++i) {
            auto* gathering = dynamic_cast<net::Gathering*>(results->At(i));
            const char* description = gathering ? gathering->m_strDescription.CStr() : nullptr;
            for (std::int32_t c = 0; description && c < 3; ++c) {
                if (std::strcmp(description, rankingKeys[c]) != 0 || rankings[c].id != 0)
                    continue;
                rankings[c].id = gathering->m_idMyself;
                rankings[c].active = gathering->m_uiParticipating != 0;
            }
        }
    }
    bool all = true;
    for (std::int32_t c = 0; c < 3; ++c) {
        if (rankings[c].id == 0) {
            net::Ranking* ranking = NetMatch_CreateRacingStats(rankingKeys[c]);
            if (runCall([&](MatchCall* call) { return matchMaking->CallRegisterGathering(call, ranking); }))
                rankings[c].id = ranking->m_idMyself;
            ranking->ReleaseRef();
        }
        if (rankings[c].id != 0 && !rankings[c].active) {
            const std::uint32_t id = rankings[c].id;
            rankings[c].active = runCall([&](MatchCall* call) { return client->CallJoinRanking(call, id); });
        }
        // All three classes are tried even after one fails, so a later call has only the missing
        // ones left to do.
        all = all && rankings[c].id != 0 && rankings[c].active;
    }
    return all;
}

std::uint32_t NetMatch_GetRankingId(std::int32_t carClass)
{
    // Classes 1 and 2 keep their own slot and anything else falls to slot 0, so the index always
    // stays within the array.
    const std::int32_t c = carClass == 2 ? 2 : carClass == 1 ? 1 : 0;
    if (rankings[c].id != 0)
        return rankings[c].id;
    // Not remembered yet: the back end is asked by key and the caller waits. The id is kept, but
    // active is not set, so the join still falls to NetMatch_EnsureRankings.
    net::TypedRecordList* results = nullptr;
    if (lobby().QueryRankings(rankingKeys[c], true) && lobby().TakeQueryResults(&results) && results &&
        results->Size() > 0)
        if (auto* gathering = dynamic_cast<net::Gathering*>(results->At(0)))
            rankings[c].id = gathering->m_idMyself;
    return rankings[c].id;
}

const char* NetMatch_RacerName(std::int32_t lane)
{
    // Both names live in static buffers: the pointer stays valid, but the own name is rewritten by
    // each call for lane 0. Null stands for a name not known.
    if (lane != 0)
        return opponentName[0] ? opponentName : nullptr;
    std::strncpy(ownName, lobby().GetUserName().c_str(), sizeof ownName - 1);
    ownName[sizeof ownName - 1] = '\0';
    return ownName[0] ? ownName : nullptr;
}

void NetMatch_LearnOpponentName(std::uint32_t playerId)
{
    if (playerId == 0 || playerId == opponentNameId)
        return;
    // Asked once, whatever the answer: the race goes on under the old word.
    opponentNameId = playerId;
    // Looked up into a local buffer, so a failed or empty answer leaves the name already held in
    // place.
    char name[sizeof opponentName] = {};
    if (NetLobby_LookUpAccountText(playerId, name, sizeof name) && name[0])
        std::memcpy(opponentName, name, sizeof opponentName);
}

// Works one state per call: Start lets go of the last request, Ready sends a new one, Waiting
// polls it, and the hook hears the result in the call after that.
void NetLobby_RequestLeaderboard()
{
    auto tell = [](bool success) {
        netLeaderboardDataReady = success ? 1 : 0;
        if (netLeaderboardResultHook)
            netLeaderboardResultHook(success);
        netLobbyFlow = NetLobbyFlowIdle;
    };
    switch (netLobbyFlow) {
    case NetLobbyFlowStart:
        if (leaderboardCall)
            leaderboardCall->ReleaseRef();
        leaderboardCall = nullptr;
        netLobbyFlow = NetLobbyFlowReady;
        return;
    case NetLobbyFlowReady: {
        // Failure is assumed first, so that an early return below leaves the flow in the right
        // state without setting it again.
        netLobbyFlow = NetLobbyFlowFailed;
        leaderboardStart = clockNow();
        NetLobbyBackend& l = lobby();
        if (!l.CreateClientProtocol() || !l.GetClientProtocol())
            return;
        leaderboardCall = new LeaderboardCall;
        const char text[200] = {};
        const std::uint32_t ranking = NetMatch_GetRankingId(netLeaderboardClass);
        // The answer may already be in when the call returns: the wait
        // below tells success from failure.
        if (l.GetClientProtocol()->CallLeaderboard(leaderboardCall, ranking, text, &leaderboardCall->names,
                                                   &leaderboardCall->stats))
            netLobbyFlow = NetLobbyFlowWaiting;
        return;
    }
    case NetLobbyFlowWaiting:
        if (leaderboardCall && succeeded(leaderboardCall)) {
            netLeaderboardNames = leaderboardCall->names;
            netLeaderboardStats = leaderboardCall->stats;
            netLobbyFlow = NetLobbyFlowSucceeded;
        } else if ((leaderboardCall && leaderboardCall->GetState() != net::CallContext::CallInProgress) ||
                   clockToSeconds(clockNow() - leaderboardStart) > lobbyLimitSeconds(leaderboardLimitSeconds)) {
            netLobbyFlow = NetLobbyFlowFailed;
        }
        return;
    case NetLobbyFlowSucceeded:
        tell(true);
        return;
    case NetLobbyFlowFailed:
        tell(false);
        return;
    default:
        return;
    }
}
