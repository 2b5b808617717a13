// The harness's word on a game it had to kill at its time-out: a game left
// stopped by a signal is told apart from one that runs on but logs nothing,
// with each of its threads and how long its log had been silent, so that a
// game found silent on a loaded machine says why.
#include <gtest/gtest.h>

#include <string>

#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

TEST(ScenarioHarness, AGameKilledAtItsTimeOutIsDescribedAsItStood)
{
    struct Case {
        const char* name;
        bool stopped;
    };
    for (const Case& c : {Case{"stopped", true}, Case{"idling", false}}) {
        SCOPED_TRACE(c.name);
        Game game;
        // Nothing logs "never": the run idles on the title page.
        game.start("wait pageReady set=main id=ABDE09\nwait never within 600s\n");
        ASSERT_TRUE(game.waitFor("pageReady", {{"set", "main"}, {"id", "ABDE09"}}, 120));
        if (c.stopped)
            game.stop();
        const Outcome run = game.finish(1);
        ASSERT_TRUE(run.timedOut) << run.describe();
        const std::string& state = run.stateAtKill;
        EXPECT_EQ(state.find("process ") == 0 && state.find("stopped by a signal (T)") == state.find(':') + 2,
                  c.stopped)
            << state;
        EXPECT_NE(state.find(", its log silent for "), std::string::npos) << state;
        // The main thread is named after the program.
        EXPECT_NE(state.find(" zept: "), std::string::npos) << state;
        EXPECT_NE(run.describe().find("--- when it was killed:\n" + state), std::string::npos);
    }
}

}  // namespace
