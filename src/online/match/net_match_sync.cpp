// The race of a match: each frame the own car goes into the master NetCar and
// the opponent's duplica into the opponent's car; before the race the
// handshake that tells the game frame when to race; the reports.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kit/common/event_log.h"
#include "kit/loop/clocks.h"
#include "kit/loop/frame_words.h"
#include "kit/state/level_words.h"
#include "car/race_flags.h"
#include "car/car_data.h"
#include "car/car_math.h"
#include "car/race.h"
#include "kit/state/front_end_state.h"
#include "engine/core/matrix.h"
#include "career/menu_pause.h"
#include "kit/draw2d/message_table.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/do_filters.h"
#include "net/runtime/call_context.h"
#include "net/runtime/do_ref.h"
#include "net/runtime/platform.h"
#include "net/runtime/scheduler.h"
#include "net/runtime/time_value.h"
#include "net/services/matchmaking/match_making_client.h"
#include "online/classes/net_car.h"
#include "sound/sound.h"
#include "online/lobby/client_protocol.h"
#include "online/lobby/lobby_clock.h"
#include "online/lobby/net_lobby_backend.h"
#include "online/match/net_match.h"
#include "online/match/report_outbox.h"
#include "platform/win32/debug.h"

NetRaceResultRecord netMatchResults[2];

namespace {

constexpr std::int32_t reportWaitMs = 5000;
constexpr std::int32_t reopenWaitMs = 3000;
constexpr std::int32_t reportValues = 10;
// Making and publishing the own car may ask the host for an id.
constexpr std::int32_t objectWaitMs = 5000;
// The challenger's panel moves on the frame the host's start arrives: a start
// not taken up in this long never will be (it was lost, or the challenger's
// game stalled).
constexpr double startAnswerSeconds = 10.0;
// After the final report the session stays this long, or until the opponent
// has gone: a loaded or lossy line may still be carrying the own finish.
constexpr std::int64_t leaveGraceMs = 3000;

// The opponent's car as it was when its duplica went.
struct DepartedCar {
    CarDescription description;
    CarStats stats;
    bool valid = false;
};
DepartedCar departed;

// The box that tells of an opponent lost in the race, until answered.
std::uint32_t lostOpponentBox;

// The hand-shake's states last logged (-2: none yet).
std::int32_t loggedSync[2] = {-2, -2};

// The race runs from here on (the end-of-race step looks for it). The log
// tells whether the other racer's car was there (its sync state, -1 none).
void startRacing(std::int32_t local, std::int32_t remote)
{
    EventLine("netRace").add("hosting", onlineHostFlag).add("local", local).add("remote", remote);
    netMatchState = NetMatchRacing;
    raceStartFlag = 1;
    onlineOpponentRunOver = 0;
}

// The lost-opponent box was opened on the race page: its answer leads back
// to the match browser.
bool lostOnRacePage;

// Where the player is told of an opponent lost.
enum class LostAt {
    racePage,  // tuning, no race level: told there, the answer leads back
    race,      // the race has run: told over it, the run goes on to its results
    noRace,    // the race's level, before the green: no race to run alone
};

void tellOpponentLost(LostAt at)
{
    lostOnRacePage = at == LostAt::racePage;
    const std::int32_t message = NetMatch_LostMessage(onlineHostFlag ? 182 : 181);
    EventLine("netOpponentLost")
        .add("hosting", onlineHostFlag)
        .add("racePage", lostOnRacePage ? 1 : 0)
        .add("linkLost", message == 188 ? 1 : 0)
        .add("leaves", at == LostAt::noRace ? 1 : 0);
    netMatch.opponentLost = 1;
    msgBoxClose(lostOpponentBox);
    lostOpponentBox = msgBoxOpen(getMessageString(message), 1, 1, 0, nullptr, 0);
    if (at != LostAt::noRace)
        return;
    // Straight back to the browser, where the box is answered.
    NetMatch_Leave();
    menuLeaveRaceForMainMenu();
}

struct MatchCars {
    NetCar* local = nullptr;
    NetCar* remote = nullptr;
};

// Under the core lock: the first master and the first duplica of the list.
MatchCars matchCars()
{
    MatchCars cars;
    for (std::int32_t i = 0; i < netMatchCars.count; ++i) {
        NetCar* car = netMatchCars.cars[i];
        if (!car)
            continue;
        if (car->IsADuplicationMaster()) {
            if (!cars.local)
                cars.local = car;
        } else if (!cars.remote) {
            cars.remote = car;
        }
    }
    return cars;
}

NetLobbyBackend& lobby()
{
    return NetLobbyBackend::GetInstance();
}

// A started back-end call waited for within the limit; its outcome is not
// looked at. value receives what the answer put in the call's word.
class ReportCall : public net::ProtocolCallContext {
public:
    std::uint32_t value = 0;
};

void fillResult(NetRaceResultRecord& result, const CarData* car)
{
    result.disqualified = car->racePhase >= phaseRunOver ? 1 : 0;
    result.crashed = car->racePhase == phaseRunFailed ? 1 : 0;
    result.reactionTime = static_cast<float>(car->slip.reactionTime) * 0.001f;
    result.elapsedTime = static_cast<float>(car->slip.elapsedTime) * 0.001f;
    result.trapSpeed = car->slip.trapSpeed;
}

bool finite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void sendDescription(NetCar* car, const CarData* record)
{
    CarDescription& d = car->m_dsCarDescription;
    d.m_carMode = record->racePhase;
    d.m_chute = record->chuteOut;
    d.m_crashing = record->crashed;
    d.m_engineFire = record->engineFailing;
    d.m_engineOff = record->engineOff;
    d.m_gas = record->throttle;
    d.m_greenLight = treeGreen;
    d.m_jumpLightStart = record->foulTick;
    d.m_lineLock = record->lineLock;
    d.m_mph = record->speedMph;
    d.m_rearSlipping = record->rearSlipping;
    d.m_stageLight = record->stageBeams;
    d.m_dirty = 1;
}

// Crash data once the car has broken apart: at most once every ten seconds
// of frames while it crashes, every frame while its chute is out.
void sendCrashData(NetCar* car, const CarData* record)
{
    if (!record->crashObject)
        return;
    const bool crashing = record->crashed != 0;
    if (!((crashing && netMatch.crashCountdown <= 0) || record->chuteOut)) {
        if (netMatch.crashCountdown > 0)
            --netMatch.crashCountdown;
        return;
    }
    CrashData& c = car->m_dsCrashData;
    for (std::size_t i = 0; i < netCarPartCount; ++i) {
        c.m_partDetached[i] = record->detached[i] != 0 ? 1 : 0;
        c.m_partValue[i] = record->partDamage[i];
    }
    c.m_velocity[0] = record->velocity.x;
    c.m_velocity[1] = record->velocity.y;
    c.m_velocity[2] = record->velocity.z;
    if (crashing)
        c.m_active = 1;
    c.m_dirty = 1;
    const float step = frameTime > 0.0f ? frameTime : 1.0f / 60.0f;
    netMatch.crashCountdown = static_cast<std::int32_t>(10.0f / step);
}

void sendOwnCar(NetCar* car, const CarData* record)
{
    const Vector3& p = record->body.position;
    if (finite(p)) {
        car->m_dsCarPosition.x = p.x;
        car->m_dsCarPosition.y = p.y;
        car->m_dsCarPosition.z = p.z;
        car->m_dsCarPosition.m_dirty = 1;
    }
    const Vector3& at = record->body.at;
    if (finite(at))
        car->m_dsOrientation.SetValues(at.x, at.y, at.z);
    if (netMatch.syncFrameCounter % 8 == 7)
        sendDescription(car, record);
    ++netMatch.syncFrameCounter;
    sendCrashData(car, record);
    if (record->racePhase >= phasePastFinish || netMatch.syncFrameCounter % 64 == 63)
        NetMatch_SendCarStats(car, record, -1);
}

// A received time or speed truncated to a whole number; what no car can
// send (not a number, out of range) is 0.
std::int32_t whole(float value)
{
    constexpr float limit = 2.0e9f;
    return std::isfinite(value) && value > -limit && value < limit ? static_cast<std::int32_t>(value) : 0;
}

void takeOpponentState(const CarDescription& d, const CarStats& s, CarData* record)
{
    record->racePhase = std::clamp(d.m_carMode, phaseRollUp, phaseRunFailed);
    record->speedMph = std::isfinite(d.m_mph) ? d.m_mph : 0.0f;
    record->throttle = std::isfinite(d.m_gas) ? d.m_gas : 0.0f;
    record->foulTick = d.m_jumpLightStart;
    record->stageBeams = d.m_stageLight;
    record->lineLock = d.m_lineLock;
    record->crashed = d.m_crashing;
    record->engineFailing = d.m_engineFire;
    record->engineOff = d.m_engineOff;
    record->remoteChute = d.m_chute;  // the car step deploys on it
    record->rearSlipping = d.m_rearSlipping;

    TimingSlip& slip = record->slip;
    slip.elapsedTime = whole(s.m_elapsedTime);
    // The trap speed keeps its hundredths: the other screen's slip shows the
    // same speed for this run as the racer's own.
    slip.trapSpeed = std::isfinite(s.m_finalSpeed) ? s.m_finalSpeed : 0.0f;
    slip.totalTime = whole(s.m_totalTime);
    record->finishTick = whole(s.m_DQTime);
    slip.reactionTime = whole(s.m_split0);
    slip.time60 = whole(s.m_split1);
    slip.time330 = whole(s.m_split2);
    slip.time660 = whole(s.m_split3);
    slip.time1000 = whole(s.m_split4);
    slip.distance = static_cast<float>(s.m_distance);
    // The distance comes in whole units: a run timed at the line has crossed
    // it even when its last distance came in as the unit below the line.
    if (slip.elapsedTime > 0)
        slip.distance = std::max(slip.distance, trackFinish);
}

void takeOpponentCar(const NetCar* car, CarData* record)
{
    // A car never stands on the origin (the lanes lie either side of it):
    // there nothing has come yet.
    const CarPosition& at = car->m_dsCarPosition;
    if (at.x != 0.0f || at.y != 0.0f || at.z != 0.0f) {
        Vector3& p = record->body.position;
        p.x = 0.3f * at.x + 0.7f * p.x;
        p.y = 0.3f * at.y + 0.7f * p.y;
        p.z = 0.3f * at.z + 0.7f * p.z;
    }
    float forward[3];
    car->m_dsOrientation.GetValues(forward);
    if (carDirectionUsable(car->m_dsOrientation)) {
        Matrix& m = record->body;
        m.at = Vector3{forward[0], forward[1], forward[2]};
        m.right = vectorCross(m.up, m.at);
        const Vector3 position = m.position;
        matrixOrthonormalise(&m, &m);
        m.position = position;
    }
    takeOpponentState(car->m_dsCarDescription, car->m_dsCarStats, record);

    const CrashData& c = car->m_dsCrashData;
    if (record->crashObject && (c.m_active || record->crashed || record->chuteOut)) {
        for (std::size_t i = 0; i < netCarPartCount; ++i) {
            record->detached[i] = c.m_partDetached[i];
            record->partDamage[i] = std::isfinite(c.m_partValue[i]) ? c.m_partValue[i] : 0.0f;
        }
        const Vector3 velocity{c.m_velocity[0], c.m_velocity[1], c.m_velocity[2]};
        if (finite(velocity))
            record->velocity = velocity;
    }
}

// The NetCar objects of the session: the local master and the duplica.
std::int32_t countCars()
{
    net::CoreLock lock;
    net::DOCore* core = net::DOCore::GetInstance();
    if (!core || !core->GetStore())
        return 0;
    // A car's handle carries its class: the filter bounds the walk to the
    // cars' handle range.
    net::SelectionIterator cars;
    if (!cars.SelectFromStore(net::ObjectStore::AllObjects))
        return 0;
    net::DOFilter* filter = new net::DOFilterByClassID(NetCar::GetClassID());
    cars.SetDOFilter(filter);
    filter->ReleaseRef();
    std::int32_t count = 0;
    for (cars.Restart(); cars.IsValid(); cars.Next())
        ++count;
    return count;
}

// The host waits for the challenger to take up its start (own sync state 2 to
// 4, the challenger's still 0 or 1). True once the wait has run out: the
// match is cancelled as the match panel cancels a hand-shake that stops, and
// the host goes back to the match browser.
bool startUnanswered(std::int32_t local, std::int32_t remote)
{
    if (!onlineHostFlag || netMatchState != NetMatchOpponentJoined || local < 2 || local > 4 || remote < 0 ||
        remote > 1) {
        netMatch.startUnanswered = 0;
        return false;
    }
    const std::int64_t now = clockNow();
    if (!netMatch.startUnanswered) {
        netMatch.startUnanswered = now;
        return false;
    }
    if (now - netMatch.startUnanswered <= clockSecondsToTicks(startAnswerSeconds * NetMatch_LineScale()))
        return false;
    EventLine("netStartUnanswered").add("local", local).add("remote", remote);
    menuLeaveRaceForMainMenu();
    msgBoxOpen(getMessageString(188), 1, 1, 0, nullptr, 0);
    return true;
}

std::int32_t phaseOfLane(std::int32_t lane)
{
    const CarData* car = carOfLane(lane);
    return car ? car->racePhase : 0;
}

// A report of the race, its wait on the back end noted: the main thread held
// there has not stood still.
void reportWaited(bool final)
{
    const net::TimeValue before = net::Time::GetTime();
    NetMatch_ReportStats(netMatch.gatheringId, final);
    NetMatch_NoteCallWait(net::Time::Difference(net::Time::GetTime(), before));
}

// The own run's last state, at once: its end reaches the other racer before
// this game leaves the match.
void sendLastState(const CarData* own)
{
    net::CoreLock lock;
    if (NetCar* car = matchCars().local) {
        sendDescription(car, own);
        NetMatch_SendCarStats(car, own, -1);
        NetCar_Update(car);
    }
}

}  // namespace

net::StatsRecord NetMatch_BuildReport(const NetRaceResultRecord& own, const NetRaceResultRecord& other,
                                      std::int32_t ownState, bool final)
{
    net::StatsRecord record;
    record.pid = own.playerId;
    record.kind = 1;
    for (std::int32_t i = 0; i < reportValues; ++i)
        StatsRecord_SetValue(record, i, 0.0f);
    if (!final) {
        StatsRecord_SetValue(record, 7, 1.0f);
        return record;
    }
    if (ownState == phasePastFinish && !own.disqualified) {
        // In whole milliseconds, as the race timed them and both screens
        // compare them: the float sums of two equal totals can differ in
        // their last bit, and the report would name a winner of a tie.
        const auto ms = [](const NetRaceResultRecord& r) {
            return std::lround(r.reactionTime * 1000.0f) + std::lround(r.elapsedTime * 1000.0f);
        };
        const long mine = ms(own);
        const long theirs = ms(other);
        const bool otherOut = other.disqualified != 0;
        StatsRecord_SetValue(record, 0, otherOut || mine < theirs ? 1.0f : 0.0f);
        StatsRecord_SetValue(record, 1, !otherOut && mine > theirs ? 1.0f : 0.0f);
        StatsRecord_SetValue(record, 2, !otherOut && mine == theirs ? 1.0f : 0.0f);
    }
    StatsRecord_SetValue(record, 3, own.reactionTime);
    StatsRecord_SetValue(record, 4, own.elapsedTime);
    StatsRecord_SetValue(record, 6, own.trapSpeed);
    StatsRecord_SetValue(record, 7, static_cast<float>(own.disqualified));
    StatsRecord_SetValue(record, 8, static_cast<float>(own.crashed));
    return record;
}

void NetMatch_ReportStats(std::uint32_t gatheringId, bool final)
{
    if ((final && netMatch.finalSent) || gatheringId == 0)
        return;
    if (final && netMatch.droppedHere) {
        netMatch.finalSent = 1;
        return;
    }
    std::vector<net::StatsRecord> records;
    for (std::int32_t r = 0; r < 2; ++r) {
        const NetRaceResultRecord& own = netMatchResults[r];
        debugOutputPrintf("%s reporting %s Stats for PID %d\n", onlineHostFlag ? "Host" : "Client",
                          final ? "Final" : "Initial", static_cast<int>(own.playerId));
        records.push_back(NetMatch_BuildReport(own, netMatchResults[1 - r], phaseOfLane(r), final));
    }
    // Not waited for: the race and its results run on. The final one is
    // kept until the back end has answered it.
    if (final)
        ReportOutbox_SendFinal(gatheringId, records);
    else
        ReportOutbox_SendInitial(gatheringId, records);
    if (!final)
        netMatch.initialSent = 1;
    netMatch.finalSent = final ? 1 : 0;
}

std::vector<net::StatsRecord> NetMatch_BuildOwnRunReport(const NetRaceResultRecord& own,
                                                         const NetRaceResultRecord& other, std::int32_t ownState)
{
    std::vector<net::StatsRecord> records{NetMatch_BuildReport(own, other, ownState, true)};
    for (std::int32_t i = 0; i < 3; ++i)
        StatsRecord_SetValue(records[0], i, 0.0f);
    net::StatsRecord running;
    running.pid = other.playerId;
    running.kind = 2;
    running.values.assign(reportValues, 0u);
    records.push_back(std::move(running));
    return records;
}

void NetMatch_AfterRaceStep()
{
    const CarData* own = carOfLane(0);
    const CarData* other = carOfLane(1);
    if (!own || !other || netMatch.ownRunSent || own->racePhase < phasePastFinish || netMatchState != NetMatchRacing)
        return;
    netMatch.ownRunSent = 1;
    // The other racer times this run from what comes now: a game that ends
    // a moment after its finish has sent it.
    sendLastState(own);
    fillResult(netMatchResults[0], own);
    if (onlineOpponentRunOver || !raceGetStartFlag() || !netMatch.resultsStarted || netMatch.finalSent ||
        netMatch.gatheringId == 0 || netMatch.droppedHere || netMatchResults[1].playerId == 0)
        return;
    debugOutputPrintf("%s reporting Own Run Stats for PID %d\n", onlineHostFlag ? "Host" : "Client",
                      static_cast<int>(netMatchResults[0].playerId));
    ReportOutbox_SendOwnRun(netMatch.gatheringId,
                            NetMatch_BuildOwnRunReport(netMatchResults[0], netMatchResults[1], own->racePhase));
}

void NetMatch_CloseAnsweredBox()
{
    if (!lostOpponentBox || msgBoxResult(lostOpponentBox) == 0)
        return;
    // Answered, or gone with the page's boxes.
    const bool answered = msgBoxResult(lostOpponentBox) > 0;
    msgBoxClose(lostOpponentBox);
    lostOpponentBox = 0;
    if (lostOnRacePage && answered && !levelReloadRequest)
        menuLeaveRaceForMainMenu();
    lostOnRacePage = false;
}

void NetMatch_KeepDepartedCar(const NetCar* car)
{
    net::CoreLock lock;
    departed.description = car->m_dsCarDescription;
    departed.stats = car->m_dsCarStats;
    departed.valid = true;
}

void NetMatch_ForgetDepartedCar()
{
    net::CoreLock lock;
    departed.valid = false;
}

void NetMatch_StartResults(std::uint32_t opponentId)
{
    std::memset(netMatchResults, 0, sizeof netMatchResults);
    ReportOutbox_ForgetRace();
    netMatch.resultsStarted = 1;
    netMatchResults[0].playerId = lobby().GetOwnPID();
    netMatchResults[0].disqualified = 1;
    netMatchResults[1].playerId = opponentId;
    netMatchResults[1].disqualified = 1;
}

void NetMatch_SendCarStats(NetCar* car, const CarData* record, std::int32_t launchTimer)
{
    if (!car)
        return;
    CarStats& s = car->m_dsCarStats;
    s.m_playerID = lobby().GetOwnPID();
    s.m_elapsedTime = record ? static_cast<float>(record->slip.elapsedTime) : 0.0f;
    s.m_finalSpeed = record ? record->slip.trapSpeed : 0.0f;
    s.m_totalTime = record ? static_cast<float>(record->slip.totalTime) : 0.0f;
    s.m_DQTime = record ? static_cast<float>(record->finishTick) : 0.0f;
    s.m_split0 = record ? static_cast<float>(record->slip.reactionTime) : 0.0f;
    s.m_split1 = record ? static_cast<float>(record->slip.time60) : 0.0f;
    s.m_split2 = record ? static_cast<float>(record->slip.time330) : 0.0f;
    s.m_split3 = record ? static_cast<float>(record->slip.time660) : 0.0f;
    s.m_split4 = record ? static_cast<float>(record->slip.time1000) : 0.0f;
    const bool placed = record && std::isfinite(record->slip.distance);
    s.m_distance = placed ? static_cast<std::int32_t>(record->slip.distance) : 0;
    if (launchTimer > -1)
        s.m_launchTimer = launchTimer;
    s.m_carSelect = laneCarNumber[0];
    s.m_dirty = 1;
}

void NetMatch_SetSyncState(std::int32_t state)
{
    net::CoreLock lock;
    if (NetCar* car = matchCars().local) {
        car->m_dsCarDescription.m_syncState = state;
        car->m_dsCarDescription.m_dirty = 1;
    }
}

std::int32_t NetMatch_GetSyncState(bool local)
{
    net::CoreLock lock;
    const MatchCars cars = matchCars();
    NetCar* car = local ? cars.local : cars.remote;
    if (!car)
        return -1;
    NetCar_Update(car);
    return car->m_dsCarDescription.m_syncState;
}

std::int32_t NetMatch_GetLaunchTimer(bool local)
{
    net::CoreLock lock;
    const MatchCars cars = matchCars();
    const NetCar* car = local ? cars.local : cars.remote;
    return car ? car->m_dsCarStats.m_launchTimer : 0;
}

NetCar* NetMatch_CreateLocalNetCar()
{
    // A slow line to the other game takes longer over its id and its
    // publication.
    const std::int32_t waitMs = lobbyLimitMs(static_cast<std::int32_t>(objectWaitMs * NetMatch_LineScale()));
    auto* car = static_cast<NetCar*>(net::DuplicatedObject::CreateMaster(NetCar::GetClassID(), waitMs));
    if (!car)
        return nullptr;
    const std::int32_t launchTimer = static_cast<std::int32_t>(net::Platform::GetRandomNumber(1000));
    if (!car->Publish(waitMs)) {
        car->Delete();
        return nullptr;
    }
    net::CoreLock lock;
    NetMatch_SendCarStats(car, nullptr, launchTimer);
    return car;
}

void NetMatch_SyncRace()
{
    CarData* own = carOfLane(0);
    CarData* other = carOfLane(1);
    if (!own || !other)
        return;
    std::uint32_t opponentId = 0;
    bool opponentLost = false;
    // The other's finish is known with its times: its phase and its times
    // come in separate updates, and a report built between the two would
    // name the winner from a time of nothing, so that the two racers'
    // finals disagree. Once its car has gone nothing more comes.
    bool otherTimed = true;
    // The other's car gone here: -1 not, 0 before its finish, 1 after it.
    int departedFinished = -1;
    // Both runs were over here, all of them in, before any loss: the race's
    // result stands, and a link lost after it is no news.
    bool resultIn = netMatch.finalSent != 0;
    // This game stood still past the session's time-out: the other racer has
    // dropped it and raced on alone. Its car, whatever is left of it here,
    // goes as a departed one, and the race is not reported from here.
    const bool wasDropped = netMatch.droppedHere != 0;
    if (NetMatch_TakeDroppedByStandStill() && !netMatch.droppedHere) {
        netMatch.droppedHere = 1;
        opponentLost = true;
    }
    {
        net::CoreLock lock;
        MatchCars cars = matchCars();
        resultIn = resultIn || (own->racePhase >= phasePastFinish && other->racePhase >= phasePastFinish &&
                                (other->racePhase != phasePastFinish || other->slip.elapsedTime > 0));
        if (netMatch.droppedHere)
            cars.remote = nullptr;
        if (cars.local)
            sendOwnCar(cars.local, own);
        if (own->racePhase >= phasePastFinish)
            fillResult(netMatchResults[0], own);
        for (std::int32_t i = 0; i < netMatchCars.count; ++i)
            NetCar_Update(netMatchCars.cars[i]);
        if (!cars.remote) {
            // Gone: what its car said last, once; then the opponent stopped,
            // and is out unless it had finished.
            if (departed.valid && !wasDropped) {
                departed.valid = false;
                takeOpponentState(departed.description, departed.stats, other);
                // Timed through the line before it went silent: its finish
                // stands, though its phase had not come over yet.
                if (other->racePhase < phasePastFinish && other->slip.elapsedTime > 0)
                    other->racePhase = phasePastFinish;
                if (other->racePhase >= phasePastFinish)
                    fillResult(netMatchResults[1], other);
                opponentLost = opponentLost || other->racePhase < phasePastFinish;
                departedFinished = other->racePhase >= phasePastFinish ? 1 : 0;
            }
            other->speedMph = 0.0f;
            if (other->racePhase < phasePastFinish) {
                other->racePhase = phaseRunOver;
                netMatchResults[1].disqualified = 1;
            }
        } else {
            takeOpponentCar(cars.remote, other);
            if (other->racePhase >= phasePastFinish)
                fillResult(netMatchResults[1], other);
            opponentId = cars.remote->m_dsCarStats.m_playerID;
            otherTimed = other->racePhase != phasePastFinish || other->slip.elapsedTime > 0;
        }
    }
    if (departedFinished >= 0)
        EventLine("netOpponentLeft").add("finished", departedFinished);
    // An opponent gone before the end of its run (its game ended, its link
    // broke), or dropped by this game's own stand-still: the player is told
    // at once. Before the green (the own car still behind the line) there is
    // no race to run alone: back to the browser. Once it is lit, or the own
    // car has left (early: a foul is a run too), the run goes on against the
    // opponent counted out, the box over the race, to the results.
    if (opponentLost && !resultIn)
        tellOpponentLost(treeGreen || own->racePhase >= phaseLaunched ? LostAt::race : LostAt::noRace);
    if (netMatchState != NetMatchRacing)
        return;
    // The reports wait for the back end: never under the core lock.
    if (opponentId != 0) {
        if (!netMatch.resultsStarted)
            NetMatch_StartResults(opponentId);
        if (!netMatch.initialSent)
            reportWaited(false);
    }
    const bool otherOver = other->racePhase >= phasePastFinish && otherTimed;
    // The results page waits for this before it shows the other's run.
    onlineOpponentRunOver = otherOver ? 1 : 0;
    if (own->racePhase >= phasePastFinish && otherOver && raceGetStartFlag()) {
        // The own car's last state goes before the match is left, so that
        // the other racer sees this run end.
        if (!netMatch.finalSent) {
            soundDiscardOneShots();
            sendLastState(own);
        }
        reportWaited(true);
        // Left not at once: the other racer counts a car whose duplica goes
        // before its finish came in as out of the race.
        if (netMatch.gatheringId != 0 && netMatch.finalSent && raceGetStartFlag() && !netMatch.leaveAfterRace)
            netMatch.leaveAfterRace = clockNow() + leaveGraceMs * clockFrequency() / 1000;
    }
    NetMatch_LeaveAfterRace(false);
}

void NetMatch_LeaveAfterRace(bool now)
{
    // A level's load follows: it holds the main thread, and is no stand-still.
    if (now)
        NetMatch_NoteLevelLoad();
    // Told of a lost back end in the race: online play ends with it.
    if (now)
        NetLobby_LeaveWithRaceIfLost();
    if (now && netMatch.opponentLost && levelNumber > 0) {
        netMatch.opponentLost = 0;
        gameMode = 0;
        trackNumber = -1;
    }
    // The race left before both runs were in here (its results' continue
    // while the other still ran): the own run's end goes to the other, and
    // the match is left, the race reported by the other alone.
    if (now && netMatchState == NetMatchRacing && !netMatch.leaveAfterRace) {
        if (const CarData* own = carOfLane(0))
            sendLastState(own);
        NetMatch_Leave();
        return;
    }
    if (!netMatch.leaveAfterRace || netMatch.gatheringId == 0)
        return;
    bool opponentGone = false;
    {
        net::CoreLock lock;
        opponentGone = matchCars().remote == nullptr;
    }
    if (!now && !opponentGone && clockNow() < netMatch.leaveAfterRace)
        return;
    NetMatch_Leave();
    // No more comes from the opponent's car: it stops where its last update
    // put it, as a car without a duplica does, so that the race can end and
    // its results open.
    if (CarData* other = carOfLane(1))
        other->speedMph = 0.0f;
}

namespace {

std::int32_t exchangeResults();

}  // namespace

std::int32_t NetMatch_ExchangeResults()
{
    // Its waits on the back end are no stand-still.
    const net::TimeValue start = net::Time::GetTime();
    const std::int32_t state = exchangeResults();
    NetMatch_NoteCallWait(net::Time::Difference(net::Time::GetTime(), start));
    return state;
}

namespace {

std::int32_t exchangeResults()
{
    std::int32_t local = -1;
    std::int32_t remote = -1;
    std::uint32_t remotePlayer = 0;
    std::int32_t remoteSelect = -1;
    {
        net::CoreLock lock;
        for (std::int32_t i = 0; i < netMatchCars.count; ++i)
            NetCar_Update(netMatchCars.cars[i]);
        const MatchCars cars = matchCars();
        if (cars.local)
            local = cars.local->m_dsCarDescription.m_syncState;
        if (cars.remote) {
            remote = cars.remote->m_dsCarDescription.m_syncState;
            remotePlayer = cars.remote->m_dsCarStats.m_playerID;
            remoteSelect = cars.remote->m_dsCarStats.m_carSelect;
        }
    }
    // Logged as they change: what each side has seen of the start.
    if (local != loggedSync[0] || remote != loggedSync[1]) {
        loggedSync[0] = local;
        loggedSync[1] = remote;
        EventLine("netSync").add("hosting", onlineHostFlag).add("local", local).add("remote", remote);
    }
    if (startUnanswered(local, remote))
        return netMatchState;
    // The other racer's name for its car, before its race level is made.
    if (remotePlayer != 0)
        NetMatch_LearnOpponentName(remotePlayer);
    net::MatchMakingClient* matchMaking = lobby().GetMatchMakingClient();
    const std::uint32_t id = netMatch.gatheringId;
    if (netMatch.reopenPending) {
        netMatch.reopenPending = 0;
        if (matchMaking) {
            auto* call = new ReportCall;
            if (matchMaking->CallSetGatheringState(call, id, 0))
                lobby().WaitForAnswer(call, reopenWaitMs);
            call->ReleaseRef();
        }
        return netMatchState;
    }
    if (remote != -1 && !netMatch.matchConfirmed && matchMaking) {
        auto* call = new ReportCall;
        if (onlineHostFlag) {
            if (netMatch.challengerJoined && netMatchState >= NetMatchOpponentJoined &&
                matchMaking->CallSetGatheringState(call, id, 2)) {
                lobby().WaitForAnswer(call, reportWaitMs);
                netMatch.matchConfirmed = 1;
            }
        } else {
            call->value = 0xFFFFFFFFu;
            if (matchMaking->CallGatheringState(call, id, &call->value)) {
                lobby().WaitForAnswer(call, reportWaitMs);
                // Still running after the wait is no confirmation.
                if (call->GetState() == net::CallContext::CallSuccess && call->value != 0 &&
                    call->value != 0xFFFFFFFFu)
                    netMatch.matchConfirmed = 1;
            }
        }
        call->ReleaseRef();
    }
    if (netMatch.matchConfirmed && netMatchState < NetMatchRacing) {
        if (local >= 2 && local <= 4 && remote == -1 && !levelReloadRequest) {
            // Gone after the start, before the race: no race to run alone.
            // On the race page (no race level loaded) the player is told
            // there and the answer leads back to the browser; on the race's
            // level the player goes back at once and is told there.
            if (local == 2) {
                NetMatch_Leave();
                tellOpponentLost(LostAt::racePage);
            } else {
                tellOpponentLost(LostAt::noRace);
            }
            return netMatchState;
        }
        if (remotePlayer != 0 && !netMatch.resultsStarted)
            NetMatch_StartResults(remotePlayer);
    }
    if (countCars() != 2)
        return netMatchState;
    if (++netMatch.exchangeCounter % 7 == 1)
        NetMatch_SetSyncState(local);
    if (onlineHostFlag && !netMatch.challengerJoined && netMatch.exchangeCounter > 3 && (remote == 0 || remote == 1) &&
        remoteSelect >= 0)
        NetMatch_ChallengerJoined(remoteSelect);
    if (netMatch.matchConfirmed && local == 4 && remote == 4 && netMatchState < NetMatchRacing)
        startRacing(local, remote);
    return netMatchState;
}

}  // namespace
