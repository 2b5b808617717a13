// Two games and the back end over a slow, lossy line: the host's every
// datagram, in and out, takes 300 +/- 120 ms and one in seven is lost (so
// its line to the back end and to the other game is that line both ways).
// Account creation, login, match, race and both reports booked; nobody is
// told of a loss that did not happen, and neither terminal says anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scenarios/key_driving.h"
#include "scenarios/online_routes.h"
#include "scenarios/scenario.h"
#include "services/backend_process.h"

namespace {

using scenario::Game;
using scenario::Outcome;
using scenario::boxesAfter;
using scenario::field;
using scenario::hostMatch;
using scenario::hostToRace;
using scenario::joinMatch;
using scenario::settingsFor;
using scenario::toOnlineMain;
using scenario::toRace;

// 180 ms and up to 240 ms more each way: 300 +/- 120, reordered.
const char* const slowLine =
    "OnlineEmulateLatency=180\nOnlineEmulateJitter=240\nOnlineEmulateLoss=0.15\nOnlineEmulateIncoming=1\n";

// The route to the green with the brake let go later: a slower start.
std::string lateToTheGreen()
{
    std::string route = scenario::fuelCarToTheGreen;
    const std::string release = "release +12 Down";
    route.replace(route.find(release), release.size(), "release +45 Down");
    return route;
}

// The results page once the back end has booked the final report, which
// may come before the page or after it (F13 is bound to nothing).
const char* const bookedAndOn = R"(
wait pageReady set=results within 3000
+30 F13 until netReport final=1 end=recorded within 120s
+60 Return          # continue
)";

TEST(Online, ASlowLossyLineToTheBackEndAndTheOtherGameIsNeverCalledLost)
{
    Game dir;
    const std::filesystem::path database = dir.dir().parent_path() / "backend.db";
    servicestest::BackEndProcess server{database.string()};
    ASSERT_TRUE(server.Start());
    Game& host = dir;
    Game joiner;
    host.writeSettings(settingsFor(server) + slowLine);
    joiner.writeSettings(settingsFor(server));
    host.start(toOnlineMain("hosta") + hostMatch("main", "") + hostToRace + toRace +
                   scenario::fuelCarToTheGreen + scenario::fuelCarRunToAStop + bookedAndOn +
                   "wait pageReady set=onlinePlay id=ABDE06 within 3000\nquit\n",
               {.frames = 40000});
    ASSERT_TRUE(host.waitFor("matchPanel", {{"state", "1"}}, 300)) << host.finish(5).describe();
    joiner.start(toOnlineMain("joinb") + joinMatch + toRace + lateToTheGreen() + scenario::fuelCarRunToAStop +
                     bookedAndOn + "wait pageReady set=onlineMain id=ABDE5D within 600\nquit\n",
                 {.frames = 40000});
    const Outcome joined = joiner.finish(600);
    const Outcome hosted = host.finish(180);
    ASSERT_TRUE(hosted.completed()) << hosted.describe() << "\n--- the joiner:\n" << joined.describe();
    ASSERT_TRUE(joined.completed()) << joined.describe() << "\n--- the host:\n" << hosted.describe();
    for (const Outcome* run : {&hosted, &joined}) {
        EXPECT_EQ(run->find("netBackEndLost"), nullptr) << run->describe();
        EXPECT_EQ(run->find("netOpponentLost"), nullptr) << run->describe();
        EXPECT_NE(run->find("netRace", {{"remote", "4"}}), nullptr) << run->describe();
        EXPECT_EQ(boxesAfter(*run, run->find("state", {{"value", "2"}})), std::vector<std::string>{})
            << run->describe();
        // A quiet terminal: the layer's warnings go to the debugger output.
        EXPECT_EQ(run->output, "") << "stdout and stderr";
    }
    for (const char* name : {"et", "speed", "rt", "winner"})
        EXPECT_EQ(field(hosted.find("slip", {{"lane", "0"}}), name), field(joined.find("slip", {{"lane", "1"}}), name))
            << name << "\n" << hosted.describe() << joined.describe();
    // Both racers booked, each from its own report.
    const std::string gathering = field(joined.find("netJoin"), "gathering");
    ASSERT_FALSE(gathering.empty());
    const auto booked = scenario::storeRows(
        database.string(), "SELECT subject, reporter FROM reports WHERE gathering = " + gathering + " ORDER BY subject");
    EXPECT_EQ(booked, (std::vector<std::vector<std::int64_t>>{{1000, 1000}, {1001, 1001}}));
}

}  // namespace
