// Key-script routes from the title page into a race as a player takes them
// with the keyboard: a quick race, a single event, a career's event. Shared
// by the scenarios and the frame benchmark.
#pragma once

#include <string>

namespace scenario {

// Title page to the race page, where quick race, event and career are
// chosen.
inline const char* const toRacePage = R"(
wait pageReady set=main id=ABDE09
+10 Return          # title page: the main menu
wait pageReady set=main id=ABDE00
+10 Return          # the race page
wait pageReady set=main id=ABDE23
)";

// Title page to the race page by the general options: the difficulty set to
// pro there and confirmed (for this run; nothing is saved).
inline const char* const toRacePageAtPro = R"(
wait pageReady set=main id=ABDE09
+10 Return          # title page: the main menu
wait pageReady set=main id=ABDE00
+10 Down
+10 Return          # the options page
wait pageReady set=main id=ABDE20
+10 Return          # general options
wait pageReady set=main id=ABDE27
+30 Right           # difficulty: pro
+10 Down
+10 Down
+10 Down
+10 Down
+10 Down
+10 Return          # confirm
wait pageReady set=main id=ABDE20
+10 Escape
wait pageReady set=main id=ABDE00
+10 Up
+10 Return          # the race page
wait pageReady set=main id=ABDE23
)";

// The class select (0 Top Fuel, 1 Funny Car, 2 Pro Stock) to the car select.
inline std::string classToCarSelect(int carClass)
{
    std::string keys;
    for (int i = 0; i < carClass; ++i)
        keys += "+30 Down\n";
    return keys + "+10 Return\n";
}

// The car select's keys to a driver two along the class's list.
inline std::string driverOfClass(int /*carClass*/)
{
    return "+10 Right\n+30 Right\n";
}

// The race page to a quick race's own set, whose track page comes next: a
// car of the class, a driver (`driverKeys`, the car select's keys before its
// Return; by default two along the class's list) and an opponent (the
// class's first driver).
inline std::string racePageToQuickSet(int carClass = 1, const std::string& driverKeys = "")
{
    return "+10 Return          # quick race: the class select\nwait pageReady set=main id=ABDE01\n" +
           classToCarSelect(carClass) + "wait pageReady set=main id=ABDE03\n" +
           (driverKeys.empty() ? driverOfClass(carClass) : driverKeys) +
           "+10 Return          # a driver: the opponent select\nwait pageReady set=main id=ABDE05\n" +
           "+10 Return\n";
}

// The quick race's track page to its tuning page, on the first track.
inline const char* const quickTrackToTuningPage = R"(
wait pageReady set=quick id=ABDE07
+10 Return          # the first track: its settings
wait pageReady set=quick id=ABDE28
+10 Return          # on to the tuning page
wait pageReady set=quick id=ABDE47
)";

// The tuning page, its focus on the race start, to the race level.
inline const char* const quickRaceStart = R"(
+10 Return
+30 Left
+10 Return          # race start: "yes"
wait levelLoad mode=1 state=2 within 600
)";

// Title page to a quick race's tuning page.
inline std::string toQuickTuningPage(int carClass = 1, const std::string& driverKeys = "")
{
    return toRacePage + racePageToQuickSet(carClass, driverKeys) + quickTrackToTuningPage;
}

// Title page to a quick race's race level, loaded.
inline std::string toQuickRace(int carClass = 1, const std::string& driverKeys = "")
{
    return toQuickTuningPage(carClass, driverKeys) + quickRaceStart;
}

// The race page to a single event's own set, whose track page (event
// ABDE06) comes next: a car of the class and a driver two along its list.
inline std::string racePageToEventSet(int carClass = 1)
{
    return "+10 Down\n+10 Return          # event: the class select\nwait pageReady set=main id=ABDE02\n" +
           classToCarSelect(carClass) + "wait pageReady set=main id=ABDE04\n" + driverOfClass(carClass) +
           "+10 Return          # a driver: the event's own set\n";
}

// A single event's bracket, on the player's pairing, to the race start from
// the tuning page.
inline const char* const eventBracketToRaceStart = R"(+10 Return          # the bracket: the player's pairing
wait pageReady set=event id=ABDE47
+10 Return
+30 Left
+10 Return          # race start: "yes"
)";

// A single event's track page, its focus on the track chosen, to the
// player's first qualifying run started: the track settings, the round
// intro, the bracket and the tuning page's race start.
inline const std::string eventTrackChosenToFirstRun = std::string(R"(+10 Return
wait pageReady set=event id=ABDE50
+10 Return
wait pageReady set=event id=ABDE54
+10 Return
wait pageReady set=event id=ABDE32
)") + eventBracketToRaceStart;

// The same from its track page, on the first event's track.
inline const std::string eventTrackToFirstRun = "wait pageReady set=event id=ABDE06\n" + eventTrackChosenToFirstRun;

// A single event's qualifying round skipped from its bracket ("are you
// sure?": yes), on to the next round's bracket.
inline const char* const skipEventQualifyingRound = R"(
+10 Escape until bracket mode=3 within 1200
+10 Escape
+10 Left
+10 Return
+10 Escape until bracket mode=0 within 1200
+10 Return
wait pageReady set=event id=ABDE54
+10 Return
wait pageReady set=event id=ABDE32
)";

// A race running, left through the pause menu's fourth row: "Skip Race" for
// the player's own run (it has no time), "Exit Spectator Mode" for a watched
// pairing (it runs to its end).
inline std::string pauseFourthRow(const char* comment)
{
    return std::string(R"(
wait state value=2 within 900
+60 Escape
wait pageReady set=pause index=0
+10 Down
+10 Down
+10 Down
+10 Return          # )") + comment + "\n";
}

// A single event's first qualifying run, started, skipped from the pause
// menu (the player's runs of the first round may not be skipped from the
// bracket), its slips left, the round's other pairings skipped and on to the
// second round's bracket.
inline const std::string eventFirstRunSkipped = pauseFourthRow("Skip Race") + R"(
wait pageReady set=results
+30 Return
wait levelLoad level=0 within 600
+30 Return until page id=ABDE32 within 300
wait pageReady set=event id=ABDE32
+10 Escape until bracket mode=0 within 1200
+10 Return
wait pageReady set=event id=ABDE54
+10 Return
wait pageReady set=event id=ABDE32
)";

// Title page through a Funny Car single event: the first qualifying run
// started and skipped from the pause menu, the other rounds skipped from the
// bracket, "skip all" to the end of the ladder; the event results page
// comes next (event ABDE36), then the winner (ABDE37).
inline std::string singleEventToItsResults()
{
    return std::string(toRacePage) + racePageToEventSet(1) + eventTrackToFirstRun + eventFirstRunSkipped +
           skipEventQualifyingRound + skipEventQualifyingRound + skipEventQualifyingRound + R"(
+10 A
wait bracket round=8
+10 Return
)";
}

// The race page to the career page: a new driver or a saved career.
inline const char* const racePageToCareerPage = R"(
+30 Down
+10 Down
+10 Return          # career
wait pageReady set=main id=ABDE24
)";

// Title page to the career page.
inline const std::string toCareerPage = std::string(toRacePage) + racePageToCareerPage;

// The career page to the first bracket of a new Top Fuel driver's first
// event: the driver create page as it opens, the career intro, the season
// intro, the track details and the round intro.
inline const char* const newDriverToFirstBracket = R"(
+10 Return          # create driver
wait pageReady set=main id=ABDE12
+20 Down
+20 Down
+20 Down
+20 Down
+20 Return          # name, nickname, class and face as they are: start the career
wait pageReady set=career id=ABDE1B
+10 Return          # the career intro
wait pageReady set=career id=ABDE06
+10 Return          # the season intro
wait pageReady set=career id=ABDE07
+10 Return          # the track details
wait pageReady set=career id=ABDE09
+10 Return          # the round intro
wait pageReady set=career id=ABDE02
)";

// The same for a new driver of the class (0 Top Fuel, 1 Funny Car, 2 Pro
// Stock), chosen on the create page's class row.
inline std::string newDriverOfClassToFirstBracket(int carClass)
{
    std::string keys = "+10 Return          # create driver\nwait pageReady set=main id=ABDE12\n+20 Down\n+20 Down\n";
    for (int i = 0; i < carClass; ++i)
        keys += "+20 Right           # the class\n";
    const std::string route = newDriverToFirstBracket;
    return keys + route.substr(route.find("+20 Down\n+20 Down\n+20 Return"));
}

// The career page's "load game" to the player report of the one save in
// the folder.
inline const char* const loadTheSave = R"(
+30 Down
+10 Return          # load game
wait pageReady set=main id=111111
+30 Return          # the save: loaded
wait pageReady set=career id=ABDE0E
)";

// The player report's save, as a new save game under the name offered,
// back to the player report once it is written.
inline const char* const saveFromThePlayerReport = R"(
+30 S               # save
wait pageReady set=career id=ABDE05
+30 Return          # a new save game
+100 Return         # its name as offered
wait saveWritten ok=1
wait pageReady set=career id=ABDE0E
)";

// A career race's start from the page before its info panel (an event's
// bracket on the player's pairing, the challenge track's details): the info
// panel and the tuning page.
inline const char* const bracketToRaceStart = R"(
+10 Return          # the bracket on the player's pairing, or the challenge track
wait pageReady set=career id=ABDE1F
+10 Return          # the info panel
wait pageReady set=career id=ABDE0A
+10 Return
+30 Left
+10 Return          # tuning: race start, "yes"
)";

// The title page left alone until the game plays its demo race, the demo
// watched to its slips, and Return there back to the title page.
inline const char* const demoRaceToTitlePage = R"(
wait pageReady set=main id=ABDE09
wait levelLoad mode=0 state=2 within 3000
wait pageReady set=results within 6000
+30 Return          # the demo's slips: back to the title page
wait levelLoad level=0 within 600
)";

// A race's first prompt to the results page: rolling up with the wheel
// turned, the player's car hits the wall before the green (the wall-hit
// camera may start), and "Skip Race" runs the opponent's run to its end.
inline const char* const wallHitBeforeTheGreen = R"(
wait state value=2
wait prompt lane=0 id=FORWARD
+20-170 Up
+20-100 Left
wait phase lane=0 phase=14 within 600
+30 Escape
wait pageReady set=pause index=0
+10 Down
+10 Down
+10 Down
+10 Return          # Skip Race
wait pageReady set=results within 1500
)";

// A race's results page left for the main menu: main menu (Escape), "are
// you sure?", yes.
inline const char* const resultsToMainMenu = R"(
+30 Escape          # main menu: "are you sure?"
+20 Left
+20 Return          # yes
)";

// A race left from the pause menu: "Exit to Main Menu" (its fifth row in a
// race that may be skipped), "are you sure?", yes.
inline const char* const pauseExitToMainMenu = R"(
wait state value=2 within 900
+30 Escape
wait pageReady set=pause index=0
+10 Down
+10 Down
+10 Down
+10 Down
+10 Return          # Exit to Main Menu: "are you sure?"
+20 Down
+10 Return          # yes
)";

// A race's pause menu to "Restart Race", its sixth row where the race may
// be skipped.
inline const char* const pauseRestart = R"(
wait state value=2 within 900
+60 Escape
wait pageReady set=pause index=0
+10 Down
+10 Down
+10 Down
+10 Down
+10 Down
+10 Return          # Restart Race
)";

// The race page to a single event's own set with the first driver of the
// class's list, as the car select opens on it.
inline std::string racePageToEventSetFirstDriver(int carClass = 1)
{
    return "+10 Down\n+10 Return          # event: the class select\nwait pageReady set=main id=ABDE02\n" +
           classToCarSelect(carClass) + "wait pageReady set=main id=ABDE04\n" +
           "+10 Return          # the driver in focus: the event's own set\n";
}

// A single event's track page to the race start of its first pairing, the
// player's, with the race's level loaded.
inline const std::string eventTrackToFirstRace = eventTrackToFirstRun + "wait levelLoad mode=2 state=2 within 600\n";

// A career's qualifying round skipped from its bracket, the player's run
// too ("are you sure?": yes), on to the next round's bracket.
inline const char* const skipCareerQualifyingRound = R"(
+10 Escape until bracket mode=3 within 1200
+10 Escape
+10 Left
+10 Return
+10 Escape until bracket mode=0 within 1200
+10 Return
wait pageReady set=career id=ABDE09
+10 Return
wait pageReady set=career id=ABDE02
)";

// The player report of a career with a driver's challenge waiting to the
// challenge race's start: its continue opens the offer, accepted, the
// challenge track's details, the info panel and the tuning page.
inline const std::string playerReportToChallengeRace = R"(
+30 Return          # continue: the driver challenge
wait pageReady set=career id=ABDE13
+10 Return          # accepted: the challenge track
wait pageReady set=career id=ABDE08
)" + std::string(bracketToRaceStart);

}  // namespace scenario
