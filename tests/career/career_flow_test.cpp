// A career driven by menu actions on the headless menus: one event from the
// track details through qualifying and the elimination ladder to the winner,
// with the player's races run on the race harness and the computer pairings
// skipped from the bracket; and a whole season, start to finish, with the
// player's runs simulated. After every run of the player the career set is
// built anew, as the game does when it comes back from a race. The same seed
// gives the same career.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "../menu/menu_test_support.h"
#include "frame/level_transition.h"
#include "kit/common/random_pool.h"
#include "car/drive/engine.h"
#include "car/event/event_ladder.h"
#include "car/race.h"
#include "car/setup/level_presets.h"
#include "career/career_pages.h"
#include "career/career_record.h"
#include "career/career_set.h"
#include "career/event_pages.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "engine/plugins/random.h"
#include "objects/objects.h"
#include "harness_race.h"
#include "support/test_device.h"

namespace {

enum class PlayerRuns { harness, simulated };

struct CareerOutcome {
    std::vector<std::uint8_t> record;
    std::vector<std::int32_t> points;
    std::vector<std::uint8_t> ladder;
    std::map<std::uint32_t, std::int32_t> visits;  // page id -> times entered
    std::int32_t playerRaces = 0;
    std::int32_t skips = 0;
    std::int32_t winner = -1;
    bool stuck = false;
};

class CareerFlow : public MenuTest {
protected:
    TestEngine engine{0x10000, randomPluginAttach};
    OptionsRecord savedOptions{};

    void SetUp() override
    {
        MenuTest::SetUp();
        ASSERT_TRUE(engine.started());
        ASSERT_EQ(randomPoolInit(randomPoolDefaultSize), 1);
        savedOptions = optionsRecord;
    }

    void TearDown() override
    {
        destroyMenu();
        optionsRecord = savedOptions;
        careerRecord = CareerRecord{};
        trackNumber = -1;
        gameMode = 0;
        eventEntry = -1;
        MenuTest::TearDown();
    }

    void destroyMenu()
    {
        if (menu && menu->object) {
            objectDestroy(menu->object);
            objectReclaimDead();
        }
        menu = nullptr;
    }

    void newCareer(std::uint32_t seed)
    {
        // The last run's set goes first, as every set does at a level change;
        // the harness's pool reset would otherwise lose its pages.
        destroyMenu();
        randomPoolReset(seed);
        // As a new program run starts: an earlier event's simulated runs set
        // the engine's launch factors, which last for the program's life.
        carLaunchTorqueHuman = carLaunchTorqueComputer = 1.0f;
        optionsRecordDefaults(&optionsRecord);
        optionsRecord.difficulty = 1;
        careerRecord = CareerRecord{};
        std::snprintf(careerRecord.playerName, sizeof careerRecord.playerName, "Tess");
        careerRecord.carClass = 0;
        careerRecord.face = 5;
        careerResetNew();
        careerFlowFlag = 1;
        gameMode = 3;
        trackNumber = -1;
        levelPresetCurrent.levelId = -1;
        eventEntry = -1;
        careerLoadedFlag = 0;
        careerDamageTotal = 0.0f;
        build(menuBuildCareerSet);
    }

    MenuPage* focusedPage() const { return menu && menu->focused ? menu->focused->page : nullptr; }

    // Frames until the focused page is active and stays so.
    void settle()
    {
        for (std::int32_t i = 0; i < 90; ++i) {
            MenuItem* before = menu->focused;
            frame();
            if (before && before == menu->focused && before->page->state == menuPageActive)
                return;
        }
    }

    void step(std::int32_t action)
    {
        press(action);
        frame();
        settle();
    }

    std::uint32_t focusedPageId() const
    {
        MenuPage* page = focusedPage();
        const std::int32_t index = menuPageIndex(page);
        return index >= 0 ? menuPageIds[index] : 0;
    }

    // The run of the player's pairing, then the set built anew on the page
    // the recorder's settle state names.
    void runPlayerRace(PlayerRuns runs)
    {
        const std::int32_t round = currentRound, pairing = currentPairing;
        RunResult& upper = eventLadder[2 * pairing][round];
        RunResult& lower = eventLadder[2 * pairing + 1][round];
        RunResult& player = upper.isPlayer ? upper : lower;
        RunResult& opponent = upper.isPlayer ? lower : upper;
        const std::int32_t lanes[2] = {carLanes[0].driverId, carLanes[1].driverId};
        ASSERT_EQ(lanes[1], opponent.driverId);
        destroyMenu();
        if (runs == PlayerRuns::harness) {
            const std::int32_t mode = gameMode, track = trackNumber;
            const LevelPreset conditions = levelPresetCurrent;
            TimingSlip slips[2];
            ASSERT_TRUE(harnessRace(careerRecord.carClass, lanes[0], lanes[1],
                                    7000u + static_cast<std::uint32_t>(round * 64 + pairing), conditions,
                                    optionsRecord.difficulty, slips));
            const RunResult* cells[2] = {&player, &opponent};
            for (std::int32_t lane = 0; lane < 2; ++lane) {
                RunResult& cell = *const_cast<RunResult*>(cells[lane]);
                const TimingSlip& slip = slips[lane];
                cell.elapsedTime = slip.elapsedTime > 0 ? static_cast<float>(slip.elapsedTime) * 0.001f : 0.0f;
                cell.reactionTime = static_cast<float>(slip.reactionTime) * 0.001f;
                cell.totalTime = cell.elapsedTime > 0.0f ? cell.elapsedTime + cell.reactionTime : 0.0f;
                cell.trapSpeed = slip.trapSpeed;
            }
            gameMode = mode;
            trackNumber = track;
            levelPresetCurrent = conditions;
        } else {
            // The player's run from the player's own profile.
            player.isPlayer = 0;
            raceSimulateRun(2 * pairing + (&player == &upper ? 0 : 1));
            player.isPlayer = 1;
            raceSimulateRun(2 * pairing + (&player == &upper ? 1 : 0));
        }
        eventPairFinish();
        eventEntry = currentRound == round ? 0 : currentRound == 8 ? 2 : 1;
        build(menuBuildCareerSet);
        settle();
    }

    // Drives the career by menu actions until the page `until` has been
    // entered `times` times (or the guard runs out).
    CareerOutcome drive(PlayerRuns runs, std::uint32_t until, std::int32_t times)
    {
        CareerOutcome out;
        settle();
        std::uint32_t last = 0;
        for (std::int32_t guard = 0; guard < 40000; ++guard) {
            const std::uint32_t id = focusedPageId();
            if (id != last) {
                ++out.visits[id];
                last = id;
            }
            if (id == until && out.visits[id] >= times)
                break;
            if (menu->focused == menuFindItem(careerRaceItemId)) {
                ++out.playerRaces;
                runPlayerRace(runs);
                if (HasFatalFailure())
                    return out;
                last = 0;
                continue;
            }
            if (id == careerBracketPageId && currentRound < 8) {
                const std::int32_t mode = eventBracketMode();
                if (mode == bracketSpectate) {
                    ++out.skips;
                    step(menuActionCancel);
                    continue;
                }
                if (mode == bracketRaceSkippable || mode == bracketRace || mode == bracketContinue) {
                    step(menuActionAccept);
                    continue;
                }
            }
            if (id == careerWinnerPageId)
                out.winner = eventLadder[0][8].driverId;
            step(menuActionAccept);
            if (guard == 39999) {
                out.stuck = true;
                ADD_FAILURE() << "stuck on page " << std::hex << id << std::dec << " round " << currentRound
                              << " pairing " << currentPairing << " view " << bracketViewRound << " mode "
                              << eventBracketMode() << " state " << focusedPage()->state;
            }
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&careerRecord);
        out.record.assign(bytes, bytes + sizeof careerRecord);
        out.points.assign(seasonPoints, seasonPoints + rosterSize);
        const auto* ladder = reinterpret_cast<const std::uint8_t*>(eventLadder);
        out.ladder.assign(ladder, ladder + sizeof eventLadder);
        return out;
    }
};

TEST_F(CareerFlow, OneEventRunsThroughItsLadderToTheWinner)
{
    newCareer(2024);
    const CareerOutcome first = drive(PlayerRuns::harness, careerPlayerReportPageId, 1);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(first.stuck);
    // The pages of the event, in the order the career passes them.
    for (std::uint32_t page : {careerIntroPageId, careerSeasonIntroPageId, careerTrackDetailsPageId,
                               careerRoundIntroPageId, careerBracketPageId, careerEventResultsPageId,
                               careerWinnerPageId, careerPlayerReportPageId})
        EXPECT_GE(first.visits.count(page), 1u) << std::hex << page;
    // Four qualifying runs at least; every other pairing skipped from the bracket.
    EXPECT_GE(first.playerRaces, 4);
    EXPECT_LE(first.playerRaces, 8);
    EXPECT_GT(first.skips, 50);
    EXPECT_EQ(currentRound, 8);
    // The player's qualifying runs are the harness's: Top Fuel times.
    for (std::int32_t c = 0; c < 4; ++c) {
        for (std::int32_t row = 0; row < fieldSize; ++row) {
            const RunResult& cell = eventLadder[row][c];
            if (cell.isPlayer && cell.elapsedTime > 0.0f && cell.elapsedTime < 1000.0f) {
                EXPECT_GT(cell.elapsedTime, 4.2f) << "round " << c;
                EXPECT_LT(cell.elapsedTime, 6.5f) << "round " << c;
            }
        }
    }
    ASSERT_GE(first.winner, 0);
    EXPECT_EQ(first.winner, eventLadder[0][8].driverId);
    // The winner won every elimination pairing it raced.
    for (std::int32_t c = 5; c <= 8; ++c) {
        for (std::int32_t row = 0; row < (1 << (8 - c)); ++row) {
            const std::int32_t id = eventLadder[row][c].driverId;
            EXPECT_TRUE(id == eventLadder[2 * row][c - 1].driverId || id == eventLadder[2 * row + 1][c - 1].driverId);
        }
    }
    // Settled once and moved on: points for the field, the next event.
    EXPECT_EQ(careerRecord.currentEvent, 1);
    EXPECT_NE(careerRecord.eventResults[0][0], 0);
    EXPECT_EQ(careerRecord.eventsLeft, 4);
    EXPECT_GT(seasonPoints[playerDriverId], 0);

    newCareer(2024);
    const CareerOutcome second = drive(PlayerRuns::harness, careerPlayerReportPageId, 1);
    EXPECT_EQ(second.ladder, first.ladder);
    EXPECT_EQ(second.points, first.points);
    EXPECT_EQ(second.record, first.record);
}

// Quitting a career on its event results page and starting another: the new
// career's first event is still settled and paid.
TEST_F(CareerFlow, ACareerLeftOnItsEventResultsKeepsNoLaterEventFromBeingPaid)
{
    newCareer(2024);
    careerRecord.currentEvent = 3;
    eventEntry = 2;
    build(menuBuildCareerSet);
    ASSERT_NE(menu, nullptr);

    newCareer(2024);
    const CareerOutcome run = drive(PlayerRuns::harness, careerPlayerReportPageId, 1);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(careerRecord.currentEvent, 1);
    EXPECT_NE(careerRecord.eventResults[0][0], 0);
    EXPECT_GT(seasonPoints[playerDriverId], 0);
}

TEST_F(CareerFlow, ASeasonRunsFromStartToFinishTheSameTwice)
{
    newCareer(77);
    // The season is over when the next season's intro opens.
    const CareerOutcome first = drive(PlayerRuns::simulated, careerSeasonIntroPageId, 2);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(first.stuck);
    EXPECT_EQ(careerRecord.season, 1);
    EXPECT_EQ(careerRecord.currentEvent, 0);
    EXPECT_GE(first.playerRaces, 4 * careerEventsPerSeason);
    EXPECT_EQ(first.visits.at(careerEventResultsPageId), careerEventsPerSeason);
    for (std::int32_t e = 0; e < careerEventsPerSeason; ++e)
        EXPECT_NE(careerRecord.eventResults[0][e], 0) << "event " << e;
    EXPECT_GE(careerRecord.seasonRank[0], 1);
    EXPECT_LE(careerRecord.seasonRank[0], rosterSize);
    EXPECT_EQ(first.visits.at(careerChampionPageId), 1);
    EXPECT_EQ(first.visits.at(careerSeasonResultsPageId), 1);
    EXPECT_EQ(first.visits.at(careerTrackDetailsPageId), careerEventsPerSeason);

    newCareer(77);
    const CareerOutcome second = drive(PlayerRuns::simulated, careerSeasonIntroPageId, 2);
    EXPECT_EQ(second.record, first.record);
    EXPECT_EQ(second.points, first.points);
    EXPECT_EQ(second.visits, first.visits);

    newCareer(78);
    const CareerOutcome other = drive(PlayerRuns::simulated, careerSeasonIntroPageId, 2);
    EXPECT_NE(other.points, first.points);
}

}  // namespace
