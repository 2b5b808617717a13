// Seeded sessions of random keys: the game driven from a known place (a
// race, a quick race's tuning page, the career page, the race page) by keys
// drawn at random, through menus, races, the pause menu, replays, careers
// and tuning, then ended at its frame limit. Each run must end cleanly: exit
// code 0, no thread left, no sanitizer report, no hang.
//
// The six sessions' seeds are fixed; ZEPT_SOAK_SEED=N moves them to N..N+5
// and ZEPT_SOAK_FRAMES=F plays F random frames a session instead of the
// default, for longer runs by hand. A failed session names its seed, and its
// key scripts are left in the test's folder (runN.keys).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

constexpr int sessions = 6;
constexpr std::uint32_t defaultFirstSeed = 57;
constexpr int defaultFrames = 6000;

// A run starts at one of these places; its random keys take it from there.
const char* const startNames[] = {"race", "tuning", "career", "racePage"};

std::string toStart(int start, int carClass)
{
    switch (start) {
    case 0:
        return scenario::toQuickRace(carClass) + "wait state value=2 within 900\n";
    case 1:
        return scenario::toQuickTuningPage(carClass);
    case 2:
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
    // Runs of a few thousand frames each, from a new place each time. A run
    // the keys end early through the game's own Quit still counts its frames;
    // the next run goes on from a new place.
    int played = 0;
    int races = 0;
    int earlyQuits = 0;
    for (int run = 1; played < frames; ++run) {
        const int start = static_cast<int>(random() % 4);
        const int carClass = static_cast<int>(random() % 3);
        const int runFrames = std::min(3000, frames - played);
        // The script's own quit ends the run once its keys are up.
        const std::string script = toStart(start, carClass) + randomKeys(random, runFrames) + "quit\n";
        const Outcome outcome = game.run(script, {.frames = 1000000});
        const std::string where =
            "seed " + std::to_string(seed) + ", run " + std::to_string(run) + " from the " + startNames[start];
        ASSERT_FALSE(outcome.timedOut) << where << "\n" << outcome.describe();
        ASSERT_EQ(outcome.exitCode, 0) << where << "\n" << outcome.describe();
        ASSERT_EQ(outcome.sanitizerReport(), "") << where;
        ASSERT_EQ(outcome.find("scriptTimeout"), nullptr) << where << ": the route did not arrive\n"
                                                         << outcome.describe();
        const auto* exit = outcome.find("exit");
        ASSERT_NE(exit, nullptr) << where << "\n" << outcome.describe();
        const std::string* threads = exit->field("threads");
        EXPECT_TRUE(threads && *threads == "1") << where << ": threads left at the exit";
        races += static_cast<int>(outcome.all("state", {{"value", "2"}}).size());
        if (outcome.find("scriptUnfinished"))
            ++earlyQuits;
        played += std::max(1, exit->frame);
    }
    // Shown in the test's XML output: how far the keys went.
    RecordProperty("races", races);
    RecordProperty("earlyQuits", earlyQuits);
}

INSTANTIATE_TEST_SUITE_P(Seeded, Soak, ::testing::Range(0, sessions),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Session" + std::to_string(info.param + 1);
                         });

}  // namespace
