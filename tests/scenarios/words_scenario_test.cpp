// The words and pages a player meets on the way into a career, read from the
// real program's event log and pictures in one run: the opponent select
// opens on another driver than the player's; a name typed on the driver
// create page is the driver's name, whole; the career intro reads "a ZEPT";
// the track details keep their description still and in view; the tuning
// page's clock goes on over a visit to the tune's save and load pages; a
// record on the results page stands a word apart from its value; and every
// opponent of a pairing the player skips from the bracket gets its time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "png/png_file.h"
#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

std::string field(const Event* event, const char* key)
{
    const std::string* value = event ? event->field(key) : nullptr;
    return value ? *value : "(none)";
}

double number(const Event* event, const char* key)
{
    return std::atof(field(event, key).c_str());
}

// A quick race's Top Fuel car select: the class's first driver chosen, the
// opponent select shown, and back out to the race page.
const std::string opponentSelectAndBack = R"(
+10 Return          # quick race: the class select
wait pageReady set=main id=ABDE01
+10 Return          # Top Fuel
wait pageReady set=main id=ABDE03
+30 Return          # the class's first driver
wait pageReady set=main id=ABDE05
+30 Escape
wait pageReady set=main id=ABDE03
+30 Escape
wait pageReady set=main id=ABDE01
+30 Escape
wait pageReady set=main id=ABDE23
)";

// The driver create page: the name edited and "Rook" typed over "Player",
// then the career started; its intro, the season intro and the track
// details, pictured a second and ten seconds after they settle.
const std::string newDriverToTrackDetails = R"(
+10 Return          # create driver
wait pageReady set=main id=ABDE12
+20 Return          # edit the name
+10-16 Left Shift
+3 R
+10 o
+5 o
+5 k
+10 Return          # keep it
wait textEntry kept=1
+20 Down
+20 Down
+20 Down
+20 Down
+20 Return          # start the career
wait pageReady set=career id=ABDE1B
+10 Return
wait pageReady set=career id=ABDE06
+10 Return
wait pageReady set=career id=ABDE07
+60 screenshot track_early.png
+600 screenshot track_late.png
+10 Return
wait pageReady set=career id=ABDE09
+10 Return
wait pageReady set=career id=ABDE02
)";

// The player's first qualifying run: the tuning page, five seconds, the
// tune's save page and back, its load page and back, the race, skipped from
// the pause menu; its results left; the three other qualifying rounds'
// pairings of the player skipped from the bracket.
const std::string firstRunToQualifyingEnd = R"(
+10 Escape until bracket mode=2 within 1200
+10 Return
wait pageReady set=career id=ABDE1F
+10 Return
wait pageReady set=career id=ABDE0A
+300 S
wait pageReady set=career id=ABDE03
+30 Escape
wait pageReady set=career id=ABDE0A
+30 L
wait pageReady set=career id=ABDE04
+30 Escape
wait pageReady set=career id=ABDE0A
+10 Return
+30 Left
+10 Return          # race start: "yes"
)" + scenario::pauseFourthRow("Skip Race") + R"(
wait pageReady set=results
+30 Return
wait levelLoad level=0 mode=3 within 600
+30 Return until page id=ABDE02 within 300
wait pageReady set=career id=ABDE02
+10 Escape until bracket mode=0 within 1200
+10 Return
wait pageReady set=career id=ABDE09
+10 Return
wait pageReady set=career id=ABDE02
)";

const std::string skipPlayersPairing = R"(
+10 Escape until bracket mode=3 within 1200
+10 Escape          # skip: "are you sure?"
+10 Left
+10 Return          # yes
+10 Escape until bracket mode=0 within 1200
+10 Return
wait pageReady set=career id=ABDE09
+10 Return
wait pageReady set=career id=ABDE02
)";

struct Picture {
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

Picture picture(const Game& game, const char* name)
{
    Picture p;
    std::string why;
    EXPECT_TRUE(pngReadRgba(game.file(name).string(), p.width, p.height, p.rgba, &why)) << name << ": " << why;
    return p;
}

// Pixels of the rectangle that differ between two pictures of one size, and
// those that are bright (text).
struct Region {
    int changed = 0;
    int bright = 0;
};

Region compare(const Picture& a, const Picture& b, unsigned x0, unsigned y0, unsigned x1, unsigned y1)
{
    Region r;
    if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size())
        return Region{-1, 0};
    for (unsigned y = y0; y < y1 && y < a.height; ++y) {
        for (unsigned x = x0; x < x1 && x < a.width; ++x) {
            const std::size_t i = 4 * (static_cast<std::size_t>(y) * a.width + x);
            bool same = true;
            for (int c = 0; c < 3; ++c)
                same = same && a.rgba[i + c] == b.rgba[i + c];
            r.changed += same ? 0 : 1;
            r.bright += a.rgba[i] > 200 && a.rgba[i + 1] > 200 && a.rgba[i + 2] > 200 ? 1 : 0;
        }
    }
    return r;
}

TEST(Words, ANewCareersPagesSayWhatTheyShouldAndEverySkippedOpponentGetsATime)
{
    Game game;
    scenario::Options options;
    options.frames = 9000;
    const Outcome run = game.run(std::string(scenario::toRacePage) + opponentSelectAndBack +
                                     scenario::racePageToCareerPage + newDriverToTrackDetails +
                                     firstRunToQualifyingEnd + skipPlayersPairing + skipPlayersPairing +
                                     skipPlayersPairing + "quit\n",
                                 options);
    ASSERT_TRUE(run.completed()) << run.describe();

    // The opponent select opens on another driver than the player's.
    const Event* opponentPage = run.find("page", {{"set", "main"}, {"id", "ABDE05"}});
    ASSERT_NE(opponentPage, nullptr) << run.describe();
    const std::vector<const Event*> picks = run.all("driver", {{"lane", "0"}});
    ASSERT_FALSE(picks.empty()) << run.describe();
    const Event* opponent = run.find("driver", {{"lane", "1"}}, opponentPage);
    ASSERT_NE(opponent, nullptr) << run.describe();
    EXPECT_NE(field(opponent, "id"), field(picks.front(), "id")) << run.describe();

    // The name typed is the name, not an ending to "Player".
    const Event* kept = run.find("textEntry", {{"kept", "1"}});
    ASSERT_NE(kept, nullptr) << run.describe();
    EXPECT_EQ(field(kept, "shown"), "Rook");

    // The intro names the driver and reads "a ZEPT".
    const Event* intro = run.find("careerIntro");
    ASSERT_NE(intro, nullptr) << run.describe();
    const std::string text = field(intro, "text");
    EXPECT_NE(text.find("the white-knuckled life of a ZEPT Top Fuel drag racer, Rook."), std::string::npos) << text;
    EXPECT_EQ(text.find("an ZEPT"), std::string::npos) << text;

    // The track's description is shown, and stands still below the readings.
    const Event* track = run.find("trackDetails");
    ASSERT_NE(track, nullptr) << run.describe();
    EXPECT_NE(field(track, "description").find("sea-level strip"), std::string::npos);
    const Picture early = picture(game, "track_early.png");
    const Picture late = picture(game, "track_late.png");
    const Region description = compare(early, late, 330, 295, 630, 415);
    EXPECT_EQ(description.changed, 0) << "the description moved";
    EXPECT_GT(description.bright, 300) << "the description is in view";

    // The tuning clock: full on entry, then kept over the save and load
    // pages' visits.
    const Event* tuning = run.find("page", {{"set", "career"}, {"id", "ABDE0A"}});
    const std::vector<const Event*> clocks = run.all("countdown");
    std::vector<const Event*> after;
    for (const Event* c : clocks)
        if (tuning && c->frame >= tuning->frame)
            after.push_back(c);
    ASSERT_EQ(after.size(), 3u) << run.describe();
    EXPECT_NEAR(number(after[0], "seconds"), 300.0, 0.05);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(field(after[i], "kept"), "1") << i;
        EXPECT_LT(number(after[i], "seconds"), 296.0) << i;
        EXPECT_LE(number(after[i], "seconds"), number(after[i - 1], "seconds")) << i;
    }

    // The record the opponent's run set, as the results page shows it.
    const Event* slip = run.find("slip", {{"lane", "1"}});
    ASSERT_NE(slip, nullptr) << run.describe();
    const std::string record = field(slip, "record");
    ASSERT_FALSE(record.empty()) << run.describe();
    EXPECT_NE(record.find(" MPH<FONT- COLOR BLUE 255> World Record"), std::string::npos) << record;

    // Every pairing of the player in qualifying: the opponent has a time.
    int pairings = 0;
    for (const Event* pair : run.all("pair")) {
        for (const char* lane : {"0", "1"}) {
            const std::string other = lane[0] == '0' ? "1" : "0";
            if (field(pair, (std::string("player") + other).c_str()) != "1")
                continue;
            ++pairings;
            SCOPED_TRACE(field(pair, "round"));
            EXPECT_GT(number(pair, (std::string("et") + lane).c_str()), 4.0);
            EXPECT_LT(number(pair, (std::string("et") + lane).c_str()), 10.0);
            EXPECT_GT(number(pair, (std::string("trap") + lane).c_str()), 150.0);
        }
    }
    EXPECT_EQ(pairings, 4) << run.describe();
}

}  // namespace
