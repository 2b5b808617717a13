// A player's offline session: one program run from start-up, modes played in
// any order and as often as the player likes. Each flow must leave the game
// as the next one expects it, whatever came before: the demo race, quick
// races with their retries, replays and exits, single events and careers.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "car/presentation/replay.h"
#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Options;
using scenario::Outcome;

std::string field(const Event* event, const char* key)
{
    const std::string* value = event ? event->field(key) : nullptr;
    return value ? *value : "(none)";
}

// The first page made ready in the set after `after`.
const Event* nextPage(const Outcome& run, const char* set, const Event* after)
{
    return run.find("pageReady", {{"set", set}}, after);
}

// From the main menu's race page through a Top Fuel career: a new driver
// to the first bracket.
std::string racePageToNewCareer()
{
    return std::string(scenario::racePageToCareerPage) + scenario::newDriverToFirstBracket;
}

// The session: the demo first; a quick race retried, replayed, restarted
// and left for the main menu; a single event's race left for it too; a
// career raced, spectated, saved and left; a new career; a quick race.
const std::string sessionScript = std::string(scenario::demoRaceToTitlePage) + scenario::toQuickRace() +
                                  scenario::wallHitBeforeTheGreen + R"(
+30 T               # retry
)" + scenario::wallHitBeforeTheGreen + R"(
+30 R               # the replay, at the race's own pace
wait replay playing=1
wait pageReady set=results within 6000
+30 T               # retry, restarted from the pause menu
)" + scenario::pauseRestart + scenario::pauseFourthRow("Skip Race") + R"(
wait pageReady set=results within 1500
)" + scenario::resultsToMainMenu + R"(
wait pageReady set=main within 600
+30 Return          # the race page
wait pageReady set=main id=ABDE23
)" + scenario::racePageToEventSetFirstDriver(1) + scenario::eventTrackToFirstRace +
                                  scenario::pauseExitToMainMenu + R"(
wait pageReady set=main within 600
+30 Return          # the race page
wait pageReady set=main id=ABDE23
)" + racePageToNewCareer() + R"(
+10 Return          # the bracket: the player's pairing
wait pageReady set=career id=ABDE1F
+10 Return          # the info panel
wait pageReady set=career id=ABDE0A
+30 Escape          # the tuning page's back
wait pageReady set=career id=ABDE02
)" + scenario::bracketToRaceStart + scenario::pauseFourthRow("Skip Race") + R"(
wait pageReady set=results within 1500
+30 Return          # continue
wait levelLoad level=0 mode=3 within 600
wait pageReady set=career id=ABDE01
+30 Return          # the car damage page: the bracket, a pairing to watch
wait pageReady set=career id=ABDE02
+6 Return           # one Return too many
+60 Return          # spectate
wait levelLoad mode=3 state=2 within 300
)" + scenario::pauseFourthRow("Exit Spectator Mode") + R"(
wait pageReady set=results within 3000
+30 Return          # continue
wait levelLoad level=0 mode=3 within 600
wait pageReady set=career id=ABDE02
+10 Escape until bracket mode=0 within 1200
+10 Return          # the round intro
wait pageReady set=career id=ABDE09
+10 Return
wait pageReady set=career id=ABDE02
)" + scenario::skipCareerQualifyingRound + scenario::skipCareerQualifyingRound +
                                  scenario::skipCareerQualifyingRound + R"(
+10 A               # skip all
wait bracket round=8
+10 Return          # the event results
wait eventResults
wait pageReady set=career
+60 Return          # the event winner
wait eventWinner
wait pageReady set=career
+30 Return until page id=ABDE0E within 1200
wait pageReady set=career id=ABDE0E
+30 S               # save
wait pageReady set=career id=ABDE05
+30 Return          # a new save game
+100 Return         # its name as offered
wait saveWritten ok=1
wait pageReady set=career id=ABDE0E
+30 Escape          # quit: "are you sure?"
+30 Left
+30 Return          # yes: the title page
)" + scenario::toCareerPage + scenario::newDriverToFirstBracket +
                                  scenario::bracketToRaceStart + scenario::pauseExitToMainMenu + R"(
wait pageReady set=main within 600
+30 Return          # the race page
wait pageReady set=main id=ABDE23
)" + scenario::racePageToQuickSet() + scenario::quickTrackToTuningPage + scenario::quickRaceStart + R"(
wait state value=2 within 900
quit
)";

TEST(Session, FromTheDemoThroughQuickRaceSingleEventAndCareersEachModeStartsAsTheNextExpects)
{
    Game game;
    Options options;
    options.frames = 40000;
    options.timeoutSeconds = 1500;
    const Outcome run = game.run(sessionScript, options);
    ASSERT_TRUE(run.completed()) << run.describe();

    // The demo raced two computer drivers on a level of its own.
    const Event* demo = run.find("levelLoad", {{"mode", "0"}, {"state", "2"}});
    ASSERT_NE(demo, nullptr) << run.describe();

    // Every race after it is the player's own: quick races on the first
    // track's usual layout as without the demo, the single event with the
    // driver in focus on its car select (the first of the Funny Car list).
    const auto quick = run.all("levelLoad", {{"mode", "1"}, {"state", "2"}});
    ASSERT_EQ(quick.size(), 2u) << run.describe();
    for (const Event* race : quick) {
        SCOPED_TRACE("quick race at frame " + std::to_string(race->frame));
        EXPECT_EQ(field(race, "level"), "2");
        const Event* car = run.find("car", {{"lane", "0"}}, race);
        EXPECT_EQ(field(car, "player"), "1");
        EXPECT_EQ(field(car, "computer"), "0");
    }
    const Event* event = run.find("levelLoad", {{"mode", "2"}, {"state", "2"}});
    ASSERT_NE(event, nullptr) << run.describe();
    const Event* eventCar = run.find("car", {{"lane", "0"}}, event);
    EXPECT_EQ(field(eventCar, "driver"), "53") << run.describe();
    EXPECT_EQ(field(eventCar, "computer"), "0");
    EXPECT_EQ(run.debugText().find("has no car"), std::string::npos) << run.describe();

    // The wall hit opened the camera's bars; the retry, the replay and the
    // restart each start without them.
    const Event* wallHit = run.find("cameraList", {{"name", "wallhit"}}, quick[0]);
    ASSERT_NE(wallHit, nullptr) << run.describe();
    const auto results = run.all("pageReady", {{"set", "results"}, {"id", "ABDE3A"}});
    ASSERT_GE(results.size(), 5u) << run.describe();  // the demo's and four of the first quick race
    for (std::size_t i = 1; i < 4; ++i) {
        SCOPED_TRACE("run after results page " + std::to_string(i));
        const Event* rerun = run.find("phase", {{"lane", "0"}, {"phase", "0"}}, results[i]);
        ASSERT_NE(rerun, nullptr) << run.describe();
        const Event* barsGone = run.find("cameraListEnd", {}, results[i]);
        ASSERT_NE(barsGone, nullptr) << run.describe();
        EXPECT_LE(barsGone->frame, rerun->frame);
    }

    // "main menu" on the quick race's slips and "Exit to Main Menu" in the
    // single event's and the new career's pause menus each lead to the main
    // menu, not to the select the race was started from.
    EXPECT_EQ(field(nextPage(run, "main", results[4]), "id"), "ABDE00") << run.describe();
    EXPECT_EQ(field(nextPage(run, "main", event), "id"), "ABDE00") << run.describe();

    // The career: back from the tuning page the bracket has the focus and
    // its prompts, and the race is started from there.
    const auto brackets = run.all("pageReady", {{"set", "career"}, {"id", "ABDE02"}});
    ASSERT_GE(brackets.size(), 3u) << run.describe();
    const Event* tuning = run.find("pageReady", {{"set", "career"}, {"id", "ABDE0A"}}, brackets[0]);
    ASSERT_NE(tuning, nullptr) << run.describe();
    const Event* info = run.find("pageReady", {{"set", "career"}, {"id", "ABDE1F"}}, brackets[1]);
    ASSERT_NE(info, nullptr) << run.describe();
    // What the bracket showed and held between the tuning page's back and
    // the Return that went on to the info panel.
    const Event* focus = nullptr;
    const Event* prompts = nullptr;
    for (const Event& e : run.events) {
        if (e.frame <= tuning->frame || e.frame >= info->frame)
            continue;
        if (e.kind == "focus" && field(&e, "page") == "ABDE02")
            focus = &e;
        else if (e.kind == "prompts")
            prompts = &e;
    }
    EXPECT_EQ(field(focus, "type"), "28") << run.describe();
    EXPECT_NE(field(prompts, "shown").find("race"), std::string::npos) << run.describe();

    // After the player's run the bracket offers a pairing to watch: the
    // Return too many on the way does not start it, the next one does.
    const Event* watchOffer = run.find("bracket", {{"mode", "7"}}, info);
    ASSERT_NE(watchOffer, nullptr) << run.describe();
    const Event* watched = run.find("levelLoad", {{"mode", "3"}, {"state", "2"}}, watchOffer);
    ASSERT_NE(watched, nullptr) << run.describe();
    EXPECT_GE(watched->frame, watchOffer->frame + 60) << run.describe();
    // Leaving the watched race by "Exit Spectator Mode" ends it with its
    // slips and keeps the career: the next pairing, then the save.
    const Event* backToBracket = run.find("bracket", {{"round", "0"}}, watched);
    ASSERT_NE(backToBracket, nullptr) << run.describe();
    EXPECT_EQ(field(backToBracket, "pairing"), "2") << run.describe();
    const Event* saved = run.find("saveWritten", {{"ok", "1"}}, watched);
    ASSERT_NE(saved, nullptr) << run.describe();

    // The new career after it starts at its intro and its first event's
    // first bracket, the player's pairing.
    const Event* quit = run.find("pageReady", {{"set", "main"}, {"id", "ABDE09"}}, saved);
    ASSERT_NE(quit, nullptr) << run.describe();
    const Event* intro = run.find("pageReady", {{"set", "career"}}, quit);
    EXPECT_EQ(field(intro, "id"), "ABDE1B") << run.describe();
    const Event* first = run.find("bracket", {}, intro);
    EXPECT_EQ(field(first, "round"), "0") << run.describe();
    EXPECT_EQ(field(first, "pairing"), "0");
    EXPECT_EQ(field(first, "player"), "1");
    // Left from its race's pause menu, it too leads to the main menu.
    const Event* careerRace = run.find("levelLoad", {{"mode", "3"}, {"state", "2"}}, first);
    ASSERT_NE(careerRace, nullptr) << run.describe();
    EXPECT_EQ(field(nextPage(run, "main", careerRace), "id"), "ABDE00") << run.describe();
}

// A script of frame counts made for 60 frames a second, its counts scaled to
// frames of another rate: each key comes at the same time, each bound lasts
// as long.
std::string scaledToRate(const std::string& script, int rate)
{
    static const std::regex count(R"((^\+|^release \+|-|within )(\d+)(?=[ \n]))", std::regex::multiline);
    std::string out;
    auto last = script.cbegin();
    for (std::sregex_iterator it(script.begin(), script.end(), count), end; it != end; ++it) {
        const std::smatch& m = *it;
        out.append(last, m[2].first);
        out += std::to_string((std::stol(m[2].str()) * rate + 59) / 60);
        last = m[2].second;
    }
    out.append(last, script.cend());
    return out;
}

// The same session at 30 and at 144 frames a second: every flow leads where
// it does at 60, the watched race left by "Exit Spectator Mode" ends and the
// career is saved.
TEST(Session, TheSessionLeadsTheSameWayAt30And144FramesASecond)
{
    for (const int rate : {30, 144}) {
        SCOPED_TRACE(testing::Message() << rate << " frames a second");
        Game game;
        Options options;
        options.frames = 40000 * rate / 60;
        options.timeoutSeconds = 1500;
        options.extra = {"--virtual-fps", std::to_string(rate)};
        const Outcome run = game.run(scaledToRate(sessionScript, rate), options);
        ASSERT_TRUE(run.completed()) << run.describe();
        EXPECT_EQ(run.all("levelLoad", {{"mode", "1"}, {"state", "2"}}).size(), 2u) << run.describe();
        EXPECT_NE(run.find("levelLoad", {{"mode", "2"}, {"state", "2"}}), nullptr) << run.describe();
        const Event* watched = run.find("levelLoad", {{"mode", "3"}, {"state", "2"}}, run.find("bracket", {{"mode", "7"}}));
        ASSERT_NE(watched, nullptr) << run.describe();
        const Event* backToBracket = run.find("bracket", {{"round", "0"}}, watched);
        EXPECT_EQ(field(backToBracket, "pairing"), "2") << run.describe();
        EXPECT_NE(run.find("saveWritten", {{"ok", "1"}}, watched), nullptr) << run.describe();
        const Event* intro = run.find("pageReady", {{"set", "career"}, {"id", "ABDE1B"}}, watched);
        EXPECT_NE(intro, nullptr) << run.describe();
    }
}

// A career's watched race left for the main menu while "Exit Spectator
// Mode" still runs it on, then a new career.
const std::string careerLeftWhileSkippingScript = scenario::toCareerPage + scenario::newDriverToFirstBracket +
                                                  scenario::bracketToRaceStart + scenario::pauseFourthRow("Skip Race") +
                                                  R"(
wait pageReady set=results within 1500
+30 Return          # continue
wait levelLoad level=0 mode=3 within 600
+30 Return until page id=ABDE02 within 600
wait pageReady set=career id=ABDE02
+60 Return          # spectate
wait levelLoad mode=3 state=2 within 300
)" + scenario::pauseFourthRow("Exit Spectator Mode") + R"(
+5 Escape           # while the watched race runs on
wait pageReady set=pause index=0
+10 Down
+10 Down
+10 Down
+10 Down
+10 Return          # Exit to Main Menu: "are you sure?"
+20 Down
+10 Return          # yes
wait pageReady set=main within 600
+30 Return          # the race page
wait pageReady set=main id=ABDE23
)" + racePageToNewCareer() + "quit\n";

TEST(Session, ANewCareerAfterOneLeftWhileItsWatchedRaceRanOnStartsAtItsIntro)
{
    Game game;
    Options options;
    options.frames = 5000;
    const Outcome run = game.run(careerLeftWhileSkippingScript, options);
    ASSERT_TRUE(run.completed()) << run.describe();
    const Event* watched = run.find("levelLoad", {{"mode", "3"}, {"state", "2"}},
                                    run.find("bracket", {{"mode", "7"}}));
    ASSERT_NE(watched, nullptr) << run.describe();
    const Event* home = run.find("pageReady", {{"set", "main"}, {"id", "ABDE00"}}, watched);
    ASSERT_NE(home, nullptr) << run.describe();
    // The new career's set opens on its intro, and its first bracket is the
    // first pairing of a new ladder, the player's.
    const Event* opened = run.find("pageReady", {{"set", "career"}}, home);
    EXPECT_EQ(field(opened, "id"), "ABDE1B") << run.describe();
    const Event* first = run.find("bracket", {}, home);
    EXPECT_EQ(field(first, "round"), "0") << run.describe();
    EXPECT_EQ(field(first, "pairing"), "0");
    EXPECT_EQ(field(first, "player"), "1");
}

// On a quick race's tuning page: the tire pressure raised three steps and
// confirmed, then "back out" (Escape), the way off the row its prompts show;
// the tune saved under a name typed on the new file's row; the race started
// and skipped at once, so that it runs longer than the replay recorder
// keeps; its replay to the end.
const std::string tuneSaveAndReplayScript = scenario::toQuickTuningPage() + R"(
+20 Right
+20 Right
+20 Right
+20 Right           # the tires
+20 Down            # the pressure row
+20 Return          # adjust
+10 Right
+10 Right
+10 Right
+20 Return          # confirm
+20 Escape          # back out
+20 Left
+20 Left
+20 Left
+20 Left            # the race start
+30 S               # save tune
wait pageReady set=quick
+60 Return          # the new file's row: its name
+30 D
+10 R
+10 A
+10 G
+30 Return          # the name typed
wait saveWritten
+30 Return until page id=ABDE47 within 600
wait pageReady set=quick id=ABDE47
)" + scenario::quickRaceStart + scenario::pauseFourthRow("Skip Race") + R"(
wait pageReady set=results within 3000
+30 R               # the replay
wait replay playing=1
wait pageReady set=results within 9000
+30 Return          # continue
wait pageReady set=quick within 900
quit
)";

TEST(Session, ATuningChangeBackedOutOfANamedSaveAndAReplayLongerThanItsRecordingEachKeepWhatThePlayerDid)
{
    Game game;
    Options options;
    options.frames = 12000;
    const Outcome run = game.run(tuneSaveAndReplayScript, options);

    // The confirmed pressure raced: three steps of 0.1 up from the Funny
    // Car's 7.00, not put back by "back out".
    const Event* tune = run.find("carTune", {{"lane", "0"}});
    EXPECT_EQ(field(tune, "pressure"), "7.30") << run.describe();
    // The typed name replaced the row's offered "New Tuning File".
    const Event* saved = run.find("saveWritten", {{"ok", "1"}});
    EXPECT_EQ(field(saved, "path"), "SavedGames/Tuning/FC/drag") << run.describe();

    ASSERT_TRUE(run.completed()) << run.describe();
    // The replay ran to the recorder's limit and ended on the race's own
    // slips, then left for the track select as the race's slips do.
    const Event* replay = run.find("replay", {{"playing", "1"}});
    ASSERT_NE(replay, nullptr) << run.describe();
    EXPECT_EQ(field(replay, "frames"), std::to_string(replayFrameLimit));
    const auto results = run.all("page", {{"set", "results"}, {"id", "ABDE3A"}});
    ASSERT_EQ(results.size(), 2u) << run.describe();
    EXPECT_GT(results[1]->frame, replay->frame);
    const auto slips = run.all("slip");
    ASSERT_EQ(slips.size(), 4u) << run.describe();
    for (std::size_t lane = 0; lane < 2; ++lane) {
        SCOPED_TRACE("lane " + std::to_string(lane));
        for (const char* key : {"driver", "winner", "et", "speed", "rt", "ft60", "ft1000"})
            EXPECT_EQ(field(slips[2 + lane], key), field(slips[lane], key)) << key;
    }
    EXPECT_NE(field(slips[1], "et"), " - ");
    EXPECT_NE(run.find("pageReady", {{"set", "quick"}, {"id", "ABDE07"}}, results[1]), nullptr) << run.describe();
}

}  // namespace
