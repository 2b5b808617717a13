// The game trusts the back end it first made an account with: the first
// account creation writes the back end's key into ZEPT.ini, and a game whose
// settings name another key refuses to seal a new account's key for the back
// end it reaches, telling the player so. A player logged in leaves online
// play from the online main menu by its back, once he confirms. A game
// killed while logged in logs in again at once when started again, with
// the token its device was given, while a new device on its address is
// told how long to wait. A back end killed while a game logs in or makes an
// account is told in seconds, in the words every online page uses, and the
// page keeps what the player typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scenarios/online_routes.h"
#include "scenarios/scenario.h"
#include "services/backend_process.h"

namespace {

using scenario::Game;
using scenario::Outcome;

std::string settingsFor(const servicestest::BackEndProcess& server, const std::string& key)
{
    std::string text = "[ZEPT Kestrelmoor]\nResolution=0\nFullScreen=0\nOnlineHost=127.0.0.1:" +
                       std::to_string(server.AuthPort()) + "\n";
    if (!key.empty())
        text += "OnlineHostKey=" + key + "\n";
    return text;
}

using scenario::typed;

// Title page to the new-account page, the account asked for, the answer's box.
std::string createAccount(const std::string& user)
{
    std::string script = scenario::toNewAccountPage();
    script += typed(user) + "+6 Down\n" + typed("pw12") + "+6 Down\n" + typed("pw12") + "+6 Down\n+6 Down\n+6 Return\n";
    return script + "wait msgbox kind=1 within 60s\n+30 Return\nquit\n";
}

std::string settingOf(const Game& game, const std::string& key)
{
    std::ifstream in(game.file("ZEPT.ini"));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return "";
}

TEST(OnlineAccount, TheFirstAccountPinsTheBackEndsKeyAndAnotherKeyIsRefused)
{
    Game game;
    servicestest::BackEndProcess server{(game.dir().parent_path() / "account-backend.db").string()};
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(server.Key().size(), 64u);

    game.writeSettings(settingsFor(server, ""));
    const Outcome first = game.run(createAccount("pinna"), {.frames = 6000});
    ASSERT_TRUE(first.completed()) << first.describe();
    EXPECT_NE(first.find("msgbox", {{"text", "Account created successfully."}}), nullptr) << first.describe();
    EXPECT_EQ(settingOf(game, "OnlineHostKey"), server.Key());
    EXPECT_EQ(first.sanitizerReport(), "");

    // Another key pinned: the back end reached is not the one the game knows.
    const std::string other(64, 'a');
    game.writeSettings(settingsFor(server, other));
    const Outcome second = game.run(createAccount("pinnb"), {.frames = 6000});
    ASSERT_TRUE(second.completed()) << second.describe();
    EXPECT_NE(second.find("msgbox", {{"text", "Connection has been cancelled due to an encryption failure."}}), nullptr)
        << second.describe();
    EXPECT_EQ(second.find("msgbox", {{"text", "Account created successfully."}}), nullptr);
    EXPECT_EQ(settingOf(game, "OnlineHostKey"), other) << "a pinned key is never replaced";
    EXPECT_EQ(second.sanitizerReport(), "");
}

// Killed (SIGKILL) while logged in: no logout, its connections left open on
// the back end as a crash leaves them. Meanwhile another copy of the game, a
// device new to the account, on the same address, tries three wrong
// passwords and then the right one: it is told, in words, how long to wait.
// Started again, the first game logs in at once, on that very address: the
// new login ends the dead session (before, the back end refused the account
// as online until the dead connection's silence ran out, about a minute),
// and the token its first login kept in its save folder puts it past the
// address's and the account's wait.
TEST(OnlineAccount, AGameKilledWhileLoggedInLogsInAgainAtOnceWhileANewDeviceIsToldToWait)
{
    Game game;
    servicestest::BackEndProcess server{(game.dir().parent_path() / "crash-backend.db").string(),
                                        {"--guess-delay", "30000", "--guess-delay-max", "60000"}};
    ASSERT_TRUE(server.Start());
    game.writeSettings(settingsFor(server, ""));
    game.start(scenario::toOnlineMain("phoenix") + "wait never within 600s\n", {.frames = 60000});
    ASSERT_TRUE(game.waitFor("pageReady", {{"set", "main"}, {"id", "ABDE5C"}}, 240)) << game.finish(5).describe();
    game.kill();
    const Outcome killed = game.finish(10);
    EXPECT_EQ(killed.sanitizerReport(), "");
    const std::filesystem::path tokens = game.file("SavedGames/Online/devices.txt");
    ASSERT_TRUE(std::filesystem::exists(tokens)) << killed.describe();
    const auto kept = std::filesystem::file_size(tokens);

    // Title, main menu, the race page, the login page.
    const std::string toLogin = R"(
wait pageReady set=main id=ABDE09
+10 Return
wait pageReady set=main id=ABDE00
+10 Return
wait pageReady set=main id=ABDE23
)" + std::string(scenario::racePageToLogin);

    // The new device: three wrong passwords, each box answered, then the
    // right one.
    Game other;
    other.writeSettings(settingsFor(server, ""));
    std::string tries = toLogin + scenario::retyped("phoenix") + "+6 Down\n" + scenario::retyped("wrong1") +
                        "+6 Down\n+6 Down\n+6 Return\nwait msgbox kind=1 within 60s\n+30 Return\n";
    for (const char* password : {"wrong2", "wrong3", "pw12"})
        tries += "+6 Up\n+6 Up\n" + scenario::retyped(password) +
                 "+6 Down\n+6 Down\n+6 Return\nwait msgbox kind=1 within 60s\n+30 Return\n";
    const Outcome told = other.run(tries + "+30 quit\n", {.frames = 20000});
    ASSERT_TRUE(told.completed()) << told.describe();
    EXPECT_EQ(told.all("msgbox", {{"text", "The password you have entered is not valid. Please make sure you have "
                                           "entered it correctly and try again."}})
                  .size(),
              3u)
        << told.describe();
    const std::string wait = "Too many wrong passwords have been tried for this account or from your address. "
                             "Please try again in ";
    EXPECT_TRUE(told.find("msgbox", {{"text", wait + "30 seconds."}}) ||
                told.find("msgbox", {{"text", wait + "29 seconds."}}))
        << told.describe();
    EXPECT_EQ(told.find("msgbox", {{"text", "Logged in successfully."}}), nullptr);
    EXPECT_EQ(told.sanitizerReport(), "");

    // The first game started again, the same account.
    game.start(toLogin + scenario::anotherLogin("phoenix", "pw12") + "+30 quit\n", {.frames = 20000});
    ASSERT_TRUE(game.waitFor("msgbox", {{"text", "Logging in..."}}, 240)) << game.finish(5).describe();
    const auto asked = std::chrono::steady_clock::now();
    const bool in = game.waitFor("msgbox", {{"text", "Logged in successfully."}}, 20);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    const Outcome again = game.finish(120);
    ASSERT_TRUE(in) << again.describe();
    EXPECT_LT(seconds, 20.0);
    ASSERT_TRUE(again.completed()) << again.describe();
    EXPECT_EQ(again.find("msgbox", {{"text", "User name 'phoenix' is already logged in. If you recently were "
                                               "disconnected, you may have to wait a while before logging in again."}}),
              nullptr);
    EXPECT_NE(again.find("pageReady", {{"set", "main"}, {"id", "ABDE5C"}}), nullptr) << again.describe();
    EXPECT_EQ(std::filesystem::file_size(tokens), kept) << "the device keeps its one token";
    EXPECT_EQ(again.sanitizerReport(), "");
}

// Back on the online main menu asks "Exit Online Mode": "no" leaves the
// player logged in on the page, which still takes his keys; "yes" logs out,
// shuts the lobby down and returns to the race page, on its first button.
TEST(OnlineAccount, BackOnTheOnlineMainMenuLeavesOnlinePlayOnlyOnceConfirmed)
{
    Game game;
    servicestest::BackEndProcess server{(game.dir().parent_path() / "exit-backend.db").string()};
    ASSERT_TRUE(server.Start());
    game.writeSettings(settingsFor(server, ""));
    const std::string script = scenario::toOnlineMain("leaver") + R"(+30 Escape
wait msgbox kind=2
+30 N               # no: still on line
+30 Down
wait focus set=main page=ABDE5C index=5
+10 Escape
wait msgbox kind=2
+30 Y               # yes: online play left
wait pageReady set=main id=ABDE23 within 600
+30 quit
)";
    const Outcome run = game.run(script, {.frames = 8000});
    ASSERT_TRUE(run.completed()) << run.describe();
    const auto boxes = run.all("msgbox", {{"kind", "2"}, {"text", "Exit Online Mode"}});
    ASSERT_EQ(boxes.size(), 2u) << run.describe();
    const Event* loggedIn = run.find("pageReady", {{"set", "main"}, {"id", "ABDE5C"}});
    ASSERT_NE(loggedIn, nullptr);
    // "No" changed nothing: no page left, the lobby still up.
    const Event* leftAfterNo = run.find("page", {}, boxes[0]);
    ASSERT_NE(leftAfterNo, nullptr);
    EXPECT_GT(leftAfterNo->frame, boxes[1]->frame) << run.describe();
    const std::string debug = run.debugText();
    // "Yes": the lobby back to idle, then the race page on its quick race.
    const Event* race = run.find("pageReady", {{"set", "main"}, {"id", "ABDE23"}}, boxes[1]);
    ASSERT_NE(race, nullptr) << run.describe();
    const Event* onFirst = run.find("focus", {{"set", "main"}, {"page", "ABDE23"}}, boxes[1]);
    ASSERT_NE(onFirst, nullptr) << run.describe();
    EXPECT_EQ(*onFirst->field("item"), "ABDA31") << run.describe();
    // The lobby goes back to idle (0x0) once, after the yes.
    const Event* idle = nullptr;
    for (const Event* e : run.all("debug")) {
        const std::string* text = e->field("text");
        if (!idle && e->frame >= loggedIn->frame && text &&
            text->find("NetLobbyState changing from") != std::string::npos && text->find("to 0x0") != std::string::npos)
            idle = e;
    }
    ASSERT_NE(idle, nullptr) << debug;
    EXPECT_GE(idle->frame, boxes[1]->frame) << debug;
    EXPECT_LE(idle->frame, race->frame) << debug;
    EXPECT_EQ(run.sanitizerReport(), "");
}

// The back end killed (SIGKILL) while one game makes an account and another
// logs in, each with a back end of its own. Each game's line to its back end
// carries what it sends 100 ms later (an ordinary internet line, no loss),
// so that either call is surely under way when the kill comes. Each player
// is told "Connection to ZEPT Online was lost." within seconds and stays on
// the page: a key on each field afterwards shows it still holds what was
// typed (a password field shows its length only).
TEST(OnlineAccount, ABackEndKilledDuringALoginOrAnAccountCreationIsToldInSecondsAndTheFormStays)
{
    const char* const lost = "Connection to ZEPT Online was lost.";
    const std::string field = "+6 Up\n" + scenario::typed("x");
    struct Case {
        const char* name;
        const char* asking;  // the box while the call runs
        std::string script;
        // The fields' texts (or lengths) once each took its "x", bottom up.
        std::vector<scenario::Fields> fields;
    };
    std::vector<Case> cases = {
        {"account creation", "Creating account...",
         scenario::toNewAccountPage() + scenario::typed("lostmaker") + "+6 Down\n" + scenario::typed("pw12") +
             "+6 Down\n" + scenario::typed("pw12") + "+6 Down\n" + scenario::typed("lost.e") +
             "+6 Down\n+6 Return          # create\n",
         {{{"length", "7"}, {"text", "lost.ex"}}, {{"length", "5"}}, {{"length", "5"}},
          {{"length", "10"}, {"text", "lostmakerx"}}}},
        {"login", "Logging in...",
         scenario::toNewAccountPage() + scenario::typed("lostlogin") + "+6 Down\n" + scenario::typed("pw12") +
             "+6 Down\n" + scenario::typed("pw12") + "+6 Down\n+6 Down\n+6 Return\n" +
             "wait msgbox kind=1 within 150s\n+10 Return          # \"Account created successfully.\"\n"
             "wait pageReady set=main id=ABDE5A\n+10 Up\n+6 Return          # login\n",
         {{{"length", "5"}}, {{"length", "10"}, {"text", "lostloginx"}}}},
    };
    struct Run {
        Game game;
        std::unique_ptr<servicestest::BackEndProcess> server;
        double toldAfter = -1.0;
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (Case& c : cases) {
        auto run = std::make_unique<Run>();
        run->server = std::make_unique<servicestest::BackEndProcess>(
            (run->game.dir().parent_path() / "lost-backend.db").string());
        ASSERT_TRUE(run->server->Start());
        run->game.writeSettings(settingsFor(*run->server, "") + "OnlineEmulateLatency=100\n");
        // Told, the box answered; then each field up the page takes an "x".
        std::string rest = "wait msgbox kind=1 within 60s\n+10 Return          # told\n";
        if (c.fields.size() == 2)
            rest += "+6 Up\n";  // over the "Save password" choice
        for (std::size_t i = 0; i < c.fields.size(); ++i)
            rest += field;
        run->game.start(c.script + rest + "+30 quit\n", {.frames = 30000});
        runs.push_back(std::move(run));
    }
    // Both games watched together: each back end killed as soon as its call
    // is asked, each player's news timed from that kill.
    const auto begun = std::chrono::steady_clock::now();
    std::vector<std::chrono::steady_clock::time_point> killedAt(cases.size());
    std::vector<bool> killed(cases.size(), false);
    auto pending = [&] {
        for (const auto& run : runs)
            if (run->toldAfter < 0.0)
                return true;
        return false;
    };
    while (pending()) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            Run& run = *runs[i];
            if (!killed[i] && scenario::loggedCount(run.game, "msgbox", {{"text", cases[i].asking}}) > 0) {
                run.server->Kill();
                killedAt[i] = std::chrono::steady_clock::now();
                killed[i] = true;
            } else if (killed[i] && run.toldAfter < 0.0 &&
                       scenario::loggedCount(run.game, "msgbox", {{"text", lost}}) > 0) {
                run.toldAfter =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - killedAt[i]).count();
            }
        }
        ASSERT_LT(scenario::secondsSince(begun), scenario::sanitized() ? 900.0 : 400.0)
            << runs[0]->game.finish(5).describe() << runs[1]->game.finish(5).describe();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Outcome outcome = runs[i]->game.finish(120);
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(outcome.completed()) << outcome.describe();
        EXPECT_EQ(outcome.sanitizerReport(), "");
        std::cout << cases[i].name << ": told " << runs[i]->toldAfter << " s after the kill\n";
        EXPECT_GE(runs[i]->toldAfter, 0.0) << outcome.describe();
        EXPECT_LT(runs[i]->toldAfter, 10.0);
        // The call was under way: it never succeeded, and the lobby found
        // the back end lost.
        const Event* asking = outcome.find("msgbox", {{"text", cases[i].asking}});
        ASSERT_NE(asking, nullptr);
        const Event* found = outcome.find("netBackEndLost", {}, asking);
        ASSERT_NE(found, nullptr) << outcome.describe();
        std::cout << cases[i].name << ": found lost (" << scenario::field(found, "reason") << ")\n";
        EXPECT_EQ(outcome.find("msgbox", {{"text", "Logged in successfully."}}), nullptr);
        EXPECT_EQ(outcome.find("msgbox", {{"text", "Account created successfully."}}, asking), nullptr);
        const Event* told = outcome.find("msgbox", {{"kind", "1"}}, asking);
        ASSERT_NE(told, nullptr) << outcome.describe();
        EXPECT_EQ(scenario::field(told, "text"), lost) << outcome.describe();
        // Still on the page, every field as it was typed.
        EXPECT_EQ(outcome.find("page", {}, told), nullptr) << outcome.describe();
        const Event* at = told;
        for (const scenario::Fields& expected : cases[i].fields) {
            at = outcome.find("textField", expected, at);
            ASSERT_NE(at, nullptr) << outcome.describe();
        }
        const Event* end = outcome.events.data() + outcome.events.size();
        EXPECT_EQ(std::count_if(told + 1, end, [](const Event& e) { return e.kind == "textField"; }),
                  static_cast<std::ptrdiff_t>(cases[i].fields.size()))
            << "each field changed once, by its x";
    }
}

}  // namespace
