// The choices a player makes on the options and tuning pages take effect in
// the race, and those that are saved still hold after the program starts
// again: particles, water reflections, full screen, the lane, the tuning
// countdown after a costly run.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "career/career_tables.h"
#include "scenarios/key_driving.h"
#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

// Title page to the graphics options page; the focus is on Full Screen.
const char* const toGraphicsPage = R"(
wait pageReady set=main id=ABDE09
+10 Return
wait pageReady set=main id=ABDE00
+10 Down
+10 Return          # options
wait pageReady set=main id=ABDE20
+10 Down
+10 Down
+10 Down
+10 Return          # graphics options
wait pageReady set=main id=ABDE59
)";

// Title page to the tuning page of a Funny Car quick race on the first
// track; the focus is on the race start.
const std::string toTuningPage = scenario::toQuickTuningPage();

// On to the race; `onTuningPage` runs on the tuning page and must leave the
// focus on the race start.
std::string toQuickRace(const std::string& onTuningPage = "")
{
    return toTuningPage + onTuningPage + scenario::quickRaceStart + "wait state value=2\n";
}

// The player drives to the start line and the run goes on a while.
const char* const driveToTheLine = R"(
+60-260 Up
wait phase lane=0 phase=3 within 600
)";

std::string repeat(const std::string& line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += line + "\n";
    return text;
}

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Choices, ParticlesAndWaterReflectionsSavedOnTheGraphicsPageHoldInTheRaceAfterARestart)
{
    Game game;
    const std::string race = toQuickRace() + driveToTheLine + "quit\n";

    const Outcome before = game.run(race, {.frames = 1600});
    ASSERT_TRUE(before.completed()) << before.describe();
    EXPECT_NE(before.find("levelLoad", {{"mode", "1"}, {"state", "2"}, {"particles", "100"}, {"reflections", "1"}}),
              nullptr)
        << before.describe();
    const Event* fullEffects = before.find("phase", {{"lane", "0"}, {"phase", "3"}});
    ASSERT_NE(fullEffects, nullptr) << before.describe();
    EXPECT_GT(std::stoll(*fullEffects->field("effects")), 0) << before.describe();

    // Particles down to 0, water reflections off, confirmed and saved.
    const std::string choose = std::string(toGraphicsPage) + "+10 Down\n" + repeat("+4 Left", 101) + R"(
+10 Down
+10 Down
+10 Left            # water reflections: off
+10 Down
+10 Down
+10 Return          # confirm and save
wait saveWritten
quit
)";
    const Outcome chosen = game.run(choose, {.frames = 1400});
    ASSERT_TRUE(chosen.completed()) << chosen.describe();
    ASSERT_NE(chosen.find("saveWritten", {{"ok", "1"}}), nullptr) << chosen.describe();

    const Outcome after = game.run(race, {.frames = 1600});
    ASSERT_TRUE(after.completed()) << after.describe();
    EXPECT_NE(after.find("saveRead", {{"ok", "1"}}), nullptr) << after.describe();
    EXPECT_NE(after.find("levelLoad", {{"mode", "1"}, {"state", "2"}, {"particles", "0"}, {"reflections", "0"}}),
              nullptr)
        << after.describe();
    const Event* noEffects = after.find("phase", {{"lane", "0"}, {"phase", "3"}});
    ASSERT_NE(noEffects, nullptr) << after.describe();
    EXPECT_EQ(*noEffects->field("effects"), "0") << after.describe();
}

TEST(Choices, FullScreenChangedThenCancelledKeepsTheLastChoice)
{
    Game game;
    ASSERT_NE(fileText(game.file("ZEPT.ini")).find("FullScreen=0"), std::string::npos);
    const std::string script = std::string(toGraphicsPage) + R"(
+10 Right           # full screen: on
+10 Escape
wait pageReady set=main id=ABDE20
quit
)";
    const Outcome run = game.run(script, {.frames = 600});
    ASSERT_TRUE(run.completed()) << run.describe();
    EXPECT_NE(fileText(game.file("ZEPT.ini")).find("FullScreen=1"), std::string::npos) << run.describe();
}

TEST(Choices, TheLaneChosenIsTheLaneRacedAndACostlyRunShortensTheNextCountdown)
{
    Game game;
    // The lane-choice screen left of the race start: its lane row, then the
    // right lane.
    const std::string pickRightLane = R"(
+10 Left
+30 Down
+10 Right
+10 Up
+10 Right
)";
    const std::string script = toQuickRace(pickRightLane) + scenario::fuelCarToTheGreen +
                               scenario::fuelCarRunToAStop + R"(
wait pageReady set=results within 2400
+30 Return
wait pageReady set=quick id=ABDE07 within 600
+10 Return
wait pageReady set=quick id=ABDE28
+10 Return
wait pageReady set=quick id=ABDE47
quit
)";
    const Outcome run = game.run(script, {.frames = 6500});
    ASSERT_TRUE(run.completed()) << run.describe();
    EXPECT_NE(run.find("car", {{"lane", "0"}, {"player", "1"}, {"side", "right"}}), nullptr) << run.describe();
    EXPECT_NE(run.find("car", {{"lane", "1"}, {"player", "0"}, {"side", "left"}}), nullptr) << run.describe();

    const auto countdowns = run.all("countdown");
    ASSERT_EQ(countdowns.size(), 2u) << run.describe();
    EXPECT_EQ(*countdowns[0]->field("seconds"), "300.0") << run.describe();
    EXPECT_GT(std::stod(*countdowns[1]->field("damage")), 0.0) << run.describe();
    EXPECT_LT(std::stod(*countdowns[1]->field("seconds")), 300.0) << run.describe();
}

TEST(Choices, AKeyMappedOnTheOptionsPagesDrivesTheCarAfterARestart)
{
    Game game;
    // K held as the first prompt asks for the throttle: the car rolls up
    // through the water to the burnout.
    const std::string race = toQuickRace() + R"(
wait prompt lane=0 id=FORWARD
+20-100 K
wait phase lane=0 phase=3 within 600
quit
)";
    const Outcome unmapped = game.run(race, {.frames = 1400});
    EXPECT_EQ(unmapped.exitCode, 3) << "K does not drive before it is mapped\n" << unmapped.describe();
    EXPECT_NE(unmapped.find("scriptTimeout"), nullptr) << unmapped.describe();

    // Controller options, key mappings: the accelerator's first binding
    // becomes K; accepted (Shift+Enter), confirmed and saved.
    const Outcome mapped = game.run(R"(
wait pageReady set=main id=ABDE09
+10 Return
wait pageReady set=main id=ABDE00
+10 Down
+10 Return
wait pageReady set=main id=ABDE20
+10 Down
+10 Down
+10 Return          # controller options
wait pageReady set=main id=ABDE71
+10 Down
+10 Down
+10 Down
+10 Down
+10 Down
+10 Return          # key mappings
wait pageReady set=main id=ABDE70
+10 Down
+10 Down            # the accelerator
+10 Right
+10 Return
+20 K
+20-30 Left Shift
+5 Return
wait pageReady set=main id=ABDE71
+10 Down
+10 Down
+10 Return          # confirm and save
wait saveWritten within 300
quit
)",
                                    {.frames = 1400});
    ASSERT_TRUE(mapped.completed()) << mapped.describe();

    const Outcome after = game.run(race, {.frames = 1400});
    ASSERT_TRUE(after.completed()) << after.describe();
    EXPECT_NE(after.find("phase", {{"lane", "0"}, {"phase", "3"}, {"player", "1"}}), nullptr) << after.describe();
}

TEST(Choices, TheTuningPageSavesLoadsAndAutoTunesItsTune)
{
    Game game;
    const Outcome saved = game.run(toTuningPage + R"(
+30 A               # auto tune
+30 S               # save tune
wait focus item=ABDAC0
+30 Return          # a new file, named as offered
+20 Return
wait saveWritten within 200
wait pageReady set=quick id=ABDE47 within 300
quit
)",
                                   {.frames = 1200});
    ASSERT_TRUE(saved.completed()) << saved.describe();
    EXPECT_NE(saved.find("autoTune", {{"lane", "0"}, {"class", "1"}}), nullptr) << saved.describe();
    const Event* written = saved.find("saveWritten", {{"ok", "1"}});
    ASSERT_NE(written, nullptr) << saved.describe();
    const std::string path = *written->field("path");
    EXPECT_EQ(path.rfind("SavedGames/Tuning/FC/", 0), 0u) << path;
    EXPECT_TRUE(std::filesystem::exists(game.file(path))) << path;

    const Outcome loaded = game.run(toTuningPage + R"(
+30 L               # load tune
wait focus item=ABDAC1
+30 Return          # the first file
wait pageReady set=quick id=ABDE47 within 300
quit
)",
                                    {.frames = 1200});
    ASSERT_TRUE(loaded.completed()) << loaded.describe();
    EXPECT_NE(loaded.find("saveRead", {{"path", path}, {"ok", "1"}}), nullptr) << loaded.describe();
    EXPECT_NE(loaded.find("tuneLoaded", {{"name", "New Tuning File"}, {"lane", "0"}}), nullptr) << loaded.describe();
}

TEST(Choices, AProStockCareerRacesProStockCarsAgainstItsOwnField)
{
    Game game;
    const Outcome run = game.run(scenario::toCareerPage + std::string(R"(
+10 Return          # create a driver
wait pageReady set=main id=ABDE12
+20 Return
+20 B
+20 Return          # named B
+20 Down
wait focus item=ABDAB1
+20 Down
wait focus item=ABDAB2
+20 Right
+20 Right           # Pro Stock
+20 Down
wait focus item=ABDAB3
+20 Down
+20 Return          # start the career
wait pageReady set=career id=ABDE1B
+20 Return
wait pageReady set=career id=ABDE06
+20 Return
wait pageReady set=career id=ABDE07
+20 Return
wait pageReady set=career id=ABDE09
+20 Return
wait pageReady set=career id=ABDE02
+20 Return          # the bracket: race the pairing
wait pageReady set=career id=ABDE1F
+20 Return
wait pageReady set=career id=ABDE0A
+10 Return
+30 Left
+10 Return          # race start: "yes"
wait levelLoad state=2 within 600
)") + scenario::proStockRunToAStop + R"(
wait pageReady set=results within 2000
+30 Return          # continue
wait levelLoad level=0 mode=3 within 600
wait pageReady set=career
+30 Return until page id=ABDE02 within 300
wait pageReady set=career id=ABDE02
+20 Escape until bracket mode=0 within 3000
quit
)",
                                 {.frames = 6000});
    ASSERT_TRUE(run.completed()) << run.describe();
    EXPECT_NE(run.find("levelLoad", {{"mode", "3"}, {"state", "2"}, {"class", "2"}}), nullptr) << run.describe();
    const Event* player = run.find("car", {{"player", "1"}});
    const Event* opponent = run.find("car", {{"player", "0"}});
    ASSERT_NE(player, nullptr) << run.describe();
    ASSERT_NE(opponent, nullptr) << run.describe();
    EXPECT_EQ(*player->field("class"), "2") << run.describe();
    EXPECT_EQ(*opponent->field("class"), "2") << run.describe();
    const int first = careerClassFirstDriver(2);
    const int driver = std::stoi(*opponent->field("driver"));
    EXPECT_GE(driver, first) << "a driver of the Pro Stock field\n" << run.describe();
    EXPECT_LT(driver, first + careerClassDrivers) << run.describe();

    // The player drove a Pro Stock with its own set-up: its prompts (the
    // line-lock, the gears of the burnout), its five gears at the shift light,
    // a finished run.
    for (const char* id : {"HOLD_LINE-LOC", "SHIFT_TO_2nd", "LET_GO_OF_LINE-LOC"})
        EXPECT_NE(run.find("prompt", {{"lane", "0"}, {"id", id}}), nullptr) << id << "\n" << run.describe();
    EXPECT_NE(run.find("shiftLight", {{"lane", "0"}, {"gear", "5"}}), nullptr) << run.describe();
    const Event* own = run.find("carRun", {{"lane", "0"}});
    ASSERT_NE(own, nullptr) << run.describe();
    EXPECT_EQ(*own->field("finished"), "1") << run.describe();

    // Every run of the round, raced or simulated, is a Pro Stock's: no time
    // or trap speed of a fuel car, and no record of another class.
    const Event* raced = run.find("carRun", {{"lane", "1"}});
    ASSERT_NE(raced, nullptr) << run.describe();
    EXPECT_EQ(*raced->field("class"), "2");
    EXPECT_GT(std::stod(*raced->field("et")), 6.0) << run.describe();
    EXPECT_LT(std::stod(*raced->field("trap")), 230.0) << run.describe();
    const auto pairs = run.all("pair", {{"round", "0"}});
    EXPECT_GE(pairs.size(), 8u) << run.describe();
    EXPECT_NE(run.find("bracket", {{"round", "1"}}), nullptr) << "the whole round ran\n" << run.describe();
    for (const Event* pair : pairs) {
        EXPECT_EQ(*pair->field("class"), "2");
        for (const char* lane : {"0", "1"}) {
            const double et = std::stod(*pair->field(std::string("et") + lane));
            const double trap = std::stod(*pair->field(std::string("trap") + lane));
            if (et > 0.0 && et < 1000.0)
                EXPECT_GT(et, 6.0) << "pairing " << *pair->field("pairing");
            EXPECT_LT(trap, 230.0) << "pairing " << *pair->field("pairing");
        }
    }
    for (const Event* record : run.all("worldRecord")) {
        EXPECT_EQ(*record->field("class"), "2") << run.describe();
        const double value = std::stod(*record->field("value"));
        if (*record->field("kind") == "time")
            EXPECT_GT(value, 6.0);
        else
            EXPECT_LT(value, 230.0);
    }
    // A slip names a record only for a run past the Pro Stock records.
    for (const char* lane : {"0", "1"}) {
        const Event* slip = run.find("slip", {{"lane", lane}});
        const Event* end = run.find("carRun", {{"lane", lane}});
        ASSERT_NE(slip, nullptr) << run.describe();
        ASSERT_NE(end, nullptr) << run.describe();
        const bool record = std::stod(*end->field("et")) < 6.633 || std::stod(*end->field("trap")) > 208.23;
        EXPECT_EQ(slip->field("record")->empty(), !record) << lane << "\n" << run.describe();
    }
}

TEST(Choices, TheNicknameChosenForANewCareerIsTheNameTheAnnouncerSpeaks)
{
    Game game;
    const Outcome run = game.run(scenario::toCareerPage + R"(
+10 Return          # create a driver
wait pageReady set=main id=ABDE12
+20 Return
+20 B
+20 Return          # named B
+20 Down
wait focus item=ABDAB1
+20 Right
+20 Right           # the third nickname
+20 Down
wait focus item=ABDAB2
+20 Down
wait focus item=ABDAB3
+20 Down
+20 Return          # start the career
wait pageReady set=career id=ABDE1B
+20 Return
wait pageReady set=career id=ABDE06
+20 Return
wait pageReady set=career id=ABDE07
+20 Return
wait pageReady set=career id=ABDE09
+20 Return
wait pageReady set=career id=ABDE02
+20 Return          # the bracket: race the pairing
wait pageReady set=career id=ABDE1F
+20 Return
wait pageReady set=career id=ABDE0A
+10 Return
+30 Left
+10 Return          # race start: "yes"
wait levelLoad state=2 within 600
quit
)",
                                 {.frames = 1600});
    ASSERT_TRUE(run.completed()) << run.describe();
    ASSERT_NE(run.find("levelLoad", {{"mode", "3"}, {"state", "2"}}), nullptr) << run.describe();
    // The front end's own names are no career's: only the race level's count.
    const Event* name = nullptr;
    for (const Event* e : run.all("driverName", {{"lane", "0"}}))
        name = e;
    ASSERT_NE(name, nullptr) << run.describe();
    EXPECT_EQ(*name->field("file"), "sounds/DriverNick/nick02.wav") << run.describe();
}

// From the race level or a watched pairing back to the event's pages: the
// results page's continue, then the event set built again.
const char* const backToTheEvent = R"(
wait pageReady set=results within 1500
+30 Return
)";

// A race left through the pause menu, then back to the event.
std::string raceSkipped(const char* comment)
{
    return scenario::pauseFourthRow(comment) + backToTheEvent;
}

std::string playersRaceSkipped()
{
    return std::string(R"(
wait pageReady set=event id=ABDE47
+10 Return
+30 Left
+10 Return          # race start: "yes"
)") + raceSkipped("Skip Race");
}

// The bracket's pairings skipped up to the round's end, on through the round
// intro to the next round's bracket.
const char* const restOfTheRoundSkipped = R"(
+20 Escape until bracket mode=0 within 3000
+10 Return          # continue: the round intro
wait pageReady set=event id=ABDE54
+10 Return
wait pageReady set=event id=ABDE32
)";

// A single event of a Top Fuel car. After each race the event set is built
// again and opens where the race left the event: the bracket after a pairing
// inside a round, the round intro (on its continue) after the pairing that
// ends a round, the event results (on their list, whose continue goes on)
// after the final. The player races in the lane the ladder gives: every
// driver changes lanes from one qualifying round to the next.
TEST(Choices, AnEventOpensAfterEachRaceWhereTheRaceLeftItAndRacesThePlayerInTheLaddersLane)
{
    Game game;
    std::string script = std::string(scenario::toRacePage) + scenario::racePageToEventSet(0) + R"(
wait pageReady set=event id=ABDE06
+10 Return          # track select
wait pageReady set=event id=ABDE50
+10 Return          # track settings
wait pageReady set=event id=ABDE54
+10 Return          # round intro
wait pageReady set=event id=ABDE32
+10 Return          # the first pairing is the player's
)";
    script += playersRaceSkipped();
    script += "wait pageReady set=event id=ABDE32 within 900\n";
    // The last pairing of the first round, watched: the round ends.
    script += "+20 Escape until bracket round=0 pairing=17 within 3000\n+10 Return\n";
    script += raceSkipped("Exit Spectator Mode");
    script += "wait pageReady set=event id=ABDE54 within 900\n+10 Return\nwait pageReady set=event id=ABDE32\n";
    // The second qualifying round: the player's pairing raced.
    script += "+20 Escape until bracket mode=3 within 3000\n+10 Return\n";
    script += playersRaceSkipped();
    script += "wait pageReady set=event id=ABDE32 within 900\n";
    script += restOfTheRoundSkipped;
    // The last two qualifying rounds: the player's pairing skipped too. With
    // no time in any round the player makes no ladder.
    for (int round = 2; round < 4; ++round) {
        script += R"(
+20 Escape until bracket mode=3 within 3000
+10 Escape          # skip: "are you sure?" on "no"
+10 Left
+10 Return          # yes
)";
        script += restOfTheRoundSkipped;
    }
    for (int round = 4; round < 7; ++round)
        script += restOfTheRoundSkipped;
    // A look at the bracket first: it starts no watched race in its first
    // half second.
    script += "+40 Return          # the final, watched\n";
    script += raceSkipped("Exit Spectator Mode");
    script += "wait pageReady set=event id=ABDE36 within 900\nquit\n";

    const Outcome run = game.run(script, {.frames = 8000});
    ASSERT_TRUE(run.completed()) << run.describe();

    // The page and the item that take the focus each time the set is built.
    const auto builds = run.all("menuSet", {{"name", "event"}});
    ASSERT_EQ(builds.size(), 5u) << run.describe();
    struct Opened {
        const char* why;
        const char* page;
        const char* item;  // nullptr: any
    };
    const Opened opened[5] = {
        {"a new event: the track select", "ABDE06", nullptr},
        {"the player's pairing, inside the round: the bracket", "ABDE32", "ABDA2C"},
        {"the round's last pairing: the round intro", "ABDE54", "ABDA2F"},
        {"the player's pairing of the next round: the bracket", "ABDE32", "ABDA2C"},
        {"the final: the event results", "ABDE36", "ABDA2D"},
    };
    for (std::size_t i = 0; i < builds.size(); ++i) {
        const Event* focus = run.find("focus", {{"set", "event"}}, builds[i]);
        ASSERT_NE(focus, nullptr) << opened[i].why << "\n" << run.describe();
        EXPECT_EQ(*focus->field("page"), opened[i].page) << opened[i].why;
        if (opened[i].item)
            EXPECT_EQ(*focus->field("item"), opened[i].item) << opened[i].why;
    }

    const auto players = run.all("car", {{"lane", "0"}, {"computer", "0"}});
    ASSERT_EQ(players.size(), 2u) << run.describe();
    EXPECT_NE(*players[0]->field("side"), *players[1]->field("side")) << run.describe();
}

TEST(Choices, ScreenshotsOfTheDrawnFrameAreWrittenAsAskedAsPngPictures)
{
    Game game;
    const Outcome run = game.run(R"(
wait pageReady set=main id=ABDE09
+10 Return
wait pageReady set=main id=ABDE00
+30 screenshot main.png
+40 Down
quit
)",
                                 {.frames = 400, .extra = {"--screenshot=5:title.png"}});
    ASSERT_TRUE(run.completed()) << run.describe();
    for (const char* name : {"title.png", "main.png"}) {
        EXPECT_NE(run.find("screenshot", {{"path", name}, {"ok", "1"}, {"width", "640"}, {"height", "480"}}),
                  nullptr)
            << name << "\n" << run.describe();
        const std::string bytes = fileText(game.file(name));
        ASSERT_GT(bytes.size(), 8u) << name;
        EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << name;
    }
    EXPECT_EQ(run.find("screenshot", {{"path", "title.png"}})->frame, 5);
}

}  // namespace
