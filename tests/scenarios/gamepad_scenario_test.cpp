// A gamepad on the first player's channel, as a player with a pad has it:
// a race driven with the keys rumbles the pad with the engine, from the
// staging lanes to the finish without a break, at any frame rate, and the
// pause menu stills it. The pad is the platform layer's virtual gamepad,
// whose motors write each change to the event log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "scenarios/key_driving.h"
#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

struct Motors {
    int frame;
    unsigned large;
    unsigned small;
};

// The virtual gamepad's motors as they changed, in order; with asked, the
// changes the game asked of channel 0 (the motors also stop by themselves
// when a hold runs out between two frames a loaded machine ran far apart).
std::vector<Motors> motorChanges(const Outcome& run, bool asked = false)
{
    std::vector<Motors> changes;
    for (const Event& event : run.events) {
        const std::string* text = event.kind == "debug" ? event.field("text") : nullptr;
        Motors m{event.frame, 0, 0};
        const char* format = asked ? "Rumble asked on channel 0: large %u, small %u"
                                   : "Virtual gamepad rumble: large %u, small %u";
        if (text && std::sscanf(text->c_str(), format, &m.large, &m.small) == 2)
            changes.push_back(m);
    }
    return changes;
}

const int rates[] = {60, 144};

TEST(Gamepad, AGamepadOnTheFirstChannelRumblesWithTheRaceAndStopsInThePause)
{
    // Driven by time: staged by the rookie's assist, off as the tree comes
    // down, full throttle to the finish, where the pause menu opens.
    const std::string script = scenario::toQuickRace() + "wait state value=2\n" +
                               scenario::fuelCarToCreepByTime("BURNOUT_STRAIGHT") + R"(
wait prompt lane=0 id=STOP
+0.167s-33s Down
wait prompt lane=0 id=NONE
release +0.2s Down
+0s-50s Up
wait prompt lane=0 id=CHUTE_!
release +0.12s Up
+10 Escape          # the pause menu, at speed
wait pageReady set=pause
+30 quit
)";
    for (const int rate : rates) {
        SCOPED_TRACE(testing::Message() << rate << " frames a second");
        Game game;
        scenario::Options options;
        options.frames = 6000 * rate / 60;
        options.extra = {"--virtual-gamepad", "--virtual-fps", std::to_string(rate)};
        const Outcome run = game.run(script, options);
        ASSERT_TRUE(run.completed()) << run.describe();
        EXPECT_NE(run.debugText().find("Setup 1 steering wheel(s) OK."), std::string::npos) << run.debugText();
        EXPECT_EQ(run.debugText().find("ERROR: Failed"), std::string::npos) << "no force is played on the pad\n"
                                                                              << run.debugText();

        const Event* racing = run.find("state", {{"value", "2"}});
        const Event* launched = run.find("prompt", {{"lane", "0"}, {"id", "NONE"}});
        const Event* finished = run.find("prompt", {{"lane", "0"}, {"id", "CHUTE_!"}});
        const Event* paused = run.find("pageReady", {{"set", "pause"}});
        ASSERT_TRUE(racing && launched && finished && paused) << run.describe();
        const std::vector<Motors> changes = motorChanges(run);
        ASSERT_FALSE(changes.empty()) << "the pad never rumbled\n" << run.describe();
        EXPECT_GE(changes.front().frame, racing->frame) << "the menus ask no rumble";
        // Full throttle down the strip, from half a second after the car
        // leaves: the engine's rumble near the top of the large motor, never
        // still while the car runs.
        unsigned largest = 0;
        unsigned least = 65535;
        for (const Motors& m : motorChanges(run, true)) {
            if (m.frame >= launched->frame + rate / 2 && m.frame <= finished->frame) {
                largest = std::max(largest, m.large);
                least = std::min(least, m.large);
            }
        }
        EXPECT_GT(largest, 50000u);
        EXPECT_GT(least, 20000u);
        EXPECT_GT(changes.back().frame, finished->frame);
        EXPECT_EQ(changes.back().large, 0u) << "the pause stills the pad";
        EXPECT_EQ(changes.back().small, 0u);
    }
}

}  // namespace
