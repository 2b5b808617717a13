// The race of a match without a back end: the reports' values, and the
// per-frame exchange between a master car and its duplica on two stations
// of one process.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <tuple>

#include "kit/loop/clocks.h"
#include "kit/loop/frame_words.h"
#include "car/car_data.h"
#include "car/race.h"
#include "kit/state/front_end_state.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/operations/operations.h"
#include "net/runtime/time_value.h"
#include "objdup_test_support.h"
#include "online/classes/game_module.h"
#include "online/classes/net_car.h"
#include "support/debug_capture.h"
#include "career/menu_pause.h"
#include "menu/menu.h"
#include "online/match/net_match.h"
#include "online/net_lobby.h"
#include "platform/win32/timers.h"

namespace {

NetRaceResultRecord result(float reaction, float elapsed, std::uint32_t disqualified, std::uint32_t crashed = 0)
{
    return NetRaceResultRecord{1000, reaction, elapsed, 250.0f, disqualified, crashed};
}

TEST(MatchReports, WinLossAndTieFollowTheTotalsOfFinishedRacers)
{
    const struct {
        const char* name;
        NetRaceResultRecord own;
        NetRaceResultRecord other;
        std::int32_t ownState;
        std::uint32_t win, loss, tie, disqualified, crashed;
    } cases[] = {
        {"equal totals tie", result(0.25f, 4.75f, 0), result(0.5f, 4.5f, 0), 12, 0, 0, 1, 0, 0},
        {"faster wins", result(0.2f, 4.7f, 0), result(0.2f, 4.8f, 0), 12, 1, 0, 0, 0, 0},
        {"slower loses", result(0.2f, 4.9f, 0), result(0.2f, 4.8f, 0), 12, 0, 1, 0, 0, 0},
        {"a disqualified opponent loses to a slower finish", result(0.3f, 6.0f, 0), result(0.1f, 4.0f, 1), 12, 1, 0,
         0, 0, 0},
        {"a disqualified racer has no result", result(0.2f, 4.7f, 1), result(0.2f, 4.8f, 0), 13, 0, 0, 0, 1, 0},
        {"a crash is no finish", result(0.2f, 4.7f, 1, 1), result(0.2f, 4.8f, 0), 14, 0, 0, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const net::StatsRecord r = NetMatch_BuildReport(c.own, c.other, c.ownState, true);
        ASSERT_EQ(r.values.size(), 10u);
        EXPECT_EQ(r.pid, 1000u);
        EXPECT_EQ(r.kind, 1u);
        EXPECT_EQ(r.values[0], c.win);
        EXPECT_EQ(r.values[1], c.loss);
        EXPECT_EQ(r.values[2], c.tie);
        EXPECT_EQ(r.values[7], c.disqualified);
        EXPECT_EQ(r.values[8], c.crashed);
    }
    // The initial report: all 0 but the disqualified place.
    const net::StatsRecord initial = NetMatch_BuildReport(result(0.2f, 4.7f, 0), result(0.2f, 4.8f, 0), 12, false);
    const std::vector<std::uint32_t> expected = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(initial.values, expected);
}

// Station 0 races: its own car (a master, duplicated to station 1) and the
// opponent's car (mastered on station 1, its duplica here) are the match's
// two cars; a car record for each lane.
class MatchSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        NetMatch_ResetWords();
        netMatchLeaveHook = NetMatch_Leave;  // as start-up sets it
        for (std::int32_t lane = 0; lane < 2; ++lane) {
            cars[lane] = std::make_unique<CarData>();
            cars[lane]->lane = lane;
            cars[lane]->body.right = Vector3{1.0f, 0.0f, 0.0f};
            cars[lane]->body.up = Vector3{0.0f, 1.0f, 0.0f};
            cars[lane]->body.at = Vector3{0.0f, 0.0f, 1.0f};
            carLaneSlots[lane].car = cars[lane].get();
        }
        theirs = publish(1, 0);
        ASSERT_NE(theirs, nullptr);
        // Station 1's own master is no car of station 0's match.
        NetMatch_RemoveCar(theirs);
        mine = publish(0, 1);
        ASSERT_NE(mine, nullptr);
        opponent = dynamic_cast<NetCar*>(h.Find(0, theirs->GetHandle()));
        mineThere = dynamic_cast<NetCar*>(h.Find(1, mine->GetHandle()));
        ASSERT_NE(opponent, nullptr);
        ASSERT_NE(mineThere, nullptr);
        ASSERT_EQ(netMatchCars.count, 2);
        EXPECT_EQ(netMatchCars.cars[0], opponent);
        EXPECT_EQ(netMatchCars.cars[1], mine);
    }
    void TearDown() override
    {
        carLaneSlots[0].car = carLaneSlots[1].car = nullptr;
        NetMatch_ResetWords();
    }

    // A match both players have confirmed, from the host's side or the
    // challenger's.
    void confirmMatch(std::int32_t hosting)
    {
        onlineHostFlag = hosting;
        netMatchState = NetMatchOpponentJoined;
        netMatch.gatheringId = 8;
        netMatch.challengerJoined = 1;
        netMatch.matchConfirmed = 1;
        netMatchCars.cars[0] = opponent;
        netMatchCars.cars[1] = mine;
        netMatchCars.count = 2;
    }
    // A car mastered on one station and duplicated to the other.
    NetCar* publish(std::uint32_t station, std::uint32_t other)
    {
        NetCar* car = nullptr;
        {
            net::DOCore::Scope scope(&h.Core(station));
            car = static_cast<NetCar*>(net::DuplicatedObject::CreateMaster(NetCar::GetClassID(), 0));
            if (!car || !car->Publish(0) || !h.Duplicate(station, car, other))
                return nullptr;
            net::Station::FlushAll();
        }
        h.Pump();
        return car;
    }
    // One synchronised frame on station 0, and its messages delivered.
    void frame()
    {
        {
            net::DOCore::Scope scope(&h.Core(0));
            NetMatch_SyncRace();
            net::Station::FlushAll();
        }
        h.Pump();
    }
    // Station 1 sends the opponent's datasets marked dirty.
    void opponentSends()
    {
        {
            net::DOCore::Scope scope(&h.Core(1));
            NetCar_Update(theirs);
            net::Station::FlushAll();
        }
        h.Pump();
    }

    // The game's classes register before the stations are made.
    struct Registered {
        Registered() { onlineRegisterModules(); }
    } registered;
    objduptest::Harness h{2};
    std::unique_ptr<CarData> cars[2];
    NetCar* mine = nullptr;
    NetCar* mineThere = nullptr;
    NetCar* theirs = nullptr;
    NetCar* opponent = nullptr;
};

TEST_F(MatchSync, TheDescriptionGoesFirstTheStatisticsOnThe48thFrame)
{
    cars[0]->racePhase = 9;
    cars[0]->slip.distance = 12.75f;
    frame();
    EXPECT_EQ(mineThere->m_dsCarDescription.m_carMode, 9) << "counter 15: the first frame sends the description";
    cars[0]->racePhase = 10;
    for (int i = 2; i <= 8; ++i)
        frame();
    EXPECT_EQ(mineThere->m_dsCarDescription.m_carMode, 9) << "frames 2 to 8 send none";
    frame();
    EXPECT_EQ(mineThere->m_dsCarDescription.m_carMode, 10) << "the ninth does";
    for (int i = 10; i < 48; ++i)
        frame();
    EXPECT_EQ(mineThere->m_dsCarStats.m_distance, 0);
    frame();
    EXPECT_EQ(mineThere->m_dsCarStats.m_distance, 12) << "whole units only";
}

TEST_F(MatchSync, TheOpponentMovesAThirdOfTheWayAndStopsWhenItsCarGoes)
{
    cars[0]->body.position = Vector3{-4.0f, 0.0f, 2.0f};
    frame();
    EXPECT_EQ(mineThere->m_dsCarPosition.x, -4.0f);
    EXPECT_EQ(mineThere->m_dsCarPosition.z, 2.0f);

    theirs->m_dsCarPosition.x = 10.0f;
    theirs->m_dsCarPosition.m_dirty = 1;
    opponentSends();
    frame();
    EXPECT_FLOAT_EQ(cars[1]->body.position.x, 3.0f);
    EXPECT_FLOAT_EQ(cars[1]->body.position.y, 0.0f);

    // Its car gone before the finish: stopped and out.
    cars[1]->speedMph = 120.0f;
    {
        net::DOCore::Scope scope(&h.Core(0));
        NetMatch_RemoveCar(opponent);
    }
    frame();
    EXPECT_EQ(cars[1]->speedMph, 0.0f);
    EXPECT_EQ(cars[1]->racePhase, 13);
    EXPECT_EQ(netMatchResults[1].disqualified, 1u);
}

// The opponent's last updates before its car goes (its game ended, or its
// stream went silent): a car timed through the line keeps its finish, though
// its phase had not come over yet; one never timed is out of the race.
class MatchSyncDeparture : public MatchSync, public ::testing::WithParamInterface<std::tuple<int, float, int>> {};

TEST_P(MatchSyncDeparture, AnOpponentTimedThroughTheLineKeepsItsFinishWhenItsCarGoes)
{
    const auto [phase, elapsedMs, after] = GetParam();
    theirs->m_dsCarDescription.m_carMode = phase;
    theirs->m_dsCarDescription.m_dirty = 1;
    theirs->m_dsCarStats.m_elapsedTime = elapsedMs;
    theirs->m_dsCarStats.m_dirty = 1;
    opponentSends();
    {
        net::DOCore::Scope scope(&h.Core(0));
        NetMatch_RemoveCar(opponent);
    }
    cars[0]->racePhase = 5;
    frame();
    EXPECT_EQ(cars[1]->racePhase, after);
    EXPECT_EQ(cars[1]->slip.elapsedTime, static_cast<std::int32_t>(elapsedMs));
    EXPECT_EQ(netMatchResults[1].disqualified, after >= 13 ? 1u : 0u);
    if (after == 12)
        EXPECT_FLOAT_EQ(netMatchResults[1].elapsedTime, elapsedMs * 0.001f);
}

INSTANTIATE_TEST_SUITE_P(Cases, MatchSyncDeparture,
                         ::testing::Values(std::make_tuple(12, 4890.0f, 12),  // its finish came whole
                                           std::make_tuple(11, 4890.0f, 12),  // its times, not yet its phase
                                           std::make_tuple(11, 0.0f, 13)));   // still running: out

TEST_F(MatchSync, AnOpponentTimedAtTheLineIsPastItAndKeepsItsTrapSpeedThoughItsDistanceComesInWholeUnits)
{
    theirs->m_dsCarDescription.m_carMode = 12;
    theirs->m_dsCarDescription.m_dirty = 1;
    theirs->m_dsCarStats.m_distance = 40;
    theirs->m_dsCarStats.m_elapsedTime = 5117.0f;
    theirs->m_dsCarStats.m_finalSpeed = 318.65f;
    theirs->m_dsCarStats.m_dirty = 1;
    opponentSends();
    frame();
    EXPECT_GE(cars[1]->slip.distance, trackFinish);
    EXPECT_EQ(cars[1]->slip.elapsedTime, 5117);
    EXPECT_FLOAT_EQ(cars[1]->slip.trapSpeed, 318.65f) << "the speed the racer's own slip shows";

    theirs->m_dsCarDescription.m_carMode = 9;
    theirs->m_dsCarStats.m_distance = 30;
    theirs->m_dsCarStats.m_elapsedTime = 0.0f;
    theirs->m_dsCarDescription.m_dirty = theirs->m_dsCarStats.m_dirty = 1;
    opponentSends();
    frame();
    EXPECT_EQ(cars[1]->slip.distance, 30.0f);
}

// The other's finish comes in two updates, its phase and then its times.
// The final report waits for its times: built between the two it would
// name the other, timed at nothing, the winner, and the two racers' finals
// would disagree. An opponent out of the race, or gone, is reported as it
// stands: nothing more is to come.
TEST_F(MatchSync, TheFinalReportWaitsForTheOthersTimesAfterItsFinish)
{
    const auto ownRecord = [] { return NetMatch_BuildReport(netMatchResults[0], netMatchResults[1], 12, true); };
    // Whether a frame sent the final report (its lines name each racer).
    const auto reportedIn = [&](const auto& step) {
        captureDebug();
        step();
        return capturedDebug().find("reporting Final Stats") != std::string::npos;
    };
    // Both cars of a new race at their ends: ours timed, theirs in this
    // phase, its description sent alone.
    const auto race = [&](std::int32_t theirPhase) {
        netMatch.finalSent = 0;
        netMatch.leaveAfterRace = 0;
        netMatchResults[0] = netMatchResults[1] = NetRaceResultRecord{};
        netMatch.gatheringId = 7;
        netMatch.initialSent = 1;
        netMatchState = NetMatchRacing;
        raceStartFlag = 1;
        cars[0]->racePhase = 12;
        cars[0]->slip.reactionTime = 400;
        cars[0]->slip.elapsedTime = 4600;
        theirs->m_dsCarDescription.m_carMode = theirPhase;
        theirs->m_dsCarDescription.m_dirty = 1;
        opponentSends();
        return reportedIn([&] { frame(); });
    };
    const auto theirTimes = [&](float elapsed) {
        theirs->m_dsCarStats.m_split0 = 450.0f;
        theirs->m_dsCarStats.m_elapsedTime = elapsed;
        theirs->m_dsCarStats.m_dirty = 1;
        opponentSends();
    };

    // Its phase first, then its times (slower than ours).
    EXPECT_FALSE(race(12)) << "reported with the other's time unknown: it would lose to nothing";
    theirTimes(4900.0f);
    EXPECT_TRUE(reportedIn([&] { frame(); }));
    EXPECT_FLOAT_EQ(netMatchResults[1].elapsedTime, 4.9f);
    EXPECT_EQ(ownRecord().values[0], 1u) << "the faster total wins";
    EXPECT_EQ(ownRecord().values[1], 0u);

    // Out of the race: no times to wait for.
    theirTimes(0.0f);
    EXPECT_TRUE(race(13));
    EXPECT_EQ(ownRecord().values[0], 1u);

    // Past its finish and then gone before its times came: reported with
    // what came, not held for ever.
    EXPECT_FALSE(race(12));
    {
        net::DOCore::Scope scope(&h.Core(0));
        NetMatch_RemoveCar(opponent);
    }
    EXPECT_TRUE(reportedIn([&] { frame(); }));
    raceStartFlag = 0;
}

// Both runs over: the final report goes; the match is held while the other
// racer's car is there (its station may still be waiting for this one's
// finish, resent over a lossy line) and left once it has gone, or at once
// when a level is to load. The opponent's car, from which nothing more
// comes, then stands still so that the race ends and its results open.
// The own run's end goes to the other station on the race step it ends,
// not a description's eight frames later: a game that ends a moment after
// its finish has sent it. Once a race.
TEST_F(MatchSync, TheOwnRunsEndGoesOnTheStepItEnds)
{
    netMatch.gatheringId = 7;
    netMatchState = NetMatchRacing;
    raceStartFlag = 1;
    const auto step = [&] {
        {
            net::DOCore::Scope scope(&h.Core(0));
            NetMatch_AfterRaceStep();
            net::Station::FlushAll();
        }
        h.Pump();
    };
    cars[0]->racePhase = 11;
    step();
    EXPECT_NE(mineThere->m_dsCarDescription.m_carMode, 11) << "nothing goes before the run ends";
    cars[0]->racePhase = 12;
    cars[0]->slip.reactionTime = 400;
    cars[0]->slip.elapsedTime = 4600;
    step();
    EXPECT_EQ(mineThere->m_dsCarDescription.m_carMode, 12);
    EXPECT_FLOAT_EQ(mineThere->m_dsCarStats.m_elapsedTime, 4600.0f);
    EXPECT_FLOAT_EQ(mineThere->m_dsCarStats.m_split0, 400.0f);
    EXPECT_EQ(netMatch.ownRunSent, 1);
    cars[0]->slip.elapsedTime = 4700;
    step();
    EXPECT_FLOAT_EQ(mineThere->m_dsCarStats.m_elapsedTime, 4600.0f) << "sent once";
    raceStartFlag = 0;
}

TEST_F(MatchSync, TheMatchIsLeftAfterTheRaceOnceTheOpponentHasGoneLeavingItsCarStopped)
{
    // Its finish, with its time.
    theirs->m_dsCarDescription.m_carMode = 12;
    theirs->m_dsCarDescription.m_mph = 318.0f;
    theirs->m_dsCarDescription.m_dirty = 1;
    theirs->m_dsCarStats.m_elapsedTime = 4890.0f;
    theirs->m_dsCarStats.m_dirty = 1;
    opponentSends();
    cars[0]->racePhase = 12;
    netMatch.gatheringId = 7;
    netMatch.initialSent = 1;
    netMatchState = NetMatchRacing;
    raceStartFlag = 1;
    frame();
    EXPECT_EQ(netMatch.finalSent, 1) << "the final report went";
    EXPECT_EQ(netMatch.gatheringId, 7u) << "the match held while the opponent's car is there";
    EXPECT_EQ(cars[1]->speedMph, 318.0f);
    frame();
    EXPECT_EQ(netMatch.gatheringId, 7u);

    NetMatch_RemoveCar(opponent);  // its station left the session
    frame();
    EXPECT_EQ(netMatch.gatheringId, 0u) << "the match is left";
    EXPECT_EQ(netMatch.finalSent, 0) << "and its flags cleared";
    EXPECT_EQ(netMatch.leaveAfterRace, 0);
    EXPECT_EQ(cars[1]->racePhase, 12) << "its finish stands";
    EXPECT_EQ(netMatchResults[1].disqualified, 0u);
    EXPECT_EQ(cars[1]->speedMph, 0.0f);

    // Held again, then a level to load: left at once.
    NetMatch_AddCar(opponent);
    netMatch.gatheringId = 8;
    netMatch.leaveAfterRace = std::numeric_limits<std::int64_t>::max();
    net::DOCore::Scope scope(&h.Core(0));
    NetMatch_LeaveAfterRace(false);
    EXPECT_EQ(netMatch.gatheringId, 8u);
    NetMatch_LeaveAfterRace(true);
    EXPECT_EQ(netMatch.gatheringId, 0u);
    raceStartFlag = 0;
}

}  // namespace

namespace {

TEST_F(MatchSync, TheHostFindsItsChallengerAmongTheSessionsObjectsByItsCarsAlone)
{
    {
        net::DOCore::Scope scope(&h.Core(0));
        EXPECT_GT(h.Core(0).GetStore()->Snapshot(net::ObjectStore::AllObjects).size(), 2u)
            << "stations and the cars: only the cars count";
    }
    onlineHostFlag = 1;
    netMatchState = NetMatchWaiting;
    theirs->m_dsCarStats.m_carSelect = 7;
    theirs->m_dsCarStats.m_dirty = 1;
    opponentSends();
    net::DOCore::Scope scope(&h.Core(0));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(NetMatch_ExchangeResults(), NetMatchWaiting) << i;
        EXPECT_EQ(netMatch.challengerJoined, 0) << "not before the fourth exchange";
    }
    EXPECT_EQ(NetMatch_ExchangeResults(), NetMatchOpponentJoined);
    EXPECT_EQ(netMatch.challengerJoined, 1);
    EXPECT_TRUE(NetMatch_HasChallenger());
    EXPECT_EQ(laneCarNumber[1], 7);
    EXPECT_EQ(NetMatch_GetSyncState(true), 1) << "the challenger accepted";
    EXPECT_EQ(NetMatch_GetSyncState(false), 0);
    EXPECT_EQ(NetMatch_GetLaunchTimer(true), mine->m_dsCarStats.m_launchTimer);
    onlineHostFlag = 0;
}

}  // namespace

namespace {

TEST_F(MatchSync, NumbersNoCarCanSendAreTakenAsNone)
{
    theirs->m_dsCarDescription.m_carMode = 99;
    theirs->m_dsCarDescription.m_mph = std::numeric_limits<float>::quiet_NaN();
    theirs->m_dsCarDescription.m_dirty = 1;
    theirs->m_dsCarStats.m_elapsedTime = std::numeric_limits<float>::infinity();
    theirs->m_dsCarStats.m_split0 = 3.0e12f;
    theirs->m_dsCarStats.m_dirty = 1;
    opponentSends();
    frame();
    EXPECT_EQ(cars[1]->racePhase, 14);
    EXPECT_EQ(cars[1]->speedMph, 0.0f);
    EXPECT_EQ(cars[1]->slip.elapsedTime, 0);
    EXPECT_EQ(cars[1]->slip.reactionTime, 0);
}

}  // namespace

namespace {

// The host has started and waits on the race's level for the challenger to
// take the start up. A challenger still at 0 or 1 ten seconds on never will:
// the match is cancelled, with the panel's words for a hand-shake that
// stopped, and the host goes back to the browser. A challenger that took it
// up (tuning on its race page) is waited for.
TEST_F(MatchSync, AStartTheChallengerNeverTakesUpIsGivenUpAfterTenSeconds)
{
    const struct {
        std::int32_t own;
        std::int32_t theirs;
        bool givenUp;
    } cases[] = {
        {4, 1, true},   // loaded, the challenger still on its panel
        {2, 0, true},
        {4, 2, false},  // the challenger on its race page
        {1, 1, false},  // not started: the host's player decides
    };
    clockUseVirtualTime();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.own << " " << c.theirs);
        NetMatch_ResetWords();
        msgBoxReset();
        levelReloadRequest = 0;
        netOnline = 1;
        confirmMatch(1);
        theirs->m_dsCarDescription.m_syncState = c.theirs;
        theirs->m_dsCarDescription.m_dirty = 1;
        opponentSends();
        net::DOCore::Scope scope(&h.Core(0));
        NetMatch_SetSyncState(c.own);
        EXPECT_EQ(NetMatch_ExchangeResults(), NetMatchOpponentJoined);
        Sleep(9900);
        EXPECT_EQ(NetMatch_ExchangeResults(), NetMatchOpponentJoined) << "not before ten seconds";
        Sleep(200);
        EXPECT_EQ(NetMatch_ExchangeResults(), c.givenUp ? NetMatchNone : NetMatchOpponentJoined);
        EXPECT_EQ(levelReloadRequest != 0, c.givenUp);
        ASSERT_EQ(msgBoxCount, c.givenUp ? 1 : 0);
        if (c.givenUp) {
            EXPECT_STREQ(msgBoxStack[0].text, "Match cancelled.  Connection with other player timed out.");
            EXPECT_EQ(netMatch.gatheringId, 0u);
        }
    }
    msgBoxReset();
    levelReloadRequest = 0;
    netOnline = 0;
    onlineHostFlag = 0;
    clockUseRealTime();
}

}  // namespace

namespace {

// The opponent's car goes once the match is confirmed, before the race: no
// race is run alone. On the race page (own sync state 2, no race level asked
// for) the match is left, the player told there with the page's words, and
// the answer leads back to the browser. With the race's level loading or
// loaded (3, 4) the player goes back to the browser at once and is told
// there. With a level already asked for, the load comes first.
TEST_F(MatchSync, AnOpponentLostBeforeTheRaceIsToldOnTheRacePageAndTheAnswerLeadsBack)
{
    const struct {
        std::int32_t own;
        std::int32_t hosting;
        std::int32_t levelAsked;
        const char* told;  // null: not told here
        bool backAtOnce;
    } cases[] = {
        {2, 0, 0, "The host has cancelled the match.", false},
        {2, 1, 0, "The challenger has left the match.", false},
        {2, 0, 1, nullptr, false},
        {3, 0, 0, "The host has cancelled the match.", true},
        {4, 1, 0, "The challenger has left the match.", true},
    };
    const std::int32_t savedTrack = trackNumber;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.own << " " << c.hosting << " " << c.levelAsked);
        NetMatch_ResetWords();
        msgBoxReset();
        levelReloadRequest = c.levelAsked;
        raceStartFlag = 0;
        trackNumber = 5;
        netOnline = 1;
        confirmMatch(c.hosting);
        net::DOCore::Scope scope(&h.Core(0));
        NetMatch_SetSyncState(c.own);
        NetMatch_RemoveCar(opponent);  // its game left
        const std::int32_t state = NetMatch_ExchangeResults();
        if (!c.told) {
            EXPECT_EQ(state, NetMatchOpponentJoined);
            EXPECT_EQ(msgBoxCount, 0);
            EXPECT_EQ(netMatch.gatheringId, 8u);
            continue;
        }
        EXPECT_EQ(state, NetMatchNone);
        EXPECT_EQ(netMatch.gatheringId, 0u) << "the match is left";
        EXPECT_EQ(raceStartFlag, 0) << "no race";
        ASSERT_EQ(msgBoxCount, 1);
        EXPECT_STREQ(msgBoxStack[0].text, c.told);
        EXPECT_EQ(NetMatch_ExchangeResults(), NetMatchNone);
        EXPECT_EQ(msgBoxCount, 1) << "told once";
        NetMatch_CloseAnsweredBox();
        EXPECT_EQ(msgBoxCount, 1) << "open until answered";
        EXPECT_EQ(levelReloadRequest != 0, c.backAtOnce);
        EXPECT_EQ(trackNumber == -1, c.backAtOnce);
        levelReloadRequest = 0;
        msgBoxStack[0].result = 1;
        msgBoxStack[0].inputState = 2;
        NetMatch_CloseAnsweredBox();
        EXPECT_EQ(msgBoxCount, 0);
        // Answered on the race page, the answer leads back; answered in the
        // browser, it stays there.
        EXPECT_EQ(levelReloadRequest != 0, !c.backAtOnce);
        EXPECT_EQ(trackNumber, -1) << "back to the browser";
    }
    msgBoxReset();
    levelReloadRequest = 0;
    raceStartFlag = 0;
    netOnline = 0;
    onlineHostFlag = 0;
    gameMode = 0;
    trackNumber = savedTrack;
}

}  // namespace

namespace {

// The other racer's car taken away by its own game (its delete comes from
// its station) is a leave: the page's words. Dropped here, by this station,
// as the session drops a station whose link timed out: the link was lost,
// and the words say so.
TEST_F(MatchSync, ACarDroppedHereIsALostLinkAndOneItsGameTookAwayALeave)
{
    {
        net::DOCore::Scope scope(&h.Core(0));
        NetMatch_WatchDepartures();
    }
    confirmMatch(1);
    EXPECT_FALSE(NetMatch_OpponentLinkLost());
    const net::DOHandle first = theirs->GetHandle();
    {
        net::DOCore::Scope scope(&h.Core(1));
        theirs->Delete();
        net::Station::FlushAll();
    }
    h.Pump();
    EXPECT_EQ(h.Find(0, first), nullptr) << "its duplica went";
    EXPECT_FALSE(NetMatch_OpponentLinkLost());
    EXPECT_EQ(NetMatch_LostMessage(182), 182);

    // Another car of the other racer, dropped here.
    theirs = publish(1, 0);
    ASSERT_NE(theirs, nullptr);
    NetMatch_RemoveCar(theirs);
    opponent = dynamic_cast<NetCar*>(h.Find(0, theirs->GetHandle()));
    ASSERT_NE(opponent, nullptr);
    NetMatch_AddCar(opponent);
    ASSERT_EQ(netMatchCars.count, 2);
    {
        net::DOCore::Scope scope(&h.Core(0));
        net::RemoveFromStoreOperation drop(net::Station::GetLocalStationHandle(), opponent, false, false);
        opponent->ProcessOperation(drop);
    }
    EXPECT_EQ(h.Find(0, theirs->GetHandle()), nullptr);
    EXPECT_TRUE(NetMatch_OpponentLinkLost());
    EXPECT_EQ(NetMatch_LostMessage(182), 188);
    EXPECT_EQ(NetMatch_LostMessage(181), 188);
    // A new session starts without it.
    {
        net::DOCore::Scope scope(&h.Core(0));
        NetMatch_WatchDepartures();
    }
    EXPECT_FALSE(NetMatch_OpponentLinkLost());
    opponent = nullptr;
}

std::uint64_t standStillNow = 1000;
std::uint64_t standStillClock()
{
    return standStillNow;
}
bool lobbyAnswers()
{
    return true;
}

// The whole game stands still (its network too) between two lobby steps.
void standStill(std::int64_t ms)
{
    NetLobby_IsConnected();
    standStillNow += static_cast<std::uint64_t>(ms);
    NetLobby_IsConnected();
}

// A joiner's game stands still in its race. Briefly: the host's leaving is
// the host's. As long as the session's time-out: the host has dropped it,
// and it is told that the link timed out, whether the host's car goes
// finished or is still here; the host is counted out unless it had
// finished, and the race is not reported from here. Before the green there
// is no race: back to the browser at once. With both runs in before the
// stand-still the result stands: nobody is told anything. The main thread
// held as long by the match's own calls, or by a level's load, is no
// stand-still: the network's threads ran on.
TEST_F(MatchSync, AGameThatStoodStillIsToldTheLinkTimedOutAndReportsNothing)
{
    const char* const timedOut = "Match cancelled.  Connection with other player timed out.";
    const std::int64_t timeOut = netMatchSessionTimeOutMs;
    const struct {
        const char* name;
        std::int64_t stood;
        bool departs;
        std::int32_t ownPhase;
        std::int32_t theirPhase;
        std::int32_t green;
        const char* told;  // null: nothing
        std::uint8_t dropped;
        std::int32_t otherPhase;
        bool back;  // to the browser at once
        std::int32_t held = 0;  // 1: the match's calls held the main thread, 2: a level's load
    } cases[] = {
        {"a short stand-still, the host gone unfinished", timeOut / 2, true, 9, 11, 1,
         "The host has cancelled the match.", 0, 13, false},
        {"a stand-still, the host gone finished", timeOut + 1000, true, 11, 12, 1, timedOut, 1, 12, false},
        {"past the session's time-out, the host's car still here", timeOut + 2000, false, 11, 11, 1, timedOut, 1, 13,
         false},
        {"past the time-out before the green: the match left", timeOut + 2000, false, 9, 9, 0, timedOut, 0, 13,
         true},
        {"past the time-out before the green, the own car gone early", timeOut + 2000, false, 11, 11, 0, timedOut, 1,
         13, false},
        {"past the time-out with both runs in", 45000, true, 12, 12, 1, nullptr, 1, 12, false},
        {"the match's calls held it", timeOut + 2000, false, 11, 11, 1, nullptr, 0, 11, false, 1},
        {"a level's load held it", timeOut + 2000, false, 11, 11, 1, nullptr, 0, 11, false, 2},
    };
    net::Time::SetClockFunction(standStillClock);
    net::Time::ResetClock();
    bool (*savedCheck)() = netLobbyConnectionCheck;
    netLobbyConnectionCheck = lobbyAnswers;
    const std::int32_t savedGreen = treeGreen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetMatch_ResetWords();
        msgBoxReset();
        levelReloadRequest = 0;
        netOnline = 1;
        treeGreen = c.green;
        cars[0]->racePhase = c.ownPhase;
        cars[1]->racePhase = 9;
        cars[0]->slip.reactionTime = c.ownPhase == 12 ? 400 : 0;
        cars[0]->slip.elapsedTime = cars[0]->slip.totalTime = c.ownPhase == 12 ? 5200 : 0;
        confirmMatch(0);
        netMatchState = NetMatchRacing;
        theirs->m_dsCarDescription.m_carMode = c.theirPhase;
        theirs->m_dsCarDescription.m_dirty = 1;
        theirs->m_dsCarStats.m_elapsedTime = c.theirPhase == 12 ? 5100.0f : 0.0f;
        theirs->m_dsCarStats.m_split0 = c.theirPhase == 12 ? 450.0f : 0.0f;
        theirs->m_dsCarStats.m_dirty = 1;
        opponentSends();
        frame();
        ASSERT_EQ(msgBoxCount, 0);
        if (c.held != 0) {
            // The main thread held between two lobby steps, the rest of the
            // game running.
            NetLobby_IsConnected();
            standStillNow += static_cast<std::uint64_t>(c.stood);
            if (c.held == 1)
                NetMatch_NoteCallWait(c.stood);
            else
                NetMatch_NoteLevelLoad();
            NetLobby_IsConnected();
        } else {
            standStill(c.stood);
        }
        if (c.departs) {
            net::DOCore::Scope scope(&h.Core(0));
            NetMatch_RemoveCar(opponent);
        }
        frame();
        if (!c.told) {
            EXPECT_EQ(msgBoxCount, 0) << "nothing to tell";
        } else {
            ASSERT_EQ(msgBoxCount, 1);
            EXPECT_STREQ(msgBoxStack[0].text, c.told);
        }
        EXPECT_EQ(netMatch.droppedHere, c.dropped);
        EXPECT_EQ(cars[1]->racePhase, c.otherPhase);
        EXPECT_EQ(levelReloadRequest != 0, c.back);
        EXPECT_EQ(netMatch.gatheringId == 0, c.back) << "left at once, or left in the race";
        frame();
        EXPECT_EQ(msgBoxCount, c.told ? 1 : 0) << "told once";
        if (c.dropped && !c.back) {
            net::DOCore::Scope scope(&h.Core(0));
            NetMatch_ReportStats(netMatch.gatheringId, true);
            EXPECT_EQ(netMatch.finalSent, 1) << "nothing to report from here";
        }
    }
    treeGreen = savedGreen;
    levelReloadRequest = 0;
    netOnline = 0;
    trackNumber = 0;
    gameMode = 0;
    netLobbyConnectionCheck = savedCheck;
    net::Time::SetClockFunction(nullptr);
    net::Time::ResetClock();
    msgBoxReset();
    netMatchState = NetMatchNone;
}

}  // namespace

namespace {

// The back end tells the host its challenger left. On the match panel (own
// sync state 0 or 1) the match goes back to waiting for another. A host that
// has started (its race page, the race's level loading or there) has no
// panel to wait on: the match stays as it is, and the challenger's car going
// tells the player there, or the race runs alone.
TEST_F(MatchSync, AChallengerLeavingPutsTheHostBackToWaitingOnlyBeforeItStarted)
{
    for (std::int32_t own : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(own);
        NetMatch_ResetWords();
        onlineHostFlag = 1;
        netMatchState = NetMatchOpponentJoined;
        netMatch.gatheringId = 8;
        netMatch.challengerJoined = 1;
        netMatch.matchConfirmed = 1;
        netMatchCars.cars[0] = mine;  // the host's own car is made first
        netMatchCars.cars[1] = opponent;
        netMatchCars.count = 2;
        net::DOCore::Scope scope(&h.Core(0));
        NetMatch_SetSyncState(own);
        NetMatch_OnParticipantLeft(77);
        const bool waiting = own < 2;
        EXPECT_EQ(netMatchState, waiting ? NetMatchWaiting : NetMatchOpponentJoined);
        EXPECT_EQ(netMatch.matchConfirmed, waiting ? 0 : 1);
        EXPECT_EQ(netMatch.reopenPending, waiting ? 1 : 0);
        EXPECT_EQ(netMatchCars.count, waiting ? 1 : 2);
        EXPECT_EQ(NetMatch_GetSyncState(true), waiting ? 0 : own);
    }
    onlineHostFlag = 0;
}

}  // namespace
