// The game itself, as "zept --virtual-time --key F:NAME ..." runs it headless
// on the OpenGL device in a copy of the build's game directory: from the title
// page through the main menu's quick race (class, car, opponent), the quick
// race's track and settings to the tuning page, whose race start ("yes")
// leaves the front end; the race level of the chosen track then loads and
// runs. What the last frame finds is recorded by the last-frame hook; the
// pages the menus open are read from the game's debugger lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "kit/loop/frame_words.h"
#include "frame/level_transition.h"
#include "frame/main_loop.h"
#include "car/race.h"
#include "kit/state/front_end_state.h"
#include "platform/d3d8/gl_device.h"
#include "platform/win32/debug.h"
#include "platform/win32/resources.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct LastFrame {
    bool seen = false;
    std::int32_t level = -1;
    std::int32_t mode = -1;
    std::int32_t state = -1;
    std::int32_t carClass = -1;
    std::int32_t drivers[2] = {-1, -1};
};
LastFrame last;
// The game's debugger lines.
std::string debugLines;

void keepDebugLine(const char* text)
{
    debugLines += text;
}

void recordLastFrame()
{
    last.seen = true;
    last.level = levelNumber;
    last.mode = gameMode;
    last.state = gameState;
    last.carClass = raceClass;
    last.drivers[0] = carLanes[0].driverId;
    last.drivers[1] = carLanes[1].driverId;
}

class ProgramRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = fs::current_path();
        fs::copy(ZEPT_GAME_DIR, game, fs::copy_options::recursive);
        // The start-up videos would cost seconds before the first frame.
        for (const char* video : {"ESRB.bik", "Palvento.bik", "KORMIVEX.BIK", "RENDER.BIK", "GAME.BIK"})
            fs::remove(game / "videos" / video);
        fs::current_path(game);
        std::ofstream("ZEPT.ini") << "[ZEPT Kestrelmoor]\nResolution=0\nFullScreen=0\n";
        fs::create_directories(runtime);
        chmod(runtime.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        glDeviceInstall();
        appLastFrameHook = recordLastFrame;
        last = LastFrame{};
        debugLines.clear();
        debugOutputSetSink(keepDebugLine);
    }
    void TearDown() override
    {
        debugOutputSetSink(nullptr);
        appLastFrameHook = nullptr;
        glDeviceUninstall();
        fs::current_path(previous);
    }

    int run(const std::string& options)
    {
        std::string commandLine = options;
        return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), 1);
    }
    // The ids of the pages the menus opened, in order.
    static std::vector<std::string> pagesOpened()
    {
        std::vector<std::string> ids;
        const std::regex line("menu: page [0-9]+ \\(([0-9A-F]{6})\\) opens");
        const std::string& text = debugLines;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
            ids.push_back((*it)[1]);
        return ids;
    }

    TempDir dir;
    fs::path game = fs::path(dir.path()) / "game";
    fs::path runtime = fs::path(dir.path()) / "runtime";
    fs::path previous;
};

TEST_F(ProgramRun, AQuickRaceFromTheTitlePageStartsAtTheTuningPagesRaceStart)
{
    const std::string keys[] = {
        "30:Return",                           // title page: the main menu
        "90:Return",                           // main menu: the race page
        "150:Return",                          // quick race: the class select
        "210:Down",  "240:Return",             // Funny Car: the car select
        "330:Right", "360:Right", "390:Return",  // a driver: the opponent select
        "490:Return",                          // an opponent: the quick race's own set
        "640:Return",                          // the first track: its settings
        "700:Return",                          // on to the tuning page
        "760:Return", "790:Left", "820:Return",  // race start: "no", "yes", chosen
    };
    // No picture is looked at: the frames are left undrawn.
    std::string options = "--frames 1000 --virtual-time --no-draw";
    for (const std::string& key : keys)
        options += " --key " + key;
    ASSERT_EQ(run(options), 0);
    const std::vector<std::string> expected = {
        "ABDE09", "ABDE00", "ABDE23", "ABDE01", "ABDE03", "ABDE05",  // title to the opponent select
        "ABDE07", "ABDE28", "ABDE47",  // the quick race's track select, track settings, tuning page
        "ABDE11",  // the common page: its start-race item is where "yes" leads
    };
    EXPECT_EQ(pagesOpened(), expected) << debugLines;

    // The race level runs the chosen class and drivers.
    ASSERT_TRUE(last.seen);
    EXPECT_GT(last.level, 0) << "a track level, not the front end";
    EXPECT_EQ(last.mode, 1) << "the quick race's mode";
    EXPECT_EQ(last.state, 2) << "racing";
    EXPECT_EQ(last.carClass, 1) << "Funny Car";
    for (const std::int32_t driver : last.drivers) {
        EXPECT_GE(driver, 51);
        EXPECT_LE(driver, 100);
    }
    EXPECT_NE(last.drivers[0], last.drivers[1]);
}

}  // namespace
