// The career and event pages one behaviour at a time: the track conditions'
// texts, the bracket's modes, prompts, levels and skips, the qualifying chart,
// event points and places, the challenge pick, the champion and the unlock,
// the standings, the sponsorship rules, the player and final reports, the page
// the career set opens on, the damage page, the common page block and the
// driver create page. Records with indices out of their tables (as a damaged
// save holds them) are filled without reading past a table.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "../menu/menu_test_support.h"
#include "frame/level_transition.h"
#include "kit/common/random_pool.h"
#include "car/event/event_ladder.h"
#include "car/race.h"
#include "car/setup/level_presets.h"
#include "car/setup/tuning.h"
#include "career/career_content.h"
#include "career/career_record.h"
#include "career/career_set.h"
#include "career/career_tables.h"
#include "career/event_pages.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "engine/plugins/random.h"
#include "objects/objects.h"
#include "support/test_device.h"

namespace {

// Drives the career's text fillers, rules and menu sets through global state: a test writes the
// records, calls a function or opens a page, then reads back the global texts, the prompts or the
// focused item. SetUp gives the shared globals known values, field() lays out an artificial
// ladder, and openBracket() opens the bracket over whatever ladder is there. A test that opens
// several sets in turn must destroy the menu object and reclaim it before building the next.
class EventPages : public MenuTest {
protected:
    // A member, so it starts before SetUp runs and outlives TearDown, where menu objects are still
    // being destroyed.
    TestEngine engine{0x10000, randomPluginAttach};
    OptionsRecord savedOptions{};

    // A failed ASSERT here skips the test body, while TearDown still runs. The pool is reset to a
    // fixed seed so that simulated rounds repeat.
    void SetUp() override
    {
        MenuTest::SetUp();
        ASSERT_TRUE(engine.started());
        ASSERT_EQ(randomPoolInit(randomPoolDefaultSize), 1);
        randomPoolReset(5);
        savedOptions = optionsRecord;
        careerRecord = CareerRecord{};
        std::snprintf(careerRecord.playerName, sizeof careerRecord.playerName, "Tess");
        // Sponsor and crew chief start at real entries; tests of "none" or of damaged indices
        // overwrite them.
        careerRecord.sponsor = 3;
        careerRecord.crewChief = 8;
        gameMode = 3;
        trackNumber = -1;
        eventEntry = -1;
        careerLoadedFlag = 0;
        careerDamageTotal = 0.0f;
        careerDamageFlag = 0;
        std::memset(careerDamageCosts, 0, sizeof careerDamageCosts);
        std::fill(std::begin(seasonPoints), std::end(seasonPoints), 0);
    }

    // Tests that close their own set leave menu null, hence the guard. The page objects go before
    // the base class tears down what they were built on.
    void TearDown() override
    {
        if (menu && menu->object) {
            objectDestroy(menu->object);
            objectReclaimDead();
        }
        optionsRecord = savedOptions;
        careerRecord = CareerRecord{};
        gameMode = 0;
        trackNumber = -1;
        eventEntry = -1;
        MenuTest::TearDown();
    }

    // A field of fieldSize with the player in row playerRow of the current
    // round, every cell of the rounds before filled.
    void field(std::int32_t size, std::int32_t round, std::int32_t playerRow)
    {
        // Clears the whole table first, so no cell of an earlier, larger field survives. A
        // driverId of -1 marks an empty cell.
        for (auto& row : eventLadder)
            for (RunResult& cell : row)
                cell = RunResult{-1, 0, 0, 0, 0, 0, 0, 0};
        fieldSize = size;
        for (std::int32_t c = 0; c <= round && c < ladderColumns; ++c) {
            // Qualifying columns 0 to 3 hold the whole field; after them the rows halve: column 4
            // has 1 << 4 = 16, column 5 has 8, and column 8 has 1, the winner.
            const std::int32_t rows = c < 4 ? size : 1 << (8 - c);
            for (std::int32_t r = 0; r < rows; ++r) {
                RunResult& cell = eventLadder[r][c];
                // Rows 2p and 2p + 1 form pairing p, so the low bit of the row gives its two
                // drivers different lanes. Row 0 is driver 2 in lane 0, row 1 driver 3 in lane 1.
                cell.driverId = 2 + r;
                cell.lane = r & 1;
            }
        }
        // The player replaces the driver of that row in the current column only; earlier columns
        // keep the computer driver there. A playerRow of -1 leaves the player out.
        if (playerRow >= 0) {
            eventLadder[playerRow][round].driverId = playerDriverId;
            eventLadder[playerRow][round].isPlayer = 1;
        }
        currentRound = round;
        // Makes the player's pairing the current one: row 3 gives pairing 1, the rows 2 and 3. A
        // test that wants a computer pairing must change this afterwards.
        currentPairing = playerRow >= 0 ? playerRow / 2 : 0;
        bracketViewRound = round;
    }

    // Builds the bracket with its links and a second page that holds their targets. The ids 0x30
    // to 0x32 given to eventBracketSetLinks must be the ones registered for the items of that
    // second page, or the links would lead nowhere.
    static MenuPage* bracketPage(MenuObject* m, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
    {
        menuAllocPages(m, 2);
        m->active = 1;
        pageIds[0] = menuPageId(0x02);
        MenuPage* page = &m->pages[0];
        menuAllocItems(page, 3);
        MenuItem* driver = menuInitItem(page, 0);
        driver->type = 7;
        menuAddCommand(driver, menuOnEnter, 4, 0.0f, 0.0f);
        menuBuildEventBracketItem(page, 1);
        page->items[1].hasFocus = 1;
        itemIds[0][1] = menuItemId(0x10);
        eventBracketSetLinks(&page->items[1], menuItemId(0x30), menuItemId(0x31), 0, 0, menuItemId(0x32));
        // The pages the race and spectate targets lie on.
        pageIds[1] = menuPageId(0x03);
        menuAllocItems(&m->pages[1], 3);
        for (std::int32_t i = 0; i < 3; ++i) {
            menuInitItem(&m->pages[1], i)->type = 7;
            itemIds[1][i] = menuItemId(0x30 + static_cast<std::uint32_t>(i));
        }
        return page;
    }

    // Returns the bracket's own data from item 1 of the first page. The pointer is good for the
    // open set only; after the object is destroyed it has to be fetched again.
    EventBracketData* openBracket()
    {
        build(bracketPage);
        runUntil(&menu->pages[0], menuPageActive);
        return static_cast<EventBracketData*>(menu->pages[0].items[1].typeData);
    }

    // A slot counts as shown only if its mask bit is set, so text left in a hidden slot reads as
    // "". Slot 4, for example, is tested with 1u << 4 = 16.
    std::string prompt(std::int32_t slot) const
    {
        return menuPrompts.mask & (1u << slot) ? menuPrompts.text[slot] : "";
    }
};

TEST_F(EventPages, TrackConditionsAreShownAsTruncatedWords)
{
    // The six texts follow the order day, cloud, air, track, humidity, altitude, which is the
    // order of trackDetailsText.
    struct Case {
        std::int32_t day, cloud;
        float air, track, humidity, altitude;
        const char* texts[6];
    };
    // Numbers are cut toward zero and not rounded: 71.9 gives "71", -3.7 gives "-3", and -0.5
    // gives "0" without a sign. The order of the rows matters, since the third expects the
    // "overcast" that the second left behind.
    const Case cases[] = {
        {1, 0, 80.0f, 95.0f, 30.0f, 0.0f, {"day", "clear", "80", "95", "30", "0"}},
        {0, 3, 71.9f, 60.99f, 45.5f, 5280.7f, {"night", "overcast", "71", "60", "45", "5280"}},
        // A cloud cover outside 0 to 3 keeps the text before.
        {0, 7, -3.7f, -0.5f, 0.0f, 12.0f, {"night", "overcast", "-3", "0", "0", "12"}},
        {1, 2, 100.0f, 130.2f, 99.9f, 400.0f, {"day", "cloudy", "100", "130", "99", "400"}},
    };
    for (const Case& c : cases) {
        levelPresetCurrent.day = c.day;
        levelPresetCurrent.cloud = c.cloud;
        levelPresetCurrent.airTemperature = c.air;
        levelPresetCurrent.surfaceTemperature = c.track;
        levelPresetCurrent.humidity = c.humidity;
        levelPresetCurrent.altitude = c.altitude;
        trackDetailsFillText();
        for (std::int32_t i = 0; i < 6; ++i)
            EXPECT_STREQ(trackDetailsText[i], c.texts[i]) << "field " << i << " of " << c.texts[0];
    }
}

TEST_F(EventPages, TheBracketOffersWhatThePairingAllows)
{
    // The four texts are the prompts in slots 4 to 7, with "" for a slot that is not shown.
    struct Case {
        std::int32_t round, playerRow, view, skipAll, mode;
        const char *accept, *back, *extra, *chart;
    };
    // The chart prompt follows the round viewed, not the current one: in the last row round 4 is
    // being run while round 3 is on view, and the qualifying chart is offered. The view of round 5
    // offers the standings.
    const Case cases[] = {
        // A computer pairing: spectate or skip at once.
        {1, 10, 1, 0, bracketSpectate, "spectate", "skip", "", "qualifying chart"},
        // The player's own pairing: qualifying rounds 2-4 may be skipped...
        {2, 0, 2, 0, bracketRaceSkippable, "race", "skip", "", "qualifying chart"},
        // ...the first and every elimination round not.
        {0, 1, 0, 0, bracketRace, "race", "", "", "qualifying chart"},
        {5, 2, 5, 1, bracketRace, "race", "", "skip all", "season standings"},
        // A round viewed that is not the current one: continue only.
        {4, 3, 3, 1, bracketContinue, "continue", "", "skip all", "qualifying chart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        field(36, c.round, c.playerRow);
        // field() made the player's pairing current, row 10 giving pairing 5. Going back to
        // pairing 0 leaves two computer drivers to spectate.
        if (c.mode == bracketSpectate)
            currentPairing = 0;
        // Has to come after field(), which sets the viewed round to the current one.
        bracketViewRound = c.view;
        skipAllAllowed = c.skipAll;
        EventBracketData* data = openBracket();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->mode, c.mode);
        EXPECT_EQ(prompt(4), c.accept);
        EXPECT_EQ(prompt(5), c.back);
        EXPECT_EQ(prompt(6), c.extra);
        EXPECT_EQ(prompt(7), c.chart);
        EXPECT_EQ(prompt(12), "scroll");
        objectDestroy(menu->object);
        objectReclaimDead();
        // Without this TearDown would destroy the same object a second time.
        menu = nullptr;
    }
}

TEST_F(EventPages, TheFourthQualifyingRoundRunsOnTheNightLevel)
{
    careerRecord.currentEvent = 6;  // the event's levels are 7 and 8
    // No level is loaded at the start, so the first opening has to fill the preset itself.
    levelPresetCurrent.levelId = -1;
    levelPresetTableBuild();
    // Covers the four qualifying and the four elimination rounds. Only index 3, the fourth round,
    // may land on level 8 with day 0.
    for (std::int32_t round = 0; round < 8; ++round) {
        field(36, round, 1);
        // Cleared on each pass, so the value checked below was written by this opening and not by
        // the one before.
        trackNumber = -1;
        openBracket();
        EXPECT_EQ(trackNumber, round == 3 ? 8 : 7) << "round " << round;
        EXPECT_EQ(levelPresetCurrent.levelId, trackNumber);
        EXPECT_EQ(levelPresetCurrent.day, round == 3 ? 0 : 1);
        objectDestroy(menu->object);
        objectReclaimDead();
        menu = nullptr;
    }
}

TEST_F(EventPages, SkipsSimulateAPairingOnlyWhereTheyMay)
{
    careerResetNew();
    eventBuildLadder();
    // Find a computer pairing of the first round and the player's.
    std::int32_t playerPairing = -1;
    // Looks at both rows of each pairing, as the draw may put the player in either lane.
    for (std::int32_t p = 0; p < fieldSize / 2; ++p)
        if (eventLadder[2 * p][0].isPlayer || eventLadder[2 * p + 1][0].isPlayer)
            playerPairing = p;
    ASSERT_GE(playerPairing, 0);
    bracketViewRound = 0;
    EventBracketData* data = openBracket();
    const std::int32_t firstPlayer = playerPairing;
    // Computer pairings go at once with "skip".
    while (currentPairing < firstPlayer) {
        // In a computer pairing the cancel action is the skip: one press records one run and moves
        // on one pairing, and no question opens, which confirm at -1 shows. The loop does not run
        // at all if the player is drawn in the first pairing.
        ASSERT_EQ(data->mode, bracketSpectate);
        const std::int32_t before = currentPairing;
        press(menuActionCancel);
        frame();
        EXPECT_EQ(currentPairing, before + 1);
        EXPECT_EQ(data->confirm, -1);
    }
    // The player's pairing of the first round: no skip, and back does not
    // leave the page.
    ASSERT_EQ(data->mode, bracketRace);
    press(menuActionCancel);
    // Several frames are run, so that a move away from the page would have had time to show in the
    // focus.
    frame(3);
    EXPECT_EQ(currentPairing, firstPlayer);
    EXPECT_EQ(menu->focused, &menu->pages[0].items[1]);
    EXPECT_EQ(data->confirm, -1);

    // In the second round the player's pairing asks first.
    while (currentRound == 0)
        raceSimulateAndRecord();
    std::int32_t pairing = -1;
    // The second round has its own column, so the player's pairing is looked up again instead of
    // being taken from the first.
    for (std::int32_t p = 0; p < fieldSize / 2; ++p)
        if (eventLadder[2 * p][1].isPlayer || eventLadder[2 * p + 1][1].isPlayer)
            pairing = p;
    while (currentPairing < pairing)
        raceSimulateAndRecord();
    // The ladder was moved on behind the open page, so the view is set to the new round and the
    // set is built afresh; the old data pointer ends with the old object.
    bracketViewRound = 1;
    objectDestroy(menu->object);
    objectReclaimDead();
    data = openBracket();
    ASSERT_EQ(data->mode, bracketRaceSkippable);
    press(menuActionCancel);
    frame();
    // confirm holds the choice of the open question: 0 is "no", 1 is "yes", and -1 means no
    // question. It opens on "no", so a second hasty press cannot throw the run away.
    EXPECT_EQ(data->confirm, 0);  // "no" selected
    press(menuActionAccept);
    frame();
    EXPECT_EQ(data->confirm, -1);
    EXPECT_EQ(currentPairing, pairing);  // "no" runs nothing
    press(menuActionCancel);
    frame();
    // Left moves the choice from "no" to "yes"; the run is simulated only on the accept that
    // follows.
    press(menuActionLeft);
    frame();
    EXPECT_EQ(data->confirm, 1);
    press(menuActionAccept);
    frame();
    EXPECT_EQ(data->confirm, -1);
    EXPECT_EQ(currentPairing, pairing + 1);  // "yes" simulated it

    // Once the player is out, "skip all" runs the event to its end.
    skipAllAllowed = 1;
    press(51);
    frame();
    EXPECT_EQ(currentRound, 8);
    // currentRound ends at 8, one past the last round raced, while the view stays at 7. Column 8
    // has no pairing to show, just the winner, whose id is checked in row 0 below.
    EXPECT_EQ(bracketViewRound, 7);
    EXPECT_EQ(data->mode, bracketContinue);
    EXPECT_EQ(prompt(4), "continue");
    EXPECT_EQ(prompt(6), "");
    EXPECT_GE(eventLadder[0][8].driverId, 0);
}

// The bracket's last results: a run with a time shows it; one without (a
// simulated run that broke, the player's skipped run, a time past 1000 s)
// shows dashes, never "0.000 s".
TEST(BracketResults, ARunWithoutATimeShowsDashes)
{
    // The limit itself counts as no time: 1000.0 gives dashes, and they replace its trap speed of
    // 120 too. NaN fails each ordered comparison, so the test for a valid time must be one that
    // NaN cannot pass.
    struct Case {
        float elapsed, trap;
        const char *et, *speed;
    } cases[] = {
        {4.596f, 339.95f, "4.596 s", "339.95 mph"},
        {0.0f, 0.0f, "----   ", "----      "},
        {-1.0f, 0.0f, "----   ", "----      "},
        {1000.0f, 120.0f, "----   ", "----      "},
        {8888.88f, 0.0f, "----   ", "----      "},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, "----   ", "----      "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        RunResult cell{};
        cell.elapsedTime = c.elapsed;
        cell.trapSpeed = c.trap;
        char et[32], speed[32];
        // Takes the size of each buffer along with it. The trailing blanks in the expected dashes
        // are part of the text and are compared as well.
        bracketResultTexts(cell, et, sizeof et, speed, sizeof speed);
        EXPECT_STREQ(et, c.et);
        EXPECT_STREQ(speed, c.speed);
    }
}

TEST_F(EventPages, TheQualifyingChartMarksBestTimesCutsAndTheEmptyCells)
{
    // Six rows with rounds 0 to 3 filled and no player; the loop below then writes the drivers in
    // the order of the ranking, the player second.
    field(6, 3, -1);
    // Places: 7, 142 (the player), 2, 3, 4, 5; best times from the rounds.
    const std::int32_t order[6] = {7, playerDriverId, 2, 3, 4, 5};
    const float best[6] = {4.5f, 4.6f, 4.7f, 4.8f, 4.9f, 5.0f};
    for (std::int32_t i = 0; i < 6; ++i) {
        qualifyingRanking[i] = RunResult{order[i], best[i], 0, 0, 0, 0, order[i] == playerDriverId, 0};
        for (std::int32_t c = 0; c < 4; ++c) {
            eventLadder[i][c].driverId = order[i];
            // Each driver's first round is the best and each later one a tenth slower: driver 7
            // runs 4.5, 4.6, 4.7 and 4.8 until the lines below change its third run.
            eventLadder[i][c].elapsedTime = best[i] + 0.1f * static_cast<float>(c);
        }
    }
    // Driver 7: its best twice; a disqualified and a void run; round 4 ends
    // at an empty cell.
    eventLadder[0][2].elapsedTime = 4.5f;
    // Row 2 of round 1 shows up as pageCellTexts[1][2]: the cell texts are indexed by round and
    // then by place, the reverse of eventLadder. A time of 1000 reads "DQ", a time of 0 reads
    // "----".
    eventLadder[2][1].elapsedTime = 1000.0f;
    eventLadder[3][1].elapsedTime = 0.0f;
    // An empty cell ends its round. Row 5 still holds a driver and a time in that column, yet its
    // text must be "" like that of row 4.
    eventLadder[4][3].driverId = -1;
    qualifyingChartFillText();
    // A marked best is wrapped in font tags, so it is searched for inside the text. The exact
    // match on "4.600" further down proves that a slower run carries no tags.
    EXPECT_NE(std::strstr(pageCellTexts[0][0], "4.500"), nullptr);
    EXPECT_NE(std::strstr(pageCellTexts[0][0], "<FONT"), nullptr);
    EXPECT_NE(std::strstr(pageCellTexts[2][0], "<FONT"), nullptr);  // the same best again
    EXPECT_STREQ(pageCellTexts[1][0], "4.600");
    EXPECT_STREQ(pageCellTexts[1][2], "DQ");
    EXPECT_STREQ(pageCellTexts[1][3], "----");
    EXPECT_STREQ(pageCellTexts[3][4], "");  // not run yet
    EXPECT_STREQ(pageCellTexts[3][5], "");
    EXPECT_NE(std::strstr(pageTextLines[1], "Tess"), nullptr);
    EXPECT_NE(std::strstr(pageTextLines[1], "<FONT COLOR RED 100 BLUE 150>2."), nullptr);
    // Lines past the field are emptied up to the last row of the page, so names of a larger field
    // shown earlier cannot remain.
    EXPECT_STREQ(pageTextLines[6], "");
    EXPECT_STREQ(pageTextLines[35], "");
}

TEST_F(EventPages, EqualEventPointsSharePlacesAndEventsAdvanceIntoTheNextSeason)
{
    fieldSize = 5;
    std::fill(std::begin(pointsScratch), std::end(pointsScratch), 0);
    // Totals of 30, 20, 20 and 10 with a fifth driver at 0: the two at 20 share place 2, and the
    // next place is 4, not 3.
    seasonPoints[9] = 30;
    seasonPoints[4] = 20;
    seasonPoints[playerDriverId] = 20;
    seasonPoints[12] = 10;
    // Switched off because filling this page can also draw a challenge, which has its own test
    // below.
    optionsRecord.driverChallenge = 0;
    eventResultsFillText();
    const char* places[5] = {"1.", "2.", "2.", "4.", "5."};
    for (std::int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(std::string(pageTextLines[i]).find(places[i]) != std::string::npos, true) << pageTextLines[i];
    EXPECT_STREQ(pageCellTexts[0][0], "30");
    EXPECT_STREQ(pageCellTexts[0][3], "10");
    EXPECT_STREQ(pageTextLines[5], "");

    struct Case {
        std::int32_t season, event, nextSeason, nextEvent;
    };
    // A season has the events 0 to 22. Event 21 moves on to 22, and 22 goes back to 0 with the
    // season one higher. From season 4 this gives 5, the value other tests here treat as a career
    // that is over.
    for (const Case& c : {Case{0, 5, 0, 6}, Case{0, 22, 1, 0}, Case{3, 21, 3, 22}, Case{4, 22, 5, 0}}) {
        careerRecord.season = c.season;
        careerRecord.currentEvent = c.event;
        careerAdvanceEvent();
        EXPECT_EQ(careerRecord.season, c.nextSeason);
        EXPECT_EQ(careerRecord.currentEvent, c.nextEvent);
    }
}

TEST_F(EventPages, AChallengeComesOnlyToTheTopFifteenWithTheOptionOn)
{
    // Seeds whose first draw succeeds (below 9 of 100).
    std::vector<std::uint32_t> seeds;
    // Collects up to three seeds whose first draw passes the challenge's chance, so the cases
    // below depend on the standings and the option rather than on luck. The bound on seed ends the
    // search in any case.
    for (std::uint32_t seed = 1; seed < 4000 && seeds.size() < 3; ++seed) {
        randomPoolReset(seed);
        if (randomPoolInt() % 100 < 9)
            seeds.push_back(seed);
    }
    ASSERT_FALSE(seeds.empty());
    struct Case {
        std::int32_t playerPoints, option;
        bool challenged;
        std::int32_t low, high;
    };
    const Case cases[] = {
        {1000, 1, true, 80000, 100000},  // first in the standings
        {0, 1, false, 0, 0},             // below the top fifteen
        {1000, 0, false, 0, 0},          // the option off
    };
    for (const Case& c : cases) {
        for (std::uint32_t seed : seeds) {
            std::fill(std::begin(seasonPoints), std::end(seasonPoints), 0);
            // The drivers 2 to 39 get 102 to 139 points. A player with 1000 is therefore first,
            // and one with 0 has 38 drivers ahead, far below the fifteenth place.
            for (std::int32_t id = 2; id < 40; ++id)
                seasonPoints[id] = 100 + id;
            seasonPoints[playerDriverId] = c.playerPoints;
            std::copy(std::begin(seasonPoints), std::end(seasonPoints), pointsScratch);
            optionsRecord.driverChallenge = c.option;
            careerRecord.carClass = 0;
            // A stale value that is no valid outcome of any case: a challenge must replace it, and
            // a page without one must clear it to -1.
            careerRecord.challenger = 55;
            fieldSize = 36;
            // Must stay directly before the call, since the seeds were picked for their first
            // draw; another draw in between would use it up.
            randomPoolReset(seed);
            eventResultsFillText();
            if (!c.challenged) {
                EXPECT_EQ(careerRecord.challenger, -1);
                continue;
            }
            // The drivers who may challenge a player of class 0 at the top of the standings. Which
            // of them comes depends on the seed, so membership is checked and not one id.
            const std::int32_t band0[5] = {9, 3, 11, 12, 8};
            EXPECT_NE(std::find(band0, band0 + 5, careerRecord.challenger), band0 + 5) << careerRecord.challenger;
            const auto wager = static_cast<std::int32_t>(careerRecord.wager);
            EXPECT_GE(wager, c.low);
            EXPECT_LE(wager, c.high);
            // Wagers go in steps of 2500, which leaves nine amounts from 80000 to 100000.
            EXPECT_EQ(wager % 2500, 0);
        }
    }
}

TEST_F(EventPages, TheChampionTakesTheHighestIdOfEqualTotalsAndUnlocksOnce)
{
    // Drivers 20 and 40 tie at 300 and the higher id wins; driver 5 with 299 shows that points
    // still come before ids.
    seasonPoints[20] = 300;
    seasonPoints[40] = 300;
    seasonPoints[5] = 299;
    EXPECT_EQ(seasonChampionId(), 40);
    std::fill(std::begin(seasonPoints), std::end(seasonPoints), 0);
    EXPECT_EQ(seasonChampionId(), playerDriverId);  // nobody scored

    struct Case {
        std::int32_t carClass;
        std::uint32_t bit;
    };
    // The unlock bit is not simply the class plus one: classes 0, 1 and 2 give the masks 2, 4 and
    // 16, with bit 3 passed over.
    for (const Case& c : {Case{0, 1u << 1}, Case{1, 1u << 2}, Case{2, 1u << 4}}) {
        optionsRecord.unlockBits[0] = 0;
        careerRecord.carClass = c.carClass;
        seasonPoints[playerDriverId] = 500;
        seasonChampionPrepare();
        EXPECT_EQ(optionsRecord.unlockBits[0], c.bit);
        // Compares the 33 characters of the fixed start alone, because the name of what was
        // unlocked follows and differs by class.
        EXPECT_EQ(std::strncmp(pageCellTexts[0][2], "Congratulations, you've unlocked ", 33), 0);
        EXPECT_STREQ(pageCellTexts[0][0], "Season Points: 500");
        EXPECT_STREQ(pageTextLines[0], "Tess");
        // The bit set by the first call is what silences the second, so the message cannot come
        // back on each visit to the page.
        seasonChampionPrepare();
        EXPECT_STREQ(pageCellTexts[0][2], "");  // the second time says nothing
        EXPECT_EQ(optionsRecord.unlockBits[0], c.bit);
    }
    winnerPictureRelease();
}

TEST_F(EventPages, StandingsListTheClassAboveTheOthers)
{
    careerRecord.carClass = 1;
    fieldSize = 4;
    // Driver 60 and the player tie at 40 and both get place 1; driver 53 with 12 comes third, and
    // the fourth row goes to someone without points.
    seasonPoints[60] = 40;
    seasonPoints[playerDriverId] = 40;
    seasonPoints[53] = 12;
    seasonResultsFillText();
    // Equal points keep the player first (the list starts with the player).
    EXPECT_NE(std::strstr(pageTextLines[0], "1.\tTess"), nullptr);
    EXPECT_NE(std::strstr(pageTextLines[1], "1.\t"), nullptr);
    EXPECT_STREQ(pageCellTexts[0][1], "40");
    EXPECT_STREQ(pageCellTexts[0][2], "12");
    EXPECT_NE(std::strstr(pageTextLines[3], "4.\t"), nullptr);
    EXPECT_STREQ(pageCellTexts[0][3], "0");
    // Below them the class's own drivers of no points, the other classes after.
    EXPECT_GE(pointsScratch[3], 53);
    EXPECT_LT(pointsScratch[3], 88);
    EXPECT_STREQ(pageTextLines[4], "");
}

TEST_F(EventPages, SponsorPagesSkipWhenTheyHaveNothingToSay)
{
    // The last three fields are what the skip functions return: 1 passes the page over, 0 shows
    // it.
    struct Case {
        std::int32_t sponsor;
        float bonus, money;
        std::int32_t offer0;
        std::int32_t award, loss, offer;
    };
    const Case cases[] = {
        {3, 5000.0f, 1000.0f, 7, 0, 0, 0},
        {3, 0.0f, 1000.0f, 3, 1, 1, 0},    // no bonus; the sponsor renews
        {20, 5000.0f, 1000.0f, 7, 1, 1, 0}, // no sponsor
        {-4, 5000.0f, 1000.0f, 7, 1, 1, 0}, // a damaged index means none too
        {3, 5000.0f, 0.0f, 7, 0, 0, 1},     // no money: no offers
        {3, 5000.0f, 1000.0f, 21, 0, 0, 1},
        {3, 5000.0f, 1000.0f, 25, 0, 0, 1}, // an offer of no sponsor
    };
    for (const Case& c : cases) {
        careerRecord.sponsor = c.sponsor;
        std::fill(std::begin(careerRecord.sponsorBonus), std::end(careerRecord.sponsorBonus), 0.0f);
        careerRecord.sponsorBonus[2] = c.bonus;
        careerRecord.money = c.money;
        // Written again on each pass, because the calls below can overwrite the first offer.
        careerRecord.offerSponsor[0] = c.offer0;
        careerRecord.offerTerm[0] = 4;
        careerRecord.offerPayment[0] = 30000.0f;
        EXPECT_EQ(sponsorAwardSkip(), c.award) << c.sponsor << " " << c.offer0;
        EXPECT_EQ(sponsorLossSkip(), c.loss) << c.sponsor << " " << c.offer0;
        EXPECT_EQ(sponsorOfferSkip(), c.offer) << c.sponsor << " " << c.offer0;
        if (c.money <= 0.0f)
            EXPECT_EQ(careerRecord.offerSponsor[0], 21);
    }
}

TEST_F(EventPages, OffersWriteTheContractAndStepPastEmptySlots)
{
    const std::int32_t sponsors[4] = {5, 11, -1, -1};
    // Each slot gets its own payment and term, so a mix-up of slots would show: offer 1 is 21000
    // for 4 events, offer 0 would be 20000 for 3.
    for (std::int32_t i = 0; i < 4; ++i) {
        careerRecord.offerSponsor[i] = sponsors[i];
        careerRecord.offerPayment[i] = 20000.0f + 1000.0f * static_cast<float>(i);
        careerRecord.offerTerm[i] = 3 + i;
    }
    // Taking an offer copies it into the contract and writes the letter's texts. The term goes to
    // both contractTerm and eventsLeft, the second being the one that counts down.
    ASSERT_TRUE(sponsorSelectOffer(1));
    EXPECT_EQ(careerRecord.sponsor, 11);
    EXPECT_EQ(careerRecord.eventsLeft, 4);
    EXPECT_EQ(careerRecord.contractTerm, 4);
    EXPECT_FLOAT_EQ(careerRecord.salary, 21000.0f);
    EXPECT_STREQ(pageCellTexts[0][0], "$21000 per event");
    EXPECT_STREQ(pageTextLines[0], "4 events");
    EXPECT_NE(std::strstr(sponsorLetterText, careerSponsorName(11)), nullptr);
    // The refusal comes before anything is written, so the contract made with sponsor 11 stays in
    // force.
    EXPECT_FALSE(sponsorSelectOffer(2));  // empty: nothing written
    EXPECT_EQ(careerRecord.sponsor, 11);

    struct Step {
        std::int32_t from, direction, to;
    };
    // Steps wrap around the four slots and pass over empty ones: from 1 forward the search goes by
    // 2 and 3 and lands on 0, and from 0 backward it goes by 3 and 2 and lands on 1.
    for (const Step& s : {Step{0, 1, 1}, Step{1, 1, 0}, Step{0, -1, 1}, Step{1, -1, 0}})
        EXPECT_EQ(sponsorNextOffer(s.from, s.direction), s.to) << s.from << " " << s.direction;
    careerRecord.offerSponsor[1] = -1;
    // The search has to end after one trip around the slots and give back its start, or a single
    // offer would loop for ever.
    EXPECT_EQ(sponsorNextOffer(0, 1), 0);  // a single offer cannot move
    EXPECT_EQ(sponsorNextOffer(0, -1), 0);
}

TEST_F(EventPages, ThePlayerReportListsTrophiesNewestFirst)
{
    optionsRecord.difficulty = 2;
    careerRecord.season = 1;
    // Season 1 at event 2 means that season 0 is complete and just the events 0 and 1 of season 1
    // are done. A win counts only if it lies before that point, so the one at [1][5] must not be
    // listed.
    careerRecord.currentEvent = 2;
    careerRecord.eventResults[0][3] = 1;
    careerRecord.eventResults[0][7] = 1;
    careerRecord.eventResults[1][5] = 1;  // not run yet this season
    careerRecord.seasonRank[1] = 1;       // the season is not over
    careerRecord.eventsLeft = 1;
    careerRecord.sponsor = 20;
    careerRecord.sponsorBonus[0] = 5000.0f;
    playerReportFillTexts();
    const std::string trophies = reportTrophies;
    // Events are listed backward, 7 before 3, under the year of their season, which is 2006 plus
    // its index. The current season, 2007, has no trophy and so gets no heading.
    EXPECT_EQ(trophies, std::string("\n2006\n\n") + careerEventName(7) + "\n" + careerEventName(3));
    EXPECT_EQ(trophies.find("Season Champion"), std::string::npos);
    EXPECT_STREQ(reportTexts[10], "1 event");
    EXPECT_STREQ(reportTexts[9], "none");
    EXPECT_STREQ(reportTexts[12], "$0");  // no sponsor: no bonuses
    EXPECT_STREQ(reportTexts[3], "Professional");
    EXPECT_STREQ(reportTexts[7], "2007");
    // Filling the report also chooses the level of the coming event, a side effect to keep in mind
    // when calling it elsewhere.
    EXPECT_EQ(trackNumber, eventLevelTable[2]);

    careerRecord.eventsLeft = 0;
    // At season 2, event 0, both earlier seasons are over, so the rank in seasonRank[1] that was
    // held back above now counts. Both titles appear, 2007 first.
    careerRecord.season = 2;
    careerRecord.currentEvent = 0;
    careerRecord.seasonRank[0] = 1;
    std::memset(careerRecord.eventResults, 0, sizeof careerRecord.eventResults);
    playerReportFillTexts();
    EXPECT_STREQ(reportTexts[10], "0 events");
    EXPECT_EQ(std::string(reportTrophies), "\n2007\n\nSeason Champion\n\n2006\n\nSeason Champion");

    careerRecord.seasonRank[0] = careerRecord.seasonRank[1] = 0;
    playerReportFillTexts();
    EXPECT_STREQ(reportTrophies, "none");
}

// A career's bests start at numbers any timed run beats (20 s, 100 mph,
// 2 s); until a run has beaten one, the reports show "none" for it, never
// the start number as if it were a run's.
TEST_F(EventPages, TheReportsShowNoneForABestNoRunHasSet)
{
    struct Case {
        float et, speed, rt;
        const char* shownEt;
        const char* shownSpeed;
        const char* shownRt;
    };
    // Times are kept in thousandths of a second: 4812 shows as "4.812s" and 45 as "0.045s", while
    // speed is shown as it stands. The third row proves that each best is judged by itself, since
    // one real time does not bring out the other two.
    const Case cases[] = {
        {careerStartBestElapsedTime, careerStartBestSpeed, careerStartBestReactionTime, "none", "none", "none"},
        {4812.0f, 301.5f, 45.0f, "4.812s", "301.50mph", "0.045s"},
        {4812.0f, careerStartBestSpeed, careerStartBestReactionTime, "4.812s", "none", "none"},
        {0.0f, 0.0f, 0.0f, "none", "none", "none"},  // what a damaged save could hold
    };
    for (const Case& c : cases) {
        careerRecord.bestElapsedTime = c.et;
        careerRecord.bestSpeed = c.speed;
        careerRecord.bestReactionTime = c.rt;
        // Both reports write the same reportTexts slots, so one set of expectations serves for the
        // two fillers.
        for (void (*fill)() : {playerReportFillTexts, finalReportFillTexts}) {
            fill();
            EXPECT_STREQ(reportTexts[4], c.shownEt) << c.et;
            EXPECT_STREQ(reportTexts[5], c.shownSpeed) << c.speed;
            EXPECT_STREQ(reportTexts[6], c.shownRt) << c.rt;
        }
    }
}

TEST_F(EventPages, TheFinalReportEndsByHowTheCareerWent)
{
    // The season shown is the last one raced: a career over is past its last.
    struct Case {
        std::int32_t season, titles;
        const char* start;
        const char* year;
    };
    // The year is 2006 plus the season, but season 5 is past the end and shows 2010, the year of
    // season 4. Leaving early decides the ending before titles do: season 3 with one title still
    // reads "Tough break."
    const Case cases[] = {
        {0, 0, "Not everybody is meant to be", "2006"},
        {3, 1, "Tough break.", "2009"},
        {5, 0, "You've had a great run", "2010"},
        {5, 1, "You are a ZEPT Champion.", "2010"},
        {5, 2, "You are a 2 time ZEPT Champion.", "2010"},
    };
    for (const Case& c : cases) {
        careerRecord.season = c.season;
        // Rank 4 is no title, so exactly the first c.titles seasons count as won.
        std::fill(std::begin(careerRecord.seasonRank), std::end(careerRecord.seasonRank), 4);
        for (std::int32_t t = 0; t < c.titles; ++t)
            careerRecord.seasonRank[t] = 1;
        finalReportFillTexts();
        EXPECT_EQ(std::strncmp(finalReportEnding, c.start, std::strlen(c.start)), 0) << finalReportEnding;
        EXPECT_STREQ(reportTexts[7], c.year) << c.season;
    }
}

TEST_F(EventPages, RecordsWithDamagedIndicesFillEveryPage)
{
    // What a damaged save could hold: every index out of its table.
    careerRecord.nickname = 99;
    careerRecord.carClass = 7;
    careerRecord.face = -3;
    careerRecord.currentEvent = 40;
    // Season and event are both past their tables, so a loop over the events run so far must stop
    // at the table's end and not at these numbers.
    careerRecord.season = 9;
    careerRecord.sponsor = -8;
    careerRecord.crewChief = 77;
    careerRecord.eventResults[4][22] = 1;
    for (std::int32_t i = 0; i < 4; ++i)
        careerRecord.offerSponsor[i] = 30 + i;
    // The checks further down cover a few texts; for the other calls the point is that they return
    // without reading outside a table.
    playerReportFillTexts();
    finalReportFillTexts();
    careerFillNames();
    sponsorAwardFillText();
    eventWinnerPrepare();
    seasonResultsFillText();
    EXPECT_STREQ(reportTexts[1], "");   // nickname
    EXPECT_STREQ(reportTexts[2], "");   // class
    EXPECT_STREQ(reportTexts[9], "none");
    EXPECT_STREQ(reportTexts[16], "");  // crew chief
    EXPECT_STREQ(careerSponsorText, "none");
    // The offers hold 30 to 33, none of them a sponsor, so the page is skipped and selecting the
    // first of them is refused.
    EXPECT_EQ(sponsorOfferSkip(), 1);
    EXPECT_FALSE(sponsorSelectOffer(0));
    winnerPictureRelease();
}

MenuPage* careerSet(MenuObject* m, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    return menuBuildCareerSet(m, pageIds, itemIds);
}

TEST_F(EventPages, TheCareerSetOpensWhereTheCareerStands)
{
    struct Case {
        std::int32_t state, loaded, season, event;
        float damage;
        std::uint32_t page;
    };
    // Read together the rows give the order of precedence: a loaded career in progress opens on
    // the player report instead of its bracket, and damage to pay comes before the round intro
    // that state 1 would open.
    const Case cases[] = {
        {-1, 0, 0, 0, 0.0f, careerIntroPageId},
        {0, 0, 0, 3, 0.0f, careerBracketPageId},
        {1, 0, 0, 3, 0.0f, careerRoundIntroPageId},
        {2, 0, 0, 3, 0.0f, careerEventResultsPageId},
        {1, 0, 0, 3, 12000.0f, careerDamagePageId},
        {0, 1, 0, 3, 0.0f, careerPlayerReportPageId},
        // Loaded at the very start: not the player report.
        {-1, 1, 0, 0, 0.0f, careerIntroPageId},
    };
    for (const Case& c : cases) {
        eventEntry = c.state;
        careerLoadedFlag = c.loaded;
        careerRecord.season = c.season;
        careerRecord.currentEvent = c.event;
        careerDamageTotal = c.damage;
        careerDamageFlag = 0;
        std::memset(careerDamageCosts, 0, sizeof careerDamageCosts);
        // Only slots with a text become rows on the damage page. Two far apart are filled, so the
        // list must close up over the empty ones between them.
        std::snprintf(careerDamageCosts[11], sizeof careerDamageCosts[11], "$9,000");
        std::snprintf(careerDamageCosts[15], sizeof careerDamageCosts[15], "$3,000");
        build(careerSet);
        ASSERT_NE(menu, nullptr);
        ASSERT_NE(menu->focused, nullptr);
        EXPECT_EQ(menu->focused->page, menuFindPage(c.page)) << std::hex << c.page;
        // Building the set uses up the entry state and the loaded flag, so a later opening does
        // not repeat the jump. This is why both are set again on each pass.
        EXPECT_EQ(eventEntry, -1);
        EXPECT_EQ(careerLoadedFlag, 0);
        if (c.damage > 0.0f) {
            // Two parts, then the total and the cash.
            std::vector<std::string> texts;
            MenuPage* page = menuFindPage(careerDamagePageId);
            // Type 2 items are the ones whose typeData is a MenuTextData; casting another type
            // would read foreign data. They are collected in item order, which is the order of the
            // list compared below.
            for (std::int32_t i = 0; i < page->itemCount; ++i)
                if (page->items[i].type == 2)
                    texts.push_back(static_cast<MenuTextData*>(page->items[i].typeData)->text);
            const std::vector<std::string> expected = {"Engine", "$9,000", "Brakes", "$3,000", "Total Cost",
                                                       careerDamageTotalText, "Current Cash", careerDamageFundsText};
            EXPECT_EQ(texts, expected);
        }
        objectDestroy(menu->object);
        objectReclaimDead();
        menu = nullptr;
    }
}

TEST_F(EventPages, ThePlayerReportLeadsOnByTheContract)
{
    struct Case {
        std::int32_t state, loaded, eventsLeft, season, event;
        std::uint32_t target;
    };
    // The sponsor pages come once eventsLeft is down to the threshold. For state -1 not loaded
    // that is 1, so 1 leads there and 2 goes to the track details; for state 2 or a loaded career
    // it is 0. The last row shows that season 5 ends the career, although event 0 would otherwise
    // open a season intro.
    const Case cases[] = {
        {-1, 0, 1, 0, 5, careerSponsorAwardItemId},  // threshold 1
        {-1, 0, 2, 0, 5, careerTrackDetailsItemId},
        {2, 0, 1, 0, 5, careerTrackDetailsItemId},   // threshold 0
        {-1, 1, 0, 0, 5, careerSponsorAwardItemId},
        {-1, 1, 1, 0, 5, careerTrackDetailsItemId},  // loaded with one event left: raced
        {-1, 0, 3, 1, 0, careerSeasonIntroItemId},   // a new season
        {3, 0, 0, 0, 5, careerRouteItemIds[1]},      // after a challenge
        {3, 0, 0, 0, 0, careerRouteItemIds[0]},
        {-1, 0, 3, 5, 0, careerFinalReportItemId},   // the career is over
    };
    for (const Case& c : cases) {
        careerRecord.eventsLeft = c.eventsLeft;
        careerRecord.season = c.season;
        careerRecord.currentEvent = c.event;
        // State and loaded flag are passed in, because building the career set has already cleared
        // the globals by the time the player can continue.
        EXPECT_EQ(playerReportContinueTarget(c.state, c.loaded), c.target) << c.state << " " << c.eventsLeft;
    }
}

// A small first page whose focused item links to the common page's leave-mode item, so that
// accepting it takes the same way out as a real page would.
MenuPage* commonSet(MenuObject* m, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    menuAllocPages(m, 2);
    m->active = 1;
    pageIds[0] = menuPageId(0x01);
    MenuPage* page = &m->pages[0];
    menuAllocItems(page, 2);
    MenuItem* driver = menuInitItem(page, 0);
    driver->type = 7;
    menuAddCommand(driver, menuOnEnter, 4, 0.0f, 0.0f);
    menuAddCommand(driver, menuOnLeaveUnfocused, 4, 0.0f, 0.0f);
    MenuItem* go = menuInitItem(page, 1);
    go->type = 7;
    go->hasFocus = 1;
    go->itemLinkId = commonLeaveModeItemId;
    pageIds[1] = menuPageId(0x11);
    menuBuildCommonPage(m, itemIds, 1);
    return page;
}

TEST_F(EventPages, TheCommonPageLeavesTheModeForTheFrontEnd)
{
    gameMode = 3;
    // Each word starts at a value other than 0, so the zeros checked at the end must have been
    // written on the way out.
    trackNumber = 15;
    spectatorFlag = 1;
    modeExitWord = 4;
    build(commonSet);
    runUntil(&menu->pages[0], menuPageActive);
    press(menuActionAccept);
    frame(4);
    EXPECT_EQ(menu->focused, menuFindItem(commonLeaveModeItemId));
    // The mode is kept in savedGameMode before gameMode is cleared; in the other order the 3 would
    // be lost.
    EXPECT_EQ(savedGameMode, 3);
    EXPECT_EQ(gameMode, 0);
    EXPECT_EQ(trackNumber, 0);
    EXPECT_EQ(spectatorFlag, 0);
    EXPECT_EQ(modeExitWord, 0);
}

// The common page is part of the set because "StartCareer" leaves through it to the front end.
MenuPage* driverCreateSet(MenuObject* m, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    menuAllocPages(m, 2);
    m->active = 1;
    pageIds[0] = menuPageId(0x40);
    menuBuildDriverCreatePage(m, itemIds, 0);
    pageIds[1] = menuPageId(0x11);
    menuBuildCommonPage(m, itemIds, 1);
    return &m->pages[0];
}

TEST_F(EventPages, DriverCreateBoundsTheNameAndStartsACareer)
{
    // Longer than the entry allows: opening the page cuts the stored name itself back to
    // "Maximilian", not just the text on show.
    std::snprintf(careerRecord.playerName, sizeof careerRecord.playerName, "Maximilian Longname");
    careerFlowFlag = 0;
    build(driverCreateSet);
    runUntil(&menu->pages[0], menuPageActive);
    MenuItem* name = menuFindItem(menuItemId(0x21));
    ASSERT_NE(name, nullptr);
    auto* entry = static_cast<MenuTextEntryData*>(name->typeData);
    EXPECT_EQ(entry->maxLength, driverNameMaxLength);
    EXPECT_STREQ(careerRecord.playerName, "Maximilian");
    // Compares addresses, so the entry must use this very table and not a copy of it. A tab must
    // not be typed, because the standings put one between place and name.
    EXPECT_EQ(entry->charset, driverNameChars);
    EXPECT_EQ(std::strchr(driverNameChars, '\t'), nullptr);

    // Down to "StartCareer" and accept: a new career, the flow flag, the
    // front end's level, and the tune of the class chosen on the page (it
    // opened with another class's).
    const std::int32_t classBefore = tuningCurrentClass;
    TuningRecord tunesBefore[2];
    std::memcpy(tunesBefore, tuningLaneRecords, sizeof tunesBefore);
    // Changed after the page has opened, so the tune loaded must follow the class at the moment of
    // accepting. The money of 5 is a marker that a new career has to replace.
    careerRecord.carClass = 2;
    careerRecord.money = 5.0f;
    trackNumber = 9;
    menuGoToItem(menuFindItem(menuItemId(0xB4)));
    frame(2);
    press(menuActionAccept);
    frame(4);
    EXPECT_EQ(careerFlowFlag, 1);
    EXPECT_EQ(careerRecord.eventsLeft, 5);
    EXPECT_GT(careerRecord.money, 5.0f);
    EXPECT_EQ(trackNumber, 0);
    EXPECT_STREQ(careerRecord.playerName, "Maximilian");
    EXPECT_EQ(tuningCurrentClass, 2);
    // Both lanes must hold the defaults of class 2 byte for byte, so nothing of the earlier tune
    // may survive in either.
    for (const TuningRecord& lane : tuningLaneRecords)
        EXPECT_EQ(std::memcmp(&lane, &tuningClassDefaults[2], sizeof lane), 0);
    tuningCurrentClass = classBefore;
    std::memcpy(tuningLaneRecords, tunesBefore, sizeof tunesBefore);
}

}  // namespace

namespace {

MenuPage* biosSet(MenuObject* m, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    menuAllocPages(m, 1);
    m->active = 1;
    pageIds[0] = menuPageId(0x60);
    menuBuildDriverPhotosPage(m, itemIds, 0, 1, 0);
    return &m->pages[0];
}

TEST_F(EventPages, DriverBiosShowTheClassesDriversOneAtATime)
{
    build(biosSet);
    runUntil(&menu->pages[0], menuPageActive);
    frame(3);
    MenuItem* first = menuFindItem(menuItemId(0x50));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(menu->focused, first);
    // The selection is an index into careerBios and follows the focus, so the driver id is read
    // through it instead of comparing the index.
    EXPECT_EQ(careerBios[driverBioSelected].driverId, 51);
    press(menuActionDown);
    frame(3);
    EXPECT_NE(menu->focused, first);
    EXPECT_EQ(careerBios[driverBioSelected].driverId, 52);
    // The list does not wrap: a further press down leaves the selection on driver 52.
    press(menuActionDown);  // the last entry: nowhere further
    frame(3);
    EXPECT_EQ(careerBios[driverBioSelected].driverId, 52);
    // The photo is held in a global that outlives the page, so it is released by hand here. The
    // pointer must be null afterwards, so that nothing draws or releases it again.
    driverBioPhotoRelease();
    EXPECT_EQ(driverBioPhoto, nullptr);
}

}  // namespace
