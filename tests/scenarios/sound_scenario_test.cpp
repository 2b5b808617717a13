// What a player hears in a quick race, read from the program's own output:
// the announcer never asks for sample 0, the results page does not ask for
// a menu sound every frame, the sound files load without a refusal, and the
// sound device is closed at exit; a machine without a sound device is told
// so once.
#include <gtest/gtest.h>

#include <string>

#include "scenarios/key_driving.h"
#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

TEST(Sound, ARaceToItsResultsPageAsksForNoMissingSoundsOverAndOverAndClosesTheDeviceAtExit)
{
    Game game;
    // A Funny Car on the first track, where the player drives a run with the
    // keys and stops past the finish.
    const std::string script = scenario::toQuickRace() + scenario::fuelCarToTheGreen + scenario::fuelCarRunToAStop + R"(
wait page set=results within 2000
+60 Return
quit
)";
    const Outcome run = game.run(script, {.frames = 7000});
    ASSERT_TRUE(run.completed()) << run.describe();
    ASSERT_NE(run.find("page", {{"set", "results"}}), nullptr) << run.describe();
    ASSERT_NE(run.find("exit", {{"code", "0"}}), nullptr) << run.describe();
    // The race set has no menu landing sound; its images must not ask for
    // it every frame.
    EXPECT_LE(count(run.debugText(), "is not loaded ID:106 "), 1u) << run.describe();
    // The announcer's comments: every word a phrase or a pause.
    EXPECT_EQ(count(run.debugText(), "is not loaded ID:0 "), 0u) << run.describe();
    // Our content is mono PCM throughout: no refusal, no message box.
    EXPECT_EQ(count(run.debugText(), "message box:"), 0u) << run.describe();
    EXPECT_EQ(run.find("error", {{"source", "sound"}}), nullptr) << run.describe();
    EXPECT_EQ(count(run.output, "device not closed"), 0u) << run.describe();
}

// No sound device on the machine: the start says so once, and the menus and
// a race run on without sound.
TEST(Sound, WithoutAnAudioDeviceOneBoxSaysSoAndTheGameRunsOnSilent)
{
    Game game;
    const std::string script = scenario::toQuickRace() + R"(
wait phase lane=1 phase=3 within 2000
quit
)";
    const Outcome run = game.run(script, {.frames = 4000,
                                          .environment = {"SDL_AUDIODRIVER=nodevice", "ALSOFT_DRIVERS=nodevice"}});
    ASSERT_TRUE(run.completed()) << run.describe();
    EXPECT_EQ(count(run.debugText(), "message box:"), 1u) << run.describe();
    EXPECT_EQ(count(run.debugText(), "message box: DirectSound Sample: Error initializing DirectSound."), 1u);
    EXPECT_EQ(run.all("error", {{"source", "sound"}}).size(), 1u) << run.describe();
    // The race runs: the computer's car rolls up to the line.
    EXPECT_NE(run.find("levelLoad", {{"mode", "1"}, {"state", "2"}}), nullptr) << run.describe();
    EXPECT_NE(run.find("phase", {{"lane", "1"}, {"phase", "3"}}), nullptr) << run.describe();
}

}  // namespace
