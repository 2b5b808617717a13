// Every page a player reaches, drawn by the real program at 640x480 and at
// 1024x768 and compared with its golden picture (tests/golden/page_*.png):
// a missing picture, text out of its box or items on top of each other show
// as a difference. One scenario a menu set; each walks its pages with the
// keyboard and takes a picture once a page has settled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "car/event/event_ladder.h"
#include "career/career_record.h"
#include "career/save_files.h"
#include "png/png_file.h"
#include "scenarios/career_saves.h"
#include "scenarios/online_routes.h"
#include "scenarios/key_driving.h"
#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"
#include "services/backend_process.h"
#include "support/golden.h"

namespace {

using scenario::Game;
using scenario::Outcome;

struct Resolution {
    int index;  // ZEPT.ini's "Resolution"
    const char* suffix;
    unsigned width;
    unsigned height;
};

const Resolution resolutions[] = {{0, "640", 640, 480}, {2, "1024", 1024, 768}};

// A key script with "shot SET ID" lines (wait for the page, let its items
// slide in and settle, take its picture) and "snap NAME" or "snap+N NAME"
// lines (a picture of the page shown, a moment or N frames after the line
// before). One picture a page: a frame drawn once its page has settled must
// already be right. The names of the pictures go to `names`.
std::string expand(const std::string& walk, const Resolution& resolution, std::vector<std::string>& names)
{
    std::string script;
    std::size_t at = 0;
    while (at < walk.size()) {
        std::size_t end = walk.find('\n', at);
        if (end == std::string::npos)
            end = walk.size();
        const std::string line = walk.substr(at, end - at);
        at = end + 1;
        if (line.rfind("snap", 0) == 0) {
            // "snap+N NAME": N frames after the line before (60 when not given).
            const std::size_t space = line.find(' ');
            const std::string after = line[4] == '+' ? line.substr(5, space - 5) : "60";
            const std::string name = line.substr(space + 1) + "_" + resolution.suffix;
            names.push_back(name);
            script += "+" + after + " screenshot " + name + ".png\n";
            continue;
        }
        if (line.rfind("shot ", 0) != 0) {
            script += line + "\n";
            continue;
        }
        const std::size_t space = line.find(' ', 5);
        const std::string set = line.substr(5, space - 5);
        const std::string id = line.substr(space + 1);
        const std::string name = "page_" + set + "_" + id + "_" + resolution.suffix;
        names.push_back(name);
        script += "wait pageReady set=" + set + " id=" + id + "\n+90 screenshot " + name + ".png\n";
    }
    return script + "quit\n";
}

struct Picture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> rgba;
};

// Runs the walk in the game at the resolution and compares every picture
// taken.
void runAndCompare(Game& game, const std::string& walk, const Resolution& resolution, std::int32_t frames,
                   const std::function<void(const Outcome&)>& check = nullptr)
{
    std::vector<std::string> names;
    scenario::Options options;
    options.frames = frames;
    const Outcome run = game.run(expand(walk, resolution, names), options);
    ASSERT_TRUE(run.completed()) << run.describe();
    if (check)
        check(run);
    for (const std::string& name : names) {
        Picture picture;
        std::string why;
        ASSERT_TRUE(pngReadRgba(game.file(name + ".png").string(), picture.width, picture.height, picture.rgba, &why))
            << name << ": " << why;
        ASSERT_EQ(picture.width, resolution.width) << name;
        ASSERT_EQ(picture.height, resolution.height) << name;
        // A few pixels of give for rounding in texture filtering.
        EXPECT_TRUE(matchesGolden(name, picture.width, picture.height, picture.rgba, 6,
                                  picture.width * picture.height / 2000))
            << name;
    }
}

// Runs a script that takes no pictures, with a frame limit.
Outcome runWithin(Game& game, const std::string& script, std::int32_t frames)
{
    scenario::Options options;
    options.frames = frames;
    return game.run(script, options);
}

std::string resolutionSettings(const Resolution& resolution)
{
    return "[ZEPT Kestrelmoor]\nResolution=" + std::to_string(resolution.index) + "\nFullScreen=0\n";
}

// Runs the walk at each resolution; `prepare` readies each game's directory
// first.
void walkAndCompare(const std::string& walk, std::int32_t frames,
                    const std::function<void(const Game&)>& prepare = nullptr,
                    const std::function<void(const Outcome&)>& check = nullptr)
{
    for (const Resolution& resolution : resolutions) {
        SCOPED_TRACE(resolution.suffix);
        Game game;
        game.writeSettings(resolutionSettings(resolution));
        if (prepare)
            prepare(game);
        runAndCompare(game, walk, resolution, frames, check);
    }
}

// Title page to the player report of the one save in the folder.
const std::string toLoadedPlayerReport = scenario::toCareerPage + scenario::loadTheSave;

// Title page, main menu, the race choices of a quick race, of a single
// event and of a career, then the options pages.
const char* const mainSetWalk = R"(
shot main ABDE09
+10 Return
shot main ABDE00
+10 Return
shot main ABDE23
+10 Return
shot main ABDE01
+30 Down
+10 Return
shot main ABDE03
+10 Right
+30 Right
+10 Return
shot main ABDE05
+10 Escape
wait pageReady set=main id=ABDE03
+10 Escape
wait pageReady set=main id=ABDE01
+10 Escape
wait pageReady set=main id=ABDE23
+10 Down
+10 Return
shot main ABDE02
+10 Return
shot main ABDE04
+10 Escape
wait pageReady set=main id=ABDE02
+10 Escape
wait pageReady set=main id=ABDE23
+10 Down
+10 Return
shot main ABDE24
+10 Return
shot main ABDE12
+10 Escape
wait pageReady set=main id=ABDE24
+10 Escape
wait pageReady set=main id=ABDE23
+10 Escape
wait pageReady set=main id=ABDE00
+10 Down
+10 Return
shot main ABDE20
+10 Return
shot main ABDE27
+10 Escape
wait pageReady set=main id=ABDE20
+10 Down
+10 Return
shot main ABDE58
+10 Escape
wait pageReady set=main id=ABDE20
+10 Down
+10 Down
+10 Return
shot main ABDE59
)";

// Title page to a Funny Car quick race's own set: the track, its settings,
// then each tuning screen in turn, the crew chief's help and the track
// conditions.
const std::string quickSetWalk = std::string(scenario::toRacePage) + scenario::racePageToQuickSet(1) + R"(
shot quick ABDE07
+10 Return
shot quick ABDE28
+10 Return
shot quick ABDE47
+10 Left
snap page_quick_ABDE47_lane_choice
+10 Left
snap page_quick_ABDE47_wings
+10 Left
snap page_quick_ABDE47_weights
+10 Left
snap page_quick_ABDE47_tires
+10 Left
snap page_quick_ABDE47_fuel
+10 Left
snap page_quick_ABDE47_engine
+10 Left
snap page_quick_ABDE47_clutch
+60 H
snap+90 page_quick_ABDE47_crew_chief_help
+10 Escape
+60 C
snap+90 page_quick_ABDE47_track_conditions
)";

// A Pro Stock quick race's gears screen (the one class with a gearbox),
// then the tune save page and the load page, with no tune saved yet.
const std::string proStockTuningWalk = scenario::toQuickTuningPage(2) + R"(
+10 Left
+10 Left
+10 Left
+10 Left
+10 Left
snap page_quick_ABDE47_gears
+10 S
wait page set=quick id=111111
snap+90 page_quick_save_tune
+10 Escape
wait pageReady set=quick id=ABDE47
+10 L
wait page set=quick id=111111
snap+90 page_quick_load_tune
)";

// A single event in a Funny Car: its track, the track settings, the first
// qualifying round's intro, the bracket, the qualifying chart and the race
// start screen.
const std::string eventSetWalk = std::string(scenario::toRacePage) + scenario::racePageToEventSet(1) + R"(
shot event ABDE06
+10 Return
shot event ABDE50
+10 Return
shot event ABDE54
+10 Return
shot event ABDE32
+30 Q
shot event ABDE31
+10 Return
wait pageReady set=event id=ABDE32
+10 Return
shot event ABDE47
)";

// A single event to its end: its results and winner pages.
const std::string eventSetEndWalk = scenario::singleEventToItsResults() + R"(shot event ABDE36
+10 Return
shot event ABDE37
)";

TEST(Pages, TheSingleEventsResultsAndWinnerPagesLookAsTheirGoldens)
{
    walkAndCompare(eventSetEndWalk, 3000);
}

// A new career from the driver create page: the career's intro, the season
// page, the track details, the first qualifying round's intro, the event
// bracket and its qualifying chart scrolled to the end, where the player's
// line is (with no points yet the player starts last).
const std::string careerSetWalk = std::string(scenario::toRacePage) + R"(
+10 Down
+10 Down
+10 Return
wait pageReady set=main id=ABDE24
+10 Return
wait pageReady set=main id=ABDE12
+10 Down
+10 Down
+10 Down
+10 Down
+10 Return
shot career ABDE1B
+10 Return
shot career ABDE06
+10 Return
shot career ABDE07
+10 Return
shot career ABDE09
+10 Return
shot career ABDE02
+30 Q
wait pageReady set=career id=ABDE10
+10-200 Keypad 2
snap+200 page_career_ABDE10_new_event_end
)";

// The controller options page, then the extras page, its driver bios page
// and the world records.
const char* const controllerAndExtrasWalk = R"(
wait pageReady set=main id=ABDE09
+10 Return
wait pageReady set=main id=ABDE00
+10 Down
+10 Return
wait pageReady set=main id=ABDE20
+10 Down
+10 Down
+10 Return
shot main ABDE71
+10 Escape
wait pageReady set=main id=ABDE20
+10 Escape
wait pageReady set=main id=ABDE00
+10 Down
+10 Return
shot main ABDE25
+10 Return
shot main ABDE17
+10 Escape
wait pageReady set=main id=ABDE25
+10 Down
+10 Return
shot main ABDE18
)";

// The key mappings page from the controller options; the general options'
// save and load pages (each shows its outcome, then goes back); the driver
// photos of each class from the extras page and the credits part-way up.
const char* const keyMapOptionsFilesBiosAndCreditsWalk = R"(
wait pageReady set=main id=ABDE09
+10 Return
wait pageReady set=main id=ABDE00
+10 Down
+10 Return
wait pageReady set=main id=ABDE20
+10 Down
+10 Down
+10 Return
wait pageReady set=main id=ABDE71
+10 Down
+10 Down
+10 Down
+10 Down
+10 Down
+10 Return
shot main ABDE70
+10 Escape
wait pageReady set=main id=ABDE71
+10 Escape
wait pageReady set=main id=ABDE20
+10 Up
+10 Up
+10 Return
wait pageReady set=main id=ABDE27
+10 Down
+10 Down
+10 Down
+10 Down
+10 Down
+10 Down
+10 Return
wait saveWritten
snap page_main_save_options
wait pageReady set=main id=ABDE20
+10 Return
wait pageReady set=main id=ABDE27
+10 Down
+10 Down
+10 Down
+10 Down
+10 Down
+10 Down
+10 Down
+10 Return
wait saveRead
snap page_main_load_options
wait pageReady set=main id=ABDE20
+10 Escape
wait pageReady set=main id=ABDE00
+10 Down
+10 Return
wait pageReady set=main id=ABDE25
+10 Return
wait pageReady set=main id=ABDE17
+10 Return
snap+300 page_main_driver_photos_top_fuel
+10 Escape
wait pageReady set=main id=ABDE17
+10 Down
+10 Return
snap+300 page_main_driver_photos_funny_car
+10 Escape
wait pageReady set=main id=ABDE17
+10 Down
+10 Return
snap+300 page_main_driver_photos_pro_stock
+10 Escape
wait pageReady set=main id=ABDE17
+10 Escape
wait pageReady set=main id=ABDE25
+10 Down
+10 Down
+10 Return
snap+500 page_main_credits
)";

// The rest of a round skipped from the bracket, on through the next round's
// intro to its bracket.
const std::string skipToNextRound = R"(
+10 Escape until bracket mode=0 within 1200
+10 Return
wait pageReady set=career id=ABDE09
+10 Return
wait pageReady set=career id=ABDE02
)";

// A qualifying round whose run the player skips ("are you sure?": yes).
const std::string skipQualifyingRound = R"(
+10 Escape until bracket mode=3 within 1200
+10 Escape
+10 Left
+10 Return)" + skipToNextRound;

// A new Top Fuel career's first event to its end: the tuning introduction
// (its text in view from the top as the page opens), the first qualifying run
// skipped from the pause menu (its picture too), its results page and the car
// damage page, the other rounds skipped from the bracket, the ladder skipped
// once the player is out of it; then the event results and the winner.
const std::string eventEndWalk = scenario::toCareerPage + scenario::newDriverToFirstBracket + R"(
+10 Escape until bracket mode=2 within 1200
+10 Return
wait pageReady set=career id=ABDE1F
snap+30 page_career_ABDE1F
+10 Return
wait pageReady set=career id=ABDE0A
+10 Return
+30 Left
+10 Return
wait state value=2 within 900
+60 Escape
wait pageReady set=pause index=0
snap page_pause
+10 Down
+10 Down
+10 Down
+10 Return
shot results ABDE3A
+30 Return
wait levelLoad level=0 mode=3 within 600
shot career ABDE01
+30 Return until page id=ABDE02 within 300
wait pageReady set=career id=ABDE02
)" + skipToNextRound + skipQualifyingRound + skipQualifyingRound + skipQualifyingRound + R"(
+10 A
wait bracket round=8
+10 Return
shot career ABDE0B
+10 Return
shot career ABDE0C
)";

// A career saved once its sponsor's contract has run out (its last event
// raced), bonuses earned and other sponsors' offers waiting: loaded, it opens
// on the player report, whose continue leads through the sponsor award, the
// loss of the sponsor and the offers.
void writeContractSave(const Game& game, std::int32_t eventsLeft)
{
    careerRecord = CareerRecord{};
    std::snprintf(careerRecord.playerName, sizeof careerRecord.playerName, "Tess");
    careerRecord.carClass = 1;
    careerRecord.face = 5;
    careerResetNew();
    careerRecord.sponsor = 3;
    careerRecord.currentEvent = 4;
    careerRecord.eventsLeft = eventsLeft;
    careerRecord.money = 412500.0f;
    careerRecord.lastEventWinnings = 21000.0f;
    careerRecord.lastEventDamages = 3250.0f;
    careerRecord.totalWinnings = 96000.0f;
    careerRecord.bestElapsedTime = 4812.0f;
    careerRecord.bestSpeed = 318.4f;
    careerRecord.bestReactionTime = 61.0f;
    careerRecord.sponsorBonus[2] = 15000.0f;
    careerRecord.sponsorBonus[3] = 7500.0f;
    const std::int32_t offers[4] = {2, 9, 12, -1};
    const float payments[4] = {98000.0f, 51000.0f, 24000.0f, 0.0f};
    const std::int32_t terms[4] = {5, 4, 3, 0};
    for (int i = 0; i < 4; ++i) {
        careerRecord.offerSponsor[i] = offers[i];
        careerRecord.offerPayment[i] = payments[i];
        careerRecord.offerTerm[i] = terms[i];
    }
    const SYSTEMTIME stamp{2026, 12, 0, 13, 5, 0, 0, 0};
    std::uint8_t bytes[careerFileBytes];
    careerFileBuild(careerRecord, stamp, bytes);
    const std::filesystem::path path = game.file("SavedGames/Career/Tess");
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

void writeContractEndSave(const Game& game)
{
    writeContractSave(game, 0);
}

// The career page's "load game" to the save's player report, then on through
// the sponsorship pages.
const std::string sponsorWalk = scenario::toCareerPage + R"(
+30 Down
+10 Return
wait pageReady set=main id=111111
snap page_main_load_game
+30 Return
shot career ABDE0E
+10 Return
shot career ABDE18
+10 Return
shot career ABDE19
+10 Return
shot career ABDE1A
)";

TEST(Pages, TheEventSetsPagesLookAsTheirGoldens)
{
    walkAndCompare(eventSetWalk, 3400);
}

TEST(Pages, TheCareerSetsFirstPagesLookAsTheirGoldens)
{
    walkAndCompare(careerSetWalk, 3000);
}

TEST(Pages, TheControllerOptionsAndExtrasPagesLookAsTheirGoldens)
{
    walkAndCompare(controllerAndExtrasWalk, 2000);
}

TEST(Pages, TheKeyMappingsOptionsFilesDriverPhotosAndCreditsPagesLookAsTheirGoldens)
{
    walkAndCompare(keyMapOptionsFilesBiosAndCreditsWalk, 2800);
}

TEST(Pages, TheQuickRaceSetsPagesAndTuningScreensLookAsTheirGoldens)
{
    walkAndCompare(quickSetWalk, 4400);
}

// The fuel-flow screen's hints reach the bar as the player moves through it:
// "choose" on a row, "percent" and "time" while a point is edited (above
// the crew chief's prompts at 640 x 480), back to the rows on cancel.
TEST(Pages, TheFuelFlowScreensHintsShowOnTheBarAsItsRowsAreChosenAndEdited)
{
    Game game;
    const Outcome run = runWithin(game, scenario::toQuickTuningPage() + R"(+10 Left
+10 Left
+10 Left
+10 Left
+10 Left          # the fuel flow screen
wait focus set=quick page=ABDE47 type=24
+30 Down          # its first point
+30 Return        # edited
+30 Escape        # cancelled
+30 Escape        # back to the header row
+30 quit
)", 3000);
    ASSERT_TRUE(run.completed()) << run.describe();
    const Event* fuel = run.find("focus", {{"set", "quick"}, {"page", "ABDE47"}, {"type", "24"}});
    ASSERT_NE(fuel, nullptr) << run.describe();
    std::vector<std::string> shown;
    for (const Event* e : run.all("prompts"))
        if (e->frame > fuel->frame)
            shown.push_back(*e->field("shown"));
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "choose|auto tune|conditions|help|back out|adjust",
                         "percent|time|auto tune|conditions|help|cancel|confirm",
                         "choose|auto tune|conditions|help|back out|adjust",
                         "auto tune|conditions|help|save tune|load tune|select",
                     }))
        << run.describe();
}

TEST(Pages, TheProStockGearsScreenAndTheTuneSaveAndLoadPagesLookAsTheirGoldens)
{
    walkAndCompare(proStockTuningWalk, 2000);
}

TEST(Pages, TheMainSetsPagesLookAsTheirGoldens)
{
    walkAndCompare(mainSetWalk, 4000);
}

TEST(Pages, TheTuningIntroductionPauseRaceResultsCarDamageEventResultsAndWinnerPagesLookAsTheirGoldens)
{
    walkAndCompare(eventEndWalk, 4000);
}

// The same save's player report to its crew chief hire page.
const std::string crewChiefWalk = toLoadedPlayerReport + R"(
+30 H
shot career ABDE0F
)";

// A Top Fuel career saved with a driver's challenge waiting.
void writeChallengeSaveAt(const Game& game, std::int32_t season, std::int32_t event)
{
    scenario::writeChallengeSave(game.file("SavedGames/Career/Tess"), season, event);
}

// By default mid-season.
void writeChallengeSave(const Game& game)
{
    writeChallengeSaveAt(game, 0, 6);
}

// That save's player report: its save page, the quit question (answered
// no), then on to the driver challenge, accepted, and the challenge's track.
const std::string challengeWalk = toLoadedPlayerReport + R"(
+30 S
shot career ABDE05
+10 Escape
wait pageReady set=career id=ABDE0E
+30 Escape
shot career ABDE1D
+10 Right
+10 Return
wait pageReady set=career id=ABDE0E
+30 Return
shot career ABDE13
+10 Return
shot career ABDE08
)";

TEST(Pages, TheCareerSaveQuitDriverChallengeAndChallengeTrackPagesLookAsTheirGoldens)
{
    walkAndCompare(challengeWalk, 2000, writeChallengeSave);
}

// The same save's challenge accepted and raced from the keyboard, its
// results and the car damage, to the challenge's results (the wager paid).
const std::string toChallengeResults = toLoadedPlayerReport + scenario::playerReportToChallengeRace +
                                       "wait state value=2 within 900\n" + scenario::fuelCarToTheGreen +
                                       scenario::fuelCarRunToAStop + R"(
wait pageReady set=results
+30 Return
wait levelLoad level=0 mode=3 within 600
+30 Return until page id=ABDE13 within 300
wait pageReady set=career id=ABDE13
)";

// The challenge's results, the player report scrolled to the challenge's
// lines, and on through the career route page of a season under way to the next event's
// track.
const std::string challengeResultsWalk = toChallengeResults + R"(
snap+90 page_career_ABDE13_results
+10 Return
wait pageReady set=career id=ABDE0E
+30-150 Keypad 2
snap+150 page_career_ABDE0E_after_challenge
+10 Return
wait pageReady set=career id=ABDE07
)";

// The player report opened after the challenge's results (the offer and
// the results share their page); null when the run did not get there.
const Event* reportAfterTheChallenge(const Outcome& run)
{
    const std::vector<const Event*> challenge = run.all("page", {{"set", "career"}, {"id", "ABDE13"}});
    return challenge.size() == 2 ? run.find("page", {{"set", "career"}, {"id", "ABDE0E"}}, challenge[1]) : nullptr;
}

TEST(Pages, TheChallengeResultsAndPlayerReportLookAsTheirGoldensAndLeadThroughTheRoutePage)
{
    walkAndCompare(challengeResultsWalk, 5000, writeChallengeSave, [](const Outcome& run) {
        // The route page has nothing to show: it is passed on the way on,
        // the one for a season under way.
        const Event* report = reportAfterTheChallenge(run);
        ASSERT_TRUE(report) << run.describe();
        const Event* route = run.find("page", {{"set", "career"}, {"id", "ABDE15"}}, report);
        ASSERT_TRUE(route) << run.describe();
        EXPECT_TRUE(run.find("page", {{"set", "career"}, {"id", "ABDE07"}}, route)) << run.describe();
        EXPECT_FALSE(run.find("page", {{"set", "career"}, {"id", "ABDE14"}}, report)) << run.describe();
    });
}

// A challenge taken before a new season's first event: after its results
// the player report's continue takes the other route page, on to the
// season's intro.
TEST(Pages, AChallengeBeforeASeasonLeadsThroughTheFirstRoutePageToTheSeasonIntro)
{
    Game game;
    writeChallengeSaveAt(game, 1, 0);
    const Outcome run = runWithin(game, toChallengeResults + R"(
+10 Return
wait pageReady set=career id=ABDE0E
+10 Return
wait pageReady set=career id=ABDE06
quit
)",
                                  5000);
    ASSERT_TRUE(run.completed()) << run.describe();
    const Event* report = reportAfterTheChallenge(run);
    ASSERT_TRUE(report) << run.describe();
    EXPECT_TRUE(run.find("page", {{"set", "career"}, {"id", "ABDE14"}}, report)) << run.describe();
    EXPECT_FALSE(run.find("page", {{"set", "career"}, {"id", "ABDE15"}})) << run.describe();
}

// A challenge declined with menu cancel: no challenge race, and on to the
// page the career calls for (past the way-on page, which shows nothing).
TEST(Pages, ADeclinedChallengeLeadsOnToTheCareersNextPage)
{
    struct Case {
        const char* name;
        std::int32_t season;
        std::int32_t event;
        const char* next;
    } cases[] = {
        {"mid-season: the event's track details", 0, 6, "ABDE07"},
        {"a season's first event: the season intro", 1, 0, "ABDE06"},
        {"the last season's last event: its track details", 4, 22, "ABDE07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game game;
        writeChallengeSaveAt(game, c.season, c.event);
        const Outcome run = runWithin(game, toLoadedPlayerReport + R"(
+30 Return
wait pageReady set=career id=ABDE13
+30 Escape
wait page set=career id=)" + c.next + R"( within 300
quit
)",
                                      1500);
        ASSERT_TRUE(run.completed()) << run.describe();
        const std::vector<std::string> pages = run.pages();
        const auto offer = std::find(pages.rbegin(), pages.rend(), "career:ABDE13");
        ASSERT_NE(offer, pages.rend()) << run.describe();
        auto next = offer.base();
        while (next != pages.end() && *next == "career:ABDE1E")
            ++next;
        ASSERT_NE(next, pages.end()) << run.describe();
        EXPECT_EQ(*next, std::string("career:") + c.next) << run.describe();
        EXPECT_FALSE(run.find("levelLoad", {{"level", "39"}})) << run.describe();
    }
}

// The same offer declined at a season's first event: the frame drawn on
// the way to the season intro (the page that picks the next event, passed
// at once) shows the pages' background, not an empty screen.
const std::string declineWalk = toLoadedPlayerReport + R"(
+30 Return
wait pageReady set=career id=ABDE13
+30 Escape
wait page set=career id=ABDE1E
snap+1 page_career_ABDE1E_on_the_way
wait pageReady set=career id=ABDE06
)";

TEST(Pages, TheWayOnFromADeclinedChallengeLooksAsItsGolden)
{
    walkAndCompare(declineWalk, 1500, [](const Game& game) { writeChallengeSaveAt(game, 1, 0); });
}

// A Top Fuel career saved before the last event of its first season.
void writeSeasonEndSave(const Game& game)
{
    careerRecord = CareerRecord{};
    std::snprintf(careerRecord.playerName, sizeof careerRecord.playerName, "Tess");
    careerRecord.carClass = 0;
    careerRecord.face = 5;
    careerResetNew();
    careerRecord.sponsor = 3;
    careerRecord.currentEvent = 22;
    careerRecord.eventsLeft = 4;
    careerRecord.money = 612500.0f;
    careerRecord.totalWinnings = 356000.0f;
    for (std::int32_t i = 0; i < 35; ++i)
        careerRecord.classPoints[i] = 1800 - 45 * i;
    careerRecord.playerPoints = 1210;
    const SYSTEMTIME stamp{2026, 12, 0, 13, 5, 0, 0, 0};
    std::uint8_t bytes[careerFileBytes];
    careerFileBuild(careerRecord, stamp, bytes);
    const std::filesystem::path path = game.file("SavedGames/Career/Tess");
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// That save's last event: the qualifying chart from the bracket, the first
// qualifying run skipped from the pause menu and the others from the
// bracket, the season standings from the bracket, the ladder skipped; then
// the event's results and winner, the season's champion and its results.
const std::string seasonEndWalk = toLoadedPlayerReport + R"(
+30 Return
wait pageReady set=career id=ABDE07
+10 Return
wait pageReady set=career id=ABDE09
+10 Return
wait pageReady set=career id=ABDE02
+30 Q
shot career ABDE10
+10 Return
wait pageReady set=career id=ABDE02
+10 Escape until bracket mode=2 within 1200
+10 Return
wait pageReady set=career id=ABDE1F
+10 Return
wait pageReady set=career id=ABDE0A
+10 Return
+30 Left
+10 Return
)" + scenario::pauseFourthRow("Skip Race") + R"(
wait pageReady set=results
+30 Return
wait levelLoad level=0 mode=3 within 600
+30 Return until page id=ABDE02 within 300
wait pageReady set=career id=ABDE02
)" + skipToNextRound + skipQualifyingRound + skipQualifyingRound + skipQualifyingRound + R"(
+30 S
shot career ABDE11
+10 Return
wait pageReady set=career id=ABDE02
+10 A
wait bracket round=8
+10 Return
wait pageReady set=career id=ABDE0B
+10 Return
wait pageReady set=career id=ABDE0C
+10 Return
shot career ABDE0D
+10 Return
shot career ABDE12
)";

TEST(Pages, TheQualifyingChartStandingsChampionAndSeasonResultsPagesLookAsTheirGoldens)
{
    walkAndCompare(seasonEndWalk, 5000, writeSeasonEndSave);
}

// A Top Fuel career saved after its last season: its player report leads
// to the final report.
void writeCareerOverSave(const Game& game)
{
    careerRecord = CareerRecord{};
    std::snprintf(careerRecord.playerName, sizeof careerRecord.playerName, "Tess");
    careerRecord.carClass = 0;
    careerRecord.face = 5;
    careerResetNew();
    careerRecord.season = careerLastSeason;
    careerRecord.currentEvent = 0;
    careerRecord.money = 2412500.0f;
    careerRecord.totalWinnings = 1956000.0f;
    careerRecord.bestElapsedTime = 4512.0f;
    careerRecord.bestSpeed = 331.2f;
    careerRecord.bestReactionTime = 41.0f;
    const SYSTEMTIME stamp{2026, 12, 0, 13, 5, 0, 0, 0};
    std::uint8_t bytes[careerFileBytes];
    careerFileBuild(careerRecord, stamp, bytes);
    const std::filesystem::path path = game.file("SavedGames/Career/Tess");
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

const std::string finalReportWalk = toLoadedPlayerReport + R"(
+30 Return
shot career ABDE16
)";

TEST(Pages, TheFinalReportOfACareerOverLooksAsItsGolden)
{
    walkAndCompare(finalReportWalk, 1000, writeCareerOverSave);
}

TEST(Pages, TheLoadGamePlayerReportCrewChiefAndSponsorshipPagesLookAsTheirGoldens)
{
    walkAndCompare(sponsorWalk, 2000, writeContractEndSave);
    walkAndCompare(crewChiefWalk, 1000, writeContractEndSave);
}

// The same career saved with one event of its contract still to race:
// loaded, the player report's continue goes on to that event, not to the
// contract's end.
TEST(Pages, ALoadedCareerRacesTheLastEventOfItsContract)
{
    Game game;
    writeContractSave(game, 1);
    const Outcome run = runWithin(game, toLoadedPlayerReport + R"(
+30 Return
wait pageReady set=career id=ABDE07
quit
)",
                                  1500);
    ASSERT_TRUE(run.completed()) << run.describe();
    EXPECT_FALSE(run.find("page", {{"set", "career"}, {"id", "ABDE18"}})) << run.describe();
}

// Title page to a new account logged in, a match begun in the browser
// (Create) and left at its class page, and online mode left: the race page.
std::string createdAMatchOnline(const std::string& user)
{
    return scenario::toOnlineMain(user) + R"(+10 Return
wait pageReady set=main id=ABDE5D within 600
wait netBrowser within 60s
+30 C
wait pageReady set=main id=ABDE49
+10 Escape
wait pageReady set=main id=ABDE5C
+10 Escape
wait msgbox kind=2
+30 Y
wait pageReady set=main id=ABDE23
)";
}

// From there a Funny Car quick race: its track, its settings, then its
// tuning page.
const std::string quickAfterOnlineWalk = scenario::racePageToQuickSet(1) + R"(
wait pageReady set=quick id=ABDE07
+10 Return
wait pageReady set=quick id=ABDE28
+10 Return
+60 Up
quit
)";

// Or a Funny Car single event: its track, settings, round intro and
// bracket, then its tuning page.
const std::string eventAfterOnlineWalk = scenario::racePageToEventSet(1) + R"(
wait pageReady set=event id=ABDE06
+10 Return
wait pageReady set=event id=ABDE50
+10 Return
wait pageReady set=event id=ABDE54
+10 Return
wait pageReady set=event id=ABDE32
+10 Return
+60 Up
quit
)";

// Once a match has been begun on line and online play left, the quick race
// and the single event lead on to their own tuning pages, as before any
// online play: not through the match's information panel.
TEST(Online, AfterOnlinePlayTheQuickRaceAndEventLeadToTheirOwnTuningPages)
{
    Game first;
    servicestest::BackEndProcess server{(first.dir().parent_path() / "intro-backend.db").string()};
    ASSERT_TRUE(server.Start());
    std::int32_t account = 0;
    for (const auto& [set, walk] : {std::pair{"quick", quickAfterOnlineWalk}, std::pair{"event", eventAfterOnlineWalk}}) {
        SCOPED_TRACE(set);
        Game game;
        game.writeSettings(resolutionSettings(resolutions[0]) + "OnlineHost=127.0.0.1:" +
                           std::to_string(server.AuthPort()) + "\n");
        const Outcome run = runWithin(game, createdAMatchOnline("intro" + std::to_string(++account)) + walk, 4000);
        ASSERT_TRUE(run.completed()) << run.describe();
        // The last page opened is the set's tuning page.
        const std::vector<const Event*> pages = run.all("page", {{"set", set}});
        ASSERT_FALSE(pages.empty()) << run.describe();
        EXPECT_EQ(scenario::field(pages.back(), "id"), "ABDE47") << run.describe();
    }
}

}  // namespace
