// The race HUD's rules without a device: the camera names and the banner's
// timer, the driving prompt by race phase, the prompt's normalising, the
// hurry-up line, the staging bar's fill, the gear labels; the timing board's
// capture into the race-result record and the slip texts; the gauges' fill,
// pulse and clearing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "view/camera/cameras.h"
#include "kit/loop/frame_words.h"
#include "view/hud/hud.h"
#include "view/hud/gauges.h"
#include "view/hud/race_hud.h"
#include "car/presentation/timing_board.h"
#include "frame/level_transition.h"
#include "car/car_data.h"
#include "car/race.h"
#include "online/net_lobby.h"
#include "objects/objects.h"

namespace {

// Modes 1, 29 and -3 share the default name. 29 lies between two named modes, 26 and 34, so the
// lookup has to match exact numbers and not ranges.
TEST(RaceHud, CameraNames)
{
    const std::pair<std::int32_t, const char*> cases[] = {
        {6, "COCKPIT CAM"},  {21, "CAR CAM"},        {26, "REAR NOSE CAM"},   {34, "START LINE CAM"},
        {38, "REPLAY TV CAM"}, {1, "DEFAULT CAM"},   {29, "DEFAULT CAM"},     {-3, "DEFAULT CAM"},
    };
    for (const auto& [mode, name] : cases)
        EXPECT_STREQ(hudCameraName(mode), name) << mode;
}

// Runs the whole race HUD and watches one side effect, the countdown of the camera-name banner for
// slot 0.
TEST(RaceHud, BannerTimerFadesExceptWhilePaused)
{
    GenObject target{};
    CarData car{};
    // The car's object and the camera's target are the same object, so slot 0 is looking at the
    // player's car.
    car.object = &target;
    playerCar = &car;
    cameraSlots[0].target = &target;
    currentCameraSlot = 0;
    viewportCount = 1;
    // A track level; with a level outside the track range the HUD returns before it reaches the
    // timer, as the last part of the test shows.
    levelNumber = 3;
    const std::int32_t savedState = gameState;
    struct Case {
        std::int32_t state, ms, after;
    };
    // The timer starts at 2047. In state 2 the frame time is taken off, 2047 - 1024 = 1023, and a
    // 5000 ms frame stops at 0 and does not go negative. In states 3 and 4 it holds at 2047.
    for (const Case c : {Case{2, 1024, 1023}, Case{3, 1024, 2047}, Case{4, 500, 2047}, Case{2, 5000, 0}}) {
        gameState = c.state;
        frameMs = c.ms;
        // Restarted for each case, so that no result depends on the countdown of the case before.
        cameraNameTimer[0] = cameraNameShowMs;
        hudRace();
        EXPECT_EQ(cameraNameTimer[0], c.after) << c.state;
    }
    // Outside the track levels nothing runs.
    levelNumber = 99;
    // State 2 is the one that counts down, and frameMs is still 5000 from the last case. Had the
    // HUD run, the timer would now be 0, so an unchanged value proves that the level stopped it.
    gameState = 2;
    cameraNameTimer[0] = cameraNameShowMs;
    hudRace();
    EXPECT_EQ(cameraNameTimer[0], cameraNameShowMs);
    // The globals outlive this test, while target and car are locals. Leaving playerCar or the
    // camera slot set would hand later tests pointers to dead stack objects.
    gameState = savedState;
    levelNumber = 0;
    playerCar = nullptr;
    cameraSlots[0].target = nullptr;
    cameraNameTimer[0] = 0;
}

// Gives the normalised prompt as a string, so that tests compare text and not pointers. The 64
// bytes hold the longest prompt used here with room to spare; a longer one would be cut.
std::string normalised(const char* text)
{
    char out[64];
    hudNormalisePrompt(text, out, sizeof out);
    return out;
}

// A run of blanks, tabs or line ends becomes one blank. The trailing blank is added even when the
// text has none, but a leading one appears just where the text began with white space, so "WAITING
// FOR OPPONENT" gains a blank at its end alone. Empty text gives a single blank.
TEST(RaceHud, PromptsNormaliseToOneBlankEachSide)
{
    EXPECT_EQ(normalised(" SHIFT UP          "), " SHIFT UP ");
    EXPECT_EQ(normalised("WAITING FOR OPPONENT"), "WAITING FOR OPPONENT ");
    EXPECT_EQ(normalised("\t A \n\n B\r "), " A B ");
    EXPECT_EQ(normalised(""), " ");
    // Five bytes leave room for four characters and the terminator, so the result is cut to " SHI"
    // and stays a valid string.
    char small[5];
    hudNormalisePrompt(" SHIFT UP ", small, sizeof small);
    EXPECT_STREQ(small, " SHI");
}

// One row of the prompt table: the car's state, then the opponent's phase, then the flags for the
// player's controls and mode. The rows are filled by position, so a new field must go in the same
// place in each row.
struct PromptCase {
    std::int32_t phase, carClass, gear;
    float speed, distance, throttle, brake, fuel;
    std::int32_t lineLock, otherPhase;
    bool analogAccel, analogBrake, pro, online;
    const char* expected;  // normalised; null for none
};

// Each row builds a fresh pair of cars and asks for the prompt directly, so no HUD state carries
// over from one row to the next.
TEST(RaceHud, PromptByRacePhase)
{
    // Neighbouring rows sit on both sides of a choice. In phase 7 a distance of -0.5 still says
    // FORWARD and -0.4 asks for the brake. In phase 12 the speed picks the text: 250 gives CHUTE,
    // 100 gives SLOW DOWN and 50 gives none. In phase 9 with class 2 and the line lock on,
    // throttle 30 gives HOLD GAS, but throttle 80 gives HOLD LINE-LOC while the opponent is still
    // in phase 8. Fuel is 9 except in the last row.
    const PromptCase cases[] = {
        {0, 0, 1, 0, -3, 0, 0, 9, 0, 0, false, false, false, true, "WAITING FOR OPPONENT "},
        {0, 0, 0, 0, -3, 0, 0, 9, 0, 0, false, false, false, false, " SHIFT UP "},
        {0, 0, 1, 0, -3, 0, 0, 9, 0, 0, true, false, false, false, " SOFT GAS PEDAL "},
        {1, 2, 1, 3, -3, 0, 0, 9, 0, 0, false, true, false, false, " PRESS BRAKE PEDAL "},
        {1, 2, 1, 0.5f, -3, 0, 0, 9, 0, 0, false, false, false, false, " HOLD LINE-LOC "},
        {2, 2, 1, 0, -3, 0, 0, 9, 1, 0, false, false, false, false, " SHIFT TO 2nd "},
        {2, 2, 4, 0, -3, 0, 0, 9, 1, 0, false, false, false, false, " PRESS GAS "},
        {3, 2, 1, 0, -3, 0, 0, 9, 1, 0, false, false, false, false, " LET GO OF LINE-LOC "},
        {3, 2, 1, 0, -3, 0, 0, 9, 0, 0, false, false, true, false, " BURNOUT "},
        {3, 0, 1, 0, -3, 0, 0, 9, 0, 0, false, false, false, false, " BURNOUT STRAIGHT "},
        {6, 0, 1, 0, -3, 0, 0, 9, 0, 0, false, false, false, false, " STOP "},
        {5, 0, -1, 0, -3, 0, 0, 9, 0, 0, false, false, false, false, " BACK UP SLOWLY "},
        {5, 0, 1, 0, -3, 0, 0, 9, 0, 0, false, false, false, false, " SHIFT DOWN "},
        {7, 2, -1, 0, -3, 0, 0, 9, 0, 0, false, false, false, false, " SHIFT TO NEUTRAL "},
        {7, 0, 1, 0, -0.5f, 0, 0, 9, 0, 0, false, false, false, false, " FORWARD "},
        {7, 0, 1, 0, -0.4f, 0, 0, 9, 0, 0, false, true, false, false, " LIGHT BRAKE PEDAL "},
        {8, 0, 1, 0, -0.03f, 0, 0, 9, 0, 0, false, false, false, false, " INCH FORWARD "},
        {9, 2, 1, 0, -0.02f, 30, 0, 9, 1, 9, false, false, false, false, " HOLD GAS "},
        {10, 2, 1, 0, -0.01f, 80, 0, 9, 1, 13, false, false, false, false, " READY "},
        {9, 2, 1, 0, -0.02f, 80, 0, 9, 1, 8, false, false, false, false, " HOLD LINE-LOC "},
        {9, 0, 1, 0, -0.02f, 0, 0.6f, 9, 0, 9, false, false, false, false, " READY "},
        {9, 0, 1, 0, -0.02f, 0, 0.2f, 9, 0, 9, true, false, false, false, " PRESS BRAKES "},
        {11, 0, 1, 200, 20, 100, 0, 9, 0, 11, false, false, false, false, nullptr},
        {12, 0, 1, 250, 45, 0, 0, 9, 0, 12, false, false, false, false, " CHUTE ! "},
        {12, 0, 1, 100, 45, 0, 0, 9, 0, 12, false, false, false, false, " SLOW DOWN "},
        {12, 0, 1, 50, 45, 0, 0, 9, 0, 12, false, false, false, false, nullptr},
        {13, 0, 1, 0, 45, 0, 0, 9, 0, 12, false, false, false, false, " DISQUALIFIED "},
        {14, 0, 1, 0, 45, 0, 0, 0, 0, 12, false, false, false, false, " OUT OF FUEL (DQ) "},
    };
    for (const PromptCase& c : cases) {
        // Many rows share a phase, so the trace names the gear as well to help find the one that
        // failed.
        SCOPED_TRACE(testing::Message() << "phase " << c.phase << " gear " << c.gear);
        // Value-initialised, so a field that no row sets is zero and the prompt depends on the row
        // alone.
        CarData car{}, other{};
        car.racePhase = c.phase;
        car.carClass = c.carClass;
        car.gear = c.gear;
        car.speedMph = c.speed;
        car.slip.distance = c.distance;
        car.throttle = c.throttle;
        car.brakeInput = c.brake;
        car.fuel = c.fuel;
        car.lineLock = c.lineLock;
        other.racePhase = c.otherPhase;
        // The third value and the last are fixed at 1 and false for the whole table, so no row
        // covers any other setting of them. The context keeps a pointer to the opponent, which
        // must outlive the call below.
        PromptContext context{&other, c.online, 1, c.analogAccel, c.analogBrake, c.pro, false};
        const char* text = hudPromptFor(&car, context);
        // No prompt is reported as a null pointer and not as empty text. It has to be handled
        // first, because normalised() needs real text.
        if (!c.expected) {
            EXPECT_EQ(text, nullptr);
            continue;
        }
        // An assertion that ends the test, since a null here would be passed on to normalised().
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(normalised(text), c.expected);
    }
}

// The limits differ by difficulty. For a pro the line is shown at 25.5 seconds and gone at 30.0;
// otherwise it is still shown at 40.999 and gone at 41.0.
TEST(RaceHud, HurryUpByDifficulty)
{
    struct Case {
        std::int32_t ms;
        bool pro;
        const char* expected;
    };
    // Milliseconds are cut to whole seconds and not rounded: 25500 shows 0:25 and 40999 shows
    // 0:40. A time below zero, -200, shows 0:00 and no minus sign.
    const Case cases[] = {
        {25500, true, " HURRY UP 0:25 "}, {30000, true, nullptr},  {30000, false, " HURRY UP 0:30 "},
        {41000, false, nullptr},           {40999, false, " HURRY UP 0:40 "}, {-200, false, " HURRY UP 0:00 "},
    };
    for (const Case& c : cases) {
        char text[32] = "";
        const bool shown = hudHurryUpText(c.ms, c.pro, text, sizeof text);
        EXPECT_EQ(shown, c.expected != nullptr) << c.ms;
        // The text is checked just when the line is shown, so the buffer's content after a false
        // return is left open.
        if (c.expected) {
            EXPECT_STREQ(text, c.expected);
        }
    }
}

// Four small pure functions of the HUD, checked without a car or a device.
TEST(RaceHud, StagingFillGaugesAndLabels)
{
    // The bar empties as the distance rises. It is held at full for -0.2 and at empty from 0.01
    // on, but at exactly 0 it still shows 0.1738, so reaching the line and an empty bar are not
    // the same point.
    const std::pair<float, float> fills[] = {
        {-0.2f, 1.0f}, {-0.03965f, 0.379f}, {-0.0244f, 0.2828f}, {0.0f, 0.1738f}, {0.01f, 0.0f}, {0.5f, 0.0f},
    };
    for (const auto& [d, f] : fills)
        EXPECT_NEAR(hudStagingFill(d), f, 0.001f) << d;
    EXPECT_FLOAT_EQ(hudLineUpAngle(0.0f, 1.0f), 90.0f);  // straight down the strip: upright
    // 0.1736 and 0.9848 are the sine and cosine of 10 degrees, so the needle stands at 90 - 2 * 10
    // = 70. The inputs are rounded, hence the wider tolerance.
    EXPECT_NEAR(hudLineUpAngle(0.1736f, 0.9848f), 70.0f, 0.05f);  // 10 degrees off: twice that
    // The result equals (0.455 - 0.5) * 90 = -4.05, so a second argument below the first gives a
    // negative offset.
    EXPECT_FLOAT_EQ(hudLineUpOffset(0.5f, 0.455f), -4.05f);
    // Class 2 names each forward gear by its number and gear 0 as N, while classes 0 and 1 say FWD
    // whichever forward gear is in. A gear of -1 is REV.
    const std::tuple<std::int32_t, std::int32_t, const char*> gears[] = {
        {0, -1, "REV"}, {2, 0, "N"}, {0, 1, "FWD"}, {1, 2, "FWD"}, {2, 1, "1st"}, {2, 6, "6th"},
    };
    for (const auto& [carClass, gear, label] : gears)
        EXPECT_STREQ(hudGearLabel(carClass, gear), label);
}

// A car at the end of its run.
CarData finished(std::int32_t lane, std::int32_t phase, std::int32_t et, std::int32_t rt, float trap)
{
    CarData car{};
    car.lane = lane;
    car.racePhase = phase;
    // Marks a run that took place. The case of a win without a run clears it again, and then a
    // reaction of 0 is printed as a dash.
    car.launched = 1;
    car.slip.elapsedTime = et;
    car.slip.reactionTime = rt;
    // As the timing keeps them: the finish time is the elapsed time; the
    // total counts from the green.
    car.slip.finishTime = et;
    // For 6543 and 62 the total is 6605. The winner between two good runs is decided on this sum,
    // so changing the reaction alone can change who wins.
    car.slip.totalTime = et + rt;
    car.slip.trapSpeed = trap;
    // Past the finish; tests that need a car short of the line lower this.
    car.slip.distance = 45.0f;
    // Split times in milliseconds, rising with distance. They are printed as seconds with three
    // decimals, 880 as 0.880s, and a split of 0 is printed as a dash.
    car.slip.time60 = 880;
    car.slip.time330 = 2300;
    car.slip.time660 = 3400;
    car.slip.time1000 = 4100;
    // String literals, so the pointer stays good when the car is returned and copied into the case
    // tables.
    car.driverName = lane ? "Right" : "Left";
    return car;
}

// Copies a whole slip into strings, so that one comparison covers every field and a failure prints
// the full row.
std::vector<std::string> fields(std::int32_t slot)
{
    std::vector<std::string> out;
    for (const auto& f : slipTextTable[slot].fields)
        out.emplace_back(f);
    return out;
}

// Each case captures two cars and compares both slips and the result record. The slip fields run:
// driver, winner, elapsed time, trap speed, winning margin, the 1000, 660, 330 and 60 splits, and
// reaction.
TEST(TimingBoard, CaptureAsATable)
{
    struct Case {
        const char* name;
        CarData a, b;
        std::vector<std::string> slotA, slotB;
        std::int32_t margin;
    };
    // No elapsed time and a reaction of -4000, which the slip prints as a dash like the rest of
    // this car's times.
    CarData noStart = finished(1, 13, 0, -4000, 0.0f);
    noStart.slip.time60 = noStart.slip.time330 = noStart.slip.time660 = noStart.slip.time1000 = 0;
    // This car has an elapsed time, a speed and all its splits, and still its slip shows just
    // dashes: the reaction of -4001 alone rules the run out.
    CarData lateDq = finished(1, 13, 6600, -4001, 180.0f);
    CarData partial = finished(1, 14, 0, 45, 0.0f);
    // Short of the line. The splits it did reach are printed, the 1000 split is a dash, and so are
    // the elapsed time and the speed.
    partial.slip.distance = 25.0f;
    partial.slip.time1000 = 0;
    CarData unrun = finished(1, 12, 0, 0, 0.0f);  // given the win when the other crashed before the green
    unrun.launched = 0;
    unrun.slip.distance = 0.0f;
    unrun.slip.time60 = unrun.slip.time330 = unrun.slip.time660 = unrun.slip.time1000 = 0;
    CarData crashed = finished(0, 14, 0, -5000, 0.0f);
    crashed.slip.time60 = crashed.slip.time330 = crashed.slip.time660 = crashed.slip.time1000 = 0;
    // Disqualified but over the line, so unlike the cars above it keeps its elapsed time, and its
    // speed is printed with a (DQ) mark in place of the unit.
    CarData crossedDq = finished(1, 13, 4700, 51, 320.4f);
    crossedDq.slip.time1000 = 0;  // no 1000-foot mark: it starts from 660
    // Two good runs take the margin from the totals: 6605 against 6680 gives 0.075s. Against a
    // failed run it is the plain difference of the elapsed times without its sign: 6600 - 6500
    // gives 0.100s, 6500 and 4700 give 1.800s, and a loser with no time gives the winner's whole
    // 6.500s. The last number of a case is 1 where the first car wins and 0 where the second does.
    const Case cases[] = {
        {"both valid", finished(0, 12, 6543, 62, 212.34f), finished(1, 12, 6600, 80, 210.0f),
         {"Left", "WINNER", "6.543s", "212.34 MPH", "0.075s", "4.100s", "3.400s", "2.300s", "0.880s", "0.062s"},
         {"Right", "", "6.600s", "210.00 MPH", "", "4.100s", "3.400s", "2.300s", "0.880s", "0.080s"},
         1},
        {"no valid start", finished(0, 12, 6500, 62, 212.0f), noStart,
         {"Left", "WINNER", "6.500s", "212.00 MPH", "6.500s", "4.100s", "3.400s", "2.300s", "0.880s", "0.062s"},
         {"Right", "", " - ", " - ", "", " - ", " - ", " - ", " - ", " - "},
         1},
        {"reaction below the limit", finished(0, 12, 6500, 62, 212.0f), lateDq,
         {"Left", "WINNER", "6.500s", "212.00 MPH", "0.100s", "4.100s", "3.400s", "2.300s", "0.880s", "0.062s"},
         {"Right", "", " - ", " - ", "", " - ", " - ", " - ", " - ", " - "},
         1},
        {"a failure short of the line", finished(0, 12, 6540, 62, 212.0f), partial,
         {"Left", "WINNER", "6.540s", "212.00 MPH", "6.540s", "4.100s", "3.400s", "2.300s", "0.880s", "0.062s"},
         {"Right", "", " - ", " - ", "", " - ", "3.400s", "2.300s", "0.880s", "0.045s"},
         1},
        {"disqualified past the line", finished(0, 12, 6500, 62, 212.0f), crossedDq,
         {"Left", "WINNER", "6.500s", "212.00 MPH", "1.800s", "4.100s", "3.400s", "2.300s", "0.880s", "0.062s"},
         {"Right", "", "4.700s", "320.40 (DQ)", "", " - ", "3.400s", "2.300s", "0.880s", "0.051s"},
         1},
        {"a win without a run", crashed, unrun,
         {"Left", "", " - ", " - ", "", " - ", " - ", " - ", " - ", " - "},
         {"Right", "WINNER", " - ", " - ", " - ", " - ", " - ", " - ", " - ", " - "},
         0},
        // The quicker elapsed time loses on a later start, and the winner's
        // lead is taken at the line, not from the elapsed times.
        {"close finish", finished(0, 12, 6500, 62, 212.0f), finished(1, 12, 6540, 10, 212.0f),
         {"Left", "", "6.500s", "212.00 MPH", "", "4.100s", "3.400s", "2.300s", "0.880s", "0.062s"},
         {"Right", "WINNER", "6.540s", "212.00 MPH", "0.012s", "4.100s", "3.400s", "2.300s", "0.880s", "0.010s"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with junk first, so that a field the capture leaves unwritten shows up. Fields
        // expected to be empty must be written as empty text too.
        std::memset(slipTextTable, 'x', sizeof slipTextTable);
        // Cleared in every pass; otherwise the flag set by the first capture would satisfy the
        // check in all later ones.
        resultsCaptured = 0;
        timingBoardCapture(&c.a, &c.b);
        EXPECT_EQ(resultsCaptured, 1);
        EXPECT_EQ(fields(0), c.slotA);
        EXPECT_EQ(fields(1), c.slotB);
        EXPECT_EQ(raceResultRecord.marginFlag, c.margin);
        // The record keeps the raw milliseconds and phase of each car, even where the slip shows
        // dashes, and beside them the time in seconds: 6543 becomes 6.543.
        EXPECT_EQ(raceResultRecord.cars[0].elapsedTime, c.a.slip.elapsedTime);
        EXPECT_EQ(raceResultRecord.cars[1].state, c.b.racePhase);
        EXPECT_FLOAT_EQ(raceResultRecord.elapsedSeconds[0], c.a.slip.elapsedTime * 0.001f);
    }
}

// Online each screen captures the same two runs, its own car first: both
// must name the same winner, or none, as the racers' reports do.
TEST(TimingBoard, OnlineBothScreensNameTheSameWinner)
{
    struct Case {
        const char* name;
        CarData a, b;
        const char* winnerA;  // "WINNER" on a's slip, or ""
        const char* winnerB;
    };
    // Phase 13 with no elapsed time. It loses to the other car's finished run, though its reaction
    // is good.
    CarData countedOut = finished(1, 13, 0, 70, 0.0f);  // lost short of the line
    countedOut.slip.distance = 20.0f;
    countedOut.slip.time660 = countedOut.slip.time1000 = 0;
    // Phase 5 with no finish yet. Its zero elapsed time must be read neither as a win nor as a
    // loss.
    CarData running = finished(1, 5, 0, 70, 0.0f);  // its end not here yet
    running.slip.distance = 30.0f;
    // In the tie 6500 + 60 and 6480 + 80 are both 6560. One millisecond more on the second car
    // makes 6561, and the first wins although its elapsed time is the longer. When both cars are
    // in phase 13 neither wins, even though the first has a complete time.
    const Case cases[] = {
        {"an exact tie names no one", finished(0, 12, 6500, 60, 212.0f), finished(1, 12, 6480, 80, 213.0f), "", ""},
        {"the lower total wins", finished(0, 12, 6500, 60, 212.0f), finished(1, 12, 6480, 81, 213.0f), "WINNER", ""},
        {"an opponent counted out loses", finished(0, 12, 6900, 90, 200.0f), countedOut, "WINNER", ""},
        {"a run still going decides nothing", finished(0, 12, 6500, 60, 212.0f), running, "", ""},
        {"two runs out name no one", finished(0, 13, 6500, 60, 212.0f), countedOut, "", ""},
    };
    // Saved because the flag is global and changes how a winner is named. The loop uses just
    // checks that carry on after a failure, so the restore below is reached.
    const std::int32_t wasOnline = netOnline;
    netOnline = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same race on the other screen: the cars change lanes.
        CarData otherA = c.b, otherB = c.a;
        // On the other screen the same run comes first and fills slip 0, so the lanes are swapped
        // along with the order of the arguments.
        otherA.lane = 0;
        otherB.lane = 1;
        timingBoardCapture(&c.a, &c.b);
        EXPECT_STREQ(slipTextTable[0].fields[slipWinner], c.winnerA);
        EXPECT_STREQ(slipTextTable[1].fields[slipWinner], c.winnerB);
        timingBoardCapture(&otherA, &otherB);
        // The expectations are crossed: slip 0 now holds the car that was b, so it must carry b's
        // result.
        EXPECT_STREQ(slipTextTable[0].fields[slipWinner], c.winnerB);
        EXPECT_STREQ(slipTextTable[1].fields[slipWinner], c.winnerA);
    }
    netOnline = wasOnline;
}

// Covers a driver name far longer than its field and a missing one, in the same capture.
TEST(TimingBoard, NamesAreCutToTheirField)
{
    CarData a = finished(0, 12, 6500, 62, 212.0f), b = finished(1, 12, 6600, 62, 210.0f);
    const std::string longName(200, 'N');
    a.driverName = longName.c_str();
    // A null name must give an empty field.
    b.driverName = nullptr;
    timingBoardCapture(&a, &b);
    // The cut leaves one byte of the field for the terminator.
    EXPECT_EQ(std::string(slipTextTable[0].fields[slipDriver]), std::string(slipFieldSize - 1, 'N'));
    EXPECT_STREQ(slipTextTable[1].fields[slipDriver], "");
    // The winner's field directly follows the driver's, so a name written past its end would spoil
    // this text.
    EXPECT_STREQ(slipTextTable[0].fields[slipWinner], "WINNER");
}

// The result is a position among the arguments: 0 for the first car, 1 for the second, -1 for no
// decision.
TEST(TimingBoard, CompareFinish)
{
    CarData a = finished(0, 12, 6500, 62, 212.0f), b = finished(1, 12, 6500, 62, 212.0f);
    EXPECT_EQ(raceCompareFinish(&a, &b), 1);  // equal times give the other
    b.slip.totalTime += 1;  // b reaches the line later
    EXPECT_EQ(raceCompareFinish(&a, &b), 0);
    // With one car short of the line and neither disqualified, nothing is decided yet, whatever
    // the times say.
    b.slip.distance = 40.0f;
    EXPECT_EQ(raceCompareFinish(&a, &b), -1);
    // At 40.2336 the car counts as having finished, where 40.0 did not. The phase of 13 then makes
    // it lose, and swapping the arguments below swaps the answer.
    b.slip.distance = 40.2336f;
    b.racePhase = 13;
    EXPECT_EQ(raceCompareFinish(&a, &b), 0);
    EXPECT_EQ(raceCompareFinish(&b, &a), 1);
    EXPECT_EQ(raceFinishStamp(&a, &b), 0);
    // The stamp is the earlier of the two ticks, here 700, even though that car is disqualified.
    // Without a second car it is the first car's own tick.
    a.finishTick = 900;
    b.finishTick = 700;
    EXPECT_EQ(raceFinishStamp(&a, &b), 700);
    EXPECT_EQ(raceFinishStamp(&a, nullptr), 900);
}

// Gives each test one stretch gauge registered in the global set 0. The gauge reads its value and
// maximum through pointers into the fixture, so a test drives it by changing reading or maximum
// and then updating.
class Gauges : public ::testing::Test {
protected:
    GaugeSet& set = gaugeSets[0];
    GaugeElement element{};
    std::int32_t reading = 20;
    std::int32_t maximum = 100;

    void SetUp() override
    {
        // The sets are global, so anything left in them by an earlier test would change the
        // element counts.
        gaugeSetsClearAll();
        set.masterAlpha = 200;
        element.type = gaugeStretchRight;
        element.enabled = 1;
        // The most the fill may move in one update.
        element.maxChange = 5.0f;
        element.reading = &reading;
        element.maximum = &maximum;
        // Neither can equal the starting reading or maximum, so the first update sees both as
        // changed.
        element.lastReading = element.lastMaximum = -1;
        element.pulseStep = 50;
        element.colour = {255, 255, 255, 200};
        // A failure here is fatal and keeps the test body from running with an unregistered gauge.
        ASSERT_TRUE(gaugeSetAddElement(&set, &element));
    }
    // The set holds pointers to elements that die with the fixture, so they are dropped before
    // that happens.
    void TearDown() override { gaugeSetsClearAll(); }
};

TEST_F(Gauges, FillMovesAtItsRateAndLands)
{
    // Starts at rest: 20 of 100 is a fill of 20, and the last reading agrees with it.
    element.fill = element.lastFill = 20.0f;
    element.lastReading = 20;
    element.lastMaximum = 100;
    reading = 90;
    std::vector<float> fills;
    // From 25 to 90 in steps of 5 takes 14 updates. The two more show that the fill stays on 90
    // without overshooting.
    for (int i = 0; i < 16; ++i) {
        gaugeElementUpdateDraw(0, 0, &element);
        fills.push_back(element.fill);
    }
    std::vector<float> expected;
    for (float f = 25.0f; f <= 90.0f; f += 5.0f)
        expected.push_back(f);
    expected.push_back(90.0f);
    expected.push_back(90.0f);
    EXPECT_EQ(fills, expected);
    EXPECT_EQ(element.lastReading, 90);

    // A maximum of 0 leaves the fill as it is, never a NaN.
    maximum = 0;
    gaugeElementUpdateDraw(0, 0, &element);
    EXPECT_EQ(element.fill, 90.0f);
}

TEST_F(Gauges, PulseBelowTheThresholdOnly)
{
    // With no reading attached the fill stays as the test sets it by hand.
    element.reading = nullptr;
    element.pulseThreshold = 30.0f;
    element.fill = 30.0f;  // at the threshold: steady at the master alpha
    // Far from the master alpha of 200, so the check below can tell that the update wrote it.
    element.colour.alpha = 10;
    gaugeElementUpdateDraw(0, 0, &element);
    EXPECT_EQ(element.colour.alpha, 200);
    element.fill = 29.0f;
    std::vector<int> alphas;
    for (int i = 0; i < 6; ++i) {
        gaugeElementUpdateDraw(0, 0, &element);
        alphas.push_back(element.colour.alpha);
    }
    // From 200 the alpha drops by the step of 50 until it reaches 0, then turns and climbs again.
    EXPECT_EQ(alphas, (std::vector<int>{150, 100, 50, 0, 50, 100}));
    // A fill below 0 neither pulses nor draws; a reset element does nothing.
    element.fill = -1.0f;
    gaugeElementUpdateDraw(0, 0, &element);
    // Still the 100 left by the last pulse, which shows that the update did not touch the colour.
    EXPECT_EQ(element.colour.alpha, 100);
}

TEST_F(Gauges, ClearingRemovesAndResets)
{
    GaugeElement second{};
    second.type = gaugeNumber;
    second.enabled = 1;
    ASSERT_TRUE(gaugeSetAddElement(&set, &second));
    // A stand-alone non-null value that is no real texture. Nothing may dereference it; clearing
    // the set must simply forget it.
    Texture* shared = reinterpret_cast<Texture*>(&set);  // not owned: never released
    set.foreground = shared;
    gaugeElementClear(&element);
    EXPECT_EQ(set.elementCount, 1);
    // Removing the first element moves the next one down, so the list has no gap.
    EXPECT_EQ(set.elements[0], &second);
    EXPECT_EQ(element.type, gaugeNone);
    EXPECT_EQ(element.set, nullptr);
    gaugeElementUpdateDraw(0, 0, &element);  // a reset element draws nothing
    gaugeSetClear(&set);
    EXPECT_EQ(set.elementCount, 0);
    EXPECT_EQ(set.foreground, nullptr);
    EXPECT_EQ(set.sourceBlend, 5u);
    EXPECT_EQ(set.destinationBlend, 2u);
    // Clearing a set also resets the elements it held, not just its own list.
    EXPECT_EQ(second.type, gaugeNone);
    for (int i = 0; i < gaugeElementsPerSet; ++i) {
        // Static because the set keeps pointers to these elements until TearDown clears it, after
        // this body has returned.
        static GaugeElement many[gaugeElementsPerSet];
        EXPECT_TRUE(gaugeSetAddElement(&set, &many[i]));
    }
    // The set is full. The element was reset and taken out earlier, so it is refused for lack of
    // room and not as a duplicate.
    EXPECT_FALSE(gaugeSetAddElement(&set, &element));
}

}  // namespace
