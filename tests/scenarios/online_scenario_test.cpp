// Two games race each other through zept-backend, each a real program in a
// game directory of its own, driven by key scripts as players drive them:
// accounts made and logged in from the menus; one game hosts from the match
// browser (class and car, the hosting page with the match's name, the match
// panel), the other chooses its car, finds the match in the browser and joins
// it; both race on the host's track. A game killed in the race is noticed
// by the other within the session's time-out.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <vector>
#include <string>

#include "png/png_file.h"
#include "scenarios/scenario.h"
#include "services/backend_process.h"
#include "support/golden.h"

namespace {

using scenario::Game;
using scenario::Outcome;

std::string settingsFor(const servicestest::BackEndProcess& server)
{
    return "[ZEPT Kestrelmoor]\nResolution=0\nFullScreen=0\nOnlineHost=127.0.0.1:" +
           std::to_string(server.AuthPort()) + "\n";
}

// Keys that type a text into the focused field (letters come out in lower
// case), opened and closed with Return.
std::string typed(const std::string& text)
{
    std::string keys = "+10 Return\n";
    for (char c : text)
        keys += std::string("+4 ") + static_cast<char>(std::toupper(static_cast<unsigned char>(c))) + "\n";
    return keys + "+6 Return\n";
}

// Title page to the online main menu: a new account made and logged in.
std::string toOnlineMain(const std::string& user)
{
    std::string script = R"(
wait pageReady set=main id=ABDE09
+10 Return
wait pageReady set=main id=ABDE00
+10 Return
wait pageReady set=main id=ABDE23
+10 Down
+10 Down
+10 Down
+10 Return          # online: the login page
wait pageReady set=main id=ABDE5A
+10 Down
+6 Down
+6 Down
+6 Down
+6 Return          # new account
wait pageReady set=main id=ABDE5B
)";
    script += typed(user) + "+6 Down\n" + typed("pw12") + "+6 Down\n" + typed("pw12") + "+6 Down\n" + typed(user + ".e") +
              "+6 Down\n+6 Return\n";
    script += R"(wait msgbox kind=1 within 3000
+10 Return          # "Account created successfully."
wait pageReady set=main id=ABDE5A
+10 Up
+6 Return          # login
wait pageReady set=main id=ABDE5C within 3000
)";
    return script;
}

// Online main menu to the match panel of a hosted match named "match", in
// Funny Car; the hosting page's picture is taken.
std::string hostMatch(const std::string& set, const std::string& picture, bool inBrowser = false)
{
    // Create is taken once the browser's first search has ended.
    std::string script =
        inBrowser ? "" : "+10 Return\nwait pageReady set=" + set + " id=ABDE5D within 600\nwait netBrowser within 3000\n";
    script += "+30 C\nwait pageReady set=" + set + " id=ABDE49\n+10 Down\n+10 Return\n";
    script += "wait pageReady set=" + set + " id=ABDE43\n+10 Right\n+30 Return\n";
    script += R"(wait menuSet name=onlinePlay within 900
wait pageReady set=onlinePlay id=ABDE06
+10 Return          # the track: the hosting page
wait pageReady set=onlinePlay id=ABDE46 within 600
)";
    script += typed("match");
    if (!picture.empty()) {
        // The conditions are drawn at random: a day without clouds for the
        // picture (the password row is passed while it is off), then the
        // focus back on the name.
        script += "+6 Down\n+6 Down\n+6 Right\n+6 Down\n+6 Left\n+6 Left\n+6 Left\n+6 Up\n+6 Up\n+6 Up\n";
        script += "+20 screenshot " + picture + "\n";
    }
    for (int i = 0; i < 10; ++i)
        script += "+6 Down\n";
    script += "+6 Return          # confirm: the match panel\nwait matchPanel state=1 within 3000\n";
    return script;
}

// The match panel's start (the host's) or its wait (the joiner's) to the race.
const char* const toRace = R"(
wait pageReady set=onlinePlay id=ABDE47 within 40000
+10 Return
+30 Left
+10 Return          # race start: "yes"
wait state value=2 within 6000
)";

const char* const hostToRace = R"(
wait matchPanel state=5 within 40000
+30 Return          # start
)";

// Online main menu: a car chosen, then the browser, the host's match joined.
const char* const joinMatch = R"(
+10 Down
+10 Return          # options: the class and car to race with
wait pageReady set=main id=ABDE49
+10 Down
+10 Return
wait pageReady set=main id=ABDE43
+10 Left
+30 Return
wait pageReady set=main id=ABDE5C
+10 Up
+10 Return          # play: the browser
wait netBrowser
+30 R
wait netBrowser matches=1 within 3000
+10 Down
+10 J
wait netJoin
wait matchPanel state=10 within 3000
)";

std::string field(const Event* event, const char* name)
{
    const std::string* value = event ? event->field(name) : nullptr;
    return value ? *value : "";
}

int count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(Online, TwoGamesRaceOnTheHostsTrackAndAGameKilledInTheRaceIsNoticedByTheOther)
{
    Game dir;  // keeps the back end's files with the first game's
    servicestest::BackEndProcess server{(dir.dir().parent_path() / "backend.db").string()};
    ASSERT_TRUE(server.Start());
    Game& host = dir;
    Game joiner;
    host.writeSettings(settingsFor(server));
    joiner.writeSettings(settingsFor(server));

    const std::string hostScript = toOnlineMain("hosta") + hostMatch("main", "online_hosting.png") +
                                   "+90 screenshot online_panel.png\n" + hostToRace +
                                   toRace + R"(
wait netOpponentLost within 40000
quit
)";
    host.start(hostScript, {.frames = 120000});
    ASSERT_TRUE(host.waitFor("matchPanel", {{"state", "1"}}, 120));

    joiner.start(toOnlineMain("joinb") + joinMatch + toRace + "+100000 screenshot never.png\nquit\n",
                 {.frames = 200000});
    ASSERT_TRUE(joiner.waitFor("state", {{"value", "2"}}, 180)) << joiner.finish(5).describe();
    ASSERT_TRUE(host.waitFor("state", {{"value", "2"}}, 60));

    // Kept in step: each sees the other's car arrive in the race.
    joiner.kill();
    const auto killed = std::chrono::steady_clock::now();
    // Noticed within the session's end-point time-out (30 s) and a margin.
    ASSERT_TRUE(host.waitFor("netOpponentLost", {}, 90));
    const auto noticed = std::chrono::steady_clock::now();
    if (!scenario::sanitized())
        EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(noticed - killed).count(), 45);

    const Outcome run = host.finish(300);
    ASSERT_TRUE(run.completed()) << run.describe();
    // The hosting page with its conditions held, and the match panel waiting
    // for a challenger.
    for (const char* picture : {"online_hosting", "online_panel"}) {
        unsigned width = 0, height = 0;
        std::vector<std::uint8_t> rgba;
        std::string why;
        ASSERT_TRUE(pngReadRgba(host.file(std::string(picture) + ".png").string(), width, height, rgba, &why)) << why;
        EXPECT_TRUE(matchesGolden(std::string("page_") + picture + "_640", width, height, rgba, 6, width * height / 2000));
    }
    EXPECT_NE(run.find("netOpponentLost"), nullptr) << run.describe();
    // The first race's initial reports went once, for both racers.
    EXPECT_EQ(count(run.output, "Host reporting Initial Stats"), 2) << run.output;

    const Outcome joined = joiner.finish(5);
    const Event* join = joined.find("netJoin");
    ASSERT_NE(join, nullptr) << joined.describe();
    // The joiner raced on the host's level, in the car it chose; the host saw
    // that car in its other lane.
    const Event* hostRace = run.find("levelLoad", {{"mode", "1"}, {"state", "1"}}, run.find("matchPanel", {{"state", "5"}}));
    const Event* joinRace = joined.find("levelLoad", {{"mode", "1"}, {"state", "1"}}, join);
    ASSERT_NE(hostRace, nullptr) << run.describe();
    ASSERT_NE(joinRace, nullptr) << joined.describe();
    EXPECT_NE(field(hostRace, "level"), "0");
    EXPECT_EQ(field(hostRace, "level"), field(joinRace, "level"));
    const Event* joinerCar = joined.find("car", {{"lane", "0"}}, joinRace);
    const Event* hostLane1 = run.find("car", {{"lane", "1"}}, hostRace);
    ASSERT_NE(joinerCar, nullptr);
    ASSERT_NE(hostLane1, nullptr);
    EXPECT_EQ(field(joinerCar, "driver"), field(hostLane1, "driver"));
    EXPECT_EQ(joined.sanitizerReport(), "");
}

}  // namespace
