// Seeded sessions of random keys: the game taken to a known place (a race,
// a replay after a race, a quick race's tuning page, the career page, the
// race page) and driven from there by keys drawn at random, through menus,
// races, the pause menu, replays, careers and tuning, until its script's
// quit. Each run must end cleanly: exit code 0, no thread left, no sanitizer
// report, no hang.
//
// The six sessions' seeds are fixed; ZEPT_SOAK_SEED=N moves them to N..N+5
// and ZEPT_SOAK_FRAMES=F plays F random frames a session instead of the
// default, for longer runs by hand. A failed run names its seed; with
// ZEPT_SCENARIO_KEEP=1 its key scripts stay in the test's folder (runN.keys).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "scenarios/key_driving.h"
#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

constexpr int sessions = 6;
constexpr std::uint32_t defaultFirstSeed = 57;
constexpr int defaultFrames = 4000;  // random keys' frames a session
constexpr int runFrames = 1000;

// A run starts at one of these places; its random keys take it from there.
// Races weigh most: a session crosses several.
const char* const startNames[] = {"race", "race", "replay", "replay", "tuning page", "career page", "race page"};
constexpr int startCount = sizeof startNames / sizeof startNames[0];

std::string toStart(int start, int carClass)
{
    switch (start) {
    case 0:
    case 1:
        return scenario::toQuickRace(carClass) + "wait state value=2 within 900\n";
    case 2:
    case 3:
        // A Top Fuel run to a stop, then its replay from the results page.
        return scenario::toQuickRace(0) + "wait state value=2 within 900\n" + scenario::fuelCarToTheGreen +
               scenario::fuelCarRunToAStop + "wait pageReady set=results within 3000\n+30 R\nwait replay playing=1\n";
    case 4:
        return scenario::toQuickTuningPage(carClass);
    case 5:
        return scenario::toCareerPage;
    default:
        return scenario::toRacePage;
    }
}

long environmentNumber(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value > 0 ? value : fallback;
}

// The keys a player presses, weighted: the car's and the menus' own. Escape
// is rarer so a race is often left to run its course.
struct Key {
    const char* name;
    int weight;
};
const Key keys[] = {
    {"Up", 14},   {"Down", 12}, {"Left", 6},  {"Right", 6},       {"Return", 12}, {"Escape", 3},
    {"Space", 6}, {"R", 3},     {"Q", 2},     {"Left Shift", 3},  {"Tab", 1},     {"A", 1},
};

// Random key lines for about `frames` frames: presses and holds, a few
// frames to a couple of seconds apart. Raw engine output only, so a seed
// gives the same keys with any standard library.
std::string randomKeys(std::mt19937& random, int frames)
{
    int total = 0;
    for (const Key& key : keys)
        total += key.weight;
    std::string script;
    int played = 0;
    while (played < frames) {
        int pick = static_cast<int>(random() % static_cast<std::uint32_t>(total));
        const Key* key = keys;
        while (pick >= key->weight)
            pick -= (key++)->weight;
        const int gap = 3 + static_cast<int>(random() % 90);
        played += gap;
        if (random() % 4 == 0) {
            const int hold = 10 + static_cast<int>(random() % 300);
            script += "+" + std::to_string(gap) + "-" + std::to_string(gap + hold) + " " + key->name + "\n";
        } else {
            script += "+" + std::to_string(gap) + " " + key->name + "\n";
        }
    }
    return script;
}

class Soak : public ::testing::TestWithParam<int> {};

TEST_P(Soak, RandomKeysFromKnownPlacesEndCleanly)
{
    const auto seed = static_cast<std::uint32_t>(environmentNumber("ZEPT_SOAK_SEED", defaultFirstSeed)) +
                      static_cast<std::uint32_t>(GetParam());
    const int frames = static_cast<int>(environmentNumber("ZEPT_SOAK_FRAMES", defaultFrames));
    std::mt19937 random(seed);
    Game game;
    // Runs of a thousand frames of random keys each, from a new place each
    // time. A run the keys end early through the game's own Quit counts none
    // of its frames: the next run starts again.
    int played = 0;
    int runs = 0;
    int races = 0;
    int replays = 0;
    int pauses = 0;
    int earlyQuits = 0;
    while (played < frames) {
        ASSERT_LT(earlyQuits, 2 * frames / runFrames + 2) << "seed " << seed << ": the keys keep quitting";
        ++runs;
        const int start = static_cast<int>(random() % startCount);
        const int carClass = static_cast<int>(random() % 3);
        // The script's own quit ends the run once its keys are up.
        const std::string script = toStart(start, carClass) + randomKeys(random, runFrames) + "quit\n";
        const Outcome outcome = game.run(script, {.frames = 1000000});
        const std::string where =
            "seed " + std::to_string(seed) + ", run " + std::to_string(runs) + " from the " + startNames[start];
        ASSERT_FALSE(outcome.timedOut) << where << "\n" << outcome.describe();
        ASSERT_EQ(outcome.exitCode, 0) << where << "\n" << outcome.describe();
        ASSERT_EQ(outcome.sanitizerReport(), "") << where;
        ASSERT_EQ(outcome.find("scriptTimeout"), nullptr) << where << ": the route did not arrive\n"
                                                         << outcome.describe();
        const auto* exit = outcome.find("exit");
        ASSERT_NE(exit, nullptr) << where << "\n" << outcome.describe();
        const std::string* threads = exit->field("threads");
        EXPECT_TRUE(threads && *threads == "1") << where << ": threads left at the exit\n" << outcome.describe();
        races += static_cast<int>(outcome.all("state", {{"value", "2"}}).size());
        replays += static_cast<int>(outcome.all("replay", {{"playing", "1"}}).size());
        pauses += static_cast<int>(outcome.all("pageReady", {{"set", "pause"}}).size());
        if (outcome.find("scriptUnfinished"))
            ++earlyQuits;
        else
            played += runFrames;
    }
    // In the test's XML output: how far the keys went.
    RecordProperty("runs", runs);
    RecordProperty("races", races);
    RecordProperty("replays", replays);
    RecordProperty("pauseMenus", pauses);
    RecordProperty("earlyQuits", earlyQuits);
}

INSTANTIATE_TEST_SUITE_P(Seeded, Soak, ::testing::Range(0, sessions),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Session" + std::to_string(info.param + 1);
                         });

}  // namespace
