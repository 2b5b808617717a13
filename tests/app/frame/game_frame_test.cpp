// The game frame: the frame clock, what each game state updates, the safe
// point and fast-forward.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "objects/script/camera_objects.h"
#include "kit/draw2d/sprites.h"
#include "frame/game_frame.h"
#include "frame/render.h"
#include "kit/draw2d/screens.h"
#include "kit/input/input_devices.h"
#include "game_loop_support.h"
#include "engine/world/world_attach.h"
#include "objects/script/level_scripts.h"
#include "online/lobby/net_lobby_backend.h"
#include "test_device.h"

namespace {

class GameFrame : public GameLoopTest {
protected:
    // The level world is a world of the world library.
    TestEngine engine{0x10000, worldPluginAttach};

    // Runs one frame `ms` milliseconds after the previous one.
    void frameAfter(std::int64_t ms)
    {
        GameClock::ms += ms;
        mainGameFrame();
    }
};

// ---- the frame clock ------------------------------------------------------------------

struct ClockCase {
    const char* name;
    std::int32_t state;
    std::uint32_t framesBefore;  // frameCounter when the measured frame runs
    std::int64_t deltaMs;
    float frameTime;
    float smoothedBefore;
    float smoothed;
    std::int32_t frameMs;
    std::int32_t clockAdvance;
};

// Outside a race the game clocks follow the measured frame (racing, they
// follow the race's steps: below).
const ClockCase clockCases[] = {
    {"early frames count 16 ms", 1, 0, 20, 0.016f, 0.0f, 0.0048f, 20, 20},
    {"the tenth frame still counts 16 ms", 1, 9, 40, 0.016f, 0.0f, 0.0048f, 40, 40},
    {"from the eleventh frame the measured time", 1, 10, 20, 0.020f, 0.0f, 0.006f, 20, 20},
    {"a zero delta counts 17 ms", 1, 20, 0, 0.017f, 0.0f, 0.0051f, 17, 17},
    {"a 2 s stall is clamped to 0.1 s", 1, 20, 2000, 0.1f, 0.0f, 0.1f, 2000, 2000},
    {"a stall smooths from the unclamped time", 1, 20, 200, 0.1f, 0.0f, 0.06f, 200, 200},
    {"paused: 17 ms and the game clocks stand", 3, 20, 30, 0.030f, 0.0f, 0.009f, 17, 0},
};

TEST_F(GameFrame, FrameClockTable)
{
    for (const ClockCase& c : clockCases) {
        SCOPED_TRACE(c.name);
        resetGameGlobals();
        lastTick = static_cast<std::uint64_t>(GameClock::ms);
        frameCounter = c.framesBefore;
        frameTimeSmoothed = c.smoothedBefore;
        gameState = c.state;
        gameClockMs[0] = gameClockMs[1] = 1000;
        frameAfter(c.deltaMs);
        EXPECT_FLOAT_EQ(frameTime, c.frameTime);
        EXPECT_NEAR(frameTimeSmoothed, c.smoothed, 1e-6);
        EXPECT_EQ(frameMs, c.frameMs);
        EXPECT_EQ(gameClockMs[0], 1000 + c.clockAdvance);
        EXPECT_EQ(gameClockMs[1], 1000 + c.clockAdvance);
        EXPECT_LE(frameTime, 0.1f);
        EXPECT_FLOAT_EQ(frameRatio, frameTime * 59.94f);
        EXPECT_EQ(lastTick, static_cast<std::uint64_t>(GameClock::ms));
    }
}

// ---- the race's steps ----------------------------------------------------------------

struct StepRecord {
    float frameTime, frameRatio;
    std::int32_t clock;
    std::uint32_t counter;
    std::int32_t perSecond;
};

std::vector<StepRecord>& stepRecords()
{
    static std::vector<StepRecord> records;
    return records;
}

void recordStep(GenObject*)
{
    stepRecords().push_back({frameTime, frameRatio, gameClockMs[0], frameCounter, framesPerSecond});
}

// Racing frames of any length run the race in steps of 1/59.94 s: as many as
// the frames' time holds, whatever their rate, at most six in one frame.
TEST_F(GameFrame, TheRaceRunsInFixedStepsWhateverTheFrameRate)
{
    struct Case {
        const char* name;
        double frameMs;  // kept to the microsecond
        std::int32_t frames;
        std::int32_t steps;  // in all
    } const cases[] = {
        {"20 a second", 50.0, 30, 90},           // 1.5 s
        {"60 a second", 1000.0 / 60.0, 90, 90},  // steps of 59.94 a second: the 90th is due at the end
        {"144 a second", 1000.0 / 144.0, 216, 90},
        {"a 2 s stall counts six steps", 2000.0, 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetGameGlobals();
        objectOnList(3, recordStep, "recordStep");
        stepRecords().clear();
        frameCounter = 100;  // past the start-up frames' 16 ms
        gameState = 0;
        frameAfter(16);
        gameState = 2;
        gameClockMs[0] = 0;
        const std::int64_t start = GameClock::micros();
        double elapsed = 0.0;
        for (std::int32_t f = 0; f < c.frames; ++f) {
            const std::int64_t ms = GameClock::ms;
            elapsed += c.frameMs;
            GameClock::setMicros(start + std::llround(elapsed * 1000.0));
            mainGameFrame();
            EXPECT_LE(stepsPerFrame, 6);
            EXPECT_FLOAT_EQ(frameTime, std::min(static_cast<float>(GameClock::ms - ms) * 0.001f, 0.1f))
                << "outside the steps the drawn frame's own clock";
        }
        ASSERT_EQ(static_cast<std::int32_t>(stepRecords().size()), c.steps);
        for (std::size_t i = 0; i < stepRecords().size(); ++i) {
            const StepRecord& r = stepRecords()[i];
            EXPECT_FLOAT_EQ(r.frameTime, 0.01668335f);
            EXPECT_FLOAT_EQ(r.frameRatio, 0.01668335f * 59.94f);
            EXPECT_EQ(r.perSecond, 60) << "the steps' rate, whatever the frames'";
            // The game clock moves on by the step, its milliseconds carried.
            EXPECT_EQ(r.clock, static_cast<std::int32_t>(static_cast<double>(i + 1) * 1000.0 / 59.94)) << i;
            if (i > 0)
                EXPECT_EQ(r.counter, stepRecords()[i - 1].counter + 1) << "each step counts one frame";
        }
    }
}

// The race's steps count their own frames: the frames drawn or paused
// between them (the pause menu of a skip) do not move the race's count, so
// the race's cadences (random failures among them) are the same however
// long it was paused. Outside the steps the frame counter counts every
// frame and every step.
TEST_F(GameFrame, APauseBetweenStepsLeavesTheRacesOwnCountAlone)
{
    objectOnList(3, recordStep, "recordStep");
    stepRecords().clear();
    gameState = 2;
    frameAfter(17);
    frameAfter(17);
    const std::size_t before = stepRecords().size();
    ASSERT_GE(before, 2u);
    const std::uint32_t outside = frameCounter;
    gameState = 3;
    for (int i = 0; i < 10; ++i)
        frameAfter(17);
    EXPECT_EQ(frameCounter, outside + 10);
    gameState = 2;
    frameAfter(17);
    const std::size_t steps = stepRecords().size() - before;
    ASSERT_GE(steps, 1u);
    EXPECT_EQ(stepRecords()[before].counter, stepRecords()[before - 1].counter + 1);
    EXPECT_EQ(frameCounter, outside + 10 + 1 + steps) << "the frame and its steps";
}

TEST_F(GameFrame, FramesPerSecondIsRefreshedEvery500Ms)
{
    lastTick = static_cast<std::uint64_t>(GameClock::ms);
    frameCounter = 100;
    gameState = 1;
    for (int i = 0; i < 24; ++i)
        frameAfter(20);
    EXPECT_EQ(framesPerSecond, 0) << "480 ms so far";
    frameAfter(20);
    EXPECT_EQ(framesPerSecond, 50);
    EXPECT_EQ(fpsWindowMs, 0);
}

TEST_F(GameFrame, TheReferenceRateDropsWithTheCarStepRatio)
{
    EXPECT_FLOAT_EQ(mainReferenceRate(), 59.94f);
    carStepRatio = 0.5f;
    frameRateDrop = 2.75f;
    EXPECT_FLOAT_EQ(mainReferenceRate(), 59.94f) << "ratios below 1 count as 1";
    carStepRatio = 2.0f;
    EXPECT_FLOAT_EQ(mainReferenceRate(), 59.94f - 2.75f);
    EXPECT_FLOAT_EQ(mainGetFramePeriod(), 1.0f / (59.94f - 2.75f));
}

TEST(FramePacing, SleepsTheRestOfASixtiethTruncated)
{
    struct Case {
        double elapsedMs;
        std::int32_t sleepMs;
    };
    for (Case c : {Case{20.0, 0}, Case{10.5, 6}, Case{0.0, 16}, Case{16.0, 0}, Case{15.9, 0}, Case{15.5, 1},
                   Case{-3.0, 19}}) {
        EXPECT_EQ(renderPacingSleepMs(c.elapsedMs), c.sleepMs) << c.elapsedMs;
    }
}

// ---- what each state updates ----------------------------------------------------------

std::vector<std::int32_t>& listRuns()
{
    static std::vector<std::int32_t> runs;
    return runs;
}

void logList(GenObject* object)
{
    listRuns().push_back(object->stateList);
}

constexpr std::int32_t cameraMark = -1;

// The object runs and the camera updates in one log.
void logCameras(const char* call, const char* text, std::int32_t value)
{
    if (std::string(call) == "cameraUpdate")
        listRuns().push_back(cameraMark);
    recordCall(call, text, value);
}

struct DispatchCase {
    std::int32_t state;
    std::vector<std::int32_t> runs;  // state lists in order; -1 a camera update
    bool soundsPaused;
};

TEST_F(GameFrame, StateDispatchTable)
{
    // objectRunAll runs lists 1 to 35, the pause list and the list of state 6
    // among them.
    const DispatchCase cases[] = {
        {0, {37, 36, 39}, false},
        {1, {37, 36, 39}, false},
        {2, {1, 26, 27, 35, 37, 36, cameraMark, 39}, false},
        {3, {26, 37, 36, 39}, true},
        {4, {37, 36, 39}, true},
        {6, {27, 37, 36, 39}, false},
        {7, {37, 36, cameraMark, 39}, false},
        {8, {37, 36, 39}, false},
        {9, {37, 36, 39}, false},
    };
    callTraceHook = logCameras;
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.state);
        resetGameGlobals();
        for (std::int32_t list : {1, 35, 26, 27, 36, 37, 39, 40, 47})
            ASSERT_NE(objectOnList(list, logList, "logList"), nullptr);
        listRuns().clear();
        tracedCalls().clear();
        gameState = c.state;
        frameAfter(16);
        EXPECT_EQ(listRuns(), c.runs);
        EXPECT_EQ(!traced({"soundPauseGameSounds"}).empty(), c.soundsPaused);
        EXPECT_EQ(traced({"soundUpdateLoops", "soundUpdateRequests"}),
                  (std::vector<std::string>{"soundUpdateLoops", "soundUpdateRequests"}));
    }
}

TEST_F(GameFrame, ThePausedStateStopsTheRaceFrameCounterButNotTheFrameCounter)
{
    gameState = 3;
    frameAfter(16);
    frameAfter(16);
    EXPECT_EQ(frameCounter, 2u);
    EXPECT_EQ(raceFrameCounter, 0u);
    gameState = 2;
    frameAfter(16);
    EXPECT_EQ(raceFrameCounter, 1u);
}

TEST_F(GameFrame, GameSoundsResumeOnceAfterAPause)
{
    gameState = 3;
    frameAfter(16);
    frameAfter(16);
    gameState = 2;
    frameAfter(16);
    frameAfter(16);
    EXPECT_EQ(traced({"soundPauseGameSounds", "soundResumeGameSounds"}),
              (std::vector<std::string>{"soundPauseGameSounds", "soundPauseGameSounds", "soundResumeGameSounds"}));
}

// ---- camera objects and action lists ---------------------------------------------------

// The slots given to cameraUpdate, in order.
std::vector<std::int32_t> cameraUpdates()
{
    std::vector<std::int32_t> slots;
    for (const TracedCall& c : tracedCalls()) {
        if (c.call == "cameraUpdate")
            slots.push_back(c.value);
    }
    return slots;
}

// A camera object of the level takes the followed view once it runs; the
// other viewport keeps its own camera. A camera action list opens the
// letterbox, which each racing frame's object run grows to 45; the level
// script unload closes it and makes the one-shot lists ready again.
TEST_F(GameFrame, CameraObjectsTakeTheViewAndActionListsTheLetterbox)
{
    callTraceHook = recordCall;
    gameState = 2;
    viewportCount = 2;
    cinematicRequestedName[0] = '\0';  // a camera of no name is the one asked for
    GenObject* target = objectCreateNamed(nullptr, -1, objKindCode, emptyObjectCode, "target");
    GenObject* camera = objectCreateNamed(nullptr, -1, objKindCode, lookAtTargetCode, "camera");
    ASSERT_TRUE(target && camera);
    target->position = Vector3{0.0f, 0.0f, 10.0f};
    camera->position = Vector3{0.0f, 0.0f, 2.0f};
    camera->scale = Vector3{1.0f, 1.0f, 1.0f};
    auto* record = static_cast<CutSceneCamera*>(objectAllocData(camera, sizeof(CutSceneCamera)));
    ASSERT_NE(record, nullptr);
    record->name = static_cast<char*>(std::calloc(1, 1));
    record->target = target;
    record->fieldOfView = 1.0f;
    camera->destroyCallback = cutSceneCameraDestroy;

    tracedCalls().clear();
    frameAfter(16);
    EXPECT_EQ(activeCameraObject, camera);
    EXPECT_FLOAT_EQ(cameraSlots[0].eye.z, 2.0f) << "slot 0 looks from the camera object";
    EXPECT_NEAR(cameraSlots[0].at.z, 1.0f, 1e-4f) << "towards its target";
    EXPECT_EQ(cameraUpdates(), (std::vector<std::int32_t>{0, 1}))
        << "the cinematic camera's own update of slot 0, and slot 1's";

    EXPECT_LT(letterboxBarHeight, 0.0f) << "no list has started";
    actionListPlay("wallhit");
    EXPECT_TRUE(actionListPlaying());
    EXPECT_EQ(actionListTimer, 0);
    EXPECT_FLOAT_EQ(letterboxBarHeight, 0.0f);
    frameAfter(16);
    EXPECT_FLOAT_EQ(letterboxBarHeight, 0.75f);
    for (int i = 0; i < 100; ++i)
        frameAfter(16);
    EXPECT_FLOAT_EQ(letterboxBarHeight, 45.0f) << "grown to its height, and no further";
    gameState = 3;
    frameAfter(16);
    EXPECT_FLOAT_EQ(letterboxBarHeight, 45.0f) << "no object run while paused";

    actionListWallHitReady = 0;
    actionListRunOffReady = 0;
    levelScriptUnload();
    EXPECT_FALSE(actionListPlaying());
    EXPECT_LT(letterboxBarHeight, 0.0f);
    EXPECT_EQ(actionListWallHitReady, 1);
    EXPECT_EQ(actionListRunOffReady, 1);
    actionListPlay("");
    EXPECT_FALSE(actionListPlaying()) << "a list of no name does not start";

    objectDestroy(camera);
    EXPECT_EQ(activeCameraObject, nullptr);
    gameState = 2;
    tracedCalls().clear();
    frameAfter(16);
    EXPECT_EQ(cameraUpdates(), (std::vector<std::int32_t>{0, 1}));
}

// ---- the safe point -------------------------------------------------------------------

GenObject* victim;

void destroyVictimAndSelf(GenObject* object)
{
    objectDestroy(victim);
    objectDestroy(object);
    // The records stay valid, on the dead list, until the safe point.
    EXPECT_EQ(object->stateList, objectDeadList);
    EXPECT_EQ(victim->stateList, objectDeadList);
}

TEST_F(GameFrame, DestroyedObjectsAreReclaimedOnlyAtTheSafePoint)
{
    gameState = 2;
    victim = objectOnList(3, logList, "logList");
    GenObject* killer = objectOnList(3, destroyVictimAndSelf, "destroyVictimAndSelf");
    GenObject* bystander = objectOnList(3, logList, "logList");
    ASSERT_TRUE(victim && killer && bystander);
    listRuns().clear();
    frameAfter(16);
    // The killer runs first (newest first), so the victim never runs; the
    // object created before the killer still does.
    EXPECT_EQ(listRuns().size(), 1u);
    EXPECT_EQ(objectLiveCount(), 1);
    EXPECT_EQ(victim->stateList, 0) << "back in the pool";
    EXPECT_EQ(killer->stateList, 0);
    EXPECT_EQ(objectStateLists[3], bystander);
    EXPECT_EQ(bystander->stateNext, nullptr);
}

// ---- fast-forward ---------------------------------------------------------------------

std::int32_t stepRuns;
void countStep(GenObject*)
{
    ++stepRuns;
}

TEST_F(GameFrame, FastForwardIsCappedPerFrameAndCarriesOn)
{
    CarData player{}, opponent{};
    playerCar = &player;
    opponentCar = &opponent;
    gameState = 2;
    objectOnList(3, countStep, "countStep");
    fastForward = 1;
    stepRuns = 0;
    frameAfter(16);
    // The race's objects run once a fixed step, capped in one frame.
    EXPECT_EQ(stepRuns, fastForwardStepLimit);
    EXPECT_EQ(fastForward, 1) << "the cars are not done: it goes on next frame";

    // The loading screen is drawn once a frame, however many steps it holds.
    static std::int32_t draws;
    draws = 0;
    fastForwardDrawHook = [] { ++draws; };
    player.racePhase = 12;
    stepRuns = 0;
    frameAfter(16);
    EXPECT_EQ(stepRuns, fastForwardStepLimit) << "the opponent is still running";
    EXPECT_EQ(fastForward, 1);
    EXPECT_EQ(draws, 1);

    opponent.racePhase = 13;
    stepRuns = 0;
    frameAfter(16);
    EXPECT_EQ(stepRuns, 1) << "one fixed step finds both cars done";
    EXPECT_EQ(fastForward, 0);
    EXPECT_EQ(fastForwardDrawHook, nullptr);
    EXPECT_EQ(traced({"menuDrawWorldRecord"}).size(), 1u);
}

TEST_F(GameFrame, FastForwardWithoutAnOpponentEndsWithTheLocalCar)
{
    CarData player{};
    player.racePhase = 12;
    playerCar = &player;
    gameState = 2;
    fastForward = 1;
    const std::uint32_t before = frameCounter;
    frameAfter(16);
    EXPECT_EQ(fastForward, 0);
    EXPECT_EQ(frameCounter, before + 2) << "the frame and one fixed step";
}

TEST_F(GameFrame, FastForwardWithoutACarEnds)
{
    gameState = 2;
    fastForward = 1;
    frameAfter(16);
    EXPECT_EQ(fastForward, 0);
}

TEST_F(GameFrame, SkipRaceRunsTheRaceToItsEndOnTheFastForwardPath)
{
    CarData player{}, opponent{};
    playerCar = &player;
    opponentCar = &opponent;
    skipRaceWord = 1;
    gameState = 3;
    frameAfter(16);
    EXPECT_EQ(fastForward, 0) << "nothing runs on while the pause menu is open";
    EXPECT_EQ(skipRaceWord, 1);

    gameState = 2;
    frameAfter(16);
    EXPECT_EQ(fastForward, 1) << "the cars are still running";
    EXPECT_EQ(skipRaceWord, 1);

    player.racePhase = 13;
    opponent.racePhase = 12;
    frameAfter(16);
    EXPECT_EQ(fastForward, 0);
    EXPECT_EQ(skipRaceWord, 0);
    EXPECT_EQ(traced({"menuDrawWorldRecord"}).size(), 1u) << "the result recorder at the end of the race";
    frameAfter(16);
    EXPECT_EQ(fastForward, 0) << "a skip runs once";
}

// The cars' object, ending both runs once it has run 100 steps.
CarData* endingCars[2];
void runThenEnd(GenObject*)
{
    if (++stepRuns >= 100)
        endingCars[0]->racePhase = endingCars[1]->racePhase = 12;
}

// "Exit Spectator Mode" from a pause menu that came back to another state
// than racing: the race runs on its steps to its end all the same, and the
// skip ends; one asked for on the results page (paused) waits.
TEST_F(GameFrame, ASkipRunsTheRaceToItsEndWhateverStateTheRaceWasLeftIn)
{
    for (const std::int32_t left : {1, 4, 7}) {
        SCOPED_TRACE(left);
        resetGameGlobals();
        CarData player{}, opponent{};
        endingCars[0] = playerCar = &player;
        endingCars[1] = opponentCar = &opponent;
        objectOnList(3, runThenEnd, "runThenEnd");
        stepRuns = 0;
        skipRaceWord = 1;
        gameState = 3;
        frameAfter(16);
        EXPECT_EQ(stepRuns, 0) << "paused: nothing runs";
        gameState = left;
        for (int frame = 0; frame < 3 && skipRaceWord; ++frame)
            frameAfter(16);
        EXPECT_EQ(stepRuns, 100);
        EXPECT_EQ(skipRaceWord, 0);
        EXPECT_EQ(fastForward, 0);
        EXPECT_EQ(gameState, 2) << "the race ran on";
    }
}

TEST_F(GameFrame, TheResultRecorderRunsEveryFrameOnceBothRunsAreOver)
{
    CarData player{}, opponent{};
    playerCar = &player;
    opponentCar = &opponent;
    gameState = 2;
    player.racePhase = 12;
    opponent.racePhase = 11;
    frameAfter(16);
    EXPECT_TRUE(traced({"menuDrawWorldRecord"}).empty()) << "the opponent is still running";

    opponent.racePhase = 13;
    frameAfter(16);
    frameAfter(16);
    EXPECT_EQ(traced({"menuDrawWorldRecord"}).size(), 2u) << "before the results page, every frame";

    demoRaceActive = 1;
    frameAfter(16);
    demoRaceActive = 0;
    const std::int32_t level = levelNumber;
    levelNumber = 39;
    frameAfter(16);
    levelNumber = level;
    gameState = 3;
    frameAfter(16);
    EXPECT_EQ(traced({"menuDrawWorldRecord"}).size(), 2u)
        << "not in the demo race, not on a driver challenge (its results page settles it), not while paused";
}

TEST_F(GameFrame, ALostPadAsksForThePauseMenuWhenItGoesDuringARace)
{
    struct Step {
        std::int32_t state;
        std::uint8_t lost;
        std::int32_t request;
    } const steps[] = {
        {2, 0, 0}, {2, 1, 1}, {2, 1, 0},  // once when it goes, not every frame after
        {2, 0, 0}, {1, 1, 0},             // lost in the front end: no pause menu
        {2, 0, 0}, {2, 1, 1},
    };
    for (const Step& s : steps) {
        pauseRequest = 0;
        gameState = s.state;
        joystickDevice.lost = s.lost;
        frameAfter(16);
        EXPECT_EQ(pauseRequest, s.request) << "state " << s.state << " lost " << int(s.lost);
    }
    joystickDevice.lost = 0;
    frameAfter(16);
}

// ---- level transition and online service from the frame -------------------------------

// The lobby left running when online play is off: the match is left while
// the lobby still runs, then the lobby is shut down.
std::int32_t lobbyStateAtLeave = -1;

void recordLeave(const char* call, const char*, std::int32_t)
{
    if (std::string(call) == "NetMatch_Leave")
        lobbyStateAtLeave = NetLobby_GetState();
}

TEST_F(GameFrame, ALobbyLeftRunningOfflineIsShutDown)
{
    // Without back-end services the lobby stands at "not possible", no
    // network involved.
    NetLobbyBackend::GetInstance().CreateAccount("ann", "secret", "", false);
    ASSERT_EQ(NetLobby_GetState(), NetLobbyBackend::AccountNotPossible);
    callTraceHook = recordLeave;
    gameState = 1;
    frameAfter(16);
    EXPECT_EQ(lobbyStateAtLeave, NetLobbyBackend::AccountNotPossible);
    EXPECT_EQ(NetLobby_GetState(), NetLobbyBackend::Idle);
}

TEST_F(GameFrame, OnlineResultsMoveTheGameState)
{
    netOnline = 1;
    netLobbyConnectionCheck = [] { return true; };
    for (auto [match, state] : {std::pair{3, 9}, std::pair{4, 9}, std::pair{5, 2}, std::pair{1, 1}}) {
        gameState = 1;
        netMatchState = match;
        frameAfter(16);
        EXPECT_EQ(gameState, state) << match;
    }
    netOnline = 0;
    netLobbyConnectionCheck = &NetLobby_Tick;
    netLobbyConnected = 0;
}

}  // namespace
