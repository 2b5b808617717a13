// The offline game from the main menu, driven by menu actions, with the level
// changes made as the game frame makes them: the front end's set is the one
// the game mode names (menuBuildFrontEndSet), and a race level runs the two
// lanes' cars on the race harness (simulated frames, no rendering) under the
// "results" set, whose page opens when the race is over. Every race starts
// from the tuning page's race start ("yes"), reached as a player reaches it:
// the track settings of the quick race, the event's bracket, the career's
// bracket by the tuning introduction.
//  - a quick race: class, car, opponent, track, the race, the time slips, back
//    to the quick race's front end; out to the main menu from the results and
//    from the pause menu;
//  - a single event: class and car, its track, every run of the player raced,
//    one computer pairing watched and the others skipped, to the winner and
//    back to the main menu;
//  - a career: a new driver, events raced one after the other, another crew
//    chief hired; saved at the player report, quit, loaded from the main menu
//    into the same state; a rival's challenge taken, raced and settled; raced
//    on to the end of the season.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kit/common/random_pool.h"
#include "kit/loop/frame_words.h"
#include "frame/level_transition.h"
#include "car/presentation/timing_board.h"
#include "car/event/event_ladder.h"
#include "car/harness/race_harness.h"
#include "car/race.h"
#include "career/career_record.h"
#include "career/career_set.h"
#include "career/event_pages.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "career/save_dialog.h"
#include "career/save_files.h"
#include "career/select_pages.h"
#include "career_pages_support.h"
#include "career_test_support.h"
#include "engine/plugins/random.h"
#include "frame/sets/menu_sets.h"
#include "objects/objects.h"
#include "objects/video_panel.h"
#include "online/match/net_match.h"
#include "support/test_device.h"
#include "tuning/tuning_subscreen.h"

namespace {

constexpr std::uint32_t eventBracketPageId = menuPageId(0x32);
constexpr std::uint32_t quickTrackSelectPageId = menuPageId(0x07);
constexpr std::uint32_t mainPageId = menuPageId(0x00);

class OfflineGame : public CareerPageTest {
protected:
    TestEngine engine{0x10000, randomPluginAttach};
    TempDir dir{true};
    std::uint32_t raceSeed = 100;
    std::int32_t races = 0;
    std::int32_t watched = 0;

    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        CareerPageTest::SetUp();
        ASSERT_EQ(randomPoolInit(randomPoolDefaultSize), 1);
        randomPoolReset(2026);
        win32SetLocalTimeSource([](SYSTEMTIME* t) { *t = fixedStamp; });
        saveShowResults = 0;
        videoDisabled = 1;
        menuIntroFlag = 0;
        frontEndReturnPoint = 0;
        gameMode = 0;
        careerLoadedFlag = 0;
        careerDamageTotal = 0.0f;
        careerDamageFlag = 0;
        optionsRecord.difficulty = 1;
    }
    void TearDown() override
    {
        dropMenu();
        raceHarnessEnd();
        saveDialogClose();
        win32SetLocalTimeSource(nullptr);
        videoDisabled = 0;
        menuIntroFlag = 1;
        frontEndReturnPoint = 0;
        levelNumber = 0;
        raceOverFlag = humansStoppedFlag = resultsCaptured = 0;
        playerCar = opponentCar = nullptr;
        spectatorFlag = 0;
        careerRecord = CareerRecord{};
        careerDamageTotal = 0.0f;
        CareerPageTest::TearDown();
    }

    void dropMenu()
    {
        for (GenObject& object : objectPool) {
            if (object.id && object.update == menuObjCode)
                objectDestroy(&object);
        }
        objectReclaimDead();
        menu = nullptr;
    }
    MenuObject* current() { return menuCurrentObject ? static_cast<MenuObject*>(menuCurrentObject->data) : nullptr; }
    std::uint32_t focusedPageId() const
    {
        const std::int32_t slot = focusedSlot();
        return slot >= 0 ? menuPageIds[slot] : 0;
    }
    // Frames until the menus ask for a level change (at most 60).
    bool waitForLevelChange()
    {
        for (std::int32_t i = 0; i < 60 && levelReloadRequest != 2; ++i)
            frame();
        return levelReloadRequest == 2;
    }

    // The level change the menus asked for, as the game frame makes it.
    std::int32_t changeLevel()
    {
        EXPECT_EQ(levelReloadRequest, 2);
        levelReloadRequest = 0;
        levelNumber = levelForTrack(trackNumber, 0);
        trackNumber = -1;
        dropMenu();
        raceHarnessEnd();
        playerCar = opponentCar = nullptr;
        return levelNumber;
    }
    // Back at the front end: the set of the game mode opens.
    void frontEnd()
    {
        ASSERT_EQ(changeLevel(), 0);
        gameState = 1;
        menuBuildFrontEndSet();
        menu = current();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(settle());
    }
    bool atRaceStart() const { return menu && menu->focused && menu->focused->type == tuningRaceStartItemType; }
    // The tuning page's race start: Accept alone only opens its choice,
    // "no" takes nothing further, and "yes" starts the race.
    void startRace()
    {
        ASSERT_TRUE(atRaceStart()) << "on the tuning page's race start";
        const std::int32_t mode = gameMode;
        act(menuActionAccept);
        ASSERT_EQ(tuningRow, 38u) << "\"no\"";
        frame(3);
        ASSERT_NE(levelReloadRequest, 2) << "no race without \"yes\"";
        act(menuActionLeft);
        ASSERT_EQ(tuningRow, 39u) << "\"yes\"";
        act(menuActionAccept);
        ASSERT_TRUE(waitForLevelChange());
        EXPECT_EQ(gameMode, mode) << "the race belongs to the mode";
        EXPECT_EQ(gameState, 2);
    }
    // The race level: both lanes' cars on the harness until both runs are
    // over (lane 0 the player's unless the race is watched), the slips on
    // the timing board, and the results set, which opens by itself.
    void raceLevel()
    {
        const std::int32_t level = changeLevel();
        ASSERT_GT(level, 0);
        RaceSetup setup;
        setup.carClass = gameMode == 1 ? raceClass : careerRecord.carClass;
        setup.gameMode = gameMode;
        setup.seed = ++raceSeed;
        setup.difficulty = optionsRecord.difficulty;
        if (gameMode != 1 && level < levelPresetLevels)
            setup.conditions = levelPresetCurrent;
        setup.lanes[0].computerDriven = spectatorFlag != 0;
        setup.lanes[0].driverId = carLanes[0].driverId;
        setup.lanes[1].driverId = carLanes[1].driverId;
        ASSERT_TRUE(raceHarnessBegin(setup));
        for (std::int32_t f = 0; f < 4000 && !raceOverFlag; ++f)
            raceHarnessFrame();
        ASSERT_EQ(raceOverFlag, 1) << "both runs end";
        timingBoardCapture(playerCar, opponentCar);
        levelNumber = level;
        gameState = 2;
        menuBuildSet("results");
        menu = current();
        ASSERT_NE(menu, nullptr);
        frame();
        ASSERT_EQ(menu->active, 1u) << "the results open themselves";
        ASSERT_TRUE(settle());
        ++races;
        if (spectatorFlag)
            ++watched;
    }
    // "continue" on the results, then the way back to the front end.
    void continueFromResults()
    {
        act(menuActionAccept);
        ASSERT_TRUE(waitForLevelChange());
        frontEnd();
    }

    // Drives the event or career by menu actions: the player's runs raced,
    // the first computer pairing of the event watched and the others skipped,
    // every other page accepted; until `done` holds. Visits by page id.
    template <class Done>
    std::map<std::uint32_t, std::int32_t> drive(Done done, bool watchOnce)
    {
        std::map<std::uint32_t, std::int32_t> visits;
        std::uint32_t last = 0;
        bool watchedOne = !watchOnce;
        for (std::int32_t guard = 0; guard < 20000; ++guard) {
            if (HasFatalFailure())
                return visits;
            if (levelReloadRequest == 2) {
                // A race started, or the mode was left.
                if (trackNumber > 0) {
                    raceLevel();
                    continueFromResults();
                } else {
                    frontEnd();
                }
                last = 0;
                continue;
            }
            const std::uint32_t id = focusedPageId();
            if (id != last) {
                ++visits[id];
                last = id;
            }
            if (done(id, visits))
                return visits;
            if (atRaceStart()) {
                startRace();
                continue;
            }
            const bool bracket = id == (gameMode == 2 ? eventBracketPageId : careerBracketPageId);
            if (bracket && currentRound < 8 && eventBracketMode() == bracketSpectate && watchedOne) {
                act(menuActionCancel);
                continue;
            }
            if (bracket && eventBracketMode() == bracketSpectate) {
                // A player looks at the pairing before choosing to watch it:
                // the bracket takes no Return in its first half second.
                watchedOne = true;
                frame(40);
            }
            act(menuActionAccept);
            frame();
        }
        ADD_FAILURE() << "stuck on page " << std::hex << focusedPageId();
        return visits;
    }

    // Main menu to the race page, then down to the button and into it.
    void racePageButton(std::int32_t down)
    {
        ASSERT_EQ(focusedPageId(), mainPageId);
        act(menuActionAccept);
        act(menuActionDown, down);
        act(menuActionAccept);
    }
};

// Every set with a tuning page: its race start leads to the race (player
// 1's of a head-to-head by player 2's), and the tuning introduction leads on
// to a race start.
TEST_F(OfflineGame, EveryRaceStartLeadsToTheRace)
{
    const struct {
        const char* name;
        MenuSetBuilder builder;
        std::int32_t raceStarts;
        bool intro;
    } sets[] = {
        {"quick", menuBuildQuickSet, 1, true},  {"event", menuBuildEventSet, 1, true},
        {"career", menuBuildCareerSet, 1, true}, {"vs", menuBuildVsSet, 2, true},
        {"onlinePlay", menuBuildOnlinePlaySet, 1, true}, {"ghost", menuBuildGhostSet, 1, false},
    };
    for (const auto& set : sets) {
        SCOPED_TRACE(set.name);
        ASSERT_NE(build(set.builder), nullptr);
        const MenuItem* race = menuFindItem(commonStartRaceItemId);
        ASSERT_NE(race, nullptr);
        std::vector<const MenuItem*> starts;
        for (std::int32_t p = 0; p < menu->pageCount; ++p) {
            for (std::int32_t i = 0; i < menu->pages[p].itemCount; ++i) {
                if (menu->pages[p].items[i].type == tuningRaceStartItemType)
                    starts.push_back(&menu->pages[p].items[i]);
            }
        }
        ASSERT_EQ(static_cast<std::int32_t>(starts.size()), set.raceStarts);
        for (const MenuItem* start : starts) {
            const MenuItem* next = start->itemLink;
            if (next && next->type == tuningRaceStartItemType)
                next = next->itemLink;
            EXPECT_EQ(next, race);
        }
        if (set.intro) {
            const MenuItem* intro = menuFindItem(menuItemId(0x00));
            ASSERT_NE(intro, nullptr);
            EXPECT_EQ(intro->itemLink, starts.front()) << "the tuning introduction";
        }
        dropMenu();
    }
}

// The track settings and the event's bracket lead on to the set's tuning
// page, or, while the match browser's flag is set, to the information
// panel (item 0xABDA00); the career set, whose bracket never leads there,
// clears the flag.
TEST_F(OfflineGame, TheRaceLinksLeadToTheInformationPanelOnlyWhileTheBrowsersFlagIsSet)
{
    const struct {
        const char* name;
        MenuSetBuilder builder;
        std::uint32_t tuning;  // the link without the flag
    } sets[] = {
        {"quick", menuBuildQuickSet, menuItemId(0xA8)},
        {"vs", menuBuildVsSet, menuItemId(0x8A)},
        {"onlinePlay", menuBuildOnlinePlaySet, menuItemId(0x8A)},
        {"event", menuBuildEventSet, menuItemId(0x89)},
    };
    for (const std::int32_t flag : {0, 1}) {
        for (const auto& set : sets) {
            SCOPED_TRACE(std::string(set.name) + (flag ? " with the flag" : " without the flag"));
            infoPanelLinkFlag = flag;
            ASSERT_NE(build(set.builder), nullptr);
            const std::uint32_t want = flag ? menuItemId(0x00) : set.tuning;
            ASSERT_NE(menuFindItem(want), nullptr);
            if (set.builder == menuBuildEventSet) {
                const MenuItem* bracket = menuFindItem(menuItemId(0x2C));
                ASSERT_NE(bracket, nullptr);
                EXPECT_EQ(static_cast<const EventBracketData*>(bracket->typeData)->raceTargetId, want);
            } else {
                const MenuItem* settings = menuFindItem(menuItemId(0x8B));
                ASSERT_NE(settings, nullptr);
                EXPECT_EQ(settings->itemLink, menuFindItem(want));
            }
            dropMenu();
        }
    }
    infoPanelLinkFlag = 1;
    ASSERT_NE(build(menuBuildCareerSet), nullptr);
    EXPECT_EQ(infoPanelLinkFlag, 0);
    dropMenu();
}

// The event set's entry word after a run: the round intro (1) or the event
// results (2) open on the item their builder marks, one that takes Accept
// and goes on, not on the page's fourth item (a background or a picture).
TEST_F(OfflineGame, AfterARunTheEventSetOpensOnThePagesOwnContinue)
{
    const struct {
        std::int32_t entry;
        std::uint32_t page;
    } cases[] = {{1, menuPageId(0x54)}, {2, menuPageId(0x36)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        eventEntry = c.entry;
        ASSERT_NE(build(menuBuildEventSet), nullptr);
        EXPECT_EQ(eventEntry, -1) << "used once";
        EXPECT_EQ(focusedPageId(), c.page);
        const MenuItem* focus = menu->focused;
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(focus->hasFocus);
        EXPECT_TRUE(focus->acceptEnabled);
        EXPECT_NE(focus - focus->page->items, 3);
        dropMenu();
    }
}

TEST_F(OfflineGame, AQuickRaceFromTheMainMenuAndBackOutOfTheRace)
{
    levelReloadRequest = 2;
    frontEnd();
    // The race page to a Funny Car quick race against the fourth opponent.
    const auto toFunnyCarOpponent = [&] {
        racePageButton(0);  // quick race: the class select
        act(menuActionDown);  // Funny Car
        act(menuActionAccept);
        act(menuActionRight, 2);
        act(menuActionAccept);  // the opponent select
        act(menuActionRight, 3);
        act(menuActionAccept);
    };
    toFunnyCarOpponent();
    ASSERT_EQ(gameMode, 1);
    ASSERT_EQ(raceClass, 1);
    frontEnd();
    ASSERT_EQ(focusedPageId(), quickTrackSelectPageId) << "the quick race's own set";
    act(menuActionRight, 3);
    act(menuActionAccept);  // the track settings
    act(menuActionAccept);  // on to the tuning page
    startRace();
    raceLevel();
    EXPECT_EQ(std::string(slipTextTable[0].fields[slipDriver]), playerCar->driverName);
    EXPECT_EQ(std::string(slipTextTable[1].fields[slipDriver]), opponentCar->driverName);
    EXPECT_STREQ(prompt(3), "retry");
    EXPECT_STREQ(prompt(8), "main menu");
    continueFromResults();
    EXPECT_EQ(gameMode, 1);
    EXPECT_EQ(focusedPageId(), quickTrackSelectPageId) << "back at the quick race's track select";

    // Another race; "main menu" on its results asks, "yes" leaves.
    act(menuActionAccept);
    act(menuActionAccept);
    startRace();
    raceLevel();
    act(menuActionCancel);
    act(menuActionLeft);
    act(menuActionAccept);
    ASSERT_TRUE(waitForLevelChange());
    EXPECT_EQ(gameMode, 0);
    EXPECT_EQ(raceOverFlag, 0);
    frontEnd();
    ASSERT_NE(menuFindPage(mainPageId), nullptr) << "the main set";
    EXPECT_EQ(focusedPageId(), menuPageId(0x00)) << "at the main menu itself";

    // Out of a running race from the pause menu.
    toFunnyCarOpponent();
    ASSERT_EQ(gameMode, 1);
    frontEnd();
    act(menuActionAccept);
    act(menuActionAccept);
    startRace();
    ASSERT_GT(changeLevel(), 0);
    gameState = 2;
    menuBuildSet("pause");
    menu = current();
    ASSERT_NE(menu, nullptr);
    press(menuActionPause);
    frame();
    ASSERT_EQ(menu->active, 1u);
    ASSERT_TRUE(settle());
    for (std::int32_t i = 0; i < 8 && focusedId() != menuItemId(0x5B); ++i)
        act(menuActionDown);
    ASSERT_EQ(focusedId(), menuItemId(0x5B)) << "Exit to Main Menu";
    act(menuActionAccept);
    act(menuActionDown);  // "Yes"
    act(menuActionAccept);
    ASSERT_TRUE(waitForLevelChange());
    EXPECT_EQ(gameMode, 0);
    frontEnd();
    EXPECT_NE(menuFindPage(mainPageId), nullptr);
}

TEST_F(OfflineGame, ASingleEventFromTheMainMenuToItsWinner)
{
    levelReloadRequest = 2;
    frontEnd();
    racePageButton(1);  // single event: the class select
    act(menuActionAccept);  // Top Fuel
    act(menuActionLeft, 2);
    for (std::int32_t i = 0; i < 40 && carSelectDriverLocked(); ++i)
        act(menuActionLeft);
    act(menuActionAccept);
    ASSERT_EQ(gameMode, 2);
    frontEnd();
    act(menuActionRight, 2);
    act(menuActionAccept);  // the track: its ladder is built
    ASSERT_EQ(currentRound, 0);
    ASSERT_GT(fieldSize, 0);
    act(menuActionAccept);  // the track settings: on to the first round
    ASSERT_EQ(focusedPageId(), menuPageId(0x54)) << "the round intro";

    std::int32_t winner = -1;
    const auto done = [&](std::uint32_t, const std::map<std::uint32_t, std::int32_t>&) {
        if (currentRound == 8 && eventLadder[0][8].driverId >= 0)
            winner = eventLadder[0][8].driverId;
        return menuFindPage(mainPageId) != nullptr;
    };
    const auto visits = drive(done, true);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(currentRound, 8);
    ASSERT_GE(winner, 0) << "the event has its winner";
    EXPECT_GE(races - watched, 4) << "the player raced every qualifying round at least";
    EXPECT_EQ(watched, 1);
    EXPECT_EQ(visits.count(menuPageId(0x36)), 1u) << "the event results";
    EXPECT_EQ(visits.count(menuPageId(0x37)), 1u) << "the winner";
    EXPECT_EQ(visits.at(menuPageId(0x47)), races - watched) << "each run of the player from the tuning page";
    // Every run of the player is in the ladder with the harness's Top Fuel
    // times, and the winner won each elimination pairing it raced.
    std::int32_t playerRuns = 0;
    for (std::int32_t c = 0; c < 8; ++c) {
        for (std::int32_t row = 0; row < ladderRows; ++row) {
            const RunResult& cell = eventLadder[row][c];
            if (!cell.isPlayer || cell.elapsedTime <= 0.0f || cell.elapsedTime >= 1000.0f)
                continue;
            ++playerRuns;
            EXPECT_GT(cell.elapsedTime, 4.2f) << "round " << c;
            EXPECT_LT(cell.elapsedTime, 6.5f) << "round " << c;
        }
    }
    EXPECT_EQ(playerRuns, races - watched);
    for (std::int32_t c = 5; c <= 8; ++c) {
        for (std::int32_t row = 0; row < (1 << (8 - c)); ++row) {
            const std::int32_t id = eventLadder[row][c].driverId;
            EXPECT_TRUE(id == eventLadder[2 * row][c - 1].driverId || id == eventLadder[2 * row + 1][c - 1].driverId);
        }
    }
    EXPECT_EQ(focusedPageId(), menuPageId(0x04)) << "back at the main menu's event car select";
}

TEST_F(OfflineGame, ACareerSeasonWithASaveAndALoadBetween)
{
    levelReloadRequest = 2;
    frontEnd();
    racePageButton(2);  // the career page
    act(menuActionAccept);  // create driver
    ASSERT_EQ(focusedId(), menuItemId(0x21)) << "the driver's name";
    act(menuActionDown, 4);  // nickname, class, face, "StartCareer"
    act(menuActionAccept);
    ASSERT_TRUE(waitForLevelChange()) << "the career starts";
    ASSERT_EQ(gameMode, 3);
    frontEnd();
    EXPECT_EQ(focusedPageId(), careerIntroPageId);
    act(menuActionAccept);
    EXPECT_EQ(focusedPageId(), careerSeasonIntroPageId);

    // Two events, to the player report after the second.
    const auto atReport = [](std::uint32_t id, const std::map<std::uint32_t, std::int32_t>& visits) {
        const auto it = visits.find(careerPlayerReportPageId);
        return id == careerPlayerReportPageId && it != visits.end() && it->second >= 2;
    };
    const auto before = drive(atReport, false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(careerRecord.currentEvent, 2);
    ASSERT_GT(races, 8);

    // Another crew chief from the report's "hire crew chief".
    const std::int32_t chief = careerRecord.crewChief;
    press(52);
    frame(4);
    ASSERT_TRUE(settle());
    ASSERT_EQ(focusedPageId(), menuPageId(0x0F));
    act(menuActionAccept);
    EXPECT_NE(careerRecord.crewChief, chief);
    ASSERT_EQ(focusedPageId(), careerPlayerReportPageId);

    // Saved from the report's "save".
    press(45);
    frame(4);
    ASSERT_EQ(focusedPageId(), menuPageId(0x05)) << "the career save page";
    act(menuActionAccept);
    std::snprintf(saveCurrentName, saveNameSize, "Tess");
    press(menuActionAccept);
    frame(2);
    for (std::int32_t i = 0; i < 200 && focusedPageId() != careerPlayerReportPageId; ++i)
        frame();
    ASSERT_TRUE(exists("SavedGames/Career/Tess"));
    ASSERT_EQ(focusedPageId(), careerPlayerReportPageId) << "back at the report";
    ASSERT_TRUE(settle());
    CareerRecord saved = careerRecord;
    std::vector<std::int32_t> points(seasonPoints, seasonPoints + rosterSize);

    // Quit to the main menu, then load it from the career page.
    act(menuActionCancel);
    act(menuActionLeft);  // "yes"
    act(menuActionAccept);
    ASSERT_TRUE(waitForLevelChange());
    EXPECT_EQ(gameMode, 0);
    frontEnd();
    ASSERT_NE(menuFindPage(mainPageId), nullptr);
    careerRecord = CareerRecord{};
    std::fill(seasonPoints, seasonPoints + rosterSize, 0);
    racePageButton(2);
    act(menuActionDown);  // load game
    act(menuActionAccept);
    frame(3);
    press(menuActionAccept);
    frame(2);
    ASSERT_TRUE(waitForLevelChange()) << "the career loaded goes on into the career";
    ASSERT_EQ(gameMode, 3);
    frontEnd();
    EXPECT_EQ(focusedPageId(), careerPlayerReportPageId) << "a loaded career opens at the report";
    EXPECT_EQ(std::memcmp(&careerRecord, &saved, sizeof saved), 0) << "the same career";
    EXPECT_EQ(std::vector<std::int32_t>(seasonPoints, seasonPoints + rosterSize), points) << "the same standings";

    // A rival's challenge waits: taken, raced on the challenge level,
    // settled, paid, and the career goes on by its route page.
    careerRecord.challenger = 11;
    careerRecord.wager = 25000.0f;

    // On to the end of the season: the next season's intro.
    const auto nextSeason = [](std::uint32_t id, const std::map<std::uint32_t, std::int32_t>&) {
        return id == careerSeasonIntroPageId && careerRecord.season == 1;
    };
    const auto after = drive(nextSeason, false);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(careerRecord.currentEvent, 0);
    EXPECT_EQ(before.at(careerTrackDetailsPageId) + after.at(careerTrackDetailsPageId), careerEventsPerSeason);
    for (std::int32_t e = 0; e < careerEventsPerSeason; ++e)
        EXPECT_NE(careerRecord.eventResults[0][e], 0) << "event " << e;
    EXPECT_EQ(after.at(careerChampionPageId), 1);
    for (const std::uint32_t id : {menuPageId(0x1F), menuPageId(0x0A)}) {
        EXPECT_EQ(before.at(id) + after.at(id), races - watched)
            << std::hex << id << ": each run by the tuning introduction and the tuning page";
    }
    EXPECT_EQ(after.at(careerSeasonResultsPageId), 1);
    EXPECT_GE(careerRecord.seasonRank[0], 1);
    EXPECT_GE(races, 4 * careerEventsPerSeason);
    EXPECT_EQ(careerRecord.challengesAccepted, 1);
    EXPECT_EQ(careerRecord.challengesWon + (careerRecord.wager < 0.0f ? 1 : 0), 1) << "won or lost, once";
    EXPECT_EQ(careerRecord.challenger, -1) << "paid out on the challenge results";
    EXPECT_GT(after.count(careerDamagePageId), 0u) << "the repairs of a run, shown before the career goes on";
}

}  // namespace

