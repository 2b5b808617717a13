// The keyboard as players use it, at 20 and at 60 frames a second (virtual
// time whose frames last 1/rate s, the keys timed in seconds): a press moves
// a menu's focus once whatever its length, shorter than a frame or several
// frames long; a key held past the repeat delay moves it on every repeat, as
// menus repeat; taps quicker than the frames each count; the main menu's
// buttons make a ring both ways; and text typed at an ordinary pace, or
// faster than the frames come, reaches the login page's fields once, every
// character.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

const int rates[] = {20, 60};

Outcome runAt(Game& game, const std::string& script, int rate)
{
    scenario::Options options;
    options.frames = 3000;
    options.extra = {"--virtual-fps", std::to_string(rate)};
    return game.run(script, options);
}

// The presses on the main menu, each a second after the one before: held
// 10 ms (shorter than a frame at either rate), 80 ms, 150 ms and 600 ms
// (past the 0.25 s delay: then a repeat every 0.05 s until it is let go).
struct Press {
    double seconds;
    int moves;
};
const Press presses[] = {{0.01, 1}, {0.08, 1}, {0.15, 1}, {0.6, 8}};

TEST(Keyboard, APressMovesTheFocusOnceWhateverItsLengthAndAHeldKeyRepeats)
{
    std::string keys;
    for (const Press& p : presses)
        keys += "+1s-" + std::to_string(1.0 + p.seconds) + "s Down\n";
    const std::string script = std::string(R"(
wait pageReady set=main id=ABDE09
+10 Return          # title page: the main menu
wait pageReady set=main id=ABDE00
)") + keys + "+2s quit\n";
    for (const int rate : rates) {
        SCOPED_TRACE(testing::Message() << rate << " frames a second");
        Game game;
        const Outcome run = runAt(game, script, rate);
        ASSERT_TRUE(run.completed()) << run.describe();
        const Event* ready = run.find("pageReady", {{"set", "main"}, {"id", "ABDE00"}});
        ASSERT_NE(ready, nullptr) << run.describe();
        // Press k goes down k seconds after the page, and what it moves comes
        // within the second after it.
        const auto moves = run.all("focus", {{"set", "main"}, {"page", "ABDE00"}});
        for (std::size_t k = 0; k < std::size(presses); ++k) {
            const int from = ready->frame + static_cast<int>(k + 1) * rate;
            int counted = 0;
            for (const Event* move : moves)
                counted += move->frame >= from && move->frame < from + rate ? 1 : 0;
            EXPECT_EQ(counted, presses[k].moves) << "a press of " << presses[k].seconds << " s";
        }
    }
}

// The main menu's four buttons (items 2 to 5: race, options, extras, quit)
// are a ring both ways; on the class select, at 20 frames a second, two taps
// within one frame and two taps in two frames running each move the focus.
TEST(Keyboard, TheMainMenuRingsBothWaysAndEveryQuickTapCounts)
{
    std::string keys;
    for (int i = 0; i < 5; ++i)
        keys += "+0.3s Down\n";
    for (int i = 0; i < 5; ++i)
        keys += "+0.3s Up\n";
    const std::string script = std::string(R"(
wait pageReady set=main id=ABDE09
+10 Return          # title page: the main menu
wait pageReady set=main id=ABDE00
)") + keys + R"(+0.5s Return       # race
wait pageReady set=main id=ABDE23
+0.5s Return        # quick race: the class select
wait pageReady set=main id=ABDE01
+1s-1.01s Down
+0.02s-0.03s Down   # both within one frame
+1s-1.01s Up
+0.05s-0.06s Up     # in the next frame
+1s quit
)";
    Game game;
    const Outcome run = runAt(game, script, 20);
    ASSERT_TRUE(run.completed()) << run.describe();
    std::vector<std::string> ring;
    for (const Event* move : run.all("focus", {{"set", "main"}, {"page", "ABDE00"}}))
        ring.push_back(*move->field("index"));
    EXPECT_EQ(ring, (std::vector<std::string>{"2", "3", "4", "5", "2", "3", "2", "5", "4", "3", "2"}))
        << run.describe();
    const Event* ready = run.find("pageReady", {{"set", "main"}, {"id", "ABDE01"}});
    ASSERT_NE(ready, nullptr) << run.describe();
    std::vector<std::string> classes;
    for (const Event* move : run.all("focus", {{"set", "main"}, {"page", "ABDE01"}})) {
        if (move->frame > ready->frame)
            classes.push_back(*move->field("index"));
    }
    // From the class it opened on: two down, then two up, back to it.
    ASSERT_EQ(classes.size(), 4u) << run.describe();
    EXPECT_NE(classes[0], classes[1]);
    EXPECT_EQ(classes[3], run.find("focus", {{"set", "main"}, {"page", "ABDE01"}})->field("index")->c_str());
}

// Keys that type a text, opened and closed with Return: at an ordinary pace
// a key every 0.15 s held 0.07 s; quickly a key every 0.04 s held 0.03 s,
// faster than the frames come at 20 a second.
std::string typedByTime(const std::string& text, bool quickly = false)
{
    std::string keys = "+0.5s Return\n";
    for (char c : text)
        keys += std::string(quickly ? "+0.04s-0.07s " : "+0.15s-0.22s ") +
                static_cast<char>(std::toupper(static_cast<unsigned char>(c))) + "\n";
    return keys + "+0.3s Return\n";
}

TEST(Keyboard, TextTypedAtAnOrdinaryPaceOrQuicklyReachesTheLoginFieldsOnce)
{
    const std::string script = std::string(scenario::toRacePage) + R"(+10 Down
+10 Down
+10 Down
+10 Return          # online: the login page
wait pageReady set=main id=ABDE5A
)" + typedByTime("secret1") + "+0.3s Down\n" + typedByTime("pass1234", true) + "+1s quit\n";
    for (const int rate : rates) {
        SCOPED_TRACE(testing::Message() << rate << " frames a second");
        Game game;
        const Outcome run = runAt(game, script, rate);
        ASSERT_TRUE(run.completed()) << run.describe();
        // The user name grows a character at a time to the text typed; the
        // password (shown masked), typed two keys to a frame at 20 a second,
        // to its whole length.
        const auto changes = run.all("textField");
        std::vector<std::string> name;
        std::vector<std::string> password;
        for (const Event* change : changes) {
            const std::string* text = change->field("text");
            if (text)
                name.push_back(*text);
            else
                password.push_back(*change->field("length"));
        }
        EXPECT_EQ(name, (std::vector<std::string>{"s", "se", "sec", "secr", "secre", "secret", "secret1"}))
            << run.describe();
        ASSERT_FALSE(password.empty()) << run.describe();
        EXPECT_EQ(password.back(), "8") << run.describe();
        EXPECT_LE(password.size(), 8u);
    }
}

}  // namespace
