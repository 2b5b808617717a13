// The game trusts the back end it first made an account with: the first
// account creation writes the back end's key into ZEPT.ini, and a game whose
// settings name another key refuses to seal a new account's key for the back
// end it reaches, telling the player so.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace
